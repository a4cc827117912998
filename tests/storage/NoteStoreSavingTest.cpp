/*
 * Checks when and how a note store writes its notes: the 150 ms wait that gathers edits, retries
 * after a failed write, and the merge with a file another process changed. The tests edit through
 * the store, advance the fake clock, then compare the attempted writes, the file and the health
 * state. Some also follow what hangs on a save: callbacks waiting for it, attachment files deleted
 * after it, and notes replaced while it runs. The order of notes is tested on its own first,
 * without a store, because saved and merged lists rely on it.
 */
#include "NoteStoreFixture.h"

#include "storage/NoteOrder.h"

#include <QtCore/QDir>
#include <QtCore/QThreadPool>

#include <qcorotask.h>

namespace pinwharf::test {
namespace {

using SavingTest = NoteStoreFixture;

// A plain function with parameters, because those are copied into the coroutine's frame and last
// through the suspension, while a lambda's captures would die with the lambda. The store and the
// answer are pointers and must outlive the task.
QCoro::Task<void> waitInto(NoteStore* store, QUuid id, std::optional<bool>* answer)
{
    *answer = co_await store->waitForNotePersistence(id);
}

// Uses std::stable_sort with the same comparison as the reference. ID and title number the
// records, so two tied notes in the wrong order show up as a difference.
TEST(NoteOrderTest, SortingMatchesAStableSortOfTheRecords)
{
    // Pinned first, then newest display date (a preserved date over the sync date); ties keep their order.
    // Scrambled lists of several sizes, so that the moves run through cycles of every length.
    for (const int count : {1, 2, 7, 64, 301}) {
        QList<NoteRecord> notes;
        for (int i = 0; i < count; ++i) {
            NoteRecord note;
            note.id = numberedID(i);
            note.title = QStringLiteral("n%1").arg(i);
            // Gives 11 different dates at most, so the lists of 64 and 301 notes contain many
            // ties.
            note.syncUpdatedAt = Date(double((i * 37) % 11));
            if (i % 5 == 0)
                note.preservedUpdatedAt = FiniteDate(Date(double((i * 13) % 7)));
            // Pins notes 4, 13, 22 and so on; the lists of 1 and 2 notes have none pinned.
            note.isPinned = i % 9 == 4;
            notes.append(note);
        }
        QList<NoteRecord> expected = notes;
        std::stable_sort(expected.begin(), expected.end(), precedesInNoteOrder);
        // Shares its records with notes until one of them changes, so the sort has to detach
        // before it moves anything.
        const QList<NoteRecord> shared = notes;
        sortIntoNoteOrder(notes);
        EXPECT_EQ(notes, expected) << count;
        EXPECT_EQ(shared.size(), count) << count; // a list sharing the records is left as it was
        EXPECT_EQ(shared.value(count - 1).id, numberedID(count - 1)) << count;
    }
}

TEST_F(SavingTest, FirstStartCreatesOneNoteWrittenOnce150msLater)
{
    NoteStore& s = open();
    ASSERT_EQ(s.notes().size(), 1);
    EXPECT_EQ(s.notes().first().title, QStringLiteral("新随手记"));
    EXPECT_EQ(s.selectedNoteID(), s.notes().first().id);
    EXPECT_EQ(s.dataHealthState(), DataHealthState::localWritePending);

    // 0.14 s is just short of the 150 ms wait and the next step ends at 0.16 s, just past it,
    // which pins the write between the two.
    advance(0.14);
    EXPECT_EQ(writes.count(), 0u);
    advance(0.02);
    ASSERT_EQ(writes.count(), 1u);
    advance(1.0);
    EXPECT_EQ(writes.count(), 1u);
    EXPECT_EQ(notesOnDisk(), s.notes());
    EXPECT_EQ(s.dataHealthState(), DataHealthState::healthy);
    EXPECT_EQ(contextExport->exports, 2) << "once after the first load, once after the confirmed save";
}

// Edits every 50 ms must not keep pushing the save back. If each one restarted the 150 ms wait,
// nothing would be written until the typing stopped.
TEST_F(SavingTest, SteadyTypingStillWritesAboutEvery150ms)
{
    NoteStore& s = open();
    advance(0.5);
    const QUuid id = s.notes().first().id;
    // Leaves out the write of the first note, made before the typing starts.
    const size_t before = writes.count();
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(s.updateNoteContent(id, QStringLiteral("t"), AttributedText(QString(i + 1, u'x')),
                                        NoteContentEditor::makeUserEditor(clock.now())));
        advance(0.05);
    }
    const std::vector<double> all = writes.attempts();
    const std::vector<double> during(all.begin() + long(before), all.end());
    // Forty edits 0.05 s apart take 2 s, and 2 / 0.15 is about 13 writes, with one more or less
    // allowed for the ends.
    ASSERT_GE(during.size(), 12u);
    ASSERT_LE(during.size(), 14u);
    for (size_t i = 1; i < during.size(); ++i) {
        // The small margin absorbs rounding in sums of fractional seconds.
        EXPECT_GE(during[i] - during[i - 1], 0.15 - 1e-6);
        EXPECT_LE(during[i] - during[i - 1], 0.17);
    }
    advance(0.5);
    EXPECT_EQ(notesOnDisk(), s.notes()) << "the last keystroke reaches the disk";
    EXPECT_EQ(s.dataHealthState(), DataHealthState::healthy);
    EXPECT_EQ(cloud->syncs, 0) << "the cloud sync waits 1.5 s after the last change";
    // The last edit is 0.55 s old before this step and 2.05 s old after it, so the 1.5 s wait ends
    // in between.
    advance(1.5, 0.05);
    EXPECT_EQ(cloud->syncs, 1);
}

// Typing must not copy every note per keystroke: neither the waiting save nor the waiting review-snapshot
// rebuild may keep a share of the list that the edit would have to copy. The other notes keep their place
// in memory, and the save and the snapshot still get the last text.
TEST_F(SavingTest, EditsWhileASaveWaitsChangeTheListInPlace)
{
    // The dates 3, 2 and 1 fix the order a, b, c, so index 1 below is b and index 2 is c.
    writeNotesFile({makeNote(QStringLiteral("a"), 3), makeNote(QStringLiteral("b"), 2), makeNote(QStringLiteral("c"), 1)});
    NoteStore& s = open();
    advance(0.5);
    // The load's own snapshot build and the first rebuild each run on a worker with a share of the list; on a
    // slow machine either may still hold it after the rebuild has published.
    ASSERT_TRUE(waitUntil([&] { return !s.isReviewRebuildPending(); }));
    QThreadPool::globalInstance()->waitForDone();
    advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return !s.isReviewRebuildPending(); }));
    QThreadPool::globalInstance()->waitForDone();
    const QUuid id = s.notes().at(1).id;
    // Kept for its address alone. If an edit made the list copy itself, the notes would move to
    // new memory and the comparison below would fail.
    const NoteRecord* const other = &s.notes().at(2);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(s.updateNoteContent(id, QStringLiteral("b"), AttributedText(QStringLiteral("键入 %1").arg(i)),
                                        NoteContentEditor::makeUserEditor(clock.now())));
        EXPECT_EQ(&s.notes().at(2), other) << "edit " << i;
        // Five steps of 0.02 s make 0.1 s, so the save is still waiting during every edit of the
        // loop.
        advance(0.02);
    }
    advance(0.5);
    EXPECT_EQ(notesOnDisk(), s.notes());
    EXPECT_EQ(s.reviewPlainTextByNoteID().value(id), QStringLiteral("键入 4"));
}

