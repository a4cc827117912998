/*
 * Checks the look of the lines between stars in three stages: the rule that turns an emphasis into
 * opacity, width and accent, the mixing of two such snapshots, and the model's timed change from
 * one to the next. The first stage builds a layout from the scene and calls the free functions
 * directly. The later model tests drive a running model with a test clock, calling
 * settleLineStyles() first so that the change under test starts from settled lines.
 */
#include "GraphModelFixture.h"

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

/// Notes 1–3 on topic A, 4–5 on B; lines 1–2 (0.5), 2–3 (0.2), 4–5 (1.0).
class LineStyles : public GraphModelTest {
protected:
    void SetUp() override
    {
        for (int i = 1; i <= 3; ++i)
            scene.add(i, {QStringLiteral("A")});
        scene.add(4, {QStringLiteral("B")});
        scene.add(5, {QStringLiteral("B")});
        scene.relate(1, 2, 0.5);
        scene.relate(2, 3, 0.2);
        scene.relate(4, 5, 1.0);
    }
    // Uses makeID with the arguments in the order relate() passes them, so the result matches the
    // key under which the layout stores that line.
    static QString line(int a, int b) { return NoteRelationship::makeID(numberedID(a), numberedID(b)); }
};

// ASSERT_TRUE leaves this helper but not the calling test, so a missing line is reported once and
// the test goes on with its next check. The contains() test matters because value() would hand
// back a default style for an unknown id.
void expectStyle(const GraphLineStyleSnapshot& s, const QString& id, GraphLineStyle expected, const char* where)
{
    ASSERT_TRUE(s.edgeStyles.contains(id)) << where;
    const GraphLineStyle& got = s.edgeStyles.value(id);
    EXPECT_NEAR(got.opacity, expected.opacity, 1e-12) << where;
    EXPECT_NEAR(got.width, expected.width, 1e-12) << where;
    EXPECT_NEAR(got.accent, expected.accent, 1e-12) << where;
}

TEST_F(LineStyles, RulesByState)
{
    const ConnectionGraphLayout layout = scene.layout();
    const auto snapshot = [&](const GraphEmphasis& e, bool completion = false) {
        return currentLineStyleSnapshot(LineStyleInputs{layout, e, completion});
    };

    GraphLineStyleSnapshot rest = snapshot({});
    expectStyle(rest, line(1, 2), {0.028 + 0.035 * 0.5, 1.2, 0}, "rest");
    expectStyle(rest, line(4, 5), {0.063, 1.7, 0}, "rest");
    // The hash keys are the lower-case topic ids, although the notes were added under "A" and "B".
    EXPECT_EQ(rest.topicOpacities, (QHash<QString, double>{{"a", 0.055}, {"b", 0.055}}));

    GraphEmphasis relationship;
    relationship.selectedRelationshipID = line(2, 3);
    relationship.selectedNoteID = numberedID(4);
    GraphLineStyleSnapshot s = snapshot(relationship);
    expectStyle(s, line(2, 3), {0.96, 2.6, 1}, "selected relationship");
    expectStyle(s, line(1, 2), {0.018, 1.2, 0}, "a selected note dims the rest");
    expectStyle(s, line(4, 5), {0.78, 3.4, 1}, "touching the selected note");

    // Note 2 lies on topic A while topic B is selected. The note wins: both lines at note 2 light
    // up with width 2.4 + strength, and topic "a" outshines the selected "b".
    GraphEmphasis note;
    note.selectedNoteID = numberedID(2);
    note.selectedTopicID = QStringLiteral("b");
    s = snapshot(note);
    expectStyle(s, line(1, 2), {0.78, 2.9, 1}, "selected note");
    expectStyle(s, line(2, 3), {0.78, 2.6, 1}, "selected note");
    expectStyle(s, line(4, 5), {0.018, 1.7, 0}, "selected note");
    EXPECT_EQ(s.topicOpacities, (QHash<QString, double>{{"a", 0.22}, {"b", 0.008}}));
    // A selected note without a star falls through to the topic rows.
    note.selectedNoteID = numberedID(99);
    EXPECT_EQ(snapshot(note).topicOpacities, (QHash<QString, double>{{"a", 0.012}, {"b", 0.3}}));

    GraphEmphasis journey;
    journey.journeyCurrentNoteID = numberedID(2);
    journey.journeyCandidateEdgeIDs = {line(2, 3)};
    journey.journeyTrailEdgeIDs = {line(1, 2), line(2, 3)};
    s = snapshot(journey);
    expectStyle(s, line(2, 3), {0.96, 2.6, 0.62}, "candidate on the trail");
    expectStyle(s, line(1, 2), {0.96, 2.9, 1}, "trail");
    expectStyle(s, line(4, 5), {0.035, 1.7, 0}, "resting journey");
    // Without the trail the same line drops to the candidate's own look, opacity 0.5 and width
    // 1.7.
    journey.journeyTrailEdgeIDs.clear();
    expectStyle(snapshot(journey), line(2, 3), {0.5, 1.7, 0.62}, "candidate");

    // The reveal is at its end here. Widths follow 1.15 + 0.8 × strength, so 1–2 at 0.5 gives
    // 1.55, and the trail differs from the other lines by its accent of 1 instead of 0.72.
    GraphEmphasis completion;
    completion.journeyCompletionRevealProgress = 1;
    completion.journeyTrailEdgeIDs = {line(1, 2)};
    s = snapshot(completion, true);
    expectStyle(s, line(2, 3), {0.78, 1.15 + 0.16, 0.72}, "completion");
    expectStyle(s, line(1, 2), {0.78, 1.55, 1}, "completion keeps the trail's accent");
    EXPECT_NEAR(s.topicOpacities.value("a"), 0.32, 1e-12);
}

