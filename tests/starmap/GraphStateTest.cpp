/*
 * Runs the connections graph model on a small scene of six notes and checks its state after
 * selections, camera moves, journeys and rebuilds. Tests adjust the scene, call start(), act on
 * the model, and then read state() together with the motions and open requests the fixture
 * recorded. Rebuilds come from handing the store a changed archive or the model changed notes.
 * Cross-fades and journey flights run on the manual clock, so they end when a test advances it.
 */
#include "GraphModelFixture.h"

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class GraphState : public GraphModelTest {
protected:
    // Note 6 is alone in topic "c" and its link to 5 is added last, so removeLast on profiles and
    // relationships takes out exactly that topic and that line.
    void SetUp() override
    {
        for (int i = 1; i <= 4; ++i)
            scene.add(i, {QStringLiteral("A")});
        scene.add(5, {QStringLiteral("B")});
        scene.add(6, {QStringLiteral("C")});
        scene.relate(1, 2, 0.8);
        scene.relate(5, 6, 0.4);
    }
};

TEST_F(GraphState, InitialTopicIsSelectedAndCentredOnce)
{
    ConnectionsGraphModel& m = start(QStringLiteral("b"));
    const QPointF b = m.layout().topicNodesByID.value(QStringLiteral("b")).position;
    EXPECT_EQ(m.state().selectedTopicID, QStringLiteral("b"));
    // The canvas centre is (500, 500): a topic at (620, 400), for instance, needs the offset
    // (-120, 100) to sit in the middle.
    EXPECT_EQ(m.state().settledOffset, QSizeF(500 - b.x(), 500 - b.y()));

    m.setClampedOffset(QSizeF(0, 0));
    scene.add(7, {QStringLiteral("B")});
    store->setArchive(scene.archive);
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(m.state().settledOffset, QSizeF(0, 0)) << "a rebuild does not centre again";
    EXPECT_EQ(m.state().selectedTopicID, QStringLiteral("b"));
}

TEST_F(GraphState, MissingInitialTopicLeavesSelectionAndOffsetEmpty)
{
    ConnectionsGraphModel& m = start(QStringLiteral("nowhere"));
    EXPECT_FALSE(m.state().selectedTopicID);
    EXPECT_EQ(m.state().settledOffset, QSizeF(0, 0));
}

TEST_F(GraphState, RebuildClearsAGoneTopicKeepsStaleSelectionsAndSettlesLines)
{
    ConnectionsGraphModel& m = start();
    // Takes the current styles as settled, so the transition asserted below comes from the two
    // selections that follow.
    m.settleLineStyles();
    m.toggleTopicSelection(QStringLiteral("c"));
    m.selectNoteStar(numberedID(6));
    ASSERT_TRUE(m.state().lineTransition);

    // Note 6 and topic "c" leave the archive.
    scene.archive.profiles.removeLast();
    scene.archive.relationships.removeLast();
    store->setArchive(scene.archive);
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_FALSE(m.state().selectedTopicID);
    EXPECT_EQ(m.state().selectedNoteID, numberedID(6));
    EXPECT_FALSE(m.state().lineTransition) << "the emphasis changed only through the rebuild: no cross-fade";
    EXPECT_EQ(m.state().settledLineStyles, m.currentLineStyleSnapshot());
    clock.advance(1);
    EXPECT_EQ(m.state().settledLineStyles, m.currentLineStyleSnapshot())
        << "the cross-fade started before the rebuild must not settle the old layout's lines";
    EXPECT_EQ(clock.pendingCount(), 0);

    m.showRelationshipReason(segmentBetween(1, 2));
    scene.archive.relationships.clear();
    store->setArchive(scene.archive);
    // The selection outlives its line; the id is made from the two notes because segmentBetween
    // would find no segment now.
    EXPECT_EQ(m.state().selectedRelationshipID, NoteRelationship::makeID(numberedID(1), numberedID(2)));
}

TEST_F(GraphState, RebuildsOnlyForADifferentArchiveOrDifferentNoteSignatures)
{
    ConnectionsGraphModel& m = start();
    store->setArchive(scene.archive);
    QList<NoteRecord> notes = scene.notes;
    // A new title alone does not change the signature, so it stays unseen until the date change
    // below causes a rebuild, which then picks it up.
    notes.first().title = QStringLiteral("改了标题");
    m.setNotes(notes);
    EXPECT_EQ(layoutChanges, 0);

    notes.first().syncUpdatedAt = Date(9999);
    m.setNotes(notes);
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(starNode(m.layout(), numberedID(1))->title, QStringLiteral("改了标题"));
    notes.removeLast();
    // The archive still holds a profile for note 6, but without its note record no star is built.
    m.setNotes(notes);
    EXPECT_EQ(layoutChanges, 2);
    EXPECT_EQ(starNode(m.layout(), numberedID(6)), nullptr);
}

