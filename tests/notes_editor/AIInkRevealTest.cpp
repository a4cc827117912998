#include "ui/design/DesignSystem.h"
#include "ui/notes/editor/AIInkRevealView.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cmath>

namespace pinwharf {
namespace {

using Effects = AIInkRevealView::InkEffects;

TEST(AIInkRevealEffects, FollowTheProgress)
{
    struct Case {
        double progress;
        bool reduceMotion;
        Effects want;
    };
    const Case cases[] = {
        {0.5, false, {2.5, 0.6, 0.5}},
        {0.0, false, {5.0, 0.2, 0.01}}, // a sliver stays visible
        {1.0, false, {0.0, 1.0, 1.0}},
        {0.0, true, {0.0, 0.2, 0.01}},  // reduce motion never blurs
        {0.5, true, {0.0, 0.6, 0.5}},
        {-1.0, false, {5.0, 0.2, 0.01}},
        {2.0, false, {0.0, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        const Effects got = AIInkRevealView::effects(c.progress, c.reduceMotion);
        EXPECT_NEAR(got.blurRadius, c.want.blurRadius, 1e-9) << c.progress << c.reduceMotion;
        EXPECT_NEAR(got.opacity, c.want.opacity, 1e-9) << c.progress << c.reduceMotion;
        EXPECT_NEAR(got.maskFraction, c.want.maskFraction, 1e-9) << c.progress << c.reduceMotion;
    }
}

// Renders the card on white and reads back how dark the text area is.
struct Rendering {
    QImage image;
    QRect frame;

    /// 0 for the card's background, 1 for the darkest the text gets at full strength.
    [[nodiscard]] double darkness(int x, int y, double background, double full) const
    {
        const double v = qGray(image.pixel(x, y));
        return (background - v) / (background - full);
    }
};

Rendering render(AIInkRevealView& view)
{
    view.resize(view.sizeHint());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    return {image, view.textFrame().toAlignedRect()};
}

class AIInkRevealPaint : public testing::Test {
protected:
    // Full blocks fill their cell edge to edge: the ink's extent, edges and depth are easy to read.
    const QString blocks = QString(20, QChar(0x2588));
    ManualClock clock;
};

TEST_F(AIInkRevealPaint, HalfWayShowsTheLeadingHalfBlurredAtSixtyPercent)
{
    AIInkRevealView sharp(blocks, true, clock);
    sharp.setRevealProgress(1);
    const Rendering full = render(sharp);

    AIInkRevealView view(blocks, false, clock);
    view.setRevealProgress(0.5);
    const Rendering half = render(view);
    ASSERT_EQ(full.frame, half.frame);
    const QRect frame = half.frame;
    ASSERT_GT(frame.width(), 100);

    const int midY = frame.center().y();
    // Background level inside the card, away from the text; full ink level in the middle of the blocks.
    const double background = qGray(full.image.pixel(frame.right() + 6, midY));
    const double ink = qGray(full.image.pixel(frame.left() + frame.width() / 4, midY));
    ASSERT_GT(background - ink, 100);

    // Width: ink up to half the frame, nothing beyond.
    int lastInk = -1;
    for (int x = frame.left(); x <= frame.right(); ++x)
        if (half.darkness(x, midY, background, ink) > 0.1)
            lastInk = x;
    EXPECT_NEAR(lastInk - frame.left() + 1, frame.width() * 0.5, 1.5);

    // Opacity: deep inside the blocks the blur changes nothing, so the ink is 60 % as dark.
    EXPECT_NEAR(half.darkness(frame.left() + frame.width() / 4, midY, background, ink), 0.6, 0.03);

}

TEST_F(AIInkRevealPaint, HalfWayBlursWithRadiusTwoAndAHalf)
{
    // Runs of blocks with gaps: the ink's side edges lie inside the frame, where no mask cuts them.
    const QString runs = QString(QChar(0x2588)).repeated(3) + QStringLiteral("   ");
    AIInkRevealView sharp(runs.repeated(6), true, clock);
    sharp.setRevealProgress(1);
    const Rendering full = render(sharp);
    AIInkRevealView view(runs.repeated(6), false, clock);
    view.setRevealProgress(0.5);
    const Rendering half = render(view);
    const QRect frame = half.frame;
    const int midY = frame.center().y();
    const double background = qGray(full.image.pixel(frame.right() + 6, midY));
    const double ink = qGray(full.image.pixel(frame.left() + 2, midY));
    ASSERT_GT(background - ink, 100);

    // Columns across the first run's trailing edge that are neither background nor full ink. A Gaussian
    // of radius 2.5 (deviation 1.25) spreads an edge over about three pixels; a sharp one over one or two.
    auto softColumns = [&](const Rendering& r) {
        int columns = 0;
        double peak = 0;
        for (int x = frame.left(); x < frame.left() + frame.width() / 6; ++x)
            peak = std::max(peak, r.darkness(x, midY, background, ink));
        for (int x = frame.left(); x < frame.left() + frame.width() / 6; ++x) {
            const double d = r.darkness(x, midY, background, ink) / peak;
            if (d > 0.1 && d < 0.9)
                ++columns;
        }
        return columns;
    };
    EXPECT_LE(softColumns(full), 2);
    EXPECT_GE(softColumns(half), 3);
    EXPECT_LE(softColumns(half), 8);
}

TEST_F(AIInkRevealPaint, AtZeroASliverShowsFaintly)
{
    AIInkRevealView view(blocks, false, clock);
    const Rendering r = render(view);
    const int midY = r.frame.center().y();
    int inked = 0;
    for (int x = r.frame.left(); x <= r.frame.right(); ++x)
        if (qGray(r.image.pixel(x, midY)) < 250)
            ++inked;
    EXPECT_GE(inked, 1);
    EXPECT_LE(inked, std::max(2, int(std::ceil(r.frame.width() * 0.01)) + 1));
}

TEST_F(AIInkRevealPaint, RevealRunsOnTheClockWithAnEaseInOut)
{
    AIInkRevealView view(QStringLiteral("整理好的要点"), false, clock);
    EXPECT_EQ(view.revealProgress(), 0);
    view.show();
    EXPECT_TRUE(view.hasStartedReveal());
    clock.advance(0.9);
    EXPECT_NEAR(view.revealProgress(), 0.5, 0.02);
    clock.advance(0.9);
    EXPECT_EQ(view.revealProgress(), 1);
    EXPECT_EQ(clock.pendingCount(), 0);
    // Shown again (same card): no second reveal.
    view.hide();
    view.show();
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(view.revealProgress(), 1);
}

TEST_F(AIInkRevealPaint, ReduceMotionShowsEverythingAtOnce)
{
    AIInkRevealView view(blocks, true, clock);
    view.show();
    EXPECT_EQ(view.revealProgress(), 1);
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(AIInkRevealView::effects(view.revealProgress(), true), (Effects{0, 1, 1}));
}

TEST_F(AIInkRevealPaint, LongTextStopsAtSixLinesAndTheCardAt460)
{
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("第%1行：AI 补充了一段相当长的说明文字，用来检查换行。\n").arg(i + 1);
    AIInkRevealView view(text, false, clock);
    view.setAvailableWidth(2000);
    EXPECT_EQ(view.visibleLines().size(), 6);
    EXPECT_TRUE(view.visibleLines().last().endsWith(QChar(0x2026)));
    EXPECT_LE(view.cardRect().width(), 460);
    EXPECT_LE(view.textFrame().width(), 460 - 32);

    AIInkRevealView narrow(QStringLiteral("短"), false, clock);
    narrow.setAvailableWidth(300);
    EXPECT_EQ(narrow.cardRect().width(), 300);
    EXPECT_EQ(narrow.visibleLines(), QStringList{QStringLiteral("短")});
}

} // namespace
} // namespace pinwharf