TEST(LineStyleInterpolation, MissingKeysAndDatesBeforeTheStart)
{
    // A line missing on one side is mixed with opacity 0, width 1 and accent 0. At half way "gone"
    // therefore goes from width 3 to (3 + 1) / 2 = 2, and "new" reaches (1 + 5) / 2 = 3. A missing
    // topic counts as opacity 0.
    GraphLineStyleSnapshot from;
    from.edgeStyles = {{"gone", {0.5, 3, 1}}, {"kept", {0.2, 2, 0}}};
    from.topicOpacities = {{"t", 0.4}};
    GraphLineStyleSnapshot to;
    to.edgeStyles = {{"new", {0.9, 5, 1}}, {"kept", {0.4, 4, 1}}};
    to.topicOpacities = {{"u", 0.2}};
    const GraphLineStyleSnapshot half = interpolateLineStyles(from, to, 0.5);
    EXPECT_EQ(half.edgeStyles.value("gone"), (GraphLineStyle{0.25, 2, 0.5}));
    EXPECT_EQ(half.edgeStyles.value("new"), (GraphLineStyle{0.45, 3, 0.5}));
    EXPECT_NEAR(half.edgeStyles.value("kept").opacity, 0.3, 1e-12);
    EXPECT_EQ(half.edgeStyles.value("kept").width, 3);
    EXPECT_EQ(half.topicOpacities, (QHash<QString, double>{{"t", 0.2}, {"u", 0.1}}));

    // Both ends get the same keys here, so the results at the two ends can be compared with the
    // whole snapshots.
    GraphLineStyleSnapshot sameKeys = to;
    sameKeys.edgeStyles = {{"kept", {0.4, 4, 1}}};
    sameKeys.topicOpacities = {{"t", 1}};
    GraphLineStyleSnapshot fromSame = from;
    fromSame.edgeStyles.remove("gone");
    const GraphLineTransition transition{fromSame, sameKeys, 10, 0.32};
    // The transition runs from 10 to 10.32. Time 9 is held at the start and time 20 at the end,
    // and the empty settled snapshot passed in is ignored while a transition exists.
    EXPECT_EQ(displayedLineStyles(transition, {}, 9), fromSame);
    EXPECT_EQ(displayedLineStyles(transition, {}, 20), sameKeys);
    // Cubic ease-out: at half time 7/8 of the way.
    EXPECT_NEAR(displayedLineStyles(transition, {}, 10.16).topicOpacities.value("t"), 0.4 + 0.6 * 0.875, 1e-12);
    // Without a transition the settled styles are returned, whatever the time.
    EXPECT_EQ(displayedLineStyles(std::nullopt, sameKeys, 0), sameKeys);
}

