/*
 * Checks the rules by which two computers' notes are brought together. Fetched and local notes are
 * merged by date, with deletion dates as the counterweight; where both sides changed a note, the
 * losing text is saved as a conflict copy, and the tags and pins of both are joined into the
 * winner. What is left to send is decided by comparing dates with what the server holds. Where the
 * current time or the last confirmed dates matter they are passed in, so the cases can use small
 * fixed numbers.
 */
#include "cloud/NoteSyncMerge.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

using test::numberedID;

// Two calls with the same number give one note in two versions that differ just in what is passed,
// as the creation date is fixed at 1.
NoteRecord note(int n, double updatedAt, const QString& title = QStringLiteral("t"), const QByteArray& body = "body")
{
    NoteRecord record;
    record.id = numberedID(n);
    record.title = title;
    record.richTextData = body;
    record.syncUpdatedAt = Date(updatedAt);
    record.createdAt = Date(1);
    return record;
}

// Plays the part of a note: the merge reaches id and date through the two functions passed to it,
// and side shows which copy survived.
struct Item {
    int id;
    double date;
    QString side;
};

TEST(NoteSyncMergeTest, MergeKeepsTheStrictlyLaterItemAndDeletionsActAsTombstones)
{
    struct Case {
        const char* name;
        QList<Item> local;
        QList<Item> remote;
        NoteDeletionDates localDeleted;
        NoteDeletionDates remoteDeleted;
        QStringList expectedItems; // "id:side"
        NoteDeletionDates expectedDeletions;
    };
    const QUuid one = numberedID(1);
    // A remote item has to be strictly later to replace a local one. A deletion removes an item
    // dated at or before it: with the deletion at 5, an item of 5 goes and one of 6 stays, and the
    // outlived deletion date is then forgotten. Of two deletion dates for one id the later is
    // kept, 9 over 3, whichever side it came from.
    const QList<Case> cases = {
        {"later remote wins", {{1, 5, "L"}}, {{1, 6, "R"}}, {}, {}, {"1:R"}, {}},
        {"equal dates keep local", {{1, 5, "L"}}, {{1, 5, "R"}}, {}, {}, {"1:L"}, {}},
        {"earlier remote loses", {{1, 5, "L"}}, {{1, 4, "R"}}, {}, {}, {"1:L"}, {}},
        {"new remote joins after local", {{1, 5, "L"}}, {{2, 1, "R"}}, {}, {}, {"1:L", "2:R"}, {}},
        {"deletion at the item's date removes it", {{1, 5, "L"}}, {}, {}, {{one, Date(5)}}, {}, {{one, Date(5)}}},
        {"item edited after the deletion stays and forgets it", {{1, 6, "L"}}, {}, {}, {{one, Date(5)}}, {"1:L"}, {}},
        {"older remote deletion keeps the local date", {}, {}, {{one, Date(9)}}, {{one, Date(3)}}, {}, {{one, Date(9)}}},
        {"later remote deletion replaces the local date", {}, {}, {{one, Date(3)}}, {{one, Date(9)}}, {}, {{one, Date(9)}}},
    };
    for (const Case& c : cases) {
        auto [items, deletions] = mergeRemoteNotes(
            c.local, c.remote, c.localDeleted, c.remoteDeleted, [](const Item& i) { return numberedID(i.id); },
            [](const Item& i) { return Date(i.date); });
        QStringList got;
        for (const Item& i : items)
            got.push_back(QStringLiteral("%1:%2").arg(i.id).arg(i.side));
        EXPECT_EQ(got, c.expectedItems) << c.name;
        EXPECT_EQ(deletions, c.expectedDeletions) << c.name;
    }
}