TEST_F(SavingTest, NoteAddedByAnotherProcessSurvivesTheNextSaveInOrder)
{
    NoteStore& s = open();
    advance(0.2);
    const NoteRecord mine = s.notes().first();

    // Dated 100 s after now, so it would lead the list by date; the pin set below keeps the
    // store's own note first.
    NoteRecord outside = makeNote(QStringLiteral("from elsewhere"), clock.now().referenceSeconds() + 100);
    QList<NoteRecord> onDisk = notesOnDisk();
    onDisk.push_back(outside);
    writeNotesFile(onDisk);

    // Any local change would do to bring on a save. That save reads the other process's note from
    // the file and puts it in memory as well as back on disk.
    s.setPinned(true, mine.id);
    advance(0.2);

    ASSERT_EQ(s.notes().size(), 2);
    EXPECT_EQ(s.notes().at(0).id, mine.id) << "pinned first";
    EXPECT_EQ(s.notes().at(1), outside);
    EXPECT_EQ(s.noteByID(outside.id), outside);
    EXPECT_EQ(notesOnDisk(), s.notes());
}

TEST_F(SavingTest, WriteFailureRetriesWithGrowingDelaysAndKeepsAnUnsavedCopy)
{
    NoteStore& s = open();
    advance(0.2);
    writes.setFailing(true);
    const auto id = s.createNote(QStringLiteral("unsaved"), QStringLiteral("body"));
    ASSERT_TRUE(id);
    advance(0.2);
    EXPECT_EQ(s.dataHealthState(), DataHealthState::localWriteFailed);
    ASSERT_TRUE(s.localPersistenceError());
    EXPECT_TRUE(s.localPersistenceError()->contains(QStringLiteral("injected failure")));

    auto unsaved = readWholeFile(recoveryPath(QStringLiteral("notes-latest-unsaved.json")));
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(decodeJson<QList<NoteRecord>>(*unsaved).value_or(QList<NoteRecord>{}), s.notes());

    // The first failure is at about 0.15 s and the five retries at about 2.30, 6.45, 14.60, 30.75
    // and 60.90 s, so 63 s covers them all.
    advance(63, 0.05);
    const std::vector<double> all = writes.attempts();
    // Seven is the successful first write plus six failures; the last six are compared.
    ASSERT_GE(all.size(), 7u);
    const std::vector<double> failed(all.end() - 6, all.end());
    const double expected[] = {2, 4, 8, 16, 30};
    // Each gap is the retry delay plus the 150 ms save wait, for example 2.15 s for the first. The
    // tolerance of 0.06 covers the clock's steps of 0.05 s. The delays double up to 16, but the
    // fifth is 30, not 32.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(failed[i + 1] - failed[i], expected[i] + 0.15, 0.06) << "retry " << i;

    // A change cancels the pending retry and starts over at 2 s.
    const size_t before = writes.count();
    s.setPinned(true, *id);
    advance(0.2);
    EXPECT_EQ(writes.count(), before + 1);
    // Two seconds after the change its own retry, due at about 2.30 s, has not yet come, so the
    // count stands still.
    advance(1.8, 0.05);
    EXPECT_EQ(writes.count(), before + 1);
    writes.setFailing(false);
    advance(0.5, 0.05);
    EXPECT_EQ(s.dataHealthState(), DataHealthState::healthy);
    EXPECT_FALSE(s.localPersistenceError());
    EXPECT_EQ(notesOnDisk(), s.notes());
    // 40 s is longer than the longest delay seen above, so a retry left over from before would
    // show.
    advance(40, 0.5);
    EXPECT_EQ(writes.count(), before + 2) << "no retry after a success";
}

