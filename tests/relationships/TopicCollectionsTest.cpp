/*
 * Checks which topic collections are built from an archive and a list of notes, in what order, and
 * with which title, members and latest note. Each table case fills an empty archive and note list,
 * passes them with two tutorial flags to buildTopicCollections, and compares the result position
 * by position. Small ints stand for notes and become IDs only when compared. A separate test
 * covers the profiles handed out with each collection, both as copies and as pointers.
 */
#include "relationships/TopicCollections.h"

#include "relationships/TopicCollectionFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pinwharf::test {
namespace {

// The prefix matters: a tutorial note may keep a membership under such a key while it loses one
// under a plain topic key. The key comes back unchanged as the collection's ID, upper-case letters
// included, unlike topic keys, which are folded.
const QString kManualA = QStringLiteral("manual-collection:AAAAAAAA-0000-4000-8000-000000000000");

// One collection as the builder should return it. `members` are the notes that belong for whatever
// reason, `inferred` those among them that a profile brought in, so a note added by hand appears
// only in `members`.
struct Expected {
    QString id;
    QString title;
    QList<int> members;
    QList<int> inferred;
    int latest;
};

struct BuilderCase {
    // Becomes part of the generated test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<void(NoteRelationshipArchive&, QList<NoteRecord>&)> fill;
    bool includesTutorial = false;
    bool keepsTutorialInManual = true;
    // Order counts here, since the test compares by index: the collection with the most recent
    // latest note comes first.
    QList<Expected> expected;
};

// Returns a set, so the order in which a case lists its numbers does not matter.
QSet<QUuid> ids(const QList<int>& numbers)
{
    QSet<QUuid> out;
    for (const int n : numbers)
        out.insert(numberedID(n));
    return out;
}

class TopicCollectionBuilder : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(TopicCollectionBuilder, BuildsTheExpectedCollectionsInOrder)
{
    const BuilderCase& c = GetParam();
    NoteRelationshipArchive archive;
    QList<NoteRecord> notes;
    c.fill(archive, notes);
    const QList<NoteTopicCollection> built = buildTopicCollections(archive, notes, c.includesTutorial, c.keepsTutorialInManual);
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(built.size(), c.expected.size());
    for (qsizetype i = 0; i < built.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = c.expected[i];
        EXPECT_EQ(built[i].id, e.id);
        EXPECT_EQ(built[i].title, e.title);
        EXPECT_EQ(built[i].noteIDs, ids(e.members));
        EXPECT_EQ(built[i].inferredNoteIDs, ids(e.inferred));
        EXPECT_EQ(built[i].latestNote.id, numberedID(e.latest));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TopicCollectionBuilder,
    ::testing::Values(
        BuilderCase{"NothingGivesNothing", [](auto&, auto& notes) { notes = {collectionNote(1, 10)}; }, false, true, {}},
        BuilderCase{"OneProfiledNoteIsNoCollection",
                    [](auto& archive, auto& notes) {
                        // A topic found only through profiles needs two notes. Here "AI" and
                        // "Other" have one each, so neither becomes a collection.
                        notes = {collectionNote(1, 10), collectionNote(2, 20)};
                        archive.profiles = {topicProfile(1, {"AI"}), topicProfile(2, {"Other"})};
                    },
                    false, true, {}},
        BuilderCase{"TwoProfiledNotesShareATopic",
                    [](auto& archive, auto& notes) {
                        // "AI" and "ai" fold to the same key, which becomes the ID, while the
                        // title keeps the spelling "AI". Note 2 is the latest because 20 > 10.
                        notes = {collectionNote(1, 10), collectionNote(2, 20)};
                        archive.profiles = {topicProfile(1, {"AI"}), topicProfile(2, {"ai"})};
                    },
                    false, true, {{"ai", "AI", {1, 2}, {1, 2}, 2}}},
        BuilderCase{"SourcesMergedIntoOneNoteCollapseToOneMember",
                    [](auto& archive, auto& notes) {
                        // Both profiles lead through the archived sources to note 9, so topic T
                        // has one member instead of two and falls short of a collection.
                        notes = {combinedNote(9, 10, {1, 2})};
                        archive.profiles = {topicProfile(1, {"T"}), topicProfile(2, {"T"})};
                        archive.archivedSources = {mergedSource(1, 9), mergedSource(2, 9)};
                    },
                    false, true, {}},
        BuilderCase{"ArchivedSourceShowsThroughItsContainer",
                    [](auto& archive, auto& notes) {
                        // Note 1 is not in the list, so its profile counts for container 9.
                        // Together with note 2 that makes two members, and 9 is the latest because
                        // 10 > 5.
                        notes = {combinedNote(9, 10, {1}), collectionNote(2, 5)};
                        archive.profiles = {topicProfile(1, {"T"}), topicProfile(2, {"T"})};
                        archive.archivedSources = {mergedSource(1, 9)};
                    },
                    false, true, {{"t", "T", {9, 2}, {9, 2}, 9}}},
        BuilderCase{"CombinedNotesOwnProfileCountsOnlyByMembership",
                    [](auto& archive, auto& notes) {
                        // Notes 9 and 8 have absorbed others, so their own profiles do not count.
                        // T is left with note 2 alone and disappears. U survives because note 8
                        // also has a membership under "u": it is a member but not inferred, and
                        // the title still comes from the profile topic.
                        notes = {combinedNote(9, 10, {5}), collectionNote(2, 5), combinedNote(8, 1, {6}),
                                 collectionNote(3, 4)};
                        notes[2].collectionMemberships = QMap<QString, QString>{{"u", "ignored title"}};
                        archive.profiles = {topicProfile(9, {"T"}), topicProfile(2, {"T"}), topicProfile(8, {"U"}),
                                            topicProfile(3, {"U"})};
                    },
                    false, true, {{"u", "U", {8, 3}, {3}, 3}}},
        BuilderCase{"ManualKeyOnOneNoteAndNewestTitle",
                    [](auto&, auto& notes) {
                        // One note is enough for a collection made by hand. With no profile to
                        // supply a title, the newest member decides: note 2 at 30 beats note 1 at
                        // 10. The first collection precedes the second because 30 > 5.
                        notes = {collectionNote(1, 10, {{kManualA, "旧名"}}), collectionNote(2, 30, {{kManualA, "新名"}}),
                                 collectionNote(3, 5, {{"manual-collection:B", "读书"}})};
                    },
                    false, true,
                    {{kManualA, "新名", {1, 2}, {}, 2}, {"manual-collection:B", "读书", {3}, {}, 3}}},
        BuilderCase{"DebugKeysNeverMakeOrExtendACollection",
                    [](auto& archive, auto& notes) {
                        // Both debug keys are ignored, the one with a suffix too. Note 2 still
                        // joins "t" through its other membership and makes a pair with note 3's
                        // profile.
                        notes = {collectionNote(1, 10, {{"__debug_ai_collection", "调试"}}),
                                 collectionNote(2, 20, {{"__debug_ai_collection_x", "调试"}, {"t", "x"}}),
                                 collectionNote(3, 5)};
                        archive.profiles = {topicProfile(3, {"T"})};
                    },
                    false, true, {{"t", "T", {2, 3}, {3}, 2}}},
        BuilderCase{"TutorialNoteOutsideItsManualCollections",
                    [](auto& archive, auto& notes) {
                        // For the tutorial note both the profile and the "t" membership are
                        // ignored, which leaves T with note 2 alone. Its manual membership remains
                        // because the keep flag is true.
                        notes = {collectionNote(1, 10, {{"t", "T"}, {kManualA, "教程"}}), collectionNote(2, 20),
                                 collectionNote(3, 30)};
                        notes[0].isTutorialDemo = true;
                        archive.profiles = {topicProfile(1, {"T"}), topicProfile(2, {"T"})};
                    },
                    false, true, {{kManualA, "教程", {1}, {}, 1}}},
        BuilderCase{"TutorialNoteDroppedWithoutKeepFlag",
                    [](auto&, auto& notes) {
                        // Same kind of manual membership as in the case before, but with the keep
                        // flag false the tutorial note is left out here as well.
                        notes = {collectionNote(1, 10, {{kManualA, "教程"}})};
                        notes[0].isTutorialDemo = true;
                    },
                    false, false, {}},
        BuilderCase{"TutorialNoteCountsWhenIncluded",
                    [](auto& archive, auto& notes) {
                        // Once included, the tutorial note is treated like others. It reaches T by
                        // membership and by profile, yet is one member and counts as inferred.
                        notes = {collectionNote(1, 10, {{"t", "T"}}), collectionNote(2, 20)};
                        notes[0].isTutorialDemo = true;
                        archive.profiles = {topicProfile(1, {"T"}), topicProfile(2, {"T"})};
                    },
                    true, true, {{"t", "T", {1, 2}, {1, 2}, 2}}},
        BuilderCase{"HandAddedNoteKeepsTheProfileTitle",
                    [](auto& archive, auto& notes) {
                        // Note 3 belongs only by membership, so it is missing from the inferred
                        // notes, and its title for the key does not replace the one from the
                        // profiles.
                        notes = {collectionNote(1, 10), collectionNote(2, 20), collectionNote(3, 5, {{"ai", "改名"}})};
                        archive.profiles = {topicProfile(1, {"AI"}), topicProfile(2, {"AI"})};
                    },
                    false, true, {{"ai", "AI", {1, 2, 3}, {1, 2}, 2}}},
        BuilderCase{"EqualDatesOrderByCountThenID",
                    [](auto&, auto& notes) {
                        // The latest dates are equal at 50, so "c" with two members comes first,
                        // and "a" precedes "b" by ID. Memberships under plain keys also make a
                        // collection with a single note.
                        notes = {collectionNote(1, 50, {{"b", "B"}, {"c", "C"}}), collectionNote(2, 50, {{"c", "C"}}),
                                 collectionNote(3, 50, {{"a", "A"}})};
                    },
                    false, true, {{"c", "C", {1, 2}, {}, 2}, {"a", "A", {3}, {}, 3}, {"b", "B", {1}, {}, 1}}},
        BuilderCase{"LatestTieGoesToTheGreaterID",
                    [](auto& archive, auto& notes) {
                        // Dates are equal, so the ID decides, not the position in the list.
                        notes = {collectionNote(0x0A, 40), collectionNote(9, 40)};
                        archive.profiles = {topicProfile(0x0A, {"T"}), topicProfile(9, {"T"})};
                    },
                    false, true, {{"t", "T", {0x0A, 9}, {0x0A, 9}, 0x0A}}},
        BuilderCase{"PreservedDateDecidesLatest",
                    [](auto&, auto& notes) {
                        notes = {collectionNote(1, 100, {{"m", "M"}}), collectionNote(2, 50, {{"m", "M"}})};
                        // The preserved date replaces the sync date in the comparison: note 1
                        // counts as 10 instead of 100, so note 2 at 50 is the latest.
                        notes[0].preservedUpdatedAt = FiniteDate(Date(10));
                    },
                    false, true, {{"m", "M", {1, 2}, {}, 2}}},
        BuilderCase{"TwoProfilesOfOneNoteCountItOnce",
                    [](auto& archive, auto& notes) {
                        // Note 1 carries T in both profiles, once as "t", and is still one member.
                        // Its second profile alone brings it into U. Both collections tie on date
                        // and size, so "t" comes before "u".
                        notes = {collectionNote(1, 10), collectionNote(2, 20)};
                        archive.profiles = {topicProfile(1, {"T"}), topicProfile(1, {"U", "t"}),
                                            topicProfile(2, {"T", "U"})};
                    },
                    false, true, {{"t", "T", {1, 2}, {1, 2}, 2}, {"u", "U", {1, 2}, {1, 2}, 2}}},
        BuilderCase{"RepeatedNoteIDFirstWins",
                    [](auto&, auto& notes) {
                        // The second note with the same ID is dropped although it is newer, so
                        // neither its date nor its title has an effect.
                        notes = {collectionNote(1, 10, {{"m", "首个"}}), collectionNote(1, 90, {{"m", "重复"}})};
                    },
                    false, true, {{"m", "首个", {1}, {}, 1}}}),
    [](const ::testing::TestParamInfo<BuilderCase>& info) { return std::string(info.param.name); });

// Note 1 was merged into note 9, so the collection's member is 9, but the source profile keeps its
// own note ID 1. The expected set is therefore {1, 2}, not {9, 2}.
TEST(TopicCollectionBuilder, SourceProfilesAreTheProfilesCarryingTheTopic)
{
    NoteRelationshipArchive archive;
    archive.profiles = {topicProfile(1, {"T"}), topicProfile(2, {"T", "U"}), topicProfile(3, {"U"})};
    archive.archivedSources = {mergedSource(1, 9)};
    const QList<NoteRecord> notes{combinedNote(9, 10, {1}), collectionNote(2, 5), collectionNote(3, 5)};
    const QList<NoteTopicCollection> built = buildTopicCollections(archive, notes, false, true);
    ASSERT_EQ(built.size(), 2);
    const auto t = std::find_if(built.begin(), built.end(), [](const auto& c) { return c.id == "t"; });
    // Guards the dereference of `t` below.
    ASSERT_NE(t, built.end());
    QSet<QUuid> profiled;
    for (const NoteRelationshipProfile& p : t->sourceProfiles)
        profiled.insert(p.noteID);
    EXPECT_EQ(profiled, ids({1, 2}));

    // Handed out as pointers instead, the same profiles in the same order, with nothing copied.
    QList<QList<const NoteRelationshipProfile*>> carriers;
    // With the extra argument the profiles go into `carriers`, one list for each collection at the
    // same index, and sourceProfiles stays empty.
    const QList<NoteTopicCollection> pointed = buildTopicCollections(archive, notes, false, true, &carriers);
    ASSERT_EQ(carriers.size(), pointed.size());
    for (qsizetype i = 0; i < pointed.size(); ++i) {
        EXPECT_TRUE(pointed[i].sourceProfiles.isEmpty());
        // Lists rather than sets, because the order of the profiles must match too.
        QList<QUuid> handed;
        for (const NoteRelationshipProfile* p : carriers[i])
            handed.push_back(p->noteID);
        QList<QUuid> copied;
        for (const NoteRelationshipProfile& p : built[i].sourceProfiles)
            copied.push_back(p.noteID);
        EXPECT_EQ(handed, copied);
    }
}

} // namespace
} // namespace pinwharf::test