TEST(NoteSyncMergeTest, FetchedMergeSortsAndFillsMissingCreationSources)
{
    // Dated 10, the oldest here, yet first in the result because it is pinned. It has no source
    // and gives no hint of one, so its source stays empty.
    NoteRecord pinned = note(1, 10);
    pinned.isPinned = true;
    pinned.creationSource.reset();
    NoteRecord agentNote = note(2, 50);
    agentNote.creationSource.reset();
    agentNote.wasCreatedByAgent = true;
    // The remote version is later, 40 against 30, and replaces this one but carries no source, so
    // the source known here has to be carried over.
    NoteRecord knownHere = note(3, 30);
    knownHere.creationSource = NoteCreationSource::iPhone;
    NoteRecord remoteOfKnown = note(3, 40);
    remoteOfKnown.creationSource.reset();
    NoteRecord fromMetadata = note(4, 20);
    fromMetadata.creationSource.reset();

    FetchedNotes fetched;
    fetched.snapshot.notes = {remoteOfKnown, fromMetadata};
    NoteRecord metadata = fromMetadata;
    metadata.creationSource = NoteCreationSource::mac;
    fetched.metadataByNoteID.insert(fromMetadata.id, metadata);
    fetched.snapshot.decodeIssues = {{QStringLiteral("bogus"), QStringLiteral("reason")}};

    const NoteCloudSnapshot merged = mergeFetchedNotes({pinned, agentNote, knownHere}, {}, fetched);
    QList<QUuid> order;
    for (const NoteRecord& n : merged.notes)
        order.push_back(n.id);
    // After the pinned note the order is by date, newest first: 50, 40, 20.
    EXPECT_EQ(order, (QList<QUuid>{numberedID(1), numberedID(2), numberedID(3), numberedID(4)}));
    EXPECT_EQ(merged.notes[0].creationSource, std::nullopt);
    EXPECT_EQ(merged.notes[1].creationSource, NoteCreationSource::agent);
    EXPECT_EQ(merged.notes[2].creationSource, NoteCreationSource::iPhone) << "the remote version kept the local source";
    EXPECT_EQ(merged.notes[2].syncUpdatedAt, Date(40));
    EXPECT_EQ(merged.notes[3].creationSource, NoteCreationSource::mac);
    EXPECT_EQ(merged.decodeIssues, fetched.snapshot.decodeIssues);
}

