// Pure rules of the star map's overlays: star looks, the map tap, the cards' texts and the preview placement.
#include "StarMapFixtures.h"

#include "ui/design/DesignSystem.h"
#include "ui/starmap/StarMapCards.h"
#include "ui/starmap/StarStyles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Checks the star map's rules as plain functions: a hand-built layout and state go in, and the
// returned tap, look, text or position is compared, with no widget or clock involved. node() and
// TapScene supply the stars for the tap and look tests; the text and placement tests build their
// small records in place. Tests share no data, but within one the later checks can rest on earlier
// edits to its layout.
NoteNode node(int n, QPointF at, QStringList topics = {QStringLiteral("a")}, double diameter = 10)
{
    NoteNode node;
    node.id = numberedID(n);
    node.title = QStringLiteral("N%1").arg(n);
    node.position = at;
    node.topicIDs = std::move(topics);
    node.diameter = diameter;
    return node;
}

/// Two stars 400 apart on y = 500 joined by a line, a second line parallel 30 below.
struct TapScene {
    ConnectionGraphLayout layout;
    TapScene()
    {
        layout.noteNodes = {node(1, {300, 500}), node(2, {700, 500}), node(3, {300, 530}), node(4, {700, 530})};
        for (const NoteNode& n : layout.noteNodes)
            layout.notePositionsByID.insert(n.id, n.position);
        // Needs the positions already in the map: segment() looks its ends up there, and a missing
        // ID would give the origin. Equal strengths make the lines tie.
        segment(1, 2, 0.4);
        segment(3, 4, 0.4);
    }
    void segment(int a, int b, double strength)
    {
        NoteEdgeSegment s;
        s.relationship = starRelationship(numberedID(a), numberedID(b), strength);
        s.firstPosition = layout.notePositionsByID.value(numberedID(a));
        s.secondPosition = layout.notePositionsByID.value(numberedID(b));
        layout.noteEdgeSegments.append(s);
    }
};

// The reach is 16 divided by the scale, which counts as at least 0.7: 8 at scale 2, and 16 / 0.7 =
// 22.857 at scale 0.5, so 22.85 hits and 22.9 misses. The last case lies exactly on the line, yet
// the star 20 away wins.
TEST(StarMapRules, MapTapReachScalesWithTheZoomAndStarsShieldLines)
{
    const TapScene scene;
    const ConnectionsGraphState state;
    const QString first = scene.layout.noteEdgeSegments[0].relationship.id;
    const struct {
        QPointF at;
        double scale;
        StarStyles::MapTapResult result;
    } cases[] = {
        {{500, 484}, 1, StarStyles::MapTapResult::line},     // 16 from the line
        {{500, 483.99}, 1, StarStyles::MapTapResult::nothing}, // 16.01
        {{500, 492}, 2, StarStyles::MapTapResult::line},
        {{500, 491.99}, 2, StarStyles::MapTapResult::nothing},
        {{500, 500 - 22.85}, 0.5, StarStyles::MapTapResult::line}, // 16 / 0.7 below scale 0.7
        {{500, 500 - 22.9}, 0.5, StarStyles::MapTapResult::nothing},
        {{320, 500}, 1, StarStyles::MapTapResult::nearStar}, // 20 from a star of diameter 10, on the line
    };
    for (const auto& c : cases) {
        const StarStyles::MapTap tap = StarStyles::mapTap(c.at, scene.layout, state, c.scale);
        EXPECT_EQ(tap.result, c.result) << c.at.x() << "," << c.at.y() << " at " << c.scale;
        if (tap.result == StarStyles::MapTapResult::line) {
            EXPECT_EQ(tap.segment->relationship.id, first);
        }
    }
}

// The point is 15 from both lines, inside the reach of 16. At 0.4 each the line earlier in the
// list wins; 0.9 lets the second win. Addresses are compared, so mapTap() has to point into the
// layout it was given.
TEST(StarMapRules, EqualDistanceGoesToTheStrongerThenTheEarlierLine)
{
    TapScene scene;
    const ConnectionsGraphState state;
    const QPointF between(500, 515);
    EXPECT_EQ(StarStyles::mapTap(between, scene.layout, state, 1).segment, &scene.layout.noteEdgeSegments[0]);
    scene.layout.noteEdgeSegments[1].relationship.strength = 0.9;
    EXPECT_EQ(StarStyles::mapTap(between, scene.layout, state, 1).segment, &scene.layout.noteEdgeSegments[1]);

    ConnectionsGraphState flying;
    // An engaged flight is enough, even a default one: the tap that found a line is now ignored.
    flying.journeyFlight = GraphJourneyFlight{};
    EXPECT_EQ(StarStyles::mapTap(between, scene.layout, flying, 1).result, StarStyles::MapTapResult::ignored);
}

