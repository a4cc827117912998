/*
 * Checks how a relationship archive and a list of notes turn into topic and star positions, sizes,
 * colours, texts and edge segments. Topics are ranked, cut to nine and spread around the centre;
 * notes then fill orbit rings around a host topic. The scene tests fill a StarMapScene, call
 * layout() and read the nodes, finding topics by lower-case key, so "Solo" is looked up as "solo".
 * The last test goes round the scene and feeds build() from a JSON fixture that also holds the
 * expected positions.
 */
#include "StarMapFixtures.h"

#include "platform/Json.h"
#include "ui/design/DesignSystem.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <cmath>
#include <random>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Keeps the order of topicNodes, which is the rank order, so comparing two of these lists compares
// ranks as well as membership.
QStringList topicIDsOf(const ConnectionGraphLayout& layout)
{
    QStringList ids;
    for (const TopicNode& t : layout.topicNodes)
        ids.append(t.id);
    return ids;
}

// Known values pin the hash because the layout depends on it: shared notes are dealt out to their
// hosts in the order of their hashed ids, so a different hash would move stars on the map.
TEST(StarMapLayout, StableHashIsFnv1a64)
{
    EXPECT_EQ(stableHash(QString()), 0xcbf29ce484222325ULL);
    EXPECT_EQ(stableHash(QStringLiteral("a")), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(stableHash(QStringLiteral("foobar")), 0x85944171f73967e8ULL);
    // UTF-8 bytes, not UTF-16 units.
    EXPECT_EQ(stableHash(QStringLiteral("é")), stableHash(QString::fromUtf8("\xc3\xa9")));
    // The single character and the letter with a combining mark look alike but have different
    // bytes. The text is hashed as it stands, without Unicode normalisation.
    EXPECT_NE(stableHash(QStringLiteral("é")), stableHash(QStringLiteral("e\u0301")));
}

TEST(StarMapLayout, TopicRingPositions)
{
    const double c = 500;
    // Allows for rounding in the last digits of the sines and cosines.
    const auto near = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9; };
    EXPECT_TRUE(topicRingPositions(0, c, c, 1000).isEmpty());
    EXPECT_EQ(topicRingPositions(1, c, c, 1000), QList<QPointF>{QPointF(500, 500)});
    // Two topics sit level with the centre, 0.17 of the canvas size to either side: 500 - 170 =
    // 330 and 500 + 170 = 670.
    const auto two = topicRingPositions(2, c, c, 1000);
    EXPECT_TRUE(near(two[0], {330, 500}) && near(two[1], {670, 500}));
    // A triangle of radius 230 with its tip up, since y grows downwards: 500 - 230 = 270 for the
    // tip and 500 + 230 / 2 = 615 for the two lower corners.
    const auto three = topicRingPositions(3, c, c, 1000);
    EXPECT_TRUE(near(three[0], {500, 270}));
    EXPECT_TRUE(near(three[1], {500 + 0.8660254037844387 * 230, 615}));
    EXPECT_TRUE(near(three[2], {500 - 0.8660254037844385 * 230, 615}));

    // Four: the centre, then three points on radius 310 with the sine tilt and the radius factor.
    const auto four = topicRingPositions(4, c, c, 1000);
    ASSERT_EQ(four.size(), 4);
    EXPECT_TRUE(near(four[0], {500, 500}));
    for (int i = 0; i < 3; ++i) {
        // Equal steps around the circle from straight up, each nudged by a fixed sine term of at
        // most 0.085 radians, which is just under 5 degrees. For i = 0 the nudge is zero.
        const double a = i / 3.0 * M_PI * 2 - M_PI / 2 + std::sin(i * 2.17) * 0.085;
        // Varies the radius from point to point without randomness. (17 * i) % 7 gives 0, 3 and 6
        // for the three points, so the factors are 0.94, 0.976 and 1.012.
        const double f = 0.94 + 0.012 * ((17 * i) % 7);
        EXPECT_TRUE(near(four[i + 1], {500 + 310 * f * std::cos(a), 500 + 310 * f * std::sin(a)})) << i;
    }
    EXPECT_TRUE(near(four[1], {500, 500 - 310 * 0.94})) << "the first ring point straight up";

    // Eight: radius 320.
    const auto eight = topicRingPositions(8, c, c, 1000);
    ASSERT_EQ(eight.size(), 8);
    // With one topic in the centre, seven are left for the ring. The last has ring index 6 and
    // list index 7, and (17 * 6) % 7 = 4 makes its factor 0.988.
    const double a6 = 6 / 7.0 * M_PI * 2 - M_PI / 2 + std::sin(6 * 2.17) * 0.085;
    const double f6 = 0.94 + 0.012 * ((17 * 6) % 7);
    EXPECT_TRUE(near(eight[7], {500 + 320 * f6 * std::cos(a6), 500 + 320 * f6 * std::sin(a6)}));
}

