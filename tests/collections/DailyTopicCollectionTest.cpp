/*
 * Checks how notes are grouped into collections, by explicit membership or by topics shared
 * between profiles, and how the resulting list is ordered and cut. Collections run from the latest
 * member date downwards, then by member count, then by ID. Other cases cover when a stored topic
 * preview may be shown, which date a collection carries, and where tutorial notes appear. The
 * notes are numbered and dated by hand, so the expected order can be read off the fixtures.
 */
#include "collections/DailyTopicCollection.h"

#include "relationships/RelationshipSignatures.h"
#include "relationships/TopicCollectionFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pinwharf::test {
namespace {

// Reduces the list to IDs in their given order, so one comparison covers both selection and
// sorting.
QStringList idsOf(const QList<DailyTopicCollection>& list)
{
    QStringList out;
    for (const DailyTopicCollection& c : list)
        out << c.id;
    return out;
}

/// Three collections: "a" (latest 30), "b" (latest 20, two members), "c" (latest 20, one member).
QList<NoteRecord> threeCollections()
{
    return {collectionNote(1, 30, {{"a", "A"}}), collectionNote(2, 20, {{"b", "B"}}), collectionNote(3, 10, {{"b", "B"}}),
            collectionNote(4, 20, {{"c", "C"}})};
}

TEST(DailyTopicCollections, AllAndLimit)
{
    const QList<NoteRecord> notes = threeCollections();
    const NoteRelationshipArchive archive;
    struct Case {
        qsizetype limit;
        bool all;
        QStringList expected;
    };
    // With the flag set the limit is ignored, so even 0 gives all three. Without it, 0 gives none,
    // 2 keeps the first two after sorting, and 9 is more than there are and gives all.
    for (const Case& c : {Case{0, true, {"a", "b", "c"}}, Case{1, true, {"a", "b", "c"}}, Case{0, false, {}},
                          Case{2, false, {"a", "b"}}, Case{9, false, {"a", "b", "c"}}}) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(idsOf(DailyTopicCollection::makeCollections(notes, archive, false, c.limit, c.all)), c.expected);
    }
}

TEST(DailyTopicCollections, PreviewOnlyWhileItsSignatureMatches)
{
    NoteRelationshipArchive archive;
    // Profiles sharing a topic form the pairs 1 and 2, 3 and 4, 5 and 6. None of the notes has a
    // membership, so these topics alone make the collections "t", "u" and "v". Their latest dates
    // are 60, 40 and 20, which fixes the order.
    archive.profiles = {topicProfile(1, {"T"}), topicProfile(2, {"T"}), topicProfile(3, {"U"}), topicProfile(4, {"U"}),
                        topicProfile(5, {"V"}), topicProfile(6, {"V"})};
    const QList<NoteRecord> notes{collectionNote(1, 60), collectionNote(2, 50), collectionNote(3, 40),
                                  collectionNote(4, 30), collectionNote(5, 20), collectionNote(6, 10)};
    // The signature is made from the profiles of the collection's members, so a preview stored
    // with it is tied to that set of profiles.
    const QString tSignature = makeProfilesSignature({archive.profiles[0], archive.profiles[1]});
    const QString vSignature = makeProfilesSignature({archive.profiles[4], archive.profiles[5]});
    archive.topicPreviews.insert("t", NoteTopicPreview{tSignature, QStringLiteral("预览"), Date(1)});
    // "u" holds a text under the signature of "t", so it must not be shown. "v" below has the
    // right signature but no text, which also leaves the preview empty.
    archive.topicPreviews.insert("u", NoteTopicPreview{tSignature, QStringLiteral("过时"), Date(1)});
    archive.topicPreviews.insert("v", NoteTopicPreview{vSignature, std::nullopt, Date(1)});

    const QList<DailyTopicCollection> list = DailyTopicCollection::makeCollections(notes, archive, false, 0, true);
    ASSERT_EQ(idsOf(list), QStringList({"t", "u", "v"}));
    EXPECT_EQ(list[0].preview, QStringLiteral("预览"));
    EXPECT_EQ(list[1].preview, std::nullopt);
    EXPECT_EQ(list[2].preview, std::nullopt);
}

TEST(DailyTopicCollections, LastModifiedIsTheLatestMembersDisplayDate)
{
    QList<NoteRecord> notes{collectionNote(1, 100, {{"m", "M"}}), collectionNote(2, 70, {{"m", "M"}})};
    // The preserved date replaces the 100 of note 1 for display. The collection's date is then the
    // larger of 80 and 70, not 100.
    notes[0].preservedUpdatedAt = FiniteDate(Date(80));
    const QList<DailyTopicCollection> list = DailyTopicCollection::makeCollections(notes, {}, false, 0, true);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].lastModifiedAt, Date(80));
    EXPECT_EQ(list[0].noteIDs, QSet<QUuid>({numberedID(1), numberedID(2)}));
}

TEST(DailyTopicCollections, EqualDatesOrderByMemberCountThenID)
{
    // "b" and "c" share the latest date 20: "b" has two members.
    EXPECT_EQ(idsOf(DailyTopicCollection::makeCollections(threeCollections(), {}, false, 0, true)),
              QStringList({"a", "b", "c"}));
    // Date and member count are equal here, so the ID decides, and "y" comes first although its
    // note is second in the input.
    const QList<NoteRecord> notes{collectionNote(1, 5, {{"z", "Z"}}), collectionNote(2, 5, {{"y", "Y"}})};
    EXPECT_EQ(idsOf(DailyTopicCollection::makeCollections(notes, {}, false, 0, true)), QStringList({"y", "z"}));
}

TEST(DailyTopicCollections, TutorialNotesOnlyInTheirManualCollectionsUnlessIncluded)
{
    QList<NoteRecord> notes{collectionNote(1, 10, {{"manual-collection:X", "教程合集"}, {"t", "T"}}),
                            collectionNote(2, 20, {{"t", "T"}})};
    notes[0].isTutorialDemo = true;
    const QList<DailyTopicCollection> current = DailyTopicCollection::makeCollections(notes, {}, false, 0, true);
    // Without tutorial notes "t" keeps just note 2, dated 20, and precedes the manual collection,
    // whose only member is the tutorial note dated 10.
    ASSERT_EQ(idsOf(current), QStringList({"t", "manual-collection:X"}));
    EXPECT_EQ(current[0].noteIDs, QSet<QUuid>({numberedID(2)}));
    // The third argument lets the tutorial note into "t" as well; "t" stays first because its
    // latest date is still 20.
    const QList<DailyTopicCollection> all = DailyTopicCollection::makeCollections(notes, {}, true, 0, true);
    EXPECT_EQ(all[0].noteIDs, QSet<QUuid>({numberedID(1), numberedID(2)}));
}

TEST(DailyTopicCollections, NotesInsideACollectionBreakTiesByTheGreaterID)
{
    QList<NoteRecord> notes{collectionNote(1, 10), collectionNote(3, 20), collectionNote(2, 20)};
    // Notes run from newest to oldest. Notes 3 and 2 share the date 20, so the greater ID goes
    // first, and note 1 with date 10 ends the list.
    std::stable_sort(notes.begin(), notes.end(), collectionNoteOrder);
    EXPECT_EQ(notes[0].id, numberedID(3));
    EXPECT_EQ(notes[1].id, numberedID(2));
    EXPECT_EQ(notes[2].id, numberedID(1));
}

} // namespace
} // namespace pinwharf::test
