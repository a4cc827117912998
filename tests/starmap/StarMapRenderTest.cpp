/*
 * Paints the star map into images and reads the pixels back, then counts the frames a live canvas
 * asks for. The painting tests call the painter or one of its static parts with hand-made frames,
 * so the clock and the window play no part in them. Several compare whole images exactly, for
 * example a painter that keeps layers against a fresh one. The last two tests show a real view and
 * move the test clock, to prove that timers run while something moves and stop afterwards.
 */
#include "StarMapViewFixture.h"

#include "support/PictureProbe.h"
#include "ui/starmap/StarMapPainter.h"
#include "ui/starmap/StarStyles.h"

#include <QtGui/QPainter>

#include <numbers>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

QImage blackImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

/// The whole map painted at scale 1 into a 1000-point square, so canvas and image coordinates agree.
QImage paintMap(const ConnectionGraphLayout& layout, const ConnectionsGraphState& state, bool reduceTransparency)
{
    QImage image = blackImage(QSize(1000, 1000));
    QPainter p(&image);
    // Empty on purpose: these pictures are about stars and nebula, and no line is given a style
    // here.
    const GraphLineStyleSnapshot styles;
    StarMapFrame frame{layout, state, styles};
    frame.reduceTransparency = reduceTransparency;
    // A new painter for each picture, so no layer kept from an earlier one can hide a difference.
    StarMapPainter painter;
    painter.paint(p, QSizeF(1000, 1000), 1, frame);
    return image;
}

// The largest channel, so a pure blue counts as bright as a white of the same level.
int brightness(const QColor& c) { return std::max({c.red(), c.green(), c.blue()}); }

TEST(StarMapRender, EmptyLayoutDrawsTheHashedStarfieldOnly)
{
    const ConnectionGraphLayout empty;
    const ConnectionsGraphState state;
    const QImage image = paintMap(empty, state, false);
    // Works out the place of star 0 from the same hashed names the painter is expected to use,
    // scaled to the 1000-point square.
    const QPointF star0(stableUnit(QStringLiteral("star-x-0")) * 1000, stableUnit(QStringLiteral("star-y-0")) * 1000);
    // toAlignedRect() rounds outward, so the small box still holds the star when its centre falls
    // between pixels.
    const QRect around = QRectF(star0.x() - 2, star0.y() - 2, 4, 4).toAlignedRect();
    const QRect lit0 = inkBounds(image, around, Qt::black, 30);
    EXPECT_FALSE(lit0.isEmpty()) << "star 0 is lit at its hashed place";
    // Nothing but 150 small stars: almost the whole sky stays black.
    const int lit = 1000 * 1000 - countNear(image, image.rect(), Qt::black, 8);
    EXPECT_GT(lit, 150);
    EXPECT_LT(lit, 150 * 16);
}

class StarMapNebula : public StarMapViewTest {
protected:
    void SetUp() override
    {
        for (int i = 1; i <= 6; ++i)
            scene.add(i, {QStringLiteral("A")});
        scene.relate(1, 2, 0.8);
    }
};

TEST_F(StarMapNebula, ReduceTransparencyRemovesTheNebulaLight)
{
    const ConnectionGraphLayout layout = scene.layout();
    ASSERT_FALSE(layout.nebulaPositionsByTopicID.value(QStringLiteral("a")).isEmpty());
    // The copy keeps the same stars and positions and loses just the nebula, so a difference from
    // `bare` can come from nothing else.
    ConnectionGraphLayout withoutNebula = layout;
    withoutNebula.nebulaPositionsByTopicID.clear();
    const ConnectionsGraphState state;
    const QImage bare = paintMap(withoutNebula, state, false);
    const QImage glowing = paintMap(layout, state, false);
    const QImage reduced = paintMap(layout, state, true);
    // Beside the topic star, inside the 54-point core cloud.
    const QPointF centre = layout.topicNodes.first().position;
    // Reaches 52 points to each side of the topic star, just short of the cloud's 54.
    const QRect probe = QRectF(centre.x() - 52, centre.y() - 52, 104, 104).toRect();
    EXPECT_FALSE(inkBounds(glowing, bare, probe, 6).isEmpty()) << "the cloud lights the topic's surroundings";
    // Tolerance 0: with reduced transparency the picture must match the bare one exactly, not
    // merely look similar.
    EXPECT_TRUE(inkBounds(reduced, bare, probe, 0).isEmpty()) << "no nebula light at all";
    // Every lobe glows, not only the one the cloud's picture happened to be fitted around.
    for (QPointF lobe : layout.nebulaPositionsByTopicID.value(QStringLiteral("a"))) {
        const QRect at = QRectF(lobe.x() - 3, lobe.y() - 3, 6, 6).toRect();
        EXPECT_FALSE(inkBounds(glowing, bare, at, 6).isEmpty()) << lobe.x() << "," << lobe.y();
    }
}

