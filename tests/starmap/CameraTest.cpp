#include "ui/starmap/StarMapCamera.h"

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::StarMapCamera;

namespace {

TEST(StarMapCamera, KeyboardZoomSteps)
{
    const QSizeF viewport(800, 600);
    struct Case {
        double factor;
        double lowerBound;
        QList<double> scales;
    };
    for (const Case& c : {Case{1.25, 0.7, {1.25, 1.5625, 1.953125, 2.44140625, 2.5}}, Case{0.8, 0.7, {0.8, 0.7}},
                          Case{0.8, fittingScale(viewport), {0.8, 0.64, 0.572}}}) {
        CameraPosition camera;
        QList<double> seen;
        while (const auto next = zoom(camera, c.factor, std::nullopt, viewport, c.lowerBound)) {
            camera = *next;
            seen.append(camera.scale);
            ASSERT_LT(seen.size(), 10);
        }
        ASSERT_EQ(seen.size(), c.scales.size()) << c.factor;
        for (qsizetype i = 0; i < seen.size(); ++i)
            EXPECT_DOUBLE_EQ(seen[i], c.scales[i]) << c.factor << " step " << i;
    }
}

TEST(StarMapCamera, FittingScaleAndOffsetLimit)
{
    EXPECT_DOUBLE_EQ(fittingScale({800, 600}), 0.572);
    EXPECT_DOUBLE_EQ(fittingScale({0, 600}), 0.36);
    EXPECT_DOUBLE_EQ(fittingScale({3000, 3000}), 0.7);
    EXPECT_DOUBLE_EQ(fittingScale({100, 100}), 0.28);
    EXPECT_DOUBLE_EQ(offsetLimit(1), 380);
    EXPECT_DOUBLE_EQ(offsetLimit(0.5), 190);
    EXPECT_DOUBLE_EQ(offsetLimit(0.3), 190);
    EXPECT_EQ(clampOffset({500, -500}, 1), QSizeF(380, -380));
    EXPECT_DOUBLE_EQ(lowerScaleBound(true, {800, 600}), 0.572);
    EXPECT_DOUBLE_EQ(lowerScaleBound(false, {800, 600}), 0.7);
    // A settled scale below the range is drawn at the bound, and never above 2.5 mid-pinch.
    EXPECT_DOUBLE_EQ(effectiveScale(0.5, 1, 0.7), 0.7);
    EXPECT_DOUBLE_EQ(effectiveScale(2, 2, 0.7), 2.5);
    EXPECT_EQ(effectiveOffset({1, 2}, {10, 20}, {100, 200}), QSizeF(111, 222));
}

TEST(StarMapCamera, AnchoredZoomKeepsTheCanvasPointUnderTheAnchor)
{
    const QSizeF viewport(800, 600);
    const CameraPosition start{1, {40, -30}};
    const QPointF anchor(500, 200);
    // Canvas point under a view point p: (p − centre − offset) / scale.
    const auto canvasUnder = [&](const CameraPosition& c, QPointF p) {
        return QPointF((p.x() - 400 - c.offset.width()) / c.scale, (p.y() - 300 - c.offset.height()) / c.scale);
    };
    const auto zoomed = zoom(start, 1.25, anchor, viewport, 0.7);
    ASSERT_TRUE(zoomed);
    const QPointF before = canvasUnder(start, anchor);
    const QPointF after = canvasUnder(*zoomed, anchor);
    EXPECT_NEAR(before.x(), after.x(), 1e-9);
    EXPECT_NEAR(before.y(), after.y(), 1e-9);
    // Anchored at the centre only the factor scales the offset.
    EXPECT_EQ(zoom(start, 1.25, QPointF(400, 300), viewport, 0.7)->offset, QSizeF(50, -37.5));
    // Far off-centre the clamp cuts in.
    const auto clamped = zoom(CameraPosition{2, {700, 0}}, 1.25, QPointF(0, 300), viewport, 0.7);
    EXPECT_DOUBLE_EQ(clamped->offset.width(), offsetLimit(2.5));
}

TEST(StarMapCamera, MagnificationAnchorOffset)
{
    // Pinching ×2 at the canvas point a quarter from the left moves the canvas so that point stays put.
    EXPECT_EQ(magnificationAnchorOffset(1, 2, QPointF(0.25, 0.5), 0.7), QSizeF(250, 0));
    // The target scale is clamped first.
    EXPECT_EQ(magnificationAnchorOffset(2, 2, QPointF(0.75, 0.25), 0.7), QSizeF(-0.5 * 250, 0.5 * 250));
}

} // namespace
