/*
 * Picks each motion by the reduce-motion flag: a short timing curve when it is set, otherwise a
 * spring with damping 1, which does not overshoot. Hover is a curve in both cases.
 */
#include "ui/motion/MotionPresets.h"

namespace pinwharf::MotionPreset {

Motion standard(bool reduceMotion)
{
    return reduceMotion ? Motion::easeOut(0.12) : Motion::spring(0.28, 1);
}

Motion press(bool reduceMotion)
{
    return reduceMotion ? Motion::linear(0.08) : Motion::spring(0.2, 1);
}

Motion hover(bool reduceMotion)
{
    return reduceMotion ? Motion::linear(0.06) : Motion::easeOut(0.12);
}

Motion list(bool reduceMotion)
{
    return reduceMotion ? Motion::easeInOut(0.16) : Motion::spring(0.36, 1);
}

} // namespace pinwharf::MotionPreset