TEST_F(StarMapNebula, AReusedPainterDrawsWhatAFreshOneDraws)
{
    // The painter keeps layers between frames; whatever changes must show as if drawn from scratch.
    scene.add(7, {QStringLiteral("B")});
    scene.relate(2, 7, 0.6);
    const ConnectionGraphLayout layout = scene.layout();
    // One frame's worth of input. The looks are drawn in list order, so each one meets the layers
    // left by the look before it.
    struct Look {
        ConnectionsGraphState state;
        GraphLineStyleSnapshot styles;
        QSizeF offset;
        double monotonic = 0;
        std::optional<GraphLineTransition> fade;
        double fadeProgress = 0;
    };
    // The image is new each time while the painter comes from the caller, so anything left over
    // from an earlier frame must come out of the painter's own layers.
    const auto draw = [&](StarMapPainter& painter, const Look& look) {
        QImage image = blackImage(QSize(700, 600));
        QPainter p(&image);
        StarMapFrame frame{layout, look.state, look.styles};
        frame.scale = 0.7;
        frame.offset = look.offset;
        frame.monotonic = look.monotonic;
        if (look.fade) {
            // The frame takes a pointer into the look, which must therefore live until paint()
            // returns.
            frame.lineTransition = &*look.fade;
            frame.lineTransitionProgress = look.fadeProgress;
        }
        painter.paint(p, QSizeF(700, 600), 1, frame);
        return image;
    };
    const GraphLineStyleSnapshot rest = currentLineStyleSnapshot(LineStyleInputs{layout, GraphEmphasis{}, false});
    GraphEmphasis noteEmphasis;
    noteEmphasis.selectedNoteID = numberedID(2);
    const GraphLineStyleSnapshot noteStyles = currentLineStyleSnapshot(LineStyleInputs{layout, noteEmphasis, false});
    // Starts at 10 and lasts 2 s. The flight looks below at 10.4 and 11.1 are thus 0.2 and 0.55 of
    // the way in time, which easing turns into about 0.10 and 0.57 of the path.
    const GraphJourneyFlight flight{QUuid(), std::nullopt, numberedID(1), numberedID(2), false, 2, 10};

    QList<std::pair<const char*, Look>> looks;
    looks.append({"at rest", Look{{}, rest, {}, 0}});
    Look topic{{}, rest, {}, 0};
    topic.state.selectedTopicID = QStringLiteral("a");
    looks.append({"topic selected", topic});
    Look note{{}, noteStyles, {}, 0};
    note.state.selectedNoteID = numberedID(2);
    looks.append({"note selected", note});
    Look journey{{}, rest, {}, 0};
    journey.state.journeyCurrentNoteID = numberedID(1);
    journey.state.journeyCandidateNoteIDs = {numberedID(2)};
    journey.state.journeyVisitedNoteIDs = {numberedID(1)};
    looks.append({"journey", journey});
    // Copied from the journey look, so the change from that frame to this one is the flight and
    // its time alone.
    Look flying = journey;
    flying.state.journeyFlight = flight;
    flying.monotonic = 10.4;
    looks.append({"flight", flying});
    flying.monotonic = 11.1;
    looks.append({"later in the flight", flying});
    // The pan and the return to rest check that layers drawn at one offset are not reused at
    // another.
    looks.append({"panned", Look{{}, rest, QSizeF(40, -25), 0}});
    looks.append({"back at rest", Look{{}, rest, {}, 0}});
    // Cross-fades keep their ends and hand them back and forth with the settled lines.
    Look fading{{}, noteStyles, {}, 0, GraphLineTransition{rest, noteStyles, 0, 0.32}, 0.4};
    fading.state.selectedNoteID = numberedID(2);
    looks.append({"fading to the note", fading});
    fading.fadeProgress = 0.8;
    looks.append({"further in the fade", fading});
    looks.append({"fade settled", note});
    Look fadingBack{{}, rest, {}, 0, GraphLineTransition{noteStyles, rest, 0, 0.32}, 0.5};
    looks.append({"fading back", fadingBack});
    looks.append({"at rest again", Look{{}, rest, {}, 0}});

    StarMapPainter reused;
    QImage previous;
    for (const auto& [name, look] : looks) {
        const QImage again = draw(reused, look);
        StarMapPainter fresh;
        // Compared exactly, with no tolerance, since a kept layer should hold the same pixels as a
        // newly drawn one.
        EXPECT_TRUE(again == draw(fresh, look)) << name;
        // Guards against a test that proves nothing: if two neighbouring looks gave the same
        // picture, a stale frame would pass. A new look must therefore differ visibly from the one
        // before it. The first look is compared with a null image.
        EXPECT_FALSE(again == previous) << name << " looks like the frame before";
        previous = again;
    }
}

