/*
 * Exercises the life of a trashed note: deletion, expiry, restore and the files that carry it
 * across a restart. Most tests write input files, open a store over them, act, and then compare
 * the store's memory with what is on disk. Saves happen later than the change, so a test must
 * settle or advance the manual clock before it looks at a file. Tests that loop over cases share
 * one data folder, so they reset the store and, where it matters, clear leftover files or set the
 * clock back before the next case.
 */
#include "StoreServicesFixture.h"

#include "storage/DataDirectory.h"

#include <QtCore/QFile>

namespace pinwharf::test {
namespace {

using TrashTest = StoreServicesFixture;

// Tests that never set the clock expect it to start at this reading, so the value has to agree
// with the fixture's clock.
constexpr double kTrashNow = 700000000;

NoteTrashItem trashItem(const NoteRecord& note, double deletedAt) { return {note, Date(deletedAt)}; }

// The path is derived from the attachment's own id, so a test that changes the id must rebuild the
// path too. The extension stays png whatever content type is passed.
NoteAttachment storedAttachment(const QString& contentType = QStringLiteral("image/png"))
{
    NoteAttachment attachment;
    attachment.filename = QStringLiteral("a.png");
    attachment.contentType = contentType;
    attachment.storagePath = attachmentRelativePath(attachment.id, QStringLiteral("png"));
    return attachment;
}

TEST_F(TrashTest, TrashingMovesTheNotesWithOneDateAndSelectsTheFirstRemainingNote)
{
    // One note is dated 50 seconds ahead of the clock, to show later that a deletion date is never
    // earlier than the note's own date.
    const NoteRecord future = makeNote(QStringLiteral("future"), kTrashNow + 50);
    const NoteRecord older = makeNote(QStringLiteral("older"), kTrashNow - 100);
    const NoteRecord oldest = makeNote(QStringLiteral("oldest"), kTrashNow - 200);
    const NoteRecord kept = makeNote(QStringLiteral("kept"), kTrashNow - 150);
    writeNotesFile({future, older, kept, oldest});
    NoteStore& s = openStore();
    s.setSelectedNoteID(older.id);

    // The random id matches no note; it is left out of the returned set and does not stop the
    // other two from being trashed.
    EXPECT_EQ(s.trashNotes({older.id, oldest.id, QUuid::createUuid()}), (QSet<QUuid>{older.id, oldest.id}));
    ASSERT_EQ(s.trashItems().size(), 2);
    EXPECT_EQ(s.trashItems().at(0).note, older);
    EXPECT_EQ(s.trashItems().at(1).note, oldest);
    for (const NoteTrashItem& item : s.trashItems())
        EXPECT_EQ(item.deletedAt, Date(kTrashNow));
    EXPECT_EQ(s.deletedNoteDates().value(older.id), Date(kTrashNow));
    EXPECT_EQ(idsOf(s.notes()), (QList<QUuid>{future.id, kept.id}));
    // The selected note was among those trashed, so the selection moves to the first note left in
    // the list.
    EXPECT_EQ(s.selectedNoteID(), future.id);

    // A note dated in the future is trashed at exactly its date; the newer item goes first.
    s.setSelectedNoteID(future.id);
    // Both notes go in one call: the future one gets max(700000000, 700000050) = 700000050, which
    // puts it ahead of the items trashed earlier. With no note left, the selection becomes empty.
    EXPECT_EQ(s.trashNotes({future.id, kept.id}).size(), 2);
    EXPECT_EQ(s.trashItems().first().deletedAt, Date(kTrashNow + 50));
    EXPECT_EQ(s.trashItems().first().note.id, future.id);
    EXPECT_TRUE(s.notes().isEmpty());
    EXPECT_EQ(s.selectedNoteID(), std::nullopt);

    // The trash and notes files are written after a delay, so the disk is compared once the clock
    // has moved on.
    advance(1);
    EXPECT_EQ(trashOnDisk(), s.trashItems());
    EXPECT_TRUE(notesOnDisk().isEmpty());
}

TEST_F(TrashTest, TrashingIdsWithoutNotesChangesNothing)
{
    writeNotesFile({makeNote(QStringLiteral("a"), kTrashNow - 10)});
    NoteStore& s = openStore();
    // Taken after opening, so that whatever loading does to the counter is not mistaken for an
    // effect of the call below.
    const qint64 revision = s.localRevision();

    EXPECT_TRUE(s.trashNotes({QUuid::createUuid()}).isEmpty());
    advance(1);
    EXPECT_EQ(s.localRevision(), revision);
    EXPECT_FALSE(QFile::exists(trashPath()));
    EXPECT_EQ(writes.count(), 0u);
}

TEST_F(TrashTest, AnItemExpiresExactlySevenDaysAfterItsDeletion)
{
    struct Case {
        double age;
        bool purged;
    };
    // Seven days are 7 × 86400 = 604800 seconds, and the limit itself counts as expired. An age of
    // 604799.999 is one millisecond short, so that item stays.
    for (const Case c : {Case{604800.0, true}, Case{604799.999, false}, Case{700000.0, true}}) {
        SCOPED_TRACE(c.age);
        store.reset();
        writeNotesFile({makeNote(QStringLiteral("live"), kTrashNow - 10)});
        NoteStore& s = openStore();
        // The item is set directly, because trashing a note would date it by the clock instead of
        // giving it the age under test.
        s.setTrashItems({trashItem(makeNote(QStringLiteral("gone"), kTrashNow - 1e6), kTrashNow - c.age)});
        s.purgeExpiredTrash(true, Date(kTrashNow));
        EXPECT_EQ(s.trashItems().isEmpty(), c.purged);
        settle();
        // An item that is kept causes no write, so the existence of the file shows whether the
        // purge changed anything.
        EXPECT_EQ(QFile::exists(trashPath()), c.purged) << "written only when something expired";
        // Without this, the file left by an expired case would make the next existence check pass
        // or fail for the wrong reason.
        QFile::remove(trashPath());
    }
}

TEST_F(TrashTest, PurgeRemovesOnlyAttachmentFilesThatNothingElseNames)
{
    // The first two files are also named by a live note and by an unexpired trash item, so they
    // must survive. The third is named by the expired note alone and is the one file the purge may
    // delete.
    const NoteAttachment sharedWithLive = storedAttachment();
    const NoteAttachment sharedWithTrash = storedAttachment();
    const NoteAttachment onlyExpired = storedAttachment(QStringLiteral("audio/m4a"));
    // This attachment carries its bytes inline and has no storage path. The expired one below
    // takes the same id, so its path is the one derived from the live attachment's id, and that
    // file has to be kept as well.
    NoteAttachment inlineLive;
    inlineLive.filename = QStringLiteral("pasted.png");
    inlineLive.contentType = QStringLiteral("image/png");
    inlineLive.data = "bytes";
    NoteAttachment sameNameAsInline = storedAttachment();
    sameNameAsInline.id = inlineLive.id;
    sameNameAsInline.storagePath = attachmentRelativePath(inlineLive.id, QStringLiteral("png"));
    NoteAttachment escaping = storedAttachment();
    // The path starts inside the attachments folder but resolves to notes.json. The purge must not
    // follow it, which the last check of this test confirms.
    escaping.storagePath = QStringLiteral("attachments/../notes.json");

    NoteRecord live = makeNote(QStringLiteral("live"), kTrashNow - 10);
    live.attachments = {sharedWithLive, inlineLive};
    writeNotesFile({live});
    ASSERT_TRUE(makePrivateDirectories(attachmentsFolder()));
    // The escaping attachment is left out here, since writing to its path would overwrite the
    // notes file.
    for (const NoteAttachment& a : {sharedWithLive, sharedWithTrash, onlyExpired, sameNameAsInline})
        writeFile(dataFolder() + u'/' + *a.storagePath, "file");

    NoteStore& s = openStore();
    NoteRecord expired = makeNote(QStringLiteral("expired"), kTrashNow - 1e6);
    expired.attachments = {sharedWithLive, sharedWithTrash, onlyExpired, sameNameAsInline, escaping};
    NoteRecord remaining = makeNote(QStringLiteral("remaining"), kTrashNow - 1e6);
    remaining.attachments = {sharedWithTrash};
    // The remaining item is 10 seconds old; the expired one is exactly at the 604800-second limit,
    // so a single purge has to separate them.
    s.setTrashItems({trashItem(remaining, kTrashNow - 10), trashItem(expired, kTrashNow - 604800)});

    s.purgeExpiredTrash(false, Date(kTrashNow));
    ASSERT_EQ(s.trashItems().size(), 1);
    EXPECT_EQ(s.trashItems().first().note.id, remaining.id);
    EXPECT_FALSE(QFile::exists(dataFolder() + u'/' + *onlyExpired.storagePath));
    for (const NoteAttachment& a : {sharedWithLive, sharedWithTrash, sameNameAsInline})
        EXPECT_TRUE(QFile::exists(dataFolder() + u'/' + *a.storagePath)) << a.storagePath->toStdString();
    EXPECT_TRUE(QFile::exists(notesPath()));
}

TEST_F(TrashTest, RestoredNoteIsDatedJustAfterItsDeletionAndKeepsItsDisplayDate)
{
    struct Case {
        const char* name;
        double updatedAt;
        double waitBeforeRestore;
        double expectedSync;
    };
    // Trashed at max(now, updatedAt); restored at max(restore time, deletion + 0.001).
    for (const Case c : {Case{"future note", kTrashNow + 50, 0, kTrashNow + 50.001},
                         Case{"restored the same instant", kTrashNow - 100, 0, kTrashNow + 0.001},
                         Case{"restored later", kTrashNow - 100, 10, kTrashNow + 10}}) {
        SCOPED_TRACE(c.name);
        store.reset();
        // An earlier case may have moved the clock forward, and each expected date is counted from
        // this instant.
        clock.setNow(Date(kTrashNow));
        const NoteRecord note = makeNote(QStringLiteral("n"), c.updatedAt);
        writeNotesFile({note, makeNote(QStringLiteral("other"), kTrashNow - 1000)});
        // The trash and deletion records of the previous case would otherwise be loaded by the
        // next store.
        QFile::remove(trashPath());
        QFile::remove(dataFolder() + QStringLiteral("/deleted-notes.json"));
        NoteStore& s = openStore();
        ASSERT_EQ(s.trashNotes({note.id}).size(), 1);
        // For the future note the wait is 0, so the restore happens at 700000000 while the
        // deletion is dated 700000050. The later of 700000000 and 700000050.001 wins. After a wait
        // of 10 the restore time 700000010 is already past the deletion, and is used as it is.
        clock.setNow(Date(kTrashNow + c.waitBeforeRestore));

        EXPECT_TRUE(s.restoreFromTrash({note.id}));
        const auto restored = s.noteByID(note.id);
        ASSERT_TRUE(restored);
        // The date from before the deletion is kept separately, so the new sync date does not
        // replace the one preserved for the note.
        EXPECT_EQ(restored->preservedUpdatedAt, std::optional<FiniteDate>(Date(c.updatedAt)));
        EXPECT_DOUBLE_EQ(Date(restored->syncUpdatedAt).referenceSeconds(), c.expectedSync);
        // The date must be strictly later than the deletion: on load, a note whose date equals its
        // deletion record is dropped, as a later test shows.
        EXPECT_GT(Date(restored->syncUpdatedAt), Date(std::max(kTrashNow, c.updatedAt)));
        EXPECT_FALSE(s.deletedNoteDates().contains(note.id));
        EXPECT_EQ(s.selectedNoteID(), note.id);
        EXPECT_TRUE(s.trashItems().isEmpty());
    }
}

// Between the two saves the note must be in at least one file. If the trash file were rewritten
// first and the program stopped there, the note would be lost from both.
TEST_F(TrashTest, TrashFileKeepsARestoredNoteUntilTheNotesFileHoldsIt)
{
    const NoteRecord note = makeNote(QStringLiteral("n"), kTrashNow - 100);
    writeNotesFile({note});
    NoteStore& s = openStore();
    s.trashNotes({note.id});
    advance(1);
    ASSERT_EQ(trashOnDisk().size(), 1);

    ASSERT_TRUE(s.restoreFromTrash({note.id}));
    // Settling leaves the delayed notes save outstanding, so this is the moment when memory and
    // disk disagree: the trash is empty in memory but still holds the note on disk.
    settle();
    EXPECT_TRUE(s.trashItems().isEmpty());
    EXPECT_EQ(trashOnDisk().size(), 1) << "notes.json does not hold the note yet";
    EXPECT_TRUE(notesOnDisk().isEmpty());

    // Now the notes file is written, and after that the trash file can let go of its copy.
    advance(1);
    EXPECT_EQ(idsOf(notesOnDisk()), QList<QUuid>{note.id});
    EXPECT_TRUE(trashOnDisk().isEmpty());
}

TEST_F(TrashTest, RestoreSkipsIdsThatAreAlreadyLive)
{
    const NoteRecord live = makeNote(QStringLiteral("live"), kTrashNow - 10);
    const NoteRecord trashed = makeNote(QStringLiteral("trashed"), kTrashNow - 20);
    writeNotesFile({live, trashed});
    NoteStore& s = openStore();
    s.trashNotes({trashed.id});
    QList<NoteTrashItem> items = s.trashItems();
    // Trashing removes a note from the live list, so the state of being live and trashed at once
    // has to be put together by hand.
    items.push_back(trashItem(live, kTrashNow - 5));
    s.setTrashItems(items);

    EXPECT_FALSE(s.restoreFromTrash({live.id}));
    EXPECT_EQ(s.trashItems().size(), 2) << "nothing restored: the duplicate's item stays";

    // One real restore is enough for the call to succeed. The live note is not added a second
    // time, yet its leftover item is cleared along with the restored one, leaving two notes and no
    // trash.
    EXPECT_TRUE(s.restoreFromTrash({live.id, trashed.id}));
    EXPECT_TRUE(s.trashItems().isEmpty());
    EXPECT_EQ(s.notes().size(), 2);
}

TEST_F(TrashTest, ANoteChangedAfterItsDeletionRecordOutlivesItOnLoad)
{
    struct Case {
        double deletedAt;
        bool noteStays;
    };
    // The note is dated 699999990. A deletion at 699999950 is older, so the note stays and the
    // record is dropped; a deletion at the same instant or later removes the note and keeps the
    // record.
    for (const Case c : {Case{kTrashNow - 50, true}, Case{kTrashNow - 10, false}, Case{kTrashNow, false}}) {
        SCOPED_TRACE(c.deletedAt);
        store.reset();
        const NoteRecord note = makeNote(QStringLiteral("n"), kTrashNow - 10);
        const NoteRecord other = makeNote(QStringLiteral("other"), kTrashNow - 20);
        writeNotesFile({note, other});
        writeFile(dataFolder() + QStringLiteral("/deleted-notes.json"),
                  encodeDeletedNoteDates({{note.id, Date(c.deletedAt)}}));
        NoteStore& s = openStore();
        EXPECT_EQ(s.noteByID(note.id).has_value(), c.noteStays);
        EXPECT_EQ(s.deletedNoteDates().contains(note.id), !c.noteStays);
    }
}

TEST_F(TrashTest, AFailedTrashWriteIsReportedKeptInRecoveryAndRetriedWithTheNewestTrash)
{
    const NoteRecord first = makeNote(QStringLiteral("first"), kTrashNow - 10);
    const NoteRecord second = makeNote(QStringLiteral("second"), kTrashNow - 20);
    writeNotesFile({first, second});
    NoteStore& s = openStore();
    ASSERT_TRUE(QDir().mkpath(trashPath())); // a folder where the file belongs: every replace fails

    s.trashNotes({first.id});
    settle();
    const QString message = QStringLiteral("废纸篓保存失败，将自动重试。");
    EXPECT_EQ(s.trashWriteFailure(), message);
    EXPECT_EQ(s.localPersistenceError(), message);
    // If the recovery file is missing, the empty bytes should fail to decode and stop the test at
    // the assertion below.
    auto unsaved = decodeJson<QList<NoteTrashItem>>(
        readWholeFile(recoveryPath(QStringLiteral("trash-latest-unsaved.json"))).value_or(QByteArray()));
    ASSERT_TRUE(unsaved);
    ASSERT_EQ(unsaved->size(), 1);
    EXPECT_EQ(unsaved->first().note.id, first.id);

    // Long enough for the notes save to succeed, while the trash path is still blocked by the
    // folder.
    advance(0.5);
    EXPECT_GE(writes.count(), 1u);
    EXPECT_EQ(s.localPersistenceError(), message) << "a good notes save must not hide the trash failure";

    // The second note is trashed while the path is still blocked, and only then is the folder
    // removed. The retry must therefore write the current trash of two items, not the one-item
    // list that failed first.
    s.trashNotes({second.id});
    ASSERT_TRUE(QDir(trashPath()).removeRecursively());
    advance(2.5);
    EXPECT_EQ(s.trashWriteFailure(), std::nullopt);
    EXPECT_EQ(s.localPersistenceError(), std::nullopt);
    EXPECT_EQ(trashOnDisk().size(), 2);
}

TEST_F(TrashTest, AnUnreadableTrashFileKeepsItsGoodItemsAndIsCopiedOnce)
{
    const NoteTrashItem good = trashItem(makeNote(QStringLiteral("good"), kTrashNow - 100), kTrashNow - 50);
    struct Case {
        const char* name;
        QByteArray bytes;
        qsizetype itemsKept;
    };
    const QByteArray goodJson = toCompactJson(good.toJson());
    // In the first case the second item has a number for its id, so one of two items can be read.
    // The other two cases hold no usable list and yield nothing.
    for (const Case& c : {Case{"one bad item", '[' + goodJson + R"(,{"note":{"id":5},"deletedAt":1}])", 1},
                          Case{"not JSON", "[{\"note\":", 0},
                          Case{"not an array", "{}", 0}}) {
        SCOPED_TRACE(c.name);
        store.reset();
        // Copies made for the previous case would add to the count checked below.
        QDir(recoveryPath()).removeRecursively();
        ASSERT_TRUE(makePrivateDirectories(dataFolder()));
        writeFile(trashPath(), c.bytes);

        EXPECT_EQ(openStore().trashItems().size(), c.itemsKept);
        // Opening the store a second time must not make another copy of the same damaged file.
        store.reset();
        openStore();
        const QStringList copies = QDir(recoveryPath()).entryList({QStringLiteral("trash-corrupted-*.json")});
        ASSERT_EQ(copies.size(), 1);
        // The copy holds the original bytes, including the parts that could not be read.
        EXPECT_EQ(readWholeFile(recoveryPath(copies.first())).value_or(QByteArray()), c.bytes);
    }
}

TEST_F(TrashTest, TheExpiryTimerPurgesWhenTheEarliestItemExpires)
{
    // Against the limit of 604800 seconds, the first item is 95200 seconds overdue when the store
    // opens. The other two expire 10 and 20 seconds after opening.
    const NoteTrashItem expiredWhileClosed = trashItem(makeNote(QStringLiteral("a"), kTrashNow - 1e6), kTrashNow - 700000);
    const NoteTrashItem expiringSoon = trashItem(makeNote(QStringLiteral("b"), kTrashNow - 1e6), kTrashNow - 604800 + 10);
    const NoteTrashItem later = trashItem(makeNote(QStringLiteral("c"), kTrashNow - 1e6), kTrashNow - 604800 + 20);
    writeNotesFile({makeNote(QStringLiteral("live"), kTrashNow - 10)});
    writeFile(trashPath(), encodeJson(QList<NoteTrashItem>{later, expiringSoon, expiredWhileClosed}));

    NoteStore& s = openStore();
    // The overdue item is gone as soon as the store is open, and the rest keep their order from
    // the file.
    EXPECT_EQ(s.trashItems(), (QList<NoteTrashItem>{later, expiringSoon}));
    // Stops at 9.9 seconds, just before the first expiry; the next step reaches 10.1 and removes
    // that item alone. The last step reaches 20.1, which shows that the timer was set again for
    // the later item.
    advance(9.9, 0.1);
    EXPECT_EQ(s.trashItems().size(), 2);
    advance(0.2, 0.1);
    EXPECT_EQ(s.trashItems(), QList<NoteTrashItem>{later});
    EXPECT_EQ(trashOnDisk(), QList<NoteTrashItem>{later});
    advance(10, 0.5);
    EXPECT_TRUE(s.trashItems().isEmpty());
    EXPECT_TRUE(trashOnDisk().isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0) << "an empty trash leaves no timer";
}

} // namespace
} // namespace pinwharf::test