TEST(StarMapLayout, RanksTopicsByCountThenNumericOrder)
{
    StarMapScene scene;
    int n = 1;
    // Twelve topics with one note each, and "主题12" with two more: it ranks first and sits in the centre.
    for (int t = 1; t <= 12; ++t)
        scene.add(n++, {QStringLiteral("主题%1").arg(t)});
    // Written with the highest number on purpose: with 3 notes against 1 it has to win by count,
    // as numeric order would put it last.
    scene.add(n++, {QStringLiteral("主题12")});
    scene.add(n++, {QStringLiteral("主题12")});
    const ConnectionGraphLayout layout = scene.layout();
    // Twelve topics go in, and the layout keeps nine.
    ASSERT_EQ(layout.topicNodes.size(), 9);
    const QStringList ids = topicIDsOf(layout);
    EXPECT_EQ(ids.first(), QStringLiteral("主题12"));
    EXPECT_EQ(layout.topicNodes.first().color, schemeColors(ColorScheme::dark).indigo);
    EXPECT_EQ(layout.topicNodes.first().position, QPointF(500, 500));
    // Ties by numeric order: 1…8 make it, 9, 10 and 11 do not (code-point order would have kept 10 and 11).
    QStringList sorted = ids;
    sorted.sort();
    QStringList expected{QStringLiteral("主题12")};
    for (int t = 1; t <= 8; ++t)
        expected.append(QStringLiteral("主题%1").arg(t));
    expected.sort();
    EXPECT_EQ(sorted, expected);
    // Colours follow the rank: "主题2" is ranked third → teal.
    EXPECT_EQ(layout.topicNodesByID.value(QStringLiteral("主题2")).color, topicPalette()[2]);
    EXPECT_EQ(topicPalette()[2], schemeColors(ColorScheme::dark).teal);
}

TEST(StarMapLayout, InitialTopic)
{
    StarMapScene scene;
    int n = 1;
    // Topic t has 13 − t notes: ranks 1…12 in order, no ties.
    for (int t = 1; t <= 12; ++t)
        for (int k = 0; k < 13 - t; ++k)
            scene.add(n++, {QStringLiteral("t%1").arg(t, 2, 10, QChar(u'0'))});
    const QStringList plain = topicIDsOf(scene.layout());
    ASSERT_TRUE(plain.contains(QStringLiteral("t09")));

    // An initial topic outside the first nine takes the place of the last one, and the total stays
    // at nine.
    const QStringList tenth = topicIDsOf(scene.layout(QStringLiteral("t10")));
    EXPECT_EQ(tenth.size(), 9);
    EXPECT_TRUE(tenth.contains(QStringLiteral("t10")));
    EXPECT_FALSE(tenth.contains(QStringLiteral("t09")));

    // A topic that already made the cut changes neither the choice nor the ranks, and an unknown
    // one is ignored.
    EXPECT_EQ(topicIDsOf(scene.layout(QStringLiteral("t03"))), plain);
    EXPECT_EQ(topicIDsOf(scene.layout(QStringLiteral("nothing"))), plain);
}

TEST(StarMapLayout, NoteTopicListsKeepThreeAndPutTheInitialTopicFirst)
{
    StarMapScene scene;
    const QStringList five{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                           QStringLiteral("e")};
    const QUuid id = scene.add(1, five);
    EXPECT_EQ(starNode(scene.layout(), id)->topicIDs, (QStringList{"a", "b", "c"}));
    // "e" would be cut as the fifth topic. As the initial topic it moves to the front, and "c"
    // drops out to keep the list at three.
    EXPECT_EQ(starNode(scene.layout(QStringLiteral("e")), id)->topicIDs, (QStringList{"e", "a", "b"}));
    // One colour per kept topic.
    EXPECT_EQ(starNode(scene.layout(QStringLiteral("c")), id)->colors.size(), 3);
}