TEST_F(StarMapNebula, AFadeFrameMixesItsTwoEnds)
{
    scene.add(7, {QStringLiteral("B")});
    scene.relate(2, 7, 0.6);
    const ConnectionGraphLayout layout = scene.layout();
    const ConnectionsGraphState state;
    const GraphLineStyleSnapshot rest = currentLineStyleSnapshot(LineStyleInputs{layout, GraphEmphasis{}, false});
    GraphEmphasis emphasis;
    emphasis.selectedNoteID = numberedID(2);
    const GraphLineStyleSnapshot selected = currentLineStyleSnapshot(LineStyleInputs{layout, emphasis, false});
    const GraphLineTransition fade{rest, selected, 0, 0.32};
    // Without a progress the styles are drawn as settled lines. With one, the frame also carries
    // the fade, whose end is the `selected` snapshot the callers pass as styles.
    const auto draw = [&](const GraphLineStyleSnapshot& styles, std::optional<double> progress,
                          bool endDrawnAhead = false) {
        QImage image = blackImage(QSize(1000, 1000));
        QPainter p(&image);
        StarMapFrame frame{layout, state, styles};
        // Keeps the nebula light out, so the lines are what differs between the pictures.
        frame.reduceTransparency = true;
        if (progress) {
            frame.lineTransition = &fade;
            frame.lineTransitionProgress = *progress;
        }
        StarMapPainter painter;
        if (endDrawnAhead) {
            // Draws the fade's end before it is needed; finishPreparedLines() comes before paint()
            // so that the prepared lines are ready to be used.
            painter.prepareLines(QSizeF(1000, 1000), 1, frame);
            painter.finishPreparedLines();
        }
        painter.paint(p, QSizeF(1000, 1000), 1, frame);
        return image;
    };
    const QImage from = draw(rest, std::nullopt);
    const QImage to = draw(selected, std::nullopt);
    ASSERT_FALSE(from == to);
    // At progress 0 the old lines must show, although the frame's own styles are already the new
    // ones.
    EXPECT_TRUE(draw(selected, 0.0) == from);
    EXPECT_TRUE(draw(selected, 1.0) == to);
    // Halfway every pixel lies between its two ends, and the lines visibly moved from both.
    const QImage half = draw(selected, 0.5);
    int outside = 0;
    int between = 0;
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x) {
            const QRgb a = from.pixel(x, y), b = to.pixel(x, y), m = half.pixel(x, y);
            // Red, green and blue are judged separately; alpha is left out. One pixel can thus add
            // up to three to either count.
            for (const int shift : {16, 8, 0}) {
                const auto channel = [shift](QRgb c) { return int((c >> shift) & 0xff); };
                const int lo = std::min(channel(a), channel(b)), hi = std::max(channel(a), channel(b));
                // One level of rounding is allowed. With ends 20 and 40, a value of 18 is outside
                // and 19 is not.
                outside += channel(m) < lo - 1 || channel(m) > hi + 1;
                // Counts channels whose ends are at least 8 apart and whose middle value is clear
                // of both. For ends 20 and 40 that means 22 to 38. Without this count, a fade that
                // simply showed one end would pass.
                between += hi - lo >= 8 && channel(m) > lo + 1 && channel(m) < hi - 1;
            }
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(between, 50);
    // Its end drawn ahead, in bands on other threads, gives the same frames.
    EXPECT_TRUE(draw(selected, 0.5, true) == half);
    EXPECT_TRUE(draw(selected, 1.0, true) == to);
}