TEST(NoteSyncMergeTest, ConflictCopiesKeepTheLosingSideOfDifferingUserContent)
{
    struct Case {
        const char* name;
        NoteRecord local;
        NoteRecord remote;
        bool inConflict;
        std::optional<double> confirmed; // the version last seen here; none: no entry
        std::optional<QString> copiedTitle; // none: no copy
    };
    NoteRecord taggedRemote = note(1, 20, QStringLiteral("local"));
    taggedRemote.tags = {QStringLiteral("other")};
    NoteRecord pictured = note(1, 20, QStringLiteral("local"));
    NoteAttachment picture;
    picture.data = "png";
    pictured.attachments = {picture};
    // In a reported conflict the loser is copied if title, body or attachments differ; on equal
    // dates the local note wins, so the remote one is copied, and a difference in tags alone makes
    // no copy. Without a reported conflict, both versions have to be later than the confirmed
    // date: 10 and 20 against 5 give a copy, while a local 10 against 10, or a remote 20 against
    // 20, means that side did not change. With no confirmed date nothing is copied.
    const QList<Case> cases = {
        {"conflict, remote newer: copy of local", note(1, 10, QStringLiteral("local")), note(1, 20, QStringLiteral("remote"), "other"), true, std::nullopt, QStringLiteral("local（冲突副本）")},
        {"conflict, local newer: copy of remote", note(1, 30, QStringLiteral("local")), note(1, 20, QStringLiteral("remote"), "other"), true, std::nullopt, QStringLiteral("remote（冲突副本）")},
        {"conflict, equal dates: copy of remote", note(1, 20, QStringLiteral("local")), note(1, 20, QStringLiteral("remote"), "other"), true, std::nullopt, QStringLiteral("remote（冲突副本）")},
        {"conflict, equal content: no copy", note(1, 10), note(1, 20), true, std::nullopt, std::nullopt},
        {"conflict, only the title differs", note(1, 10, QStringLiteral("a")), note(1, 20, QStringLiteral("b")), true, std::nullopt, QStringLiteral("a（冲突副本）")},
        {"conflict, only an added picture", note(1, 10, QStringLiteral("local")), pictured, true, std::nullopt, QStringLiteral("local（冲突副本）")},
        {"conflict, only tags differ: no copy", note(1, 10, QStringLiteral("local")), taggedRemote, true, std::nullopt, std::nullopt},
        {"no conflict, confirmed local loses: no copy", note(1, 10, QStringLiteral("a")), note(1, 20, QStringLiteral("b")), false, 10, std::nullopt},
        {"no conflict, unconfirmed local loses: copy of local", note(1, 10, QStringLiteral("a")), note(1, 20, QStringLiteral("b")), false, 5, QStringLiteral("a（冲突副本）")},
        {"no conflict, both changed, local wins: copy of remote", note(1, 30, QStringLiteral("a")), note(1, 20, QStringLiteral("b")), false, 5, QStringLiteral("b（冲突副本）")},
        {"no conflict, both changed, equal dates: copy of remote", note(1, 20, QStringLiteral("a")), note(1, 20, QStringLiteral("b")), false, 5, QStringLiteral("b（冲突副本）")},
        {"local edited, remote as last seen: no copy", note(1, 30, QStringLiteral("a")), note(1, 20, QStringLiteral("b")), false, 20, std::nullopt},
        {"never seen here: no copy", note(1, 30, QStringLiteral("a")), note(1, 20, QStringLiteral("b")), false, std::nullopt, std::nullopt},
    };
    const Date now(1000);
    for (Case c : cases) {
        // Both sides are pinned so that the check below proves the copy drops the pin; the case is
        // taken by value to allow this.
        c.local.isPinned = true;
        c.remote.isPinned = true;
        QHash<QUuid, NoteRecord> copies;
        NoteDeletionDates confirmed;
        if (c.confirmed)
            confirmed.insert(c.local.id, Date(*c.confirmed));
        makeConflictCopies({c.local}, {c.remote}, c.inConflict ? QSet<QUuid>{c.local.id} : QSet<QUuid>(), confirmed,
                           copies, now);
        if (!c.copiedTitle) {
            EXPECT_TRUE(copies.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(copies.size(), 1) << c.name;
        // The map's key is the id of the disputed note, not the copy's own. value() returns a
        // temporary, whose life the const reference extends.
        const NoteRecord& copy = copies.value(c.local.id);
        EXPECT_EQ(copy.title, *c.copiedTitle) << c.name;
        EXPECT_NE(copy.id, c.local.id) << c.name;
        EXPECT_FALSE(copy.isPinned) << c.name;
        EXPECT_EQ(copy.syncUpdatedAt, now) << c.name;
    }
}

TEST(NoteSyncMergeTest, BothSidesKeepTheirTagsAndPins)
{
    struct Case {
        const char* name;
        NoteRecord local;
        NoteRecord remote;
        double confirmed;
        QStringList tags;
        QStringList automaticTags;
        bool pinned;
        std::optional<double> after; // none: the winner comes back as it was
        double shown;
    };
    const auto withTags = [](NoteRecord n, QStringList tags, QStringList automatic = {}, bool pinned = false) {
        n.tags = std::move(tags);
        n.automaticallyGeneratedTags = std::move(automatic);
        n.isPinned = pinned;
        return n;
    };
    // The winner's tags come first and the loser's missing ones follow, so 工作, a and 工作, b give
    // 工作, a, b. A joined tag stays marked as automatic if the loser had it so, but a tag the
    // winner already has keeps the winner's marking. In the last case the remote's 20 equals the
    // confirmed 20, so the remote did not change and neither its tag nor its pin is taken.
    const QList<Case> cases = {
        {"local wins: the remote tag and pin join it", withTags(note(1, 30), {"工作", "a"}),
         withTags(note(1, 20), {"工作", "b"}, {"b"}, true), 5, {"工作", "a", "b"}, {"b"}, true, 30, 30},
        {"remote wins: the local tag joins it", withTags(note(1, 20), {"a"}, {"a"}), withTags(note(1, 40), {"b"}), 5,
         {"b", "a"}, {"a"}, false, 40, 40},
        {"a tag the loser's AI added stays the winner's own", withTags(note(1, 30), {"a"}),
         withTags(note(1, 20), {"a"}, {"a"}), 5, {"a"}, {}, false, std::nullopt, 30},
        {"nothing to join", withTags(note(1, 30), {"a"}, {}, true), withTags(note(1, 20), {"a"}), 5, {"a"}, {}, true,
         std::nullopt, 30},
        {"only this side changed", withTags(note(1, 30), {"a"}), withTags(note(1, 20), {"b"}, {}, true), 20, {"a"},
         {}, false, std::nullopt, 30},
    };
    // Earlier than the winners' 30 and 40, so stamping the joined note with the current time would
    // not be enough to pass the check on its date below.
    const Date now(25);
    for (const Case& c : cases) {
        const QList<NoteRecord> joined =
            joinBothSides({c.local}, {c.remote}, {}, {{c.local.id, Date(c.confirmed)}}, now);
        ASSERT_EQ(joined.size(), 1) << c.name;
        const NoteRecord& n = joined.front();
        if (!c.after) {
            EXPECT_EQ(n, c.local) << c.name;
            continue;
        }
        EXPECT_EQ(n.tags, c.tags) << c.name;
        EXPECT_EQ(n.automaticallyGeneratedTags, c.automaticTags) << c.name;
        EXPECT_EQ(n.isPinned, c.pinned) << c.name;
        // Strictly later is needed because equal dates keep the local note, and the two computers
        // would then keep different ones.
        EXPECT_GT(Date(n.syncUpdatedAt), Date(*c.after)) << c.name << ": it wins on both computers";
        EXPECT_EQ(n.displayDate(), Date(c.shown)) << c.name << ": the shown date stays the winner's";
    }
}

TEST(NoteSyncMergeTest, ANoteGetsOneConflictCopyPerSync)
{
    // The map outlives the single call. The second call meets a newer remote version, 30 instead
    // of 20, but the map has an entry for this note by then and the first copy is left alone.
    QHash<QUuid, NoteRecord> copies;
    const NoteRecord local = note(1, 10, QStringLiteral("a"));
    makeConflictCopies({local}, {note(1, 20, QStringLiteral("b"))}, {local.id}, {}, copies, Date(100));
    const QUuid firstCopy = copies.value(local.id).id;
    makeConflictCopies({local}, {note(1, 30, QStringLiteral("c"))}, {local.id}, {}, copies, Date(200));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.value(local.id).id, firstCopy);
}

TEST(NoteSyncMergeTest, UploadChoiceSendsOnlyWhatTheServerLacks)
{
    FetchedNotes fetched;
    const NoteRecord same = note(1, 10);
    fetched.metadataByNoteID.insert(same.id, cloudMetadata(same));
    NoteRecord sameDateOtherTags = note(2, 10);
    NoteRecord remoteOfTwo = sameDateOtherTags;
    remoteOfTwo.tags = {QStringLiteral("x")};
    fetched.metadataByNoteID.insert(remoteOfTwo.id, remoteOfTwo);
    const NoteRecord older = note(3, 5);
    fetched.metadataByNoteID.insert(older.id, note(3, 9));
    const NoteRecord newer = note(4, 12);
    fetched.metadataByNoteID.insert(newer.id, note(4, 9));
    const NoteRecord brandNew = note(5, 1);
    // Unreadable on the server: overwritten only by a note later than the record's date.
    CloudRecord unreadableRecord = CloudRecord::make(QStringLiteral("PinwharfNote"), uuidString(numberedID(6)));
    unreadableRecord.setField(QStringLiteral("updatedAt"), Date(50));
    fetched.recordsByNoteID.insert(numberedID(6), unreadableRecord);
    // Note 6 has a record with a date to compare with, 50, so 40 is held back and 60 sent; note 7
    // has none, so even 60 is not sent.
    fetched.unreadableNoteIDs = {numberedID(6), numberedID(7)};
    fetched.snapshot.deletions.insert(numberedID(8), Date(20));

    struct NoteCase {
        NoteRecord note;
        bool uploaded;
    };
    // Equal stamps are one version: sent each pass, the two computers' would replace each other for ever.
    for (const NoteCase& c : {NoteCase{same, false}, NoteCase{sameDateOtherTags, false}, NoteCase{older, false},
                              NoteCase{newer, true}, NoteCase{brandNew, true}, NoteCase{note(6, 40), false},
                              NoteCase{note(6, 60), true}, NoteCase{note(7, 60), false}})
        EXPECT_EQ(shouldUploadNote(c.note, fetched), c.uploaded) << c.note.id.toString().toStdString() << " at "
                                                                 << Date(c.note.syncUpdatedAt).referenceSeconds();

    struct DeletionCase {
        int id;
        double date;
        bool uploaded;
    };
    // A deletion is sent if it is later than what the server holds for the id: after 20 for the
    // known deletion of 8, after 50 for the unreadable note 6. The server has nothing on 9, so its
    // deletion goes up even with date 1.
    for (const DeletionCase& c : {DeletionCase{8, 20, false}, DeletionCase{8, 19, false}, DeletionCase{8, 21, true},
                                  DeletionCase{9, 1, true}, DeletionCase{6, 49, false}, DeletionCase{6, 51, true}})
        EXPECT_EQ(shouldUploadDeletion(numberedID(c.id), Date(c.date), fetched), c.uploaded) << c.id << " at " << c.date;
}

} // namespace
} // namespace pinwharf