TEST_F(SavingTest, BodyThatCannotBeUnpackedFailsTheSaveAndLeavesTheFileAsItWas)
{
    NoteStore& s = open();
    // The sentence is repeated to make the body long enough to be stored packed, which the test
    // checks before relying on it.
    const auto id = s.createNote(QStringLiteral("packed"), QStringLiteral("今天上午开会，下午写报告。").repeated(40));
    ASSERT_TRUE(id);
    advance(0.2);
    ASSERT_TRUE(s.noteByID(*id)->richTextData.isPacked());
    const QByteArray before = readWholeFile(notesPath()).value_or(QByteArray());
    ASSERT_FALSE(before.isEmpty());

    // The context maker is static and would stay broken for later tests if an ASSERT returned
    // early; the destructor resets it on each way out.
    struct Restore {
        ~Restore() { PackedBytes::setContextMaker({}); }
    } restore;
    // The maker returns no decompression context, so zstd cannot unpack the body. The plus sign
    // turns the lambda into a function pointer.
    PackedBytes::setContextMaker({nullptr, +[]() -> ZSTD_DCtx_s* { return nullptr; }});
    s.setPinned(true, *id);
    advance(0.2);
    EXPECT_EQ(readWholeFile(notesPath()).value_or(QByteArray()), before);
    EXPECT_EQ(s.dataHealthState(), DataHealthState::localWriteFailed);
    EXPECT_TRUE(s.localPersistenceError());
    EXPECT_FALSE(QFile::exists(recoveryPath(QStringLiteral("notes-latest-unsaved.json"))))
        << "no snapshot with the body left out either";
    // Nor does the editor, shown an empty text, get to save over it.
    bool readable = true;
    // An empty text alone could be a note without text; the flag is what tells an unreadable body
    // from that.
    EXPECT_TRUE(s.attributedText(s.noteByID(*id), &readable).isEmpty());
    EXPECT_FALSE(readable);
    EXPECT_FALSE(s.updateNoteContent(*id, QStringLiteral("packed"), AttributedText(QStringLiteral("x")),
                                     NoteContentEditor::makeUserEditor(clock.now())));

    PackedBytes::setContextMaker({});
    // The failed save's retry is due about 2.30 s after the pin, and this step ends at 2.70 s.
    advance(2.5, 0.05);
    EXPECT_EQ(s.dataHealthState(), DataHealthState::healthy);
    EXPECT_EQ(notesOnDisk(), s.notes());
}