TEST(StarMapRender, LinesCarryTheirInkAndStopAtTheirEnds)
{
    // One relationship line on a transparent image at 1 pixel per point: the ink adds up to length × width ×
    // alpha at any angle and width, and nothing lies beyond the butt ends.
    const struct {
        QPointF a, b;
        double width;
    } cases[] = {
        {{20, 50}, {180, 50}, 1.0},    {{20, 50.5}, {180, 50.5}, 0.6}, {{100, 10}, {100, 190}, 3.0},
        {{20, 20}, {180, 180}, 1.2},   {{30, 180}, {60, 15}, 2.0},     {{180, 40}, {10, 90}, 0.8},
    };
    // Each case is a layout with one segment and no stars, so the ink found belongs to that line.
    for (const auto& c : cases) {
        ConnectionGraphLayout layout;
        NoteEdgeSegment segment;
        segment.relationship.id = QStringLiteral("r");
        segment.firstPosition = c.a;
        segment.secondPosition = c.b;
        layout.noteEdgeSegments.append(segment);
        GraphLineStyleSnapshot styles;
        styles.edgeStyles.insert(QStringLiteral("r"), GraphLineStyle{1, c.width, 0});
        const ConnectionsGraphState state;
        const StarMapFrame frame{layout, state, styles};
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Identity transform and ratio 1 make points and pixels agree, so lengths can be compared
        // with pixel sums directly.
        StarMapPainter::drawConnections(image, QTransform(), 1, frame);

        double ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += qAlpha(image.pixel(x, y));
        // The style's opacity is 1, so the colour's own alpha is what remains. The first case is
        // 160 long and 1 wide and should add up to 160 times that alpha.
        const double expected = QLineF(c.a, c.b).length() * c.width * qAlpha(StarStyles::secondary().rgba());
        EXPECT_NEAR(ink, expected, expected * 0.08) << c.a.x() << "," << c.a.y() << " width " << c.width;
        // A vector one point long in the line's direction. The first case, from (20, 50) to (180,
        // 50), is probed at (182, 50) and (18, 50).
        const QPointF along = (c.b - c.a) / QLineF(c.a, c.b).length();
        // Pixel n covers n up to n + 1, so the coordinates are floored, not rounded.
        const auto pixelAt = [](QPointF p) { return QPoint(int(std::floor(p.x())), int(std::floor(p.y()))); };
        for (const QPointF beyond : {c.b + 2 * along, c.a - 2 * along})
            EXPECT_EQ(qAlpha(image.pixel(pixelAt(beyond))), 0) << c.a.x() << "," << c.a.y();
        EXPECT_GT(qAlpha(image.pixel(pixelAt((c.a + c.b) / 2))), 0) << c.a.x() << "," << c.a.y();
    }
}

