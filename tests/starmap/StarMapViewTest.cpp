// The real view, driven by synthesised input on the manual clock.
#include "StarMapViewFixture.h"

#include "ui/design/PresenceMotion.h"
#include "ui/starmap/StarMapCards.h"
#include "ui/starmap/StarStyles.h"

#include <QtGui/QAccessible>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <string_view>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Drives the shown view the way a user does and reads the outcome back from the model's state, the
// cards and the canvas's drawn looks. SetUp() fills the scene, showView() hands it to the store
// and the view, and the helpers then send wheel and mouse events straight to the canvas. Time
// moves when a test advances the manual clock, so motions can be stopped midway or run out with
// settle(). Scene changes made after showView() have to be passed on by the test.
class StarMapView : public StarMapViewTest {
protected:
    void SetUp() override
    {
        DesignEnvironment::setReduceTransparency(true); // no filament frames to wade through
        // Two groups with no line between them: stars 1 to 4 share topic A, of which 4 has no
        // line, and 5 and 6 share topic B. Star 1 has one line, to star 2, which makes its next
        // stop predictable.
        for (int i = 1; i <= 4; ++i)
            scene.add(i, {QStringLiteral("A")});
        scene.add(5, {QStringLiteral("B")});
        scene.add(6, {QStringLiteral("B")});
        scene.relate(1, 2, 0.8);
        scene.relate(2, 3, 0.6);
        scene.relate(5, 6, 0.4);
    }

    // The result tells a wheel the map handled from one it left alone. The defaults describe a
    // plain mouse wheel: no pixel distance and no scroll phase, with 120 of angle to a notch.
    bool sendWheel(QPointF at, QPoint angle, QPoint pixels = {}, bool inverted = false,
                   Qt::ScrollPhase phase = Qt::NoScrollPhase)
    {
        QWheelEvent event(at, canvas().mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, inverted);
        QApplication::sendEvent(&canvas(), &event);
        return event.isAccepted();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, canvas().mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&canvas(), &event);
    }
    // No time passes on the manual clock between press and release, so a drag adds no fling to the
    // offset.
    void drag(QPointF from, QPointF by)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, from + by, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
    }
    /// A canvas point on a line where no star is near, and that line's id.
    std::pair<QPointF, QString> linePoint()
    {
        // Walks each line from a tenth of its length in steps of a twentieth, and takes the first
        // point where a tap would pick that very line. Points near a star or closer to another
        // line are passed over.
        const ConnectionGraphLayout& layout = viewModel().layout();
        for (const NoteEdgeSegment& segment : layout.noteEdgeSegments)
            for (double t = 0.1; t < 0.95; t += 0.05) {
                const QPointF at = StarStyles::segmentStart(segment, layout)
                                   + t * (StarStyles::segmentEnd(segment, layout) - StarStyles::segmentStart(segment, layout));
                // The reach is worked out for scale 1, so callers have the map unzoomed when they
                // click the point.
                const StarStyles::MapTap tap = StarStyles::mapTap(at, layout, viewModel().state(), 1);
                if (tap.result == StarStyles::MapTapResult::line && tap.segment == &segment
                    && StarStyles::starAt(at, layout, viewModel().state()).isEmpty())
                    return {at, segment.relationship.id};
            }
        // Recording the failure does not stop the test; the caller goes on with the origin and an
        // empty ID.
        ADD_FAILURE() << "no line is clear of the stars";
        return {};
    }
    /// A point of the canvas widget that no star or line is near.
    QPointF emptySpot() { return onScreen(QPointF(40, 960)); }
};

TEST_F(StarMapView, WheelNotchZoomsAboutThePointer)
{
    showView();
    const QPointF pointer = canvas().rect().center() + QPointF(120, -80);
    // The canvas point under the pointer before the zoom has to be drawn under it afterwards,
    // within half a pixel.
    const QPointF under = canvas().canvasPoint(pointer);
    EXPECT_TRUE(sendWheel(pointer, {0, 120}));
    // The drawn position is checked below, so the zoom motion has to finish first; settledScale
    // holds the target without waiting.
    settle();
    EXPECT_NEAR(viewModel().state().settledScale, 1.12, 1e-9);
    const QPointF after = canvas().viewPoint(under);
    EXPECT_LT(std::hypot(after.x() - pointer.x(), after.y() - pointer.y()), 0.5);

    viewModel().resetZoom();
    // One event counts for at most 6 notches: 2400 / 120 = 20, but the scale becomes 1.12 to the
    // 6th, about 1.97.
    EXPECT_TRUE(sendWheel(pointer, {0, 2400}));
    EXPECT_NEAR(viewModel().state().settledScale, std::pow(1.12, 6), 1e-9) << "20 notches zoom like 6";
    viewModel().resetZoom();
    EXPECT_TRUE(sendWheel(pointer, {0, 120}, {}, true));
    EXPECT_NEAR(viewModel().state().settledScale, 1 / 1.12, 1e-9) << "inverted flips the zoom";
}