TEST(StarMapRules, StarLooksFollowSelectionAndJourney)
{
    TapScene scene;
    ConnectionGraphLayout& layout = scene.layout;
    TopicNode a;
    a.id = QStringLiteral("a");
    layout.topicNodes = {a};
    layout.topicNodesByID.insert(a.id, a);
    TopicNode b = a;
    b.id = QStringLiteral("b");
    layout.topicNodes.append(b);
    layout.topicNodesByID.insert(b.id, b);
    // References into the list: appending to noteNodes after this could leave them dangling, while
    // editing an element in place does not.
    const NoteNode& n1 = layout.noteNodes[0];
    const NoteNode& n2 = layout.noteNodes[1];
    const NoteNode& n3 = layout.noteNodes[2];

    ConnectionsGraphState rest;
    EXPECT_EQ(StarStyles::noteStarOpacity(n1, rest, layout), 0.36);
    EXPECT_EQ(StarStyles::topicStarOpacity(QStringLiteral("b"), rest, layout), 1);
    EXPECT_EQ(StarStyles::noteStarScale(n1, rest), 1);
    EXPECT_EQ(StarStyles::noteStarStrokeColor(n1, rest), withOpacity(Qt::white, 0.9));

    ConnectionsGraphState topic;
    topic.selectedTopicID = QStringLiteral("a");
    EXPECT_EQ(StarStyles::noteStarOpacity(n1, topic, layout), 0.52);
    // Takes star 4 out of topic a so that the selection has a non-member to dim. The change stays
    // for the blocks below.
    layout.noteNodes[3].topicIDs = {QStringLiteral("b")};
    EXPECT_EQ(StarStyles::noteStarOpacity(layout.noteNodes[3], topic, layout), 0.2);
    EXPECT_EQ(StarStyles::topicStarOpacity(QStringLiteral("b"), topic, layout), 0.24);

    // A line makes a neighbour, a shared topic does not: star 2 is joined to star 1 and keeps 0.9,
    // while star 3 has the same topic but no line to star 1 and drops to 0.12.
    ConnectionsGraphState note;
    note.selectedNoteID = n1.id;
    EXPECT_EQ(StarStyles::noteStarOpacity(n1, note, layout), 1);
    EXPECT_EQ(StarStyles::noteStarScale(n1, note), 1.16);
    EXPECT_EQ(StarStyles::noteStarOpacity(n2, note, layout), 0.9) << "its neighbour";
    EXPECT_EQ(StarStyles::noteStarOpacity(n3, note, layout), 0.12);
    EXPECT_EQ(StarStyles::topicStarOpacity(QStringLiteral("a"), note, layout), 0.82);
    EXPECT_EQ(StarStyles::topicStarOpacity(QStringLiteral("b"), note, layout), 0.16);

    // The roles overlap, which fixes their precedence: star 1 is current and visited and scales as
    // current, 1.26; star 2 is next and a candidate and scales as next, 1.22.
    ConnectionsGraphState journey;
    journey.journeyCurrentNoteID = n1.id;
    journey.journeyNextNoteID = n2.id;
    journey.journeyCandidateNoteIDs = {n2.id, n3.id};
    journey.journeyTrailNoteIDs = {n1.id, layout.noteNodes[3].id};
    journey.journeyVisitedNoteIDs = {n1.id, layout.noteNodes[3].id};
    const NoteNode& visited = layout.noteNodes[3];
    EXPECT_EQ(StarStyles::noteStarScale(n1, journey), 1.26);
    EXPECT_EQ(StarStyles::noteStarScale(n2, journey), 1.22);
    EXPECT_EQ(StarStyles::noteStarScale(n3, journey), 1.14);
    EXPECT_EQ(StarStyles::noteStarScale(visited, journey), 1.06);
    EXPECT_EQ(StarStyles::noteStarStrokeWidth(n1, journey), 2.2);
    EXPECT_EQ(StarStyles::noteStarStrokeWidth(visited, journey), 2.2);
    EXPECT_EQ(StarStyles::noteStarStrokeColor(n3, journey), AppColor::appAccent());
    EXPECT_EQ(StarStyles::noteStarStrokeColor(visited, journey), withOpacity(AppColor::appAccent(), 0.82));
    EXPECT_EQ(StarStyles::noteStarOpacity(visited, journey, layout), 0.82);
    EXPECT_EQ(StarStyles::topicStarOpacity(QStringLiteral("b"), journey, layout), 0.22);

    ConnectionsGraphState completion = journey;
    completion.isPresentingJourneyCompletion = true;
    // Half way through the reveal a look is half way to 1: 0.82 + 0.18 × 0.5 = 0.91 for star 2 and
    // 0.22 + 0.78 × 0.5 = 0.61 for topic b.
    completion.journeyCompletionRevealProgress = 0.5;
    EXPECT_DOUBLE_EQ(StarStyles::noteStarOpacity(n2, completion, layout), 0.91);
    EXPECT_DOUBLE_EQ(StarStyles::noteStarOpacity(n1, completion, layout), 1);
    EXPECT_DOUBLE_EQ(StarStyles::topicStarOpacity(QStringLiteral("b"), completion, layout), 0.61);
}