TEST(StarMapRender, BlurSpreadsADotEvenlyBothWays)
{
    QImage image(41, 41, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixelColor(20, 20, Qt::white);
    // The single dot is widened to a 7 × 7 square from 17 to 23, and this wider copy is the one
    // that gets blurred.
    QImage wide = image;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            wide.setPixelColor(20 + dx, 20 + dy, Qt::white);
    blurImage(wide, 3);
    const auto alpha = [&](int x, int y) { return qAlpha(wide.pixel(x, y)); };
    // Pixel 24 lies just outside the square, so any alpha there was put there by the blur. It must
    // still be weaker than the centre.
    EXPECT_GT(alpha(20, 20), alpha(24, 20));
    EXPECT_GT(alpha(24, 20), 0);
    // Distance 2 is inside the square, 5 and 8 outside. Equal values on all four sides show that
    // the blur does not shift the picture and treats rows and columns alike.
    for (int d : {2, 5, 8}) {
        EXPECT_EQ(alpha(20 + d, 20), alpha(20 - d, 20)) << d;
        EXPECT_EQ(alpha(20, 20 + d), alpha(20, 20 - d)) << d;
        EXPECT_EQ(alpha(20 + d, 20), alpha(20, 20 + d)) << "rows and columns alike at " << d;
    }
    // The far corners stay clear, so the blur has a limited reach.
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(40, 40), 0);
}

TEST(StarMapRender, ShipNosePointsAlongTheHeading)
{
    const QColor nose = QColor::fromRgbF(0.77f, 0.76f, 0.96f);
    const struct {
        double heading;
        QPoint noseAt;
        QPoint tailAt;
    } cases[] = {
        {0, {65, 50}, {35, 50}},
        {std::numbers::pi / 2, {50, 65}, {50, 35}},
    };
    for (const auto& c : cases) {
        QImage image = blackImage(QSize(100, 100));
        QPainter p(&image);
        StarMapPainter::drawJourneyShip(p, QPointF(50, 50), c.heading, 0);
        // Painting is finished before the pixels are read.
        p.end();
        EXPECT_TRUE(colorNear(image.pixelColor(c.noseAt), nose, 12)) << "heading " << c.heading;
        // The wide tolerance makes this the stricter check: the tail must be clearly unlike the
        // nose, so a ship drawn backwards fails.
        EXPECT_FALSE(colorNear(image.pixelColor(c.tailAt), nose, 40)) << "heading " << c.heading;
    }
}

TEST(StarMapRender, ShipFlickerPixelOnlyForOne)
{
    // Sprite (0, 24) lies at canvas (50, 50 + 18) at heading −π/2 (nose up).
    for (int flicker : {0, 1, 2}) {
        QImage image = blackImage(QSize(100, 100));
        QPainter p(&image);
        StarMapPainter::drawJourneyShip(p, QPointF(50, 50), -std::numbers::pi / 2, flicker);
        p.end();
        // One comparison covers both directions: the pixel must be lit for flicker 1 and stay dark
        // for 0 and 2.
        EXPECT_EQ(brightness(image.pixelColor(50, 68)) > 60, flicker == 1) << flicker;
    }
}

TEST(StarMapRender, FlightProgressIsSmoothstepOfElapsedShare)
{
    const GraphJourneyFlight flight{QUuid(), std::nullopt, QUuid(), QUuid(), false, 2, 10};
    // Half a second of 2 s is a share of 0.25, and 3 × 0.25² − 2 × 0.25³ = 0.15625. Before the
    // start and at the end the result is held at 0 and 1.
    EXPECT_DOUBLE_EQ(StarStyles::easedFlightProgress(flight, 10.5), 0.15625);
    EXPECT_DOUBLE_EQ(StarStyles::easedFlightProgress(flight, 9), 0);
    EXPECT_DOUBLE_EQ(StarStyles::easedFlightProgress(flight, 12), 1);
    // With no flight the progress counts as complete.
    EXPECT_DOUBLE_EQ(StarStyles::easedFlightProgress(std::nullopt, 0), 1);
}