TEST_F(GraphState, EscapeActsOnlyWhileANoteIsSelected)
{
    ConnectionsGraphModel& m = start();
    motions.clear();
    EXPECT_FALSE(m.handleExit());
    EXPECT_TRUE(motions.isEmpty());

    m.selectNoteStar(numberedID(2));
    EXPECT_TRUE(m.state().isGraphFocused);
    EXPECT_TRUE(m.handleExit());
    EXPECT_FALSE(m.state().selectedNoteID);
    EXPECT_EQ(motions.last(), Motion::spring(0.28, 1));

    // During a resting journey the arrival card comes back.
    m.beginJourney(numberedID(1), std::nullopt, {numberedID(1)});
    // Selecting a note hides the arrival card without ending the journey, which is why leaving the
    // selection can bring the card back.
    m.selectNoteStar(numberedID(2));
    EXPECT_FALSE(m.state().journeyArrivalNoteID);
    DesignEnvironment::setReduceMotion(true);
    motions.clear();
    EXPECT_TRUE(m.handleExit());
    EXPECT_EQ(motions.first(), Motion::easeOut(0.12));
    EXPECT_EQ(m.state().journeyArrivalNoteID, numberedID(1));
}

TEST_F(GraphState, OpeningAnArchivedSourceOpensItsContainerAfterClearingTheSelection)
{
    NoteRelationshipArchivedSource source;
    source.noteID = numberedID(40);
    source.containerNoteID = numberedID(1);
    scene.archive.archivedSources.append(source);
    // The archived source gets a profile of its own so that it becomes a star: note 40 is what
    // gets selected, while its container, note 1, is what gets opened.
    scene.archive.profiles.append(starProfile(source.noteID, {QStringLiteral("A")}));
    ConnectionsGraphModel& m = start();
    m.selectNoteStar(source.noteID);
    const NoteNode* node = m.selectedNoteNode();
    ASSERT_NE(node, nullptr);
    m.openPreviewedNote(*node);
    EXPECT_EQ(opened, QList<QUuid>{numberedID(1)});
    // The open callback records the selection it sees; empty here means the model cleared it
    // before calling out.
    EXPECT_EQ(selectionWhenOpened, QList<std::optional<QUuid>>{std::nullopt});
}

TEST_F(GraphState, EveryOperationSignalsItsMotion)
{
    ConnectionsGraphModel& m = start();
    m.setViewportSize(QSizeF(800, 600));
    struct Case {
        const char* name;
        std::function<void()> run;
        Motion motion;
        Motion reduced;
    };
    // The cases share one model and run in this order, twice, so each starts from the state its
    // predecessor left.
    const QList<Case> cases{
        {"zoom", [&] { m.zoom(1.25); }, Motion::spring(0.28, 1), Motion::none()},
        {"topic", [&] { m.toggleTopicSelection(QStringLiteral("a")); }, Motion::spring(0.28, 1), Motion::none()},
        {"deselect", [&] { m.selectNoteStar(numberedID(1)); m.clearNoteSelection(); }, Motion::spring(0.28, 1),
         Motion::easeOut(0.12)},
        {"reset zoom", [&] { m.resetZoom(); }, Motion::spring(0.36, 1), Motion::none()},
        {"reset map", [&] { m.resetStarMap(); }, Motion::spring(0.36, 1), Motion::none()},
        {"settle pan", [&] { m.finishPan(QSizeF(30, 0)); }, Motion::spring(0.36, 1), Motion::none()},
        {"graph animation", [&] { m.withGraphAnimation([] {}); }, Motion::spring(0.36, 1), Motion::easeInOut(0.16)},
        {"focus", [&] { m.focusCamera(numberedID(2)); }, Motion::spring(0.6, 0.9), Motion::none()},
        {"scroll pan", [&] { m.setClampedOffset(QSizeF(10, 10)); }, Motion::none(), Motion::none()},
        {"pinch end", [&] { m.finishMagnification(1.1, QPointF(0.5, 0.5)); }, Motion::none(), Motion::none()},
    };
    for (const bool reduce : {false, true}) {
        DesignEnvironment::setReduceMotion(reduce);
        for (const Case& c : cases) {
            motions.clear();
            c.run();
            // Motion::none() is signalled too, so a change without animation must also show up in
            // the list.
            ASSERT_FALSE(motions.isEmpty()) << c.name;
            // The last motion is compared because a case may signal several: "deselect" has to
            // select a note first.
            EXPECT_EQ(motions.last(), reduce ? c.reduced : c.motion) << c.name << " reduce=" << reduce;
        }
    }
}

