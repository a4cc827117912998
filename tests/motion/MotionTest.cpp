/*
 * Drives `AnimatedValue` with a clock that moves only when a test advances it, so each frame is
 * repeatable. A test sets a target with a `Motion`, advances the clock and reads value, velocity
 * and running state. Several also check that the clock has nothing pending once the motion ends,
 * since a leftover frame request would keep it waking.
 */
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/Motion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pinwharf;

namespace {

struct MotionFixture : ::testing::Test {
    ManualClock clock{Date(1000)};
};

TEST_F(MotionFixture, CriticallyDampedSpringNeverPassesItsTarget)
{
    AnimatedValue value(clock, 0);
    value.setTarget(100, Motion::spring(0.28, 1));
    double previous = 0;
    // 120 frames of 1/60 s are two seconds, enough for this spring to come to rest.
    for (int frame = 0; frame < 120; ++frame) {
        clock.advance(1.0 / 60);
        ASSERT_LE(value.value(), 100.0);
        ASSERT_GE(value.value(), previous - 1e-9) << "a critically damped spring moves one way only";
        previous = value.value();
    }
    EXPECT_NEAR(value.value(), 100, 1e-6);
    EXPECT_FALSE(value.isAnimating());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(MotionFixture, UnderdampedSpringOvershootsOnceAndSettles)
{
    AnimatedValue value(clock, 0);
    value.setTarget(1, Motion::spring(0.52, 0.78));
    double peak = 0;
    // Starts above any expected value, so the first sample past the target replaces it.
    double lowestAfterPassing = 2;
    // The time limit ends the loop if the spring never settles; the check of `isAnimating` below
    // then fails instead of the test hanging.
    while (value.isAnimating() && clock.monotonic() < 10) {
        clock.advance(1.0 / 60);
        peak = std::max(peak, value.value());
        if (peak > 1)
            lowestAfterPassing = std::min(lowestAfterPassing, value.value());
    }
    // About 2 % over once; the swing back is too small to see.
    EXPECT_GT(peak, 1.01);
    // For damping 0.78 the overshoot is exp(-π·0.78/√(1-0.78²)), about 0.02. The swing back is
    // about its square, 0.0004, which is inside the 0.001 allowed below.
    EXPECT_LT(peak, 1.03);
    EXPECT_GT(lowestAfterPassing, 1 - 1e-3);
    EXPECT_FALSE(value.isAnimating());
    // Exact on purpose: a settled value is the target itself, not something close to it.
    EXPECT_EQ(value.value(), 1);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(MotionFixture, RetargetingKeepsValueAndVelocity)
{
    AnimatedValue value(clock, 0);
    value.setTarget(10, Motion::spring(0.36, 1));
    clock.advance(0.1);
    const double before = value.value();
    const double velocityBefore = value.velocity();
    // Without real speed at this moment the comparison after retargeting would prove nothing.
    ASSERT_GT(velocityBefore, 1);
    value.setTarget(-5, Motion::spring(0.28, 1));
    EXPECT_DOUBLE_EQ(value.value(), before);
    EXPECT_NEAR(value.velocity(), velocityBefore, 1e-9);
    // A short step later both have moved only a little (no jump towards either target).
    clock.advance(0.001);
    EXPECT_NEAR(value.value(), before + velocityBefore * 0.001, 0.01);
    clock.advance(3);
    EXPECT_NEAR(value.value(), -5, 1e-6);
}

TEST_F(MotionFixture, CurvesAndDelays)
{
    AnimatedValue value(clock, 0);
    // The delay comes before the duration: the curve runs from 0.5 s to 1.5 s, so 1.0 s is its
    // midpoint.
    value.setTarget(1, Motion::easeInOut(1).delayed(0.5));
    clock.advance(0.45);
    EXPECT_EQ(value.value(), 0) << "held at the start during the delay";
    clock.advance(0.55);
    EXPECT_NEAR(value.value(), 0.5, 1e-3) << "half way through the symmetric ease-in-out";
    clock.advance(0.5);
    EXPECT_EQ(value.value(), 1);
    EXPECT_EQ(clock.pendingCount(), 0);

    // Linear, ease-in and ease-out at a quarter of the way, and a timing curve equal to the linear one.
    struct Case {
        Motion motion;
        double expected;
    };
    // Half a second of two is a quarter of the way. Control points on the diagonal at 1/3 and 2/3
    // make the Bézier curve a straight line. The eased kinds are checked against bounds, the
    // others against `expected`.
    for (const Case& c : {Case{Motion::linear(2), 0.25}, Case{Motion::easeIn(2), 0.0}, Case{Motion::easeOut(2), 0.4},
                          Case{Motion::timingCurve(QPointF(1.0 / 3, 1.0 / 3), QPointF(2.0 / 3, 2.0 / 3), 2), 0.25}}) {
        const double p = c.motion.progress(0.5);
        if (c.motion.kind == Motion::Kind::easeIn)
            EXPECT_LT(p, 0.1);
        else if (c.motion.kind == Motion::Kind::easeOut)
            EXPECT_GT(p, 0.35);
        else
            EXPECT_NEAR(p, c.expected, 1e-3);
    }
}

TEST_F(MotionFixture, NoneJumpsAndStopsWhatRuns)
{
    AnimatedValue value(clock, 0);
    int signals = 0;
    QObject::connect(&value, &AnimatedValue::valueChanged, [&](double) { ++signals; });
    value.setTarget(1, Motion::spring(0.28, 1));
    clock.advance(0.05);
    const int framesSoFar = signals;
    EXPECT_GE(framesSoFar, 2);
    value.setTarget(7, Motion::none());
    EXPECT_EQ(value.value(), 7);
    EXPECT_EQ(value.velocity(), 0);
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(1);
    // The jump sends exactly one more signal, and no frame of the stopped spring follows in the
    // next second.
    EXPECT_EQ(signals, framesSoFar + 1);
}

} // namespace