TEST_F(SavingTest, WaitForNotePersistenceAnswersAsTheWriteEnds)
{
    NoteStore& s = open();
    advance(0.2);

    struct Case {
        const char* name;
        bool failWrite;
        bool removeBeforeWrite;
        bool expected;
    };
    const Case cases[] = {
        {"written", false, false, true},
        {"removed before the write", false, true, false},
        {"write failed", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writes.setFailing(c.failWrite);
        const auto id = s.createNote(QStringLiteral("waited"), QString());
        ASSERT_TRUE(id);
        std::optional<bool> answer;
        // Registered before the save runs; the answer must come with the end of the write, not
        // with the edit.
        s.whenNotePersisted(*id, [&](bool ok) { answer = ok; });
        if (c.removeBeforeWrite) {
            QList<NoteRecord> notes = s.notes();
            notes.removeIf([&](const NoteRecord& n) { return n.id == *id; });
            // The list is replaced directly here, so the index is rebuilt and the save requested
            // by hand.
            s.setNotes(notes);
            s.reindexNotes();
            s.scheduleSave();
        }
        advance(0.1);
        EXPECT_FALSE(answer) << "still suspended before the write";
        advance(0.1);
        // An answer that never came is an empty optional, which does not equal false, so the two
        // failing cases also prove that the callback ran.
        EXPECT_EQ(answer, c.expected);
        writes.setFailing(false);
        // Long enough for the failed case's retry at about 2.30 s, so its note is written before
        // the test ends.
        advance(3, 0.05);
    }
}

TEST_F(SavingTest, WaitForNotePersistenceAsCoroutine)
{
    NoteStore& s = open();
    const QUuid id = s.notes().first().id;
    std::optional<bool> answer;
    // QCoro starts a task at once, so the wait is already registered when this returns. The first
    // note has not been written yet, which makes the coroutine suspend.
    auto task = waitInto(&s, id, &answer);
    advance(0.2);
    EXPECT_EQ(answer, true);
}

// Until the file has been read the store does not know its notes, so creating one gives no ID and
// leaves the list empty.
TEST_F(SavingTest, ChangesBeforeTheLoadEndAreRefusedAndCreateNoteGivesNoID)
{
    NoteStore::Environment env;
    env.clock = &clock;
    env.dataFolder = dataFolder();
    env.startLoad = false;
    NoteStore s(std::move(env));
    EXPECT_FALSE(s.canMutateNotes());
    EXPECT_EQ(s.createNote(QStringLiteral("x"), QStringLiteral("y")), std::nullopt);
    EXPECT_TRUE(s.notes().isEmpty());
}

TEST_F(SavingTest, AttachmentFilesUsedByTrashItemsSurviveDeletion)
{
    NoteStore& s = open();
    advance(0.2);
    const QString shared = QStringLiteral("attachments/") + uuidString(QUuid::createUuid()) + QStringLiteral(".png");
    const QString onlyHere = QStringLiteral("attachments/") + uuidString(QUuid::createUuid()) + QStringLiteral(".png");
    for (const QString& rel : {shared, onlyHere})
        ASSERT_TRUE(writeFileAtomically(*attachmentFileURL(rel), "png"));

    NoteAttachment a;
    a.filename = QStringLiteral("a.png");
    a.contentType = QStringLiteral("image/png");
    a.storagePath = shared;
    NoteAttachment b = a;
    // The copy took the ID of a along with the rest, and attachments are removed by ID, so b needs
    // its own.
    b.id = QUuid::createUuid();
    b.storagePath = onlyHere;
    const QUuid noteID = s.notes().first().id;
    ASSERT_TRUE(s.addAttachments({a, b}, noteID));
    advance(0.2);

    NoteRecord trashed = s.notes().first();
    // The trashed copy lists both attachments under a new note ID, so both files stay in use after
    // the note drops them.
    trashed.id = QUuid::createUuid();
    s.setTrashItems({NoteTrashItem{trashed, clock.now()}});
    s.removeAttachment(a.id, noteID);
    s.removeAttachment(b.id, noteID);
    advance(0.2);

    EXPECT_TRUE(QFile::exists(*attachmentFileURL(shared))) << "a trash item still uses it";
    EXPECT_TRUE(QFile::exists(*attachmentFileURL(onlyHere))) << "the trash item uses this one too";
    EXPECT_TRUE(s.pendingAttachmentDeletionPaths().contains(shared));

    s.setTrashItems({});
    // The pin gives the store something to save. With the trash empty, both waiting files are
    // deleted by the time that save is done.
    s.setPinned(true, noteID);
    advance(0.2);
    EXPECT_FALSE(QFile::exists(*attachmentFileURL(shared)));
    EXPECT_FALSE(QFile::exists(*attachmentFileURL(onlyHere)));
    EXPECT_TRUE(s.pendingAttachmentDeletionPaths().isEmpty());
}

TEST_F(SavingTest, AnOlderWriteDoesNotUndoNotesAppliedAfterIt)
{
    NoteStore& s = open();
    advance(0.2);
    const QUuid id = s.notes().first().id;
    NoteAttachment picture;
    picture.filename = QStringLiteral("p.png");
    picture.data = "png bytes";
    ASSERT_TRUE(s.addAttachments({picture}, id));
    // Keeps the fake cloud out of the rest of the test, so the notes set below are the one change
    // from outside.
    s.cancelScheduledCloudSync();
    // The write runs, but its answer still waits on the GUI thread when a cloud result arrives: that
    // replaces the notes without a new revision and queues its own write.
    clock.advance(0.2);
    // Returns after the write queued before it has run. Nothing processes events here, so the
    // write's answer stays undelivered.
    s.localPersistenceQueue().sync([] {});
    NoteRecord fromCloud = makeNote(QStringLiteral("from the cloud"), 700000100);
    s.setNotes({fromCloud});
    s.reindexNotes();
    s.scheduleLocalPersistence();

    // Delivers the late answer. It belongs to notes that have since been replaced, so the store
    // must not apply them.
    QCoreApplication::processEvents();
    ASSERT_EQ(s.notes(), QList<NoteRecord>{fromCloud}) << "the earlier write's notes do not come back";
    advance(0.2);
    EXPECT_EQ(s.notes(), QList<NoteRecord>{fromCloud});
    EXPECT_EQ(notesOnDisk(), s.notes());
    EXPECT_EQ(s.dataHealthState(), DataHealthState::healthy);
}

} // namespace
} // namespace pinwharf::test
