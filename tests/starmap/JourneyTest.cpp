/*
 * Checks a journey through the star map at three levels: the routes the layout picks, the state
 * the graph model keeps while a journey begins, flies, arrives, completes or ends, and the camera
 * the canvas draws. The route tests ask a scene's layout directly. The model tests fill `scene` in
 * SetUp, call start(), begin a journey and then advance the shared clock by hand. start() has to
 * come first because the helpers work through the fixture's `model` pointer. A pendingCount() of 0
 * shows that no timer was left behind.
 */
#include "GraphModelFixture.h"

#include "ui/starmap/StarMapCanvas.h"

#include <array>
#include <cmath>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Gives the same id that `scene.add(n, ...)` and `scene.relate(n, ...)` use, so a test can name a
// star by its number.
QUuid star(int n) { return numberedID(n); }

TEST(JourneyRoutes, HopsAndWarps)
{
    StarMapScene scene;
    for (int i = 1; i <= 4; ++i)
        scene.add(i, {QStringLiteral("X")});
    scene.relate(1, 2, 0.4);
    scene.relate(1, 3, 0.7);
    scene.relate(3, 4, 0.9);
    ConnectionGraphLayout layout = scene.layout();
    // Star 1 has two neighbours, 2 at 0.4 and 3 at 0.7. The 0.9 between 3 and 4 does not touch
    // star 1 and plays no part.
    EXPECT_EQ(layout.nextJourneyHop(star(1), {star(1)}),
              (JourneyHop{star(3), NoteRelationship::makeID(star(1), star(3))}));
    EXPECT_EQ(layout.warpTarget({star(1)}), star(3)) << "frontier 0.7 beats 0.4; 4 is not next to a visited star";
    // A hop needs a direct unvisited neighbour. Star 4 is still unvisited here, but reaching it
    // from star 1 takes a warp.
    EXPECT_EQ(layout.nextJourneyHop(star(1), {star(1), star(2), star(3)}), std::nullopt);
    // Star 99 is not in the scene: an unknown id among the visited ones does no harm.
    EXPECT_EQ(layout.warpTarget({star(1), star(2), star(3), star(4), star(99)}), std::nullopt);

    // Equal strengths go by the star's id text; a self-relationship is never a hop; of two relationships to
    // one star the stronger one's id is taken.
    StarMapScene ties;
    for (int i = 1; i <= 7; ++i)
        ties.add(i, {QStringLiteral("X")});
    // At 1.0 this would beat the other relationships if a star could be its own next hop.
    ties.relate(1, 1, 1.0);
    // Star 6 is related before star 5, so picking by insertion order would give 6 where the id
    // text gives 5.
    ties.relate(1, 6, 0.5);
    ties.relate(1, 5, 0.5);
    // Written from 7 to 1, the other way round from the strong one: a hop from star 1 has to look
    // at both ends of a relationship.
    NoteRelationship weak = starRelationship(star(7), star(1), 0.6);
    weak.id = QStringLiteral("weak");
    NoteRelationship strong = starRelationship(star(1), star(7), 0.8);
    strong.id = QStringLiteral("strong");
    ties.archive.relationships.append(weak);
    ties.archive.relationships.append(strong);
    layout = ties.layout();
    EXPECT_EQ(layout.nextJourneyHop(star(1), {star(1)}), (JourneyHop{star(7), QStringLiteral("strong")}));
    EXPECT_EQ(layout.nextJourneyHop(star(1), {star(1), star(7)}),
              (JourneyHop{star(5), NoteRelationship::makeID(star(1), star(5))}));
    // The segment found between two stars need not be the one the hop names: here it is the weak
    // one, appended first, while the hop above takes the strong one's id.
    EXPECT_EQ(layout.edgeSegmentBetween(star(1), star(7))->relationship.id, QStringLiteral("weak"));
    // The sum is 3.3: the self-relationship counts once, and both relationships to star 7 count.
    EXPECT_DOUBLE_EQ(layout.weightedDegree(star(1)), 1.0 + 0.5 + 0.5 + 0.6 + 0.8);
}