TEST(StarMapRender, DestinationRingGrowsOnlyInTheLastStretch)
{
    // Drawn at 4× so the ring's radius and brightness can be read: radius 7 / opacity 0.68 until 0.72,
    // 15 / 0.92 at the end.
    const struct {
        double progress;
        double radius;
        double opacity;
    } cases[] = {{0.3, 7, 0.68}, {0.72, 7, 0.68}, {1.0, 15, 0.92}};
    for (const auto& c : cases) {
        QImage image = blackImage(QSize(160, 160));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(4, 4);
        StarMapPainter::drawFlightDestinationMarker(p, QPointF(20, 20), c.progress);
        p.end();
        // The centre (20, 20) lands on pixel 80 after scaling. Radius 7 is read at 80 + 28 = 108
        // and radius 15 at 140.
        const int onRing = 80 + int(std::lround(c.radius * 4));
        EXPECT_NEAR(image.pixelColor(onRing, 80).red(), 255 * c.opacity, 10) << c.progress;
        // Two points further out the image must be dark again, so a filled disc or a larger ring
        // would not pass.
        EXPECT_LT(image.pixelColor(onRing + 8, 80).red(), 20) << c.progress;
    }
}

TEST(StarMapRender, LobesLinkUpTo210Apart)
{
    // 800 points below the lobes, far beyond the 210 limit, yet still linked: the limit holds
    // between lobes and not for the centre.
    const QPointF centre(0, 900);
    const auto segments = [&](double apart) {
        const QPainterPath path = StarStyles::nebulaLinkPath({QPointF(100, 100), QPointF(100 + apart, 100)}, centre);
        // A segment is a move followed by a line, two path elements. Two close lobes give four
        // segments because the link between them is added once from each side.
        return path.elementCount() / 2;
    };
    EXPECT_EQ(segments(210), 4) << "each lobe to the other, and the centre to both";
    EXPECT_EQ(segments(210.0001), 2) << "only the centre's two";
    EXPECT_EQ(StarStyles::nebulaLinkPath({QPointF(1, 1)}, centre).elementCount(), 2) << "one lobe: one segment";
}

TEST_F(StarMapNebula, FrameClockRunsOnlyWhileSomethingMoves)
{
    DesignEnvironment::setReduceTransparency(true); // no filament frames in this count
    showView();
    settle();
    // Taken after settling, as the base for the counts that follow.
    const int still = canvas().frameRequests();
    clock.advance(1);
    EXPECT_EQ(canvas().frameRequests(), still) << "a still map draws no frames";

    // A 0.32 s line cross-fade, with the stars' looks moving alongside.
    viewModel().toggleTopicSelection(QStringLiteral("a"));
    clock.advance(0.32);
    const int fade = canvas().frameRequests() - still;
    // 0.32 s at 60 frames a second is about 19 frames. The range leaves room for how the first and
    // last ticks fall.
    EXPECT_GE(fade, 17);
    EXPECT_LE(fade, 20) << "about 60 frames a second while the looks move";
    settle();

    viewModel().startJourney(numberedID(1));
    // Read after the journey has started, so the count covers just the flight: 0.5 s at 60 frames
    // a second is about 30.
    const int before = canvas().frameRequests();
    viewModel().advanceJourney();
    ASSERT_TRUE(viewModel().state().journeyFlight);
    clock.advance(0.5);
    const int flying = canvas().frameRequests() - before;
    EXPECT_GE(flying, 28);
    EXPECT_LE(flying, 31) << "about 60 frames a second during a flight";
    settle();
    // The timer itself must be gone, not merely idle, once the flight has settled.
    EXPECT_FALSE(canvas().hasFrameTimer());
}

TEST_F(StarMapNebula, FilamentsTickOnlyWithTheNebulaAndWithoutReduceMotion)
{
    showView();
    EXPECT_TRUE(canvas().hasFilamentTimer());
    view->hide();
    // The canvas gets a little time to notice the change at a tick; the check is not made straight
    // after hide().
    clock.advance(0.2);
    EXPECT_FALSE(canvas().hasFilamentTimer()) << "not while the window is not shown";
    // Switched on while the view is hidden, so showing it again must not bring the timer back.
    DesignEnvironment::setReduceMotion(true);
    view->show();
    clock.advance(0.2);
    EXPECT_FALSE(canvas().hasFilamentTimer()) << "reduce motion freezes them";
}

} // namespace