// The first colour is repeated at the end, so the result has at least two entries and begins and
// ends alike. An empty list counts as the secondary colour alone.
TEST(StarMapRules, NoteColoursAndTopicGeometry)
{
    const QColor a(Qt::red), b(Qt::green), c(Qt::blue);
    NoteNode n = node(1, {});
    n.colors = {c};
    EXPECT_EQ(StarStyles::noteStarColors(n), (QList<QColor>{c, c}));
    n.colors = {a, b, c};
    EXPECT_EQ(StarStyles::noteStarColors(n), (QList<QColor>{a, b, c, a}));
    n.colors = {};
    EXPECT_EQ(StarStyles::noteStarColors(n), (QList<QColor>{StarStyles::secondary(), StarStyles::secondary()}));

    // The core does not simply equal the diameter: 40 gives a wider 46 and 120 a narrower 68.
    const StarStyles::TopicStarGeometry small = StarStyles::topicStarGeometry(40);
    EXPECT_EQ(small.core, 46);
    EXPECT_EQ(small.frame, QSizeF(96, 112));
    EXPECT_EQ(small.labelWidth, 88);
    EXPECT_DOUBLE_EQ(small.labelOffset, 22.4);
    const StarStyles::TopicStarGeometry large = StarStyles::topicStarGeometry(120);
    EXPECT_EQ(large.core, 68);
    EXPECT_EQ(large.frame, QSizeF(148, 162));
}

TEST(StarMapRules, AccessibleTexts)
{
    ConnectionGraphLayout layout;
    TopicNode t;
    t.id = QStringLiteral("t");
    t.title = QStringLiteral("T");
    t.noteIDs = {numberedID(1), numberedID(2), numberedID(3)};
    EXPECT_EQ(StarStyles::topicAccessibleName(t), QStringLiteral("话题 T，3 条随手记"));
    TopicNode a = t, b = t;
    a.id = QStringLiteral("a");
    a.title = QStringLiteral("A");
    b.id = QStringLiteral("b");
    b.title = QStringLiteral("B");
    layout.topicNodesByID = {{a.id, a}, {b.id, b}};
    // Titles follow the note's own topicIDs, and an ID the layout does not know is dropped without
    // a stray separator.
    EXPECT_EQ(StarStyles::noteAccessibleValue(node(1, {}, {QStringLiteral("a"), QStringLiteral("gone"), QStringLiteral("b")}),
                                              layout),
              QStringLiteral("A, B"));
}