TEST(JourneyRoutes, SeparateClusterWarpsToANewTopicWithTheGreatestDegree)
{
    StarMapScene scene;
    scene.add(1, {QStringLiteral("P")});
    scene.add(2, {QStringLiteral("P")});
    scene.add(3, {QStringLiteral("Q")});
    scene.add(4, {QStringLiteral("Q")});
    scene.add(5, {QStringLiteral("P")});
    scene.add(6, {QStringLiteral("P")});
    scene.relate(1, 2, 0.5);
    scene.relate(3, 4, 0.9);
    scene.relate(4, 5, 0.8);
    scene.relate(5, 6, 0.95);
    // The second relationship between 5 and 6 lifts star 6 to 0.95 + 0.95 = 1.9, above star 4's
    // 0.9 + 0.8 = 1.7. Without it star 6 would have 0.95, and the topic rule would be tested by
    // star 5 alone.
    scene.relate(6, 5, 0.95);
    const ConnectionGraphLayout layout = scene.layout();
    // 5 and 6 have greater degrees but share topic P with the visited stars.
    EXPECT_EQ(layout.warpTarget({star(1), star(2)}), star(4));
    // Visited topics are passed as lower-case keys, so "p" matches the topic written "P". A star
    // that is not in the layout opens nothing, even when no topic has been visited.
    EXPECT_TRUE(layout.opensNewTopic(star(3), {QStringLiteral("p")}));
    EXPECT_FALSE(layout.opensNewTopic(star(5), {QStringLiteral("p")}));
    EXPECT_FALSE(layout.opensNewTopic(star(99), {}));
    EXPECT_TRUE(layout.opensNewTopic(star(5), {}));
}

// Uses the graph of the first route test: from star 1 the strongest way leads to 3 and on to 4,
// while 2 hangs on star 1 alone.
class Journeys : public GraphModelTest {
protected:
    void SetUp() override
    {
        for (int i = 1; i <= 4; ++i)
            scene.add(i, {QStringLiteral("X")});
        scene.relate(1, 2, 0.4);
        scene.relate(1, 3, 0.7);
        scene.relate(3, 4, 0.9);
    }
    /// What `startJourney` of the journey panel does, less its camera.
    void beginAt(int n)
    {
        // Stars from earlier journeys stay visited, so the first hop passes over them too. The
        // start star joins the set before the hop is chosen.
        QSet<QUuid> visited = model->state().journeyVisitedNoteIDs;
        visited.insert(star(n));
        model->beginJourney(star(n), model->layout().nextJourneyHop(star(n), visited), visited);
    }
    static QString edge(int a, int b) { return NoteRelationship::makeID(star(a), star(b)); }
};