TEST(StarMapLayout, RingsFillByCapacity)
{
    struct Case {
        int notes;
        QList<double> radii;
    };
    // Each pair of cases stands on either side of a limit. The first ring holds 12 stars and the
    // second 18, so the 13th note opens radius 166 and the 31st, after 12 + 18 = 30, opens radius
    // 220.
    for (const Case& c : {Case{12, {112}}, Case{13, {112, 166}}, Case{30, {112, 166}}, Case{31, {112, 166, 220}}}) {
        StarMapScene scene;
        for (int i = 1; i <= c.notes; ++i)
            scene.add(i, {QStringLiteral("Solo")});
        const ConnectionGraphLayout layout = scene.layout();
        EXPECT_EQ(layout.orbitRadiiByTopicID.value(QStringLiteral("solo")), c.radii) << c.notes;
        EXPECT_EQ(layout.nebulaPositionsByTopicID.value(QStringLiteral("solo")).size(), c.notes);
        // Every star on its own slot: no two closer than the ring's slot spacing allows.
        QSet<QPair<qint64, qint64>> spots;
        // Rounded to thousandths, two stars on one slot fall together into a single entry and make
        // the count come out short, even if they differ by rounding noise.
        for (const NoteNode& node : layout.noteNodes)
            spots.insert({qRound64(node.position.x() * 1000), qRound64(node.position.y() * 1000)});
        EXPECT_EQ(spots.size(), c.notes);
    }
}

TEST(StarMapLayout, SharedNotesAlternateHostsAndFaceThePartner)
{
    StarMapScene scene;
    // Four notes on A only make A the better-ranked topic; B has two of its own.
    for (int i = 1; i <= 4; ++i)
        scene.add(i, {QStringLiteral("A")});
    for (int i = 5; i <= 6; ++i)
        scene.add(i, {QStringLiteral("B")});
    QList<QUuid> shared;
    // These notes name B before A, yet the pair's first key is still "a": the order in a note's
    // own topic list does not decide the host.
    for (int i = 10; i < 16; ++i)
        shared.append(scene.add(i, {QStringLiteral("B"), QStringLiteral("A")}));
    const ConnectionGraphLayout layout = scene.layout();
    const QPointF a = layout.topicNodesByID.value(QStringLiteral("a")).position;
    const QPointF b = layout.topicNodesByID.value(QStringLiteral("b")).position;
    ASSERT_EQ(a, QPointF(330, 500));
    ASSERT_EQ(b, QPointF(670, 500));
    // Repeats the layout's own order for shared notes, by the hash of the id text. Without it the
    // even and odd positions below would not line up with the hosts.
    std::sort(shared.begin(), shared.end(),
              [](const QUuid& x, const QUuid& y) { return stableHash(uuidString(x)) < stableHash(uuidString(y)); });
    for (qsizetype k = 0; k < shared.size(); ++k) {
        const QPointF p = starNode(layout, shared[k])->position;
        // Even positions around "a" (the pair's first key), odd ones around "b", each on the side facing the other.
        if (k % 2 == 0) {
            // Lying right of A and nearer to A than to B puts the star on A's orbit, on the side
            // that faces B.
            EXPECT_GT(p.x(), a.x()) << k;
            EXPECT_LT(QLineF(p, a).length(), QLineF(p, b).length()) << k;
        } else {
            EXPECT_LT(p.x(), b.x()) << k;
            EXPECT_LT(QLineF(p, b).length(), QLineF(p, a).length()) << k;
        }
        EXPECT_EQ(starNode(layout, shared[k])->colors.size(), 2);
    }
}

