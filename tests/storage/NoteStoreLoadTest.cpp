/*
 * Checks how a note store reads its notes file: at start, on a reload, and when the file is
 * damaged, gone or holds one ID twice. The tests put files in the fixture's data folder, open a
 * store on them, then compare memory, disk, health state and the copies in the Recovery folder.
 * Reloads finish in their own time, so the tests wait for isDiskLoadRunning to turn false, while
 * saves and retries come due as the fake clock is advanced. A file that cannot be taken in puts
 * the store in recovery mode, where edits and saves are refused until a reload succeeds.
 */
#include "NoteStoreFixture.h"

#include "platform/AppLanguage.h"
#include "storage/NoteDiskLoader.h"

#include <QtCore/QDir>

namespace pinwharf::test {
namespace {

class LoadTest : public NoteStoreFixture {
protected:
    /// Two copies of one note, the later one titled "newer", and another note.
    struct Duplicated {
        NoteRecord older;
        NoteRecord newer;
        NoteRecord other;
    };
    // Both copies share an ID because newer is assigned from older before its title and date
    // change. Its date, 600000050, is also later than the 600000010 of other, so newest-first
    // order gives newer, then other.
    static Duplicated duplicatedNotes()
    {
        Duplicated notes{makeNote(QStringLiteral("older"), 600000000), {}, makeNote(QStringLiteral("other"), 600000010)};
        notes.newer = notes.older;
        notes.newer.title = QStringLiteral("newer");
        notes.newer.syncUpdatedAt = Date(600000050);
        return notes;
    }
};

// Gives bare file names, which callers turn into paths with recoveryPath. A folder that does not
// exist gives an empty list, the same as a folder without a match.
QStringList recoveryFiles(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files);
}

/// Collects the "note-persistence" log lines while alive.
class LogCapture {
public:
    // Starts from an empty list, since the lines are static and would otherwise carry over from an
    // earlier capture. Qt's handler is a plain function pointer with no object to reach, hence the
    // static list, and hence one capture at a time.
    LogCapture() { s_lines.clear(); m_previous = qInstallMessageHandler(&LogCapture::handle); }
    // Puts back the handler found at construction, also when a failed ASSERT leaves the test
    // early.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Counts lines equal to the whole text; for a line whose end varies, such as a parser's
    // message, use startingWith.
    [[nodiscard]] int count(const QString& text) const { return int(s_lines.count(text)); }
    [[nodiscard]] QStringList startingWith(const QString& start) const
    {
        QStringList found;
        for (const QString& line : s_lines)
            if (line.startsWith(start))
                found.append(line);
        return found;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        // Compares the category by its characters, not by pointer. Lines of other categories are
        // dropped while the capture lives, as nothing is passed on to the previous handler.
        if (QByteArrayView(context.category) == "note-persistence")
            s_lines.push_back(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Follows one store through the whole of recovery mode: entered at the first load, kept by a
// second load of the same bytes, left when a readable file takes their place.
TEST_F(LoadTest, UnreadableArchiveEntersRecoveryModeUntilTheFileIsFixed)
{
    ASSERT_TRUE(makePrivateDirectories(dataFolder()));
    ASSERT_TRUE(writeFileAtomically(notesPath(), "not json"));
    // Must exist before open(), because the line about the undecodable archive is logged by the
    // load that open() runs.
    LogCapture log;

    NoteStore& s = open();
    EXPECT_EQ(s.dataHealthState(), DataHealthState::archiveCorrupted);
    // Derived work waits for a load that reads the file.
    EXPECT_FALSE(s.hasTrustedNotes());
    QObject context;
    int trustedRuns = 0;
    // Registered while the notes are not trusted, so the callback is held. The count has to stay 0
    // through the next failed load and reach 1 with the first good one.
    s.whenNotesTrusted(&context, [&] { ++trustedRuns; });
    ASSERT_TRUE(s.localPersistenceError());
    // The reason in the app's words, following a language switch; the parser's own words go to the log only.
    EXPECT_EQ(*s.localPersistenceError(), QStringLiteral("本地随手记文件读取失败，原文件已保留：文件内容不完整或已损坏"));
    AppLanguage::save(QStringLiteral("en"));
    EXPECT_EQ(*s.localPersistenceError(),
              QStringLiteral("Couldn't read the notes file; original kept: the file is incomplete or damaged"));
    // The Chinese setting goes back before the remaining checks, since other tests compare error
    // texts in Chinese.
    AppLanguage::save(QStringLiteral("zh-Hans"));
    EXPECT_EQ(log.startingWith(QStringLiteral("event=notes_archive_undecodable error=")).size(), 1);
    EXPECT_TRUE(s.notes().isEmpty());
    EXPECT_EQ(agentInbox->runs, 0);
    EXPECT_EQ(trash->purges, 0);
    EXPECT_EQ(contextExport->exports, 0);

    const QStringList copies = recoveryFiles(recoveryPath(), QStringLiteral("notes-corrupted-*.json"));
    // An ASSERT, because copies.first() below needs a list that is not empty.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readWholeFile(recoveryPath(copies.first())).value_or(QByteArray()), QByteArray("not json"));
    // The name carries a time stamp ending in Z, with dashes between hours, minutes and seconds,
    // as Windows allows no colon in a file name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^notes-corrupted-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ\\.json$"))
                    .match(copies.first())
                    .hasMatch());

    EXPECT_EQ(s.createNote(QStringLiteral("x"), QStringLiteral("y")), std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("Mutation blocked while notes archive is in recovery mode")), 1);
    s.scheduleSave();
    EXPECT_EQ(log.count(QStringLiteral("Save blocked while notes archive is in recovery mode")), 1);
    // One second is well past the 150 ms a save normally waits, so no attempted write here means
    // the save was refused, not merely late.
    advance(1);
    EXPECT_EQ(writes.count(), 0u);
    EXPECT_EQ(readWholeFile(notesPath()).value_or(QByteArray()), QByteArray("not json"));

    // Activation while still broken: loads again, but keeps one copy of the same bytes.
    clock.advance(5);
    // The clock has moved five seconds, so a second copy would get a name of its own. Finding one
    // file afterwards means no other copy was made, not that one overwrote the other.
    s.reloadIfNotesFileChanged();
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
    EXPECT_EQ(s.dataHealthState(), DataHealthState::archiveCorrupted);
    EXPECT_EQ(recoveryFiles(recoveryPath(), QStringLiteral("notes-corrupted-*.json")).size(), 1);
    EXPECT_EQ(trustedRuns, 0);

    const NoteRecord fixed = makeNote(QStringLiteral("fixed"), 600000000);
    writeNotesFile({fixed});
    s.reloadIfNotesFileChanged();
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
    EXPECT_NE(s.dataHealthState(), DataHealthState::archiveCorrupted);
    EXPECT_EQ(s.notes(), QList<NoteRecord>{fixed});
    EXPECT_TRUE(s.canMutateNotes());
    EXPECT_TRUE(s.hasTrustedNotes());
    // Two failed loads came before this one, yet the held callback has run once, and so has the
    // agent inbox.
    EXPECT_EQ(trustedRuns, 1);
    EXPECT_EQ(agentInbox->runs, 1);
    EXPECT_TRUE(s.createNote(QStringLiteral("again"), QString()));
    // Past the 150 ms wait, so the save of the new note has run and the file holds "fixed" and
    // "again".
    advance(0.2);
    EXPECT_EQ(notesOnDisk().size(), 2);
    EXPECT_FALSE(s.localPersistenceError()) << "the next successful save clears the old text";

    // Trusted already: the work runs at once; a later load that stays trusted runs nothing held.
    s.whenNotesTrusted(&context, [&] { trustedRuns += 10; });
    // Adding 10 tells the callbacks apart: 1 from the first plus 10 from the second is 11. A
    // repeat of the first would give 12, of the second 21.
    EXPECT_EQ(trustedRuns, 11);
    // After the store's own save a plain call starts no load, as
    // ReloadCheckAfterOwnSaveOnlyRunsTheAgentInbox checks, so this call passes true.
    s.reloadIfNotesFileChanged(true);
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
    EXPECT_EQ(trustedRuns, 11);
}

// A missing file is not read as an empty archive: on a reload the notes, trash items and deletion
// dates in memory stay, and the next save creates the file again.
TEST_F(LoadTest, ReloadAfterTheFileVanishedKeepsMemoryAndWritesItBack)
{
    const NoteRecord a = makeNote(QStringLiteral("a"), 600000000);
    const NoteRecord b = makeNote(QStringLiteral("b"), 600000001);
    writeNotesFile({b, a});
    NoteStore& s = open();
    ASSERT_EQ(s.notes().size(), 2);
    // The trash item and the deletion date are set in memory alone, so after the reload they can
    // only have come from there.
    const NoteRecord deleted = makeNote(QStringLiteral("gone"), 1);
    s.setDeletedNoteDate(deleted.id, Date(5));
    s.setTrashItems({NoteTrashItem{deleted, Date(5)}});

    ASSERT_TRUE(QFile::remove(notesPath()));
    s.reloadIfNotesFileChanged();
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
    EXPECT_EQ(s.notes(), (QList<NoteRecord>{b, a}));
    EXPECT_EQ(s.trashItems().size(), 1);
    EXPECT_TRUE(s.deletedNoteDates().contains(deleted.id));

    // No edit is made after the reload, so the write seen here was queued without one.
    advance(0.2);
    EXPECT_EQ(notesOnDisk(), (QList<NoteRecord>{b, a}));
}

TEST_F(LoadTest, DuplicateIDsInTheFileKeepTheLaterCopyAndSaveTheRest)
{
    const auto [older, newer, other] = duplicatedNotes();
    // The copy to keep is both the last in the file and the newest by date. It comes out ahead of
    // other because 600000050 is later than 600000010.
    writeNotesFile({older, other, newer});

    NoteStore& s = open();
    EXPECT_EQ(s.notes(), (QList<NoteRecord>{newer, other}));
    const QStringList copies = recoveryFiles(recoveryPath(), QStringLiteral("notes-duplicates-*.json"));
    ASSERT_EQ(copies.size(), 1);
    // The Recovery file holds the dropped copy alone, not the whole archive.
    auto dropped = decodeJson<QList<NoteRecord>>(readWholeFile(recoveryPath(copies.first())).value_or(QByteArray()));
    EXPECT_EQ(dropped.value_or(QList<NoteRecord>{}), QList<NoteRecord>{older});
}

// A duplicate may leave the notes file only after its copy is in the Recovery folder. While that
// copy cannot be made, the file must keep its exact bytes, whether a load or a save met the
// duplicates.
TEST_F(LoadTest, DuplicatesWhoseCopyFailsStayInTheFileUntilTheCopyIsMade)
{
    const auto [older, newer, other] = duplicatedNotes();
    const QList<NoteRecord> withDuplicates{older, other, newer};
    // A file where the folder belongs: the copy fails as on a full disk, and does so for root too.
    const QString blocker = dataFolder() + QStringLiteral("/Recovery");

    struct Case {
        const char* name;
        bool atLoad; // else a save takes the duplicates in from a file changed by someone else
        // A load that cannot keep the copy enters recovery mode; a save that cannot counts as a
        // failed write and retries.
        DataHealthState whileBlocked;
    };
    const Case cases[] = {
        {"at load", true, DataHealthState::archiveCorrupted},
        {"in a save", false, DataHealthState::localWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old store goes before its folder does, so it cannot write into the folder set up for
        // the next case. Removing the folder also takes away the last case's Recovery copies.
        store.reset();
        ASSERT_TRUE(QDir(dataFolder()).removeRecursively());
        writeNotesFile(c.atLoad ? withDuplicates : QList<NoteRecord>{other});
        ASSERT_TRUE(writeFileAtomically(blocker, QByteArray()));
        NoteStore& s = open();
        // Written after open(), so the store has loaded other alone and meets the duplicates when
        // it saves.
        if (!c.atLoad)
            writeNotesFile(withDuplicates);
        const QByteArray before = readWholeFile(notesPath()).value_or(QByteArray());

        // Recovery mode refuses the note in the first case; in the second the store is still
        // healthy and accepts it, which leaves an edit to save.
        EXPECT_EQ(s.createNote(QStringLiteral("mine"), QString()).has_value(), !c.atLoad);
        s.scheduleSave();
        // In the save case the attempts fall at about 0.15, 2.30 and 6.45 s, each retry being its
        // delay of 2 or 4 s plus the 150 ms save wait. All three fit in 7 s.
        advance(7, 0.05); // the first save and two retries
        EXPECT_EQ(s.dataHealthState(), c.whileBlocked);
        EXPECT_EQ(readWholeFile(notesPath()).value_or(QByteArray()), before);
        if (c.atLoad) {
            EXPECT_TRUE(
                s.localPersistenceError().value_or(QString()).endsWith(NoteDiskLoader::unkeptDuplicatesReason()));
        }

        ASSERT_TRUE(QFile::remove(blocker));
        if (c.atLoad) {
            // Recovery mode ends through a load, so this case needs a reload before it can take an
            // edit. In the other case the pending retry is enough once the blocker is gone.
            s.reloadIfNotesFileChanged();
            ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
            EXPECT_TRUE(s.createNote(QStringLiteral("mine"), QString()));
        }
        // The retry after the 6.45 s attempt waits 8.15 s and falls at about 14.60 s, inside the
        // 17 s reached here.
        advance(10, 0.05); // the next retry
        EXPECT_EQ(s.dataHealthState(), DataHealthState::healthy);
        const QStringList copies = recoveryFiles(recoveryPath(), QStringLiteral("notes-duplicates-*.json"));
        EXPECT_EQ(copies.size(), 1);
        // value(0) gives an empty name when no copy was found, so a failed size check above does
        // not lead to reading past the list.
        EXPECT_EQ(decodeJson<QList<NoteRecord>>(readWholeFile(recoveryPath(copies.value(0))).value_or(QByteArray()))
                      .value_or(QList<NoteRecord>{}),
                  QList<NoteRecord>{older});
        const QList<NoteRecord> saved = notesOnDisk();
        // The three are newer, other and "mine"; older now exists in the Recovery copy alone.
        EXPECT_EQ(saved.size(), 3);
        EXPECT_TRUE(saved.contains(newer));
        EXPECT_TRUE(saved.contains(other));
    }
}

// A reload can enter recovery mode while a save is waiting or a retry is pending. Neither may
// later reset the health state or write over the file the reload could not take in.
TEST_F(LoadTest, RecoveryModeEnteredByAReloadOutlastsTheSavesItInterrupts)
{
    const auto [older, newer, other] = duplicatedNotes();
    // With duplicates, the Recovery copy of them fails (a file where its folder belongs), so a reload of the file
    // that holds them enters recovery mode; a damaged file enters it with the Recovery folder free.
    const QString blocker = dataFolder() + QStringLiteral("/Recovery");
    struct Case {
        const char* name;
        bool damaged;
        // Decides whether the reload comes after a first failed attempt, with its retry waiting,
        // or before the save's 150 ms are over.
        bool retryPending;
        QString reason;
    };
    const Case cases[] = {
        {"a retry pending", false, true, NoteDiskLoader::unkeptDuplicatesReason()},
        {"a save under way", false, false, NoteDiskLoader::unkeptDuplicatesReason()},
        {"a save under way over a damaged file", true, false, QStringLiteral("文件内容不完整或已损坏")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        ASSERT_TRUE(QDir(dataFolder()).removeRecursively());
        writeNotesFile({other});
        if (!c.damaged) {
            ASSERT_TRUE(writeFileAtomically(blocker, QByteArray()));
        }
        NoteStore& s = open();
        if (c.damaged) {
            ASSERT_TRUE(writeFileAtomically(notesPath(), "not json"));
        } else {
            writeNotesFile({older, other, newer});
        }
        // Read after the file was changed behind the store, as these are the bytes that must
        // survive the save.
        const QByteArray before = readWholeFile(notesPath()).value_or(QByteArray());
        ASSERT_TRUE(s.createNote(QStringLiteral("mine"), QString()).has_value());
        if (c.retryPending) {
            // The attempt comes at about 0.15 s and its retry at about 2.30 s, so after 1 s the
            // reload falls between the two.
            advance(1, 0.05); // the save takes the duplicates in and fails on their copy
            ASSERT_EQ(s.dataHealthState(), DataHealthState::localWriteFailed);
        }
        s.reloadIfNotesFileChanged();
        ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
        ASSERT_EQ(s.dataHealthState(), DataHealthState::archiveCorrupted);

        // Retries would have come at about 2.30, 6.45, 14.60 and 30.75 s, so 40 s leaves room for
        // four of them.
        advance(40, 0.05); // past the retries a failed save would have had
        EXPECT_EQ(s.dataHealthState(), DataHealthState::archiveCorrupted);
        // Compares the end of the text, since the reason follows a general sentence about the file
        // that could not be read.
        EXPECT_TRUE(s.localPersistenceError().value_or(QString()).endsWith(c.reason));
        EXPECT_FALSE(s.createNote(QStringLiteral("refused"), QString()).has_value());
        EXPECT_EQ(readWholeFile(notesPath()).value_or(QByteArray()), before);
        if (c.damaged) {
            // The failed save left the edit beside the file it could not go into.
            const auto unsaved = decodeJson<QList<NoteRecord>>(
                readWholeFile(recoveryPath(QStringLiteral("notes-latest-unsaved.json"))).value_or(QByteArray()));
            ASSERT_TRUE(unsaved.has_value());
            EXPECT_TRUE(std::ranges::any_of(*unsaved, [](const NoteRecord& n) { return n.title == u"mine"; }));
        }

        // Until the file reads.
        if (c.damaged) {
            writeNotesFile({other});
        } else {
            // The notes file still holds the duplicates. With the blocker gone their copy can be
            // made, and that alone lets the reload succeed.
            ASSERT_TRUE(QFile::remove(blocker));
        }
        s.reloadIfNotesFileChanged();
        ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
        EXPECT_EQ(s.dataHealthState(), DataHealthState::healthy);
    }
}

TEST_F(LoadTest, LoadDropsDeletedNotesSortsAndSelectsThePendingNote)
{
    const NoteRecord pinnedOld = makeNote(QStringLiteral("pinned"), 100, true);
    const NoteRecord recent = makeNote(QStringLiteral("recent"), 300);
    const NoteRecord middle = makeNote(QStringLiteral("middle"), 200);
    const NoteRecord deleted = makeNote(QStringLiteral("deleted"), 400);
    writeNotesFile({middle, recent, deleted, pinnedOld});
    // The deletion date, 401, is later than the note's own 400, so the load leaves the note out
    // although it is in the file.
    ASSERT_TRUE(writeFileAtomically(dataFolder() + QStringLiteral("/deleted-notes.json"),
                                    encodeDeletedNoteDates({{deleted.id, Date(401)}})));

    NoteStore::Environment env;
    env.clock = &clock;
    env.dataFolder = dataFolder();
    // Keeps the constructor from loading, so that the request to open a note can come before the
    // notes are known.
    env.startLoad = false;
    store = std::make_unique<NoteStore>(std::move(env));
    store->requestOpenNote(middle.id, NoteOpenOrigin::today);
    store->startDiskLoad();
    ASSERT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted(); }));