TEST_F(Journeys, AFlightArrivesAfterItsDuration)
{
    ConnectionsGraphModel& m = start();
    beginAt(1);
    EXPECT_EQ(m.state().journeyNextNoteID, star(3));
    EXPECT_EQ(m.state().journeyArrivalNoteID, star(1));
    m.startJourneyFlight(star(3), edge(1, 3), false);
    ASSERT_TRUE(m.state().journeyFlight);
    // Taking off clears the arrival star, which comes back when the flight lands.
    EXPECT_FALSE(m.state().journeyArrivalNoteID);
    EXPECT_EQ(m.state().journeyCandidateNoteIDs, QSet<QUuid>{star(3)});
    EXPECT_GE(m.state().settledScale, 1.22);
    m.startJourneyFlight(star(2), edge(1, 2), false);
    EXPECT_EQ(m.state().journeyFlight->toNoteID, star(3)) << "a flight is never replaced";

    // An ordinary flight lasts 1.85 s. One millisecond before that the current star is still the
    // one the flight left.
    clock.advance(1.849);
    EXPECT_TRUE(m.state().journeyFlight);
    EXPECT_EQ(m.state().journeyCurrentNoteID, star(1));
    clock.advance(0.001);
    EXPECT_FALSE(m.state().journeyFlight);
    EXPECT_EQ(m.state().journeyCurrentNoteID, star(3));
    EXPECT_EQ(m.state().journeyArrivalNoteID, star(3));
    EXPECT_EQ(m.state().journeyTrailNoteIDs, (QSet<QUuid>{star(1), star(3)}));
    EXPECT_EQ(m.state().journeyTrailEdgeIDs, QSet<QString>{edge(1, 3)});
    EXPECT_EQ(m.state().journeyVisitedNoteIDs, (QSet<QUuid>{star(1), star(3)}));
    // The next hop is chosen again on landing: star 1 is visited by now, which leaves 4 as star
    // 3's neighbour.
    EXPECT_EQ(m.state().journeyNextNoteID, star(4));
    EXPECT_EQ(m.state().journeyCurrentTitle, QStringLiteral("笔记 3"));
    EXPECT_FALSE(m.hasJourneyFlightTask());
    clock.advance(0.4); // the arrival's line cross-fade settles
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(Journeys, AWarpTakesShorterAndAddsNoTrailLine)
{
    ConnectionsGraphModel& m = start();
    beginAt(4);
    // Stars 4 and 2 have no relationship, so there is no edge id to pass. The flight lands after
    // 1.4 s instead of 1.85 s, and the trail gains no edge.
    m.startJourneyFlight(star(2), std::nullopt, true);
    clock.advance(1.399);
    EXPECT_TRUE(m.state().journeyFlight);
    clock.advance(0.001);
    EXPECT_EQ(m.state().journeyCurrentNoteID, star(2));
    EXPECT_TRUE(m.state().journeyTrailEdgeIDs.isEmpty());
}

TEST_F(Journeys, TheDrawnFlightFollowsTheMonotonicClock)
{
    ConnectionsGraphModel& m = start();
    beginAt(1);
    m.startJourneyFlight(star(3), edge(1, 3), false);
    clock.advance(0.9);
    // Half way at 0.9 s, where a share of the 1.85 s until arrival would give about 0.486. The
    // drawn progress therefore must not be worked out from the arrival time.
    EXPECT_NEAR(m.journeyFlightProgress(), 0.5, 1e-9);
    clock.setNow(Date(0)); // the wall clock steps back by decades
    EXPECT_NEAR(m.journeyFlightProgress(), 0.5, 1e-9);
    clock.setNow(Date(2'000'000'000));
    EXPECT_NEAR(m.journeyFlightProgress(), 0.5, 1e-9);
}

TEST_F(Journeys, EndingMidFlightPreventsTheArrival)
{
    ConnectionsGraphModel& m = start();
    beginAt(1);
    m.startJourneyFlight(star(3), edge(1, 3), false);
    clock.advance(1);
    m.endJourney();
    // Brings the time since take-off to 4 s, well past the 1.85 s at which the flight would have
    // landed.
    clock.advance(3);
    EXPECT_FALSE(m.state().journeyCurrentNoteID);
    EXPECT_FALSE(m.state().journeyArrivalNoteID);
    // Ending clears the current star but keeps the trail and the visited set, without the star
    // that was never reached.
    EXPECT_EQ(m.state().journeyTrailNoteIDs, QSet<QUuid>{star(1)});
    EXPECT_EQ(m.state().journeyVisitedNoteIDs, QSet<QUuid>{star(1)});
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(Journeys, TheViewGoingAwayStopsTheFlight)
{
    ConnectionsGraphModel& m = start();
    beginAt(1);
    m.startJourneyFlight(star(3), edge(1, 3), false);
    m.cancelJourneyFlightTask();
    EXPECT_TRUE(m.hasJourneyFlightTask()) << "the handle stays";
    clock.advance(3);
    // The cancelled task never lands the flight, so the journey stays at star 1 even after 3 s.
    EXPECT_EQ(m.state().journeyCurrentNoteID, star(1));
    m.startJourneyFlight(star(2), edge(1, 2), false);
    // Destroys the model while a journey is under way. `m` refers to a dead object from here on,
    // so the checks below use the clock alone.
    model.reset();
    EXPECT_EQ(clock.pendingCount(), 0);
    // A callback that outlived the model would run here and touch freed memory.
    clock.advance(3);
}

// Two stars and one relationship: a single flight from star 1 visits the whole map, so its landing
// completes the journey.
class JourneyCompletion : public GraphModelTest {
protected:
    void SetUp() override
    {
        scene.add(1, {QStringLiteral("X")});
        scene.add(2, {QStringLiteral("X")});
        scene.relate(1, 2, 0.6);
    }
    void flyToTheLastStar()
    {
        // Set before the flight because the completion camera fits the map into the viewport. For
        // 800 by 600 the fitting scale is 0.572.
        model->setViewportSize(QSizeF(800, 600));
        model->beginJourney(star(1), JourneyHop{star(2), NoteRelationship::makeID(star(1), star(2))}, {star(1)});
        model->startJourneyFlight(star(2), NoteRelationship::makeID(star(1), star(2)), false);
    }
};

TEST_F(JourneyCompletion, RevealThenCard)
{
    ConnectionsGraphModel& m = start();
    flyToTheLastStar();
    clock.advance(1.85);
    ASSERT_TRUE(m.hasVisitedEveryStar());
    EXPECT_TRUE(m.state().isPresentingJourneyCompletion);
    // The last landing marks no arrival star, unlike an ordinary one: the completion takes over at
    // once.
    EXPECT_FALSE(m.state().journeyArrivalNoteID);
    EXPECT_DOUBLE_EQ(m.state().settledScale, 0.572);
    EXPECT_EQ(m.state().settledOffset, QSizeF(0, 0));
    EXPECT_EQ(motions.last(), Motion::easeInOut(0.72));
    EXPECT_DOUBLE_EQ(m.state().journeyCompletionRevealProgress, 0);
    // The reveal starts between 0.45 s and 0.47 s after landing. The state jumps from 0 to 1 in
    // one step, and the 0.95 s motion sent with it does the easing.
    clock.advance(0.45);
    EXPECT_DOUBLE_EQ(m.state().journeyCompletionRevealProgress, 0);
    clock.advance(0.02);
    EXPECT_DOUBLE_EQ(m.state().journeyCompletionRevealProgress, 1);
    EXPECT_EQ(motions.last(), Motion::easeInOut(0.95));
    // Now 1.47 s after landing. The card comes within the next 0.02 s, after the reveal's motion
    // has run its length.
    clock.advance(1.0);
    EXPECT_FALSE(m.state().showsJourneyCompletion);
    clock.advance(0.02);
    EXPECT_TRUE(m.state().showsJourneyCompletion);
    EXPECT_EQ(motions.last(), Motion::spring(0.36, 1));
    EXPECT_FALSE(m.hasJourneyFlightTask());

    // The wider zoom range holds until the journey ends.
    m.zoom(0.5);
    // The fitting scale is the floor here, so zooming out further changes nothing.
    EXPECT_DOUBLE_EQ(m.state().settledScale, 0.572);
    // Dismissing hides the card but leaves the completion itself in place.
    m.dismissJourneyCompletion();
    EXPECT_FALSE(m.state().showsJourneyCompletion);
    EXPECT_TRUE(m.state().isPresentingJourneyCompletion);
}

TEST_F(JourneyCompletion, EndingBeforeTheCardLeavesNoCard)
{
    ConnectionsGraphModel& m = start();
    flyToTheLastStar();
    // Half a second after landing lies between the reveal at about 0.46 s and the card at about
    // 1.48 s, so the card's timer is still waiting when the journey ends.
    clock.advance(1.85 + 0.5);
    ASSERT_DOUBLE_EQ(m.state().journeyCompletionRevealProgress, 1);
    m.endJourney();
    clock.advance(5);
    EXPECT_FALSE(m.state().showsJourneyCompletion);
    EXPECT_FALSE(m.state().isPresentingJourneyCompletion);
    EXPECT_DOUBLE_EQ(m.state().journeyCompletionRevealProgress, 0);
    EXPECT_EQ(clock.pendingCount(), 0);

    // The visited set survives: a new journey's completion check presents at once.
    m.beginJourney(star(1), std::nullopt, m.state().journeyVisitedNoteIDs);
    m.checkJourneyCompletion();
    EXPECT_TRUE(m.state().isPresentingJourneyCompletion);
}

TEST_F(JourneyCompletion, ReduceMotionArrivesAndCompletesAtOnce)
{
    DesignEnvironment::setReduceMotion(true);
    ConnectionsGraphModel& m = start();
    bool sawFlight = false;
    // Watches each state change, because a flight that was set and cleared again within one call
    // would not show in the final state.
    QObject::connect(&m, &ConnectionsGraphModel::stateChanged, [&] { sawFlight |= m.state().journeyFlight.has_value(); });
    // The clock is not advanced in this test: landing, reveal and card all have to happen inside
    // this call.
    flyToTheLastStar();
    EXPECT_FALSE(sawFlight);
    EXPECT_EQ(m.state().journeyCurrentNoteID, star(2));
    EXPECT_TRUE(m.state().showsJourneyCompletion);
    EXPECT_DOUBLE_EQ(m.state().journeyCompletionRevealProgress, 1);
    EXPECT_DOUBLE_EQ(m.state().settledScale, 0.572);
    EXPECT_EQ(clock.pendingCount(), 0);
}

/// The canvas's drawn camera and the model's target, as scale, offset x, offset y.
using Camera = std::array<double, 3>;
Camera drawnCamera(const StarMapCanvas& canvas)
{
    return {canvas.drawnScale(), canvas.drawnOffset().width(), canvas.drawnOffset().height()};
}
// Keeps the order of drawnCamera, so the two can be compared index by index.
Camera targetCamera(const ConnectionsGraphModel& m)
{
    return {m.effectiveScale(), m.effectiveOffset().width(), m.effectiveOffset().height()};
}

TEST_F(JourneyCompletion, TheDrawnCameraGlidesThroughEveryJourneyMovePastTheLinesSettling)
{
    ConnectionsGraphModel& m = start();
    m.setViewportSize(QSizeF(800, 600));
    StarMapCanvas canvas(m, clock);
    // Each move also changes the lines, whose cross-fade settles 0.34 s in; the mid point lies after that.
    struct Move {
        const char* name;
        std::function<void()> run;
        double mid;
        double rest;
    };
    // The moves run in sequence on one model, each starting where the last one rested. The third
    // does nothing itself: the flight's landing has already set the zoom-out as the target, and
    // 0.36 + 0.5 = 0.86 s outlasts its 0.72 s motion.
    const std::vector<Move> moves = {
        {"journey start", [&] { m.startJourney(star(1)); }, 0.36, 1.64},
        {"flight", [&] { m.advanceJourney(); }, 0.36, 1.49}, // arrives at 1.85 s, which ends the journey
        {"completion zoom-out", [] {}, 0.36, 0.5},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        const Camera from = drawnCamera(canvas);
        move.run();
        const Camera to = targetCamera(m);
        // Follows the axis that changes most. Offsets are divided by 100 to compare them with
        // scale: a shift of 30 weighs as much as a scale change of 0.3.
        size_t axis = 0;
        for (size_t i = 1; i < 3; ++i)
            if (std::abs(to[i] - from[i]) / (i ? 100 : 1) > std::abs(to[axis] - from[axis]) / (axis ? 100 : 1))
                axis = i;
        ASSERT_GT(std::abs(to[axis] - from[axis]), 1e-3) << "the move changes the camera";
        clock.advance(move.mid);
        // The part of the way already covered: from 1.0 to 2.0 with 1.4 drawn gives 0.4. The
        // assertion above keeps the divisor away from zero.
        const double share = (drawnCamera(canvas)[axis] - from[axis]) / (to[axis] - from[axis]);
        // A share near 0 means the camera has not set off, and one near 1 means it jumped to its
        // target, for instance when the cross-fade settled.
        EXPECT_GT(share, 0.05);
        EXPECT_LT(share, 0.98) << "still gliding at the mid point";
        clock.advance(move.rest);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(drawnCamera(canvas)[i], to[i], 1e-3);
    }
    EXPECT_TRUE(m.state().isPresentingJourneyCompletion);
    EXPECT_DOUBLE_EQ(canvas.drawnScale(), m.fittingScale());
}

} // namespace
