/*
 * Checks the comparison functions that give relationship data a fixed order, from UUID text up to
 * topic collections and notes. Small builders fill the fields a comparison needs, and the
 * comparator is then called directly or handed to sortStably, with the outcome checked against a
 * written-out order. A tie-break is reached by making the criteria before it equal. Where equal
 * elements are left without a tie-break, the test checks that they keep their original order.
 */
#include "platform/Json.h"
#include "relationships/RelationshipOrderings.h"

#include <gtest/gtest.h>

#include <QtCore/QRandomGenerator>

using namespace pinwharf;

namespace {

// The text has to be well formed: QUuid::fromString returns a null UUID for anything it cannot
// parse, so a typo would quietly change what is compared.
QUuid uuid(const char* text)
{
    return QUuid::fromString(QString::fromLatin1(text));
}

NoteRecord noteAt(const char* id, double sync, std::optional<double> preserved = std::nullopt)
{
    NoteRecord note;
    note.id = uuid(id);
    note.syncUpdatedAt = Date(sync);
    if (preserved)
        note.preservedUpdatedAt = Date(*preserved);
    return note;
}

TEST(RelationshipOrderings, UuidsCompareAsTheirUpperCaseText)
{
    // The variant nibble differs here, which QUuid's own order looks at first.
    const QUuid a = uuid("0FFFFFFF-FFFF-4FFF-CFFF-FFFFFFFFFFFF");
    const QUuid b = uuid("10000000-0000-4000-0000-000000000000");
    EXPECT_TRUE(uuidTextLess(a, b));
    // In ASCII '9' is 0x39 and 'A' is 0x41, so digits come before upper-case letters and the text
    // order agrees with the hex value.
    EXPECT_TRUE(uuidTextLess(uuid("9AAAAAAA-0000-4000-8000-000000000000"), uuid("AAAAAAAA-0000-4000-8000-000000000000")));

    QRandomGenerator random(7);
    for (int i = 0; i < 2000; ++i) {
        QUuid x;
        QUuid y;
        // Shared prefixes of every length, so that each field decides some of the comparisons.
        const int shared = int(random.bounded(16));
        // Bytes are written straight into the 16 bytes of each QUuid. At most 15 are shared, so
        // the last one is drawn separately; if it happens to match too, both sides of the
        // expectation below must be false.
        for (int k = 0; k < 16; ++k) {
            const auto byte = uchar(random.bounded(256));
            reinterpret_cast<uchar*>(&x)[k] = byte;
            reinterpret_cast<uchar*>(&y)[k] = k < shared ? byte : uchar(random.bounded(256));
        }
        EXPECT_EQ(uuidTextLess(x, y), uuidString(x) < uuidString(y)) << uuidString(x).toStdString() << " "
                                                                     << uuidString(y).toStdString();
    }
}

TEST(RelationshipOrderings, RelationshipsByStrengthThenID)
{
    const auto rel = [](const char* id, double strength) {
        NoteRelationship r;
        r.id = QString::fromLatin1(id);
        r.strength = strength;
        return r;
    };
    // The 0.9 link comes first despite the largest id; the three at 0.8 are listed as b, c, a so
    // that only the id can order them.
    QList<NoteRelationship> list{rel("b", 0.8), rel("z", 0.9), rel("c", 0.8), rel("a", 0.8)};
    sortStably(list, relationshipOrder);
    QStringList ids;
    for (const auto& r : list)
        ids.append(r.id);
    EXPECT_EQ(ids, (QStringList{u"z"_qs, u"a"_qs, u"b"_qs, u"c"_qs}));
    sortStably(list, relationshipIDOrder);
    EXPECT_EQ(list.first().id, u"a"_qs);
    EXPECT_EQ(list.last().id, u"z"_qs);
}

TEST(RelationshipOrderings, ScoredProfilesByScoreDateThenID)
{
    const auto scored = [](const char* id, double score, double date) {
        NoteRelationshipProfile p;
        p.noteID = uuid(id);
        p.generatedAt = Date(date);
        return std::pair{p, score};
    };
    using Pair = std::pair<NoteRelationshipProfile, double>;
    // Each case lets one criterion decide against the later ones: 0.9 beats 0.8 despite an older
    // date and larger id, date 9 beats 1 despite a larger id, and with both equal the smaller id
    // text goes first.
    const struct {
        Pair before;
        Pair after;
    } cases[] = {
        {scored("FFFFFFFF-0000-4000-8000-000000000000", 0.9, 1), scored("00000000-0000-4000-8000-000000000000", 0.8, 9)},
        {scored("FFFFFFFF-0000-4000-8000-000000000000", 0.5, 9), scored("00000000-0000-4000-8000-000000000000", 0.5, 1)},
        {scored("9AAAAAAA-0000-4000-8000-000000000000", 0.5, 1), scored("AAAAAAAA-0000-4000-8000-000000000000", 0.5, 1)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(scoredProfileOrder(c.before, c.after));
        // A sort needs a strict order, so the swapped pair must not compare as less too.
        EXPECT_FALSE(scoredProfileOrder(c.after, c.before));
    }
}

TEST(RelationshipOrderings, CollectionsAndNotesNewestFirst)
{
    const auto collection = [](const char* id, double latest, int members) {
        NoteTopicCollection c;
        c.id = QString::fromLatin1(id);
        c.latestNote = noteAt("00000000-0000-4000-8000-000000000000", latest);
        for (int i = 0; i < members; ++i)
            c.noteIDs.insert(QUuid::createUuid());
        return c;
    };
    // z leads by its later note although it has one member, c follows with three members against
    // two, and a precedes b by id.
    QList<NoteTopicCollection> collections{collection("b", 5, 2), collection("c", 5, 3), collection("a", 5, 2),
                                           collection("z", 6, 1)};
    sortStably(collections, topicCollectionOrder);
    QStringList ids;
    for (const auto& c : collections)
        ids.append(c.id);
    EXPECT_EQ(ids, (QStringList{u"z"_qs, u"c"_qs, u"a"_qs, u"b"_qs}));

    // The preserved date counts even when it is earlier than the sync date.
    QList<NoteRecord> notes{noteAt("30000000-0000-4000-8000-000000000000", 100, 10),
                            noteAt("A0000000-0000-4000-8000-000000000000", 50),
                            noteAt("90000000-0000-4000-8000-000000000000", 50)};
    sortStably(notes, noteRecencyOrder);
    EXPECT_EQ(notes[0].id, uuid("90000000-0000-4000-8000-000000000000"));
    EXPECT_EQ(notes[1].id, uuid("A0000000-0000-4000-8000-000000000000"));
    EXPECT_EQ(notes[2].id, uuid("30000000-0000-4000-8000-000000000000"));
}

// Long enough that an unstable sort would reorder equal elements.
TEST(RelationshipOrderings, MatchesAndInputsKeepTheOrderOfEqualElements)
{
    QList<NoteRelationshipMatch> matches;
    QList<NoteRelationshipInput> inputs;
    for (int i = 0; i < 64; ++i) {
        NoteRelationshipMatch match;
        // All notes share one id, so an id cannot settle a tie; date and strength form four groups
        // of 11 or 21 matches.
        match.note = noteAt("00000000-0000-4000-8000-000000000000", i % 3 == 0 ? 20 : 10);
        match.note.title = QString::number(i);
        match.relationship.strength = i % 2 == 0 ? 0.9 : 0.6;
        matches.append(match);
        NoteRelationshipInput input;
        input.title = QString::number(i);
        input.updatedAt = Date(i % 4);
        inputs.append(input);
    }
    sortStably(matches, relationshipMatchOrder);
    sortStably(inputs, relationshipInputOrder);
    for (qsizetype i = 1; i < matches.size(); ++i) {
        const auto& a = matches[i - 1];
        const auto& b = matches[i];
        ASSERT_GE(a.relationship.strength, b.relationship.strength);
        if (a.relationship.strength == b.relationship.strength) {
            ASSERT_GE(a.note.displayDate(), b.note.displayDate());
            if (a.note.displayDate() == b.note.displayDate()) {
                // Titles hold the insertion index and are compared as numbers, because as text
                // "10" would sort before "9".
                EXPECT_LT(a.note.title.toInt(), b.note.title.toInt()) << "equal matches keep their order";
            }
        }
    }
    for (qsizetype i = 1; i < inputs.size(); ++i) {
        ASSERT_GE(inputs[i - 1].updatedAt, inputs[i].updatedAt);
        if (inputs[i - 1].updatedAt == inputs[i].updatedAt) {
            EXPECT_LT(inputs[i - 1].title.toInt(), inputs[i].title.toInt());
        }
    }
}

} // namespace
