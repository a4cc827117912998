#pragma once

#include "ui/motion/Motion.h"

namespace pinwharf {

/// The app's recurring motions on the injected clock, each with its reduce-motion form. The same pairs as the
/// design system's `MotionCurve`s, for views that animate through `AnimatedValue`.
namespace MotionPreset {
/// A state change: spring 0.28 s (damping 1); an ease-out of 0.12 s with reduce motion.
[[nodiscard]] Motion standard(bool reduceMotion);
/// A press: spring 0.2 s (damping 1); linear 0.08 s with reduce motion.
[[nodiscard]] Motion press(bool reduceMotion);
/// A hover: ease-out 0.12 s; linear 0.06 s with reduce motion.
[[nodiscard]] Motion hover(bool reduceMotion);
/// A list change: spring 0.36 s (damping 1); an ease-in-out of 0.16 s with reduce motion.
[[nodiscard]] Motion list(bool reduceMotion);
} // namespace MotionPreset

} // namespace pinwharf