TEST_F(GraphState, CameraOperations)
{
    ConnectionsGraphModel& m = start();
    m.setViewportSize(QSizeF(800, 600));
    m.zoom(1.25, QPointF(400, 300));
    EXPECT_DOUBLE_EQ(m.state().settledScale, 1.25);
    m.finishPan(QSizeF(900, -900));
    // The limit grows with the scale: it is 380 at scale 1, so 380 × 1.25 = 475 on each axis.
    EXPECT_EQ(m.state().settledOffset, QSizeF(475, -475)) << "a flick is clamped to the limit at scale 1.25";
    m.updateMagnification(3, QPointF(0.5, 0.5));
    // 1.25 × 3 would be 3.75, so the upper bound of 2.5 applies while the pinch is still going on.
    EXPECT_DOUBLE_EQ(m.effectiveScale(), 2.5);
    m.finishMagnification(3, QPointF(0.5, 0.5));
    EXPECT_DOUBLE_EQ(m.state().settledScale, 2.5);
    // The gesture factor goes back to 1 once it is folded into the settled scale, or it would be
    // applied a second time.
    EXPECT_DOUBLE_EQ(m.state().gestureScale, 1);
    m.resetZoom();
    EXPECT_DOUBLE_EQ(m.state().settledScale, 1);
    EXPECT_EQ(m.state().settledOffset, QSizeF(0, 0));
    EXPECT_DOUBLE_EQ(m.fittingScale(), 0.572);
}

TEST_F(GraphState, ResetDuringAJourneyEndsItAndKeepsTheSelectedNote)
{
    ConnectionsGraphModel& m = start();
    m.toggleTopicSelection(QStringLiteral("a"));
    m.beginJourney(numberedID(1), JourneyHop{numberedID(2), segmentBetween(1, 2).relationship.id}, {numberedID(1)});
    m.startJourneyFlight(numberedID(2), segmentBetween(1, 2).relationship.id, false);
    ASSERT_TRUE(m.state().journeyFlight);
    m.selectNoteStar(numberedID(5)); // ignored mid-flight
    EXPECT_FALSE(m.state().selectedNoteID);
    m.zoom(1.25);
    m.resetStarMap();
    EXPECT_FALSE(m.state().journeyCurrentNoteID);
    EXPECT_FALSE(m.state().journeyFlight);
    EXPECT_DOUBLE_EQ(m.state().settledScale, 1);

    // A journey at rest, with no flight under way, does allow a selection; the reset then keeps
    // the note but ends the journey and clears the topic.
    m.beginJourney(numberedID(1), std::nullopt, {numberedID(1)});
    m.selectNoteStar(numberedID(5));
    m.resetStarMap();
    EXPECT_EQ(m.state().selectedNoteID, numberedID(5));
    EXPECT_FALSE(m.state().journeyCurrentNoteID);
    EXPECT_FALSE(m.state().selectedTopicID);
    // The first journey's flight was started on this clock; moving past its arrival must not bring
    // a journey back.
    clock.advance(5);
    EXPECT_FALSE(m.state().journeyCurrentNoteID) << "the cancelled flight never arrives";
}

TEST_F(GraphState, RelationshipReasonIsIgnoredMidFlight)
{
    ConnectionsGraphModel& m = start();
    m.beginJourney(numberedID(1), std::nullopt, {numberedID(1)});
    m.startJourneyFlight(numberedID(2), segmentBetween(1, 2).relationship.id, false);
    m.showRelationshipReason(segmentBetween(5, 6));
    EXPECT_FALSE(m.state().selectedRelationshipID);
    // Advancing by 2 is enough for the flight to land; after that, showing a reason works and
    // replaces both the selected note and the arrival card.
    clock.advance(2);
    m.selectNoteStar(numberedID(4));
    m.showRelationshipReason(segmentBetween(5, 6));
    EXPECT_FALSE(m.state().selectedNoteID);
    EXPECT_FALSE(m.state().journeyArrivalNoteID);
    EXPECT_EQ(m.state().selectedRelationshipID, segmentBetween(5, 6).relationship.id);
}

} // namespace