TEST_F(StarMapView, ZeroWheelIsLeftToTheParentAndPreciseScrollPans)
{
    showView();
    EXPECT_FALSE(sendWheel(canvas().rect().center(), {120, 0})) << "ignored, so it goes on to the parent";
    EXPECT_EQ(viewModel().state().settledScale, 1);

    // A pixel distance with a scroll phase means a precise device, which pans: the 30 across fits,
    // the 1000 down is cut to 380.
    EXPECT_TRUE(sendWheel(canvas().rect().center(), {0, 0}, {30, 1000}, false, Qt::ScrollUpdate));
    EXPECT_EQ(viewModel().state().settledOffset, QSizeF(30, 380)) << "pans, clamped at scale 1";
    EXPECT_EQ(viewModel().state().settledScale, 1);
}

// The cards lie over the canvas, so a wheel event sent to one has to reach the map from there.
// wheelOver() compares with the scale before it, which lets the zoom build up from card to card.
TEST_F(StarMapView, TheWheelZoomsTheMapOverEveryCardAndCatcher)
{
    DesignEnvironment::setReduceMotion(true);
    showView();
    const auto wheelOver = [&](QWidget* overlay, const char* name) {
        SCOPED_TRACE(name);
        // Leaves the lambda, not the test, when the overlay is missing.
        ASSERT_TRUE(overlay);
        const double before = viewModel().state().settledScale;
        const QPointF at = overlay->rect().center();
        QWheelEvent event(at, overlay->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(overlay, &event);
        EXPECT_TRUE(event.isAccepted());
        EXPECT_NEAR(viewModel().state().settledScale, before * 1.12, 1e-9);
    };

    click(onScreen(starPoint(1)));
    wheelOver(view->notePreview(), "preview");
    viewModel().clearNoteSelection();
    viewModel().resetZoom();
    click(onScreen(linePoint().first));
    wheelOver(view->reasonCard(), "reason card");
    viewModel().closeReasonCard();

    viewModel().startJourney(numberedID(1));
    ASSERT_TRUE(view->arrivalCard());
    wheelOver(view->findChild<QWidget*>(QStringLiteral("arrivalTapCatcher")), "arrival catcher");
    wheelOver(view->arrivalCard(), "arrival card");

    QSet<QUuid> everyStar;
    for (const NoteNode& node : viewModel().layout().noteNodes)
        everyStar.insert(node.id);
    // Given all the stars, the journey counts as complete at the check, and with reduced motion
    // the card is there without advancing the clock.
    viewModel().beginJourney(numberedID(1), std::nullopt, everyStar);
    viewModel().checkJourneyCompletion();
    ASSERT_TRUE(view->completionCard());
    wheelOver(view->findChild<QWidget*>(QStringLiteral("completionScrim")), "completion scrim");
    wheelOver(view->completionCard(), "completion card");
}

/// `value` lies strictly inside the way from `from` to `to`.
void expectMidway(double value, double from, double to, const char* what)
{
    // The share also works for falling values: from 1 to 0, a value of 0.7 gives -0.3 / -1 = 0.3.
    // A jump gives 0 or 1 and fails; from and to have to differ.
    const double share = (value - from) / (to - from);
    EXPECT_GT(share, 0.02) << what << ": " << value;
    EXPECT_LT(share, 0.98) << what << ": " << value;
}

// Each step starts a motion, looks at it after mid seconds and again once settled. The steps run
// in order on one view and build on each other: the preview that fades out is the one the first
// step opened, the nebula fades because the topic selected before it is deselected, and the
// arrival card's step first closes the reason card.
TEST_F(StarMapView, StarLooksAndCardsMoveWithTheirOwnMotions)
{
    DesignEnvironment::setReduceMotion(false);
    showView();
    settle();
    ConnectionsGraphModel& m = viewModel();
    const QUuid one = numberedID(1);
    const QUuid five = numberedID(5);
    const QString topic = m.layout().noteNodes.first().topicIDs.first();
    struct Step {
        const char* name;
        std::function<void()> start;
        std::function<double()> value;
        double from;
        double to;
        double mid;
    };
    // Clears itself when the widget is deleted, so the step then reads an opacity of 0 instead of
    // following a dangling pointer. It is taken before the selection is cleared.
    QPointer<QWidget> leaving;
    const auto presence = [](QWidget* w) { return w ? PresenceMotion::of(w) : nullptr; };
    QSet<QUuid> everyStar;
    for (const NoteNode& node : m.layout().noteNodes)
        everyStar.insert(node.id);
    const std::vector<Step> steps = {
        {"note star scale", [&] { m.selectNoteStar(one); }, [&] { return canvas().drawnLooks().notes.value(one).scale; },
         1, 1.16, 0.08},
        {"preview fades out", [&] { leaving = view->notePreview(); m.clearNoteSelection(); },
         [&] { return leaving ? presence(leaving)->drawnOpacity() : 0.0; }, 1, 0, 0.08},
        {"topic star scale", [&] { m.toggleTopicSelection(topic); },
         [&] { return canvas().drawnLooks().topics.value(topic).scale; }, 1, 1.08, 0.08},
        {"nebula", [&] { m.toggleTopicSelection(topic); }, [&] { return canvas().drawnLooks().nebulae.value(topic); },
         0.19, 0.12, 0.08},
        // Its start is its height and margin below where it rests.
        {"reason card", [&] { click(onScreen(linePoint().first)); },
         [&] { return presence(view->reasonCard())->drawnOffset().y(); }, -1, 0, 0.1},
        {"arrival card", [&] { m.closeReasonCard(); m.startJourney(one); },
         [&] { return presence(view->arrivalCard())->drawnScale(); }, 0.94, 1, 0.1},
        {"completion brightening",
         [&] {
             m.beginJourney(one, std::nullopt, everyStar);
             m.checkJourneyCompletion();
             clock.advance(0.47);
         },
         [&] { return canvas().drawnLooks().notes.value(five).opacity; }, 0.82, 1, 0.47},
        // The card follows the reveal, 1.48 s after the completion starts.
        {"completion card",
         [&] {
             // The completion from the step before is still up, so the journey ends and starts
             // again for the delay to count from zero. 1.481 s is just past the card's start.
             m.endJourney();
             m.beginJourney(one, std::nullopt, everyStar);
             m.checkJourneyCompletion();
             clock.advance(1.481);
             ASSERT_TRUE(view->completionCard());
         },
         [&] { return presence(view->completionCard())->drawnScale(); }, 0.96, 1, 0.1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.start();
        // A negative from stands for a distance that is known once the card exists, so it is
        // worked out after start(): the card's height plus 8.
        const double from = step.from >= 0 ? step.from : view->reasonCard()->height() + 8;
        clock.advance(step.mid);
        expectMidway(step.value(), from, step.to, step.name);
        settle();
        EXPECT_NEAR(step.value(), step.to, 1e-3);
    }
    EXPECT_FALSE(leaving && leaving->isVisible()) << "the old preview went away";

    // Reduce motion: the star's scale jumps.
    m.dismissJourneyCompletion();
    m.endJourney();
    DesignEnvironment::setReduceMotion(true);
    m.selectNoteStar(five);
    // Read without advancing the clock, so a motion still running would show less than 1.16.
    EXPECT_DOUBLE_EQ(canvas().drawnLooks().notes.value(five).scale, 1.16);
}

// The limit between click and pan lies between 7 and 9 pixels. Once it is passed the whole
// distance counts, so 9 pixels move the map by 9 and not by the excess; on release the gesture
// offset moves into the settled one.
TEST_F(StarMapView, ShortDragIsAClickLongerDragPans)
{
    showView();
    const QPointF star = onScreen(starPoint(5));
    drag(star, {7, 0});
    EXPECT_EQ(viewModel().state().selectedNoteID, numberedID(5)) << "7 px: a click on the star";
    EXPECT_EQ(viewModel().state().settledOffset, QSizeF(0, 0));

    viewModel().clearNoteSelection();
    drag(star, {9, 0});
    EXPECT_FALSE(viewModel().state().selectedNoteID) << "9 px: a pan";
    EXPECT_EQ(viewModel().state().settledOffset, QSizeF(9, 0));
    EXPECT_EQ(viewModel().state().gestureOffset, QSizeF(0, 0));
}

TEST_F(StarMapView, FlingCarriesTheLastVelocityButNotAfterAPause)
{
    showView();
    const QPointF from = emptySpot();
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    clock.advance(0.05);
    mouse(QEvent::MouseMove, from + QPointF(20, 0), Qt::LeftButton);
    clock.advance(0.05);
    mouse(QEvent::MouseMove, from + QPointF(40, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, from + QPointF(40, 0), Qt::NoButton);
    // 400 points a second over the last 100 ms, carried for 0.25 s.
    EXPECT_NEAR(viewModel().state().settledOffset.width(), 40 + 100, 1e-6);

    viewModel().setClampedOffset(QSizeF(0, 0));
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPointF(40, 0), Qt::LeftButton);
    // By the release the last movement is half a second old, outside the 100 ms that count.
    clock.advance(0.5);
    mouse(QEvent::MouseButtonRelease, from + QPointF(40, 0), Qt::NoButton);
    EXPECT_NEAR(viewModel().state().settledOffset.width(), 40, 1e-6) << "no fling after a pause";
}

TEST_F(StarMapView, ClicksSelectStarsLinesAndClearOnEmptySpace)
{
    showView();
    settle();
    const auto [onLine, line] = linePoint();
    click(onScreen(onLine));
    EXPECT_EQ(viewModel().state().selectedRelationshipID, line);
    ASSERT_TRUE(view->reasonCard());
    EXPECT_TRUE(view->reasonCard()->isVisible());

    click(onScreen(starPoint(6)));
    EXPECT_EQ(viewModel().state().selectedNoteID, numberedID(6));
    EXPECT_FALSE(viewModel().state().selectedRelationshipID) << "a star clears the line";
    settle();
    ASSERT_TRUE(view->notePreview());
    EXPECT_TRUE(view->notePreview()->isVisible());

    click(emptySpot());
    EXPECT_FALSE(viewModel().state().selectedNoteID);
    // The selection clears at once, but the preview stays until its fade is over.
    settle();
    EXPECT_FALSE(view->notePreview());
}

TEST_F(StarMapView, AnOpenPreviewFollowsTheReduceTransparencySwitch)
{
    DesignEnvironment::setReduceTransparency(false);
    showView();
    settle();
    click(onScreen(starPoint(6)));
    settle();
    ASSERT_TRUE(view->notePreview());
    EXPECT_FALSE(view->notePreview()->isOpaque());
    // Switched while the preview is open, with no change of selection.
    DesignEnvironment::setReduceTransparency(true);
    settle();
    ASSERT_TRUE(view->notePreview());
    EXPECT_TRUE(view->notePreview()->isOpaque());
}

TEST_F(StarMapView, ClicksDuringAFlightOnlyClearTheLine)
{
    // With motion on the flight takes 1.85 s, so after 0.3 s it is still under way for both
    // clicks.
    DesignEnvironment::setReduceMotion(false);
    showView();
    viewModel().startJourney(numberedID(1));
    viewModel().advanceJourney();
    ASSERT_TRUE(viewModel().state().journeyFlight);
    clock.advance(0.3);
    click(onScreen(starPoint(5)));
    EXPECT_FALSE(viewModel().state().selectedNoteID);
    click(emptySpot());
    EXPECT_TRUE(viewModel().state().journeyFlight) << "the empty map ignores the click";
}

TEST_F(StarMapView, KeyboardZoomShortcuts)
{
    showView();
    // Qt delivers shortcuts to the active window, so the keys have to wait for activation.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(view.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(viewModel().state().settledScale, 1.25);
    QTest::keyClick(view.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(viewModel().state().settledScale, 1.0);
    // Leaves scale 1 first; otherwise the reset by Ctrl+0 would have nothing to undo.
    QTest::keyClick(view.get(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(viewModel().state().settledScale, 1.0);
    EXPECT_EQ(viewModel().state().settledOffset, QSizeF(0, 0));
}

// Follows one journey through the controls alone: preview button, flight, arrival, another star,
// close. The preview's action button has a text that depends on the journey, and is absent on the
// star the journey stands at.
TEST_F(StarMapView, JourneyThroughThePreviewAndPanel)
{
    DesignEnvironment::setReduceMotion(false);
    showView();
    EXPECT_TRUE(view->legend()->isVisible());
    click(onScreen(starPoint(1)));
    settle();
    ASSERT_TRUE(view->notePreview());
    auto* start = view->notePreview()->findChild<QPushButton*>(QStringLiteral("journeyActionButton"));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->text(), QStringLiteral("从这里出发"));
    start->click();
    settle();

    JourneyPanel* panel = view->journeyPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(view->legend()->isVisible());
    EXPECT_EQ(panel->statusText(), QStringLiteral("笔记 1，下一站 笔记 2"));
    ASSERT_TRUE(view->arrivalCard());

    panel->wideButton()->click();
    EXPECT_EQ(panel->wideButton()->text(), QStringLiteral("航行中…"));
    EXPECT_FALSE(panel->wideButton()->isEnabled());
    EXPECT_EQ(panel->statusText(), QStringLiteral("正在前往 笔记 2…"));
    // The flight is still on at 1.84 s, with no arrival card, and at 1.86 s it has landed.
    clock.advance(1.84);
    EXPECT_TRUE(viewModel().state().journeyFlight);
    EXPECT_FALSE(view->arrivalCard());
    clock.advance(0.02);
    EXPECT_FALSE(viewModel().state().journeyFlight);
    ASSERT_TRUE(view->arrivalCard()) << "arrives at 1.85 s";
    EXPECT_TRUE(view->arrivalCard()->isVisible());

    // Other stars offer a re-route, the current one nothing.
    click(onScreen(starPoint(5)));
    settle();
    ASSERT_TRUE(view->notePreview());
    auto* reroute = view->notePreview()->findChild<QPushButton*>(QStringLiteral("journeyActionButton"));
    ASSERT_TRUE(reroute);
    EXPECT_EQ(reroute->text(), QStringLiteral("改道到这里"));
    click(onScreen(starPoint(2)));
    settle();
    ASSERT_TRUE(view->notePreview());
    EXPECT_FALSE(view->notePreview()->findChild<QPushButton*>(QStringLiteral("journeyActionButton")));

    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(viewModel().state().journeyCurrentNoteID);
    EXPECT_TRUE(view->legend()->isVisible());
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(StarMapView, CloseButtonOnlyWhereAskedAndNoPanelWithoutRelationships)
{
    showView();
    EXPECT_TRUE(view->closeButton()->isVisible());
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    view->setShowsCloseButton(false);
    EXPECT_FALSE(view->closeButton()->isVisible());
    EXPECT_TRUE(view->bottomPanel()->isVisible());

    scene.archive.relationships.clear();
    // The store alone reports the change; the view is not told separately and still has to hide
    // the panel.
    store->setArchive(scene.archive);
    EXPECT_FALSE(view->bottomPanel()->isVisible());
}

TEST_F(StarMapView, StatusOverlayWhileThereIsNothingToDraw)
{
    // Without profiles the notes alone give no stars, which is what brings the overlay up.
    scene.archive.profiles.clear();
    scene.archive.relationships.clear();
    store->setStatus(NoteRelationshipGenerationStatus::generating(3, 12));
    showView();
    EXPECT_TRUE(view->showsStatusOverlay());
    EXPECT_EQ(view->statusOverlay()->progressBar()->value() * 4, view->statusOverlay()->progressBar()->maximum());

    scene.add(7, {QStringLiteral("C")});
    // The archive goes to the store and the notes to the view, as showView() did for the first
    // ones. The status is still generating.
    store->setArchive(scene.archive);
    view->setNotes(scene.notes);
    EXPECT_FALSE(view->showsStatusOverlay()) << "a layout with stars hides it even while generating";
}

TEST_F(StarMapView, EscapeClearsTheSelectedNoteOnly)
{
    showView();
    click(onScreen(starPoint(1)));
    ASSERT_TRUE(viewModel().state().selectedNoteID);
    // The click gave the canvas the focus, without which a real Escape would not reach it.
    EXPECT_TRUE(canvas().hasFocus());
    QTest::keyClick(&canvas(), Qt::Key_Escape);
    EXPECT_FALSE(viewModel().state().selectedNoteID);
}

TEST_F(StarMapView, AccessibleButtonsPerStarAndLine)
{
    showView();
    QAccessibleInterface* map = QAccessible::queryAccessibleInterface(&canvas());
    ASSERT_TRUE(map);
    const ConnectionGraphLayout& layout = viewModel().layout();
    // Children come in three runs: topics, notes, then lines. So the first note follows the last
    // topic, and the last child is the last line.
    ASSERT_EQ(map->childCount(), layout.topicNodes.size() + layout.noteNodes.size() + layout.noteEdgeSegments.size());
    QAccessibleInterface* topic = map->child(0);
    EXPECT_EQ(topic->role(), QAccessible::Button);
    EXPECT_EQ(topic->text(QAccessible::Name), StarStyles::topicAccessibleName(layout.topicNodes[0]));
    QAccessibleInterface* note = map->child(int(layout.topicNodes.size()));
    EXPECT_EQ(note->text(QAccessible::Name), layout.noteNodes[0].title);
    EXPECT_EQ(note->text(QAccessible::Value), layout.topicNodesByID.value(layout.noteNodes[0].topicIDs[0]).title);
    note->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(viewModel().state().selectedNoteID, layout.noteNodes[0].id);
    QAccessibleInterface* line = map->child(map->childCount() - 1);
    line->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(viewModel().state().selectedRelationshipID, layout.noteEdgeSegments.last().relationship.id);
}

} // namespace