TEST_F(LineStyles, ASecondChangeCrossFadesFromWhatIsOnScreenAndOnlyItSettles)
{
    ConnectionsGraphModel& m = start();
    m.settleLineStyles();
    const GraphLineStyleSnapshot rest = m.displayedLineStyles();
    m.toggleTopicSelection(QStringLiteral("a"));
    ASSERT_TRUE(m.state().lineTransition);
    EXPECT_DOUBLE_EQ(m.state().lineTransition->duration, 0.32);
    // The clock stops inside the first fade, so the screen shows a mixture. The second change must
    // start from that mixture, or the lines would jump.
    clock.advance(0.1);
    const GraphLineStyleSnapshot midway = m.displayedLineStyles();
    ASSERT_NE(midway, rest);
    m.selectNoteStar(numberedID(4));
    EXPECT_EQ(m.state().lineTransition->from, midway);
    const GraphLineStyleSnapshot target = m.currentLineStyleSnapshot();
    EXPECT_EQ(m.state().lineTransition->to, target);

    clock.advance(0.25); // the first task fires at 0.34 s and finds a newer generation
    EXPECT_TRUE(m.state().lineTransition);
    // Now at 0.43 s. The second fade began at 0.1 s and its 0.32 s are over at 0.42 s, but the
    // transition is kept until it settles at 0.44 s.
    clock.advance(0.08);
    EXPECT_TRUE(m.state().lineTransition) << "the second settles 0.34 s after its own start";
    clock.advance(0.02);
    EXPECT_FALSE(m.state().lineTransition);
    EXPECT_EQ(m.state().settledLineStyles, target);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(LineStyles, ReduceMotionJumpsWithoutATimer)
{
    ConnectionsGraphModel& m = start();
    m.settleLineStyles();
    // Set after the first settling, so the topic change below is the one made under reduce motion.
    // It must land in the settled styles at once and leave nothing pending on the clock.
    DesignEnvironment::setReduceMotion(true);
    m.toggleTopicSelection(QStringLiteral("b"));
    EXPECT_FALSE(m.state().lineTransition);
    EXPECT_EQ(m.state().settledLineStyles, m.currentLineStyleSnapshot());
    EXPECT_EQ(m.displayedLineStyles(), m.currentLineStyleSnapshot());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(LineStyles, TheRevealCrossFadeLastsLonger)
{
    ConnectionsGraphModel& m = start();
    m.setViewportSize(QSizeF(800, 600));
    m.settleLineStyles();
    // All five notes are passed as visited, so no star is left to travel to and the completion
    // check can start the reveal.
    m.beginJourney(numberedID(1), std::nullopt, {numberedID(1), numberedID(2), numberedID(3), numberedID(4), numberedID(5)});
    m.checkJourneyCompletion();
    clock.advance(0.46);
    ASSERT_DOUBLE_EQ(m.state().journeyCompletionRevealProgress, 1);
    ASSERT_TRUE(m.state().lineTransition);
    EXPECT_DOUBLE_EQ(m.state().lineTransition->duration, 0.95);
    // The extra 0.02 s covers the gap between the end of the 0.95 s fade and its settling.
    clock.advance(0.97);
    EXPECT_FALSE(m.state().lineTransition);
}

TEST_F(LineStyles, RepeatedRelationshipIdKeepsTheFirstSegmentsStyle)
{
    NoteRelationship twin = starRelationship(numberedID(3), numberedID(1), 0.9);
    twin.id = NoteRelationship::makeID(numberedID(1), numberedID(2));
    scene.archive.relationships.append(twin);
    const ConnectionGraphLayout layout = scene.layout();
    ASSERT_EQ(layout.noteEdgeSegments.size(), 4);
    GraphEmphasis e;
    e.selectedNoteID = numberedID(3);
    const GraphLineStyleSnapshot s = currentLineStyleSnapshot(LineStyleInputs{layout, e, false});
    EXPECT_EQ(s.edgeStyles.size(), 3);
    // The first segment (1–2) does not touch note 3; the twin (3–1) would have.
    expectStyle(s, line(1, 2), {0.78, 2.9, 1}, "a shared id counts as touching through its twin");
}

} // namespace
