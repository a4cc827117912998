#pragma once

#include <algorithm>

namespace pinwharf::test {

/// When to look at a motion on the manual clock: `mid` lands inside it, `end` after it, for the spring and
/// for its reduce-motion form.
struct MotionProbe {
    bool reduceMotion;
    double mid;
    double end;
};

/// Spring 0.36 s, or an ease-in-out of 0.16 s.
inline constexpr MotionProbe kListMotion[] = {{false, 0.08, 1.5}, {true, 0.08, 0.17}};
/// Spring 0.28 s, or an ease-out of 0.12 s.
inline constexpr MotionProbe kStandardMotion[] = {{false, 0.06, 1.5}, {true, 0.06, 0.13}};
/// Spring 0.2 s, or a linear 0.08 s.
inline constexpr MotionProbe kPressMotion[] = {{false, 0.04, 1.0}, {true, 0.04, 0.09}};
/// Ease-out 0.12 s, or a linear 0.06 s.
inline constexpr MotionProbe kHoverMotion[] = {{false, 0.05, 0.13}, {true, 0.03, 0.07}};

inline bool strictlyBetween(double value, double a, double b)
{
    return value > std::min(a, b) && value < std::max(a, b);
}

} // namespace pinwharf::test