TEST(StarMapLayout, NoteStarFields)
{
    StarMapScene scene;
    const QUuid hub = scene.add(1, {QStringLiteral("A"), QStringLiteral("B")});
    for (int i = 2; i <= 6; ++i) {
        scene.add(i, {QStringLiteral("A")});
        scene.relate(1, i, 0.5);
    }
    const QUuid capped = scene.add(7, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    // The other ends of these relationships are not stars in this scene, but they still count
    // towards the star's size.
    for (int i = 0; i < 9; ++i)
        scene.archive.relationships.append(starRelationship(capped, numberedID(100 + i), 0.4));
    const QUuid lone = scene.add(8, {QStringLiteral("C")});

    // A merged note is never a star; an archived source stands in for the note merged into it.
    NoteRecord merged = starNote(numberedID(20), QStringLiteral("合并"));
    merged.originalSources.append(NoteOriginalSource{numberedID(21), QStringLiteral("旧"), Date(1), std::nullopt});
    scene.notes.append(merged);
    // With a profile of its own, the merged note can be missing from the stars only because it was
    // merged.
    scene.archive.profiles.append(starProfile(merged.id, {QStringLiteral("A")}));
    NoteRelationshipArchivedSource source;
    source.noteID = numberedID(21);
    // No title and a content of white space, so both texts have to come from somewhere else: the
    // title from the placeholder, the detail from the trimmed profile summary.
    source.title = QString();
    source.content = QStringLiteral("  \n ");
    source.containerNoteID = merged.id;
    source.updatedAt = Date(42);
    scene.archive.archivedSources.append(source);
    scene.archive.profiles.append(starProfile(source.noteID, {QStringLiteral("A")}, QStringLiteral("  来自摘要 ")));

    // A title of spaces stays; the 320 cut keeps a combining mark with its letter.
    const QUuid spaced = scene.add(30, {QStringLiteral("C")}, QString(319, u'x') + QStringLiteral("e\u0301") + QStringLiteral("tail"));
    // Changes the note just added, so this has to come before another note is appended.
    scene.notes.last().title = QStringLiteral("   ");

    const ConnectionGraphLayout layout = scene.layout();
    // A star starts at 11 and gains 1.4 for each relationship: 11 + 5 * 1.4 = 18. The remaining
    // 1.5 comes with the hub's second topic.
    EXPECT_DOUBLE_EQ(starNode(layout, hub)->diameter, 19.5);
    // Nine relationships alone give 11 + 12.6 = 23.6. The two extra topics would take it past 24,
    // where the size stops growing.
    EXPECT_DOUBLE_EQ(starNode(layout, capped)->diameter, 24);
    EXPECT_DOUBLE_EQ(starNode(layout, lone)->diameter, 11);
    EXPECT_EQ(layout.topicNodes.first().color, schemeColors(ColorScheme::dark).indigo);
    EXPECT_EQ(layout.topicNodes.first().id, QStringLiteral("a"));

    EXPECT_EQ(starNode(layout, merged.id), nullptr);
    const NoteNode* archived = starNode(layout, source.noteID);
    ASSERT_NE(archived, nullptr);
    EXPECT_TRUE(archived->isArchivedSource);
    // Opening an archived source leads to the note that now contains it, while an ordinary star
    // opens itself.
    EXPECT_EQ(archived->openNoteID, merged.id);
    EXPECT_EQ(archived->title, QStringLiteral("未命名随手记"));
    EXPECT_EQ(archived->detail, QStringLiteral("来自摘要"));
    EXPECT_EQ(archived->date, Date(42));
    EXPECT_FALSE(starNode(layout, hub)->isArchivedSource);
    EXPECT_EQ(starNode(layout, hub)->openNoteID, hub);

    const NoteNode* spacedNode = starNode(layout, spaced);
    EXPECT_EQ(spacedNode->title, QStringLiteral("   "));
    EXPECT_EQ(spacedNode->detail, QString(319, u'x') + QStringLiteral("e\u0301"));
}

TEST(StarMapLayout, SegmentsOnlyBetweenStarsButEveryRelationshipCountsForSize)
{
    StarMapScene scene;
    const QUuid a = scene.add(1, {QStringLiteral("A")});
    const QUuid b = scene.add(2, {QStringLiteral("A")});
    const QUuid hidden = scene.add(3, {QStringLiteral("A")});
    scene.relate(1, 2, 0.9);
    scene.relate(1, 3, 0.6);
    scene.relate(1, 99, 0.6); // a note without profile
    // The second argument limits the stars to the ids given. Star 3 has a profile and a note but
    // is not among them.
    const ConnectionGraphLayout layout = scene.layout(std::nullopt, QSet<QUuid>{a, b});
    EXPECT_EQ(starNode(layout, hidden), nullptr);
    ASSERT_EQ(layout.noteEdgeSegments.size(), 1);
    const NoteEdgeSegment& segment = layout.noteEdgeSegments.first();
    EXPECT_EQ(segment.relationship.id, NoteRelationship::makeID(a, b));
    EXPECT_EQ(segment.firstPosition, starNode(layout, a)->position);
    EXPECT_EQ(segment.secondTitle, QStringLiteral("笔记 2"));
    // All three relationships count, including the one to the hidden star and the one to the id
    // without a profile, though just one of them is drawn.
    EXPECT_DOUBLE_EQ(starNode(layout, a)->diameter, 11 + 1.4 * 3);
    EXPECT_EQ(layout.topicNodesByID.value(QStringLiteral("a")).noteIDs, (QSet<QUuid>{a, b}));
}

TEST(StarMapLayout, BuildsAreRepeatableAndIgnoreNoteOrder)
{
    StarMapScene scene;
    // Spreads 40 notes over seven topics with mixed pairs. Some notes name one topic twice, such
    // as note 8 with 8 % 5 = 3 and 24 % 7 = 3.
    for (int i = 1; i <= 40; ++i)
        scene.add(i, {QStringLiteral("T%1").arg(i % 5), QStringLiteral("T%1").arg((i * 3) % 7)});
    for (int i = 1; i < 40; ++i)
        scene.relate(i, i + 1, 0.1 * (i % 9));
    const ConnectionGraphLayout first = scene.layout();
    EXPECT_TRUE(first == scene.layout());
    // A fixed seed, so a failure can be repeated with the same order.
    std::mt19937 random(7);
    // Shuffles the notes alone; the archive with its profiles and relationships keeps its order.
    std::shuffle(scene.notes.begin(), scene.notes.end(), random);
    const ConnectionGraphLayout shuffled = scene.layout();
    EXPECT_TRUE(first == shuffled);
    EXPECT_EQ(first.notePositionsByID, shuffled.notePositionsByID);
}

TEST(StarMapLayout, EmptyInputsGiveAnEmptyLayout)
{
    StarMapScene scene;
    // A note without topics has no topic to orbit, so it becomes no star and the layout equals a
    // default one.
    scene.add(1, {});
    EXPECT_TRUE(scene.layout() == ConnectionGraphLayout{});
}

// Expected positions worked out from the layout rules by tests/fixtures/starmap/derive-orbit-fixture.py, which
// writes them again independently of this code.
TEST(StarMapLayout, FixturePositionsMatchTheIndependentDerivation)
{
    const QJsonObject fixture = QJsonDocument::fromJson(readFile(fixturePath(QStringLiteral("starmap/orbit-fixture.json")))).object();
    // A file that is missing or does not parse gives an empty object. Stopping here keeps that
    // from looking like a layout fault.
    ASSERT_FALSE(fixture.isEmpty());
    NoteRelationshipArchive archive;
    QList<NoteRecord> notes;
    for (const QJsonValue& v : fixture.value(QStringLiteral("stars")).toArray()) {
        const QJsonObject star = v.toObject();
        const QUuid id = *parseUuid(star.value(QStringLiteral("id")).toString());
        QStringList topics;
        for (const QJsonValue& t : star.value(QStringLiteral("topics")).toArray())
            topics.append(t.toString());
        archive.profiles.append(starProfile(id, topics));
        // An ordinary star has no such key and yields an empty string, which sends it down the
        // note branch. For an archived source it holds the id of the containing note.
        const QString container = star.value(QStringLiteral("archivedSourceOf")).toString();
        if (container.isEmpty()) {
            notes.append(starNote(id, star.value(QStringLiteral("title")).toString()));
        } else {
            // An archived source gets no note record of its own. Its profile, appended above under
            // its own id, is what ties it to its topics.
            NoteRelationshipArchivedSource s;
            s.noteID = id;
            s.title = star.value(QStringLiteral("title")).toString();
            s.containerNoteID = *parseUuid(container);
            archive.archivedSources.append(s);
        }
    }
    // Neither optional argument is set, so no topic is favoured and no star is filtered out. The
    // text callback can return an empty string because the fixture compares positions and hosts,
    // not texts.
    const ConnectionGraphLayout layout = ConnectionGraphLayout::build(
        archive, notes, std::nullopt, std::nullopt, fixture.value(QStringLiteral("canvasSize")).toDouble(),
        LayoutTexts{[](const NoteRecord&) { return QString(); }, QStringLiteral("未命名随手记")});
    const QJsonObject expected = fixture.value(QStringLiteral("expected")).toObject();
    // With equal counts and each expected id found below, the layout cannot hold a star the
    // fixture does not know.
    ASSERT_EQ(layout.noteNodes.size(), expected.size());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const NoteNode* node = starNode(layout, *parseUuid(it.key()));
        ASSERT_NE(node, nullptr) << it.key().toStdString();
        const QJsonObject e = it.value().toObject();
        EXPECT_NEAR(node->position.x(), e.value(QStringLiteral("x")).toDouble(), 1e-9) << it.key().toStdString();
        EXPECT_NEAR(node->position.y(), e.value(QStringLiteral("y")).toDouble(), 1e-9) << it.key().toStdString();
        const QString host = e.value(QStringLiteral("host")).toString();
        // Looks the position up under the expected host, so a star in the right place but listed
        // with another topic still fails.
        EXPECT_TRUE(layout.nebulaPositionsByTopicID.value(host).contains(node->position)) << it.key().toStdString();
    }
}

} // namespace