// The judgment is trimmed, and a generic sentence replaces it when it is empty or merely repeats
// the topic. The topic is compared untrimmed: its leading space in the third case prevents a
// match, so the judgment stays. A blank explanation gets its own generic sentence.
TEST(StarMapRules, ReasonCardTexts)
{
    const auto relation = [](QString topic, QString judgment, QString explanation) {
        NoteRelationship r;
        r.topic = std::move(topic);
        r.judgment = std::move(judgment);
        r.explanation = std::move(explanation);
        return r;
    };
    const struct {
        NoteRelationship r;
        QString judgment;
        QString explanation;
    } cases[] = {
        {relation(QStringLiteral("旅行"), QStringLiteral("  想去海边\n"), QStringLiteral("都提到假期")), QStringLiteral("想去海边"),
         QStringLiteral("都提到假期")},
        {relation(QStringLiteral("旅行"), QStringLiteral(" 旅行 "), QString()), QStringLiteral("你在围绕“旅行”持续思考。"),
         QStringLiteral("这两条随手记围绕“旅行”形成了联系。")},
        {relation(QStringLiteral(" 旅行"), QStringLiteral("旅行"), QStringLiteral("x")), QStringLiteral("旅行"), QStringLiteral("x")},
        {relation(QString(), QString(), QStringLiteral("  ")), QStringLiteral("你在围绕“”持续思考。"),
         QStringLiteral("这两条随手记围绕“”形成了联系。")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayedJudgment(c.r), c.judgment);
        EXPECT_EQ(displayedExplanation(c.r), c.explanation);
    }
    // Halves round away from zero: 0.125 is 12.5 and gives 13, -0.125 gives -13. Values above 1
    // are not capped. NaN and infinity have no integer value and become 0.
    const struct {
        double strength;
        qint64 percent;
    } strengths[] = {{0, 0},     {0.125, 13}, {0.73, 73},  {1, 100}, {1.5, 150}, {-0.125, -13},
                     {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& s : strengths)
        EXPECT_EQ(strengthPercent(s.strength), s.percent) << s.strength;
    EXPECT_EQ(strengthText(0.73), QStringLiteral("关联强度 73%"));
}

TEST(StarMapRules, GenerationStatusContent)
{
    using Status = NoteRelationshipGenerationStatus;
    const GenerationStatusContent generating = generationStatusContent(Status::generating(3, 12));
    EXPECT_TRUE(generating.showsProgress);
    EXPECT_EQ(generating.progressValue * 4, generating.progressTotal) << "a quarter";
    EXPECT_EQ(generating.headline, QStringLiteral("正在分析 3/12 条随手记…"));
    // An empty run raises the total to 1 though the headline says 0/0; a QProgressBar ranging from
    // 0 to 0 would show a busy indicator.
    const GenerationStatusContent none = generationStatusContent(Status::generating(0, 0));
    EXPECT_EQ(none.progressTotal, 1);
    EXPECT_EQ(none.headline, QStringLiteral("正在分析 0/0 条随手记…"));
    const GenerationStatusContent failed = generationStatusContent(Status::failed(QString()));
    EXPECT_EQ(failed.headline, QStringLiteral("暂时无法生成关联"));
    // The empty failure message leaves the detail starting with the blank line that follows it.
    EXPECT_TRUE(failed.detail.startsWith(QStringLiteral("\n\n已完成的批次会保留")));
    EXPECT_EQ(generationStatusContent(Status::waitingForAI()).headline, QStringLiteral("等待 AI 配置"));
    EXPECT_EQ(generationStatusContent(Status::idle()), generationStatusContent(Status::ready()));
    EXPECT_EQ(generationStatusContent(Status::ready()).headline, QStringLiteral("关联正在形成"));
    EXPECT_FALSE(generationStatusContent(Status::ready()).showsProgress);
}

// Positions are centres, the preview's half size is 138 × 100, and the gap to the star and the
// viewport margin are both 14: above a top of 300 the centre is 300 - 14 - 100 = 186. In the
// 260-point viewport the star at 150 sends the preview up to 36, clamped to 114, and the star at
// 60 sends it down to 218, clamped to 146.
TEST(StarMapRules, PreviewPlacement)
{
    const QSizeF preview(276, 200);
    const QSizeF viewport(1000, 700);
    const auto star = [](double x, double top) { return QRectF(x - 22, top, 44, 44); };
    const struct {
        QRectF anchor;
        QSizeF viewport;
        QPointF position;
    } cases[] = {
        {star(500, 300), viewport, {500, 186}},             // above
        {star(500, 100), viewport, {500, 100 + 44 + 14 + 100}}, // does not fit above: below
        {star(5, 300), viewport, {14 + 138, 186}},          // left edge
        {star(995, 300), viewport, {1000 - 14 - 138, 186}}, // right edge
        {star(100, 300), QSizeF(200, 700), {14 + 138, 186}}, // narrower than the preview
        // Fits neither side of a 260-point viewport: away from the nearer edge, then clamped.
        {star(100, 150), QSizeF(1000, 260), {152, 114}},
        {star(100, 60), QSizeF(1000, 260), {152, 146}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(previewPosition(c.anchor, c.viewport, preview), c.position)
            << c.anchor.x() << "," << c.anchor.y() << " in " << c.viewport.width() << "x" << c.viewport.height();

    // The connector meets the near edge at least 18 from the corners.
    const QRectF farLeft = star(0, 300);
    // The preview is held at x = 152, so its left edge is 14 and the endpoint stops at 14 + 18 =
    // 32, not at the star's 0.
    const QPointF above = previewPosition(farLeft, viewport, preview);
    EXPECT_EQ(connectorEndpoint(farLeft, above, preview), QPointF(above.x() - 138 + 18, above.y() + 100));
    const QRectF high = star(500, 100);
    const QPointF below = previewPosition(high, viewport, preview);
    EXPECT_EQ(connectorEndpoint(high, below, preview), QPointF(500, below.y() - 100));
}

} // namespace