    // The pinned note leads although its date, 100, is the oldest; the others follow newest first,
    // 300 and then 200.
    EXPECT_EQ(store->notes(), (QList<NoteRecord>{pinnedOld, recent, middle}));
    // The requested note is last in the list, so a plain choice of the first note would not pass.
    EXPECT_EQ(store->selectedNoteID(), middle.id);
    EXPECT_EQ(store->noteByID(deleted.id), std::nullopt);
}

// While an edit is unsaved, a reload takes from the file just the notes whose IDs memory lacks. A
// note known in both keeps its version in memory.
TEST_F(LoadTest, ReloadWithLocalChangesAppendsOnlyNewNotes)
{
    const NoteRecord a = makeNote(QStringLiteral("a"), 600000000);
    writeNotesFile({a});
    NoteStore& s = open();
    // The clock is not advanced after this, so the pin is still unsaved when the reload starts.
    s.setPinned(true, a.id);
    const NoteRecord mine = s.notes().first();

    NoteRecord changedA = a;
    changedA.title = QStringLiteral("changed elsewhere");
    const NoteRecord added = makeNote(QStringLiteral("added"), 600000100);
    writeNotesFile({changedA, added});
    s.reloadIfNotesFileChanged();
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
    // The title "changed elsewhere" is not taken over: the first note is still the pinned local
    // one.
    EXPECT_EQ(s.notes(), (QList<NoteRecord>{mine, added}));
}

TEST_F(LoadTest, ReloadCheckAfterOwnSaveOnlyRunsTheAgentInbox)
{
    NoteStore& s = open();
    // Lets the store write the note it made on its first start, so the last change to the file is
    // its own.
    advance(0.2);
    const int runs = agentInbox->runs;
    const qint64 revision = s.notesRevision();
    s.reloadIfNotesFileChanged();
    // Checked right after the call, without waiting, so a load that started and ended quickly
    // could not slip by.
    EXPECT_FALSE(s.isDiskLoadRunning());
    EXPECT_EQ(agentInbox->runs, runs + 1);
    EXPECT_EQ(s.notesRevision(), revision);
}

} // namespace
} // namespace pinwharf::test
