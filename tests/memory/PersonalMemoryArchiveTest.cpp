/*
 * Checks what the memory store does with its archive on disk: a clean start, damaged archives,
 * failed writes and the second file of confirmed memories. Damage puts the store in a read-only
 * recovery mode, where it tries to back up the bytes and protect the archive, and refuses changes.
 * A failed save keeps the new value in memory and plans a retry on the test clock; once a retry
 * succeeds, the confirmed-memory file and a cloud sync follow. Tests inject failures through the
 * archive's operations and read the outcome from files, status text, log lines and call counts.
 */
#include "memory/MemoryTestSupport.h"

#include "platform/FileSystem.h"

#include <QtCore/QFileInfo>

#include <sys/stat.h>

namespace pinwharf::test {
namespace {

using Status = PersonalMemoryReviewStatus;

class MemoryArchiveTest : public MemoryStoreTest {
protected:
    [[nodiscard]] QStringList backups() const
    {
        return QDir(memoryFolder()).entryList({u"personal-memory.corrupt-*.json"_qs}, QDir::Files, QDir::Name);
    }
    [[nodiscard]] int archiveMode() const
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(archivePath()).constData(), &st), 0);
        return int(st.st_mode & 07777);
    }
    /// The standard operations with writes that fail while `failWrites` holds.
    PersonalMemoryArchiveIO failingWrites()
    {
        PersonalMemoryArchiveIO io = PersonalMemoryArchiveIO::standard();
        auto real = io.writeAtomic;
        // The flag failWrites is read at each write, so a test can let writes succeed again in a
        // store that is already open. Refused tries are counted too. The original function is held
        // by copy, so it outlives the local IO value it came from.
        io.writeAtomic = [this, real](const QByteArray& bytes, const QString& path) -> FileResult<> {
            ++writeAttempts;
            if (failWrites)
                return fileFailure(FileError::make(FileError::Code::io, path, u"disk full"_qs));
            return real(bytes, path);
        };
        return io;
    }

    bool failWrites = true;
    int writeAttempts = 0;
};

TEST_F(MemoryArchiveTest, NoFileStartsHealthyAndEmptyWithoutWriting)
{
    PersonalMemoryStore& s = open();
    EXPECT_EQ(s.dataHealth(), PersonalMemoryDataHealth::healthy);
    EXPECT_EQ(s.profile().insightSchemaVersion, 8);
    EXPECT_TRUE(s.profile().memoryItems.isEmpty());
    EXPECT_EQ(s.profile().updatedAt.value(), kMemoryNow);
    EXPECT_EQ(s.cloudStatus(), u"等待同步"_qs);
    EXPECT_FALSE(s.persistenceFailure());
    EXPECT_FALSE(QFileInfo::exists(archivePath()));
    EXPECT_FALSE(QFileInfo::exists(confirmedPath()));
    // The folder is private.
    EXPECT_EQ(QFileInfo(memoryFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST_F(MemoryArchiveTest, DamagedFilesEnterRecoveryWithOneBackupEach)
{
    const QByteArray cases[] = {
        QByteArrayLiteral("{not json"),
        // Valid JSON with a wrong type inside: "memoryItems" must be a list.
        QByteArrayLiteral(R"({"preferences":"安静","memoryItems":{"statement":"秘密的内容"}})"),
    };
    for (const QByteArray& damaged : cases) {
        SCOPED_TRACE(damaged.toStdString());
        // The clock stands still between the cases, so both backups would have the same name. A
        // fresh folder keeps the second case from meeting the first one's backup.
        QDir(memoryFolder()).removeRecursively();
        QDir().mkpath(memoryFolder());
        writeFile(archivePath(), damaged);
        // Installed before open, because the load failure is logged while the store is being
        // built.
        MemoryLogCapture log;

        PersonalMemoryStore& s = open();
        EXPECT_EQ(s.dataHealth(), PersonalMemoryDataHealth::recoveryOnly);
        EXPECT_EQ(s.cloudStatus(), u"记忆档案损坏，已进入只读恢复模式"_qs);
        EXPECT_EQ(backups(), QStringList{u"personal-memory.corrupt-2026-03-05T08-15-30Z.json"_qs});
        EXPECT_EQ(s.corruptBackupURL(), memoryFolder() + u"/personal-memory.corrupt-2026-03-05T08-15-30Z.json"_qs);
        EXPECT_EQ(readFile(memoryFolder() + u"/"_qs + backups().value(0)), damaged);
        EXPECT_EQ(readFile(archivePath()), damaged);
        // The damaged original stays where it was, readable by its owner and with no write
        // permission.
        EXPECT_EQ(archiveMode(), 0400);
        ASSERT_TRUE(s.persistenceFailure());
        EXPECT_EQ(s.persistenceFailure()->operation, PersonalMemoryArchiveOperation::backupCorruptArchive);
        EXPECT_EQ(s.persistenceFailure()->attempt, 1);
        // A load failure plans no retry, unlike a failed save.
        EXPECT_EQ(s.persistenceFailure()->nextRetryAt, std::nullopt);
        EXPECT_TRUE(s.persistenceFailure()->message.startsWith(u"decode/read failed: "_qs));
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith(
            u"event=personal_memory_archive_failure operation=load health=recoveryOnly dirty=false message=decode/read failed: "_qs))
            << log.lines()[0].toStdString();
        // The message names where decoding failed, never what the file holds.
        EXPECT_FALSE(log.lines()[0].contains(u"秘密"_qs));
        EXPECT_TRUE(s.profile().memoryItems.isEmpty());
        EXPECT_TRUE(s.profile().preferences.isEmpty());
    }
}

TEST_F(MemoryArchiveTest, LaterStartsCopyOnlyDamageNotKeptYet)
{
    QDir().mkpath(memoryFolder());
    writeFile(archivePath(), "{broken");
    open();
    // A second copy made a minute later would have a name of its own, so a count of one shows that
    // the second start made no copy.
    clock.advance(60);
    store.reset();
    open();
    EXPECT_EQ(backups().size(), 1);
    EXPECT_EQ(store->corruptBackupURL(), memoryFolder() + u"/"_qs + backups().value(0));

    // Other damaged bytes are kept as well.
    QFile::setPermissions(archivePath(), QFile::ReadOwner | QFile::WriteOwner);
    // Write permission has to be given back first, as the earlier start left the archive
    // read-only.
    writeFile(archivePath(), "[1,2");
    clock.advance(60);
    store.reset();
    open();
    EXPECT_EQ(backups().size(), 2);
}

TEST_F(MemoryArchiveTest, BackupNeverReplacesAnEntryAtItsName)
{
    QDir().mkpath(memoryFolder());
    writeFile(archivePath(), "{broken");
    const QString target = home.root() + u"/elsewhere.txt"_qs;
    writeFile(target, "keep me");
    // The link sits at exactly the name the backup would take at this clock time. Writing through
    // it would overwrite the target, so the copy has to fail instead.
    ASSERT_TRUE(QFile::link(target, memoryFolder() + u"/personal-memory.corrupt-2026-03-05T08-15-30Z.json"_qs));

    PersonalMemoryStore& s = open();
    EXPECT_EQ(readFile(target), "keep me");
    // No backup was made, so no path is offered, and the failure message carries the reason.
    EXPECT_EQ(s.corruptBackupURL(), std::nullopt);
    EXPECT_TRUE(s.persistenceFailure()->message.contains(u"; backup failed: "_qs));
}

TEST_F(MemoryArchiveTest, FailingCopyAndProtectionAreReportedTogether)
{
    QDir().mkpath(memoryFolder());
    writeFile(archivePath(), "{broken");
    PersonalMemoryArchiveIO io = PersonalMemoryArchiveIO::standard();
    io.copy = [](const QString&, const QString& to) -> FileResult<> {
        return fileFailure(FileError::fromErrno(EROFS, to, u"create"_qs));
    };
    io.makeReadOnly = [](const QString& path) -> FileResult<> {
        return fileFailure(FileError::fromErrno(EPERM, path, u"chmod"_qs));
    };
    PersonalMemoryStore& s = open(io);
    // The store goes on after each failed step and joins the reports in the order of the steps:
    // load, copy, protection.
    const QString message = s.persistenceFailure()->message;
    const QStringList parts = message.split(u"; "_qs);
    ASSERT_EQ(parts.size(), 3) << message.toStdString();
    EXPECT_TRUE(parts[0].startsWith(u"decode/read failed: "_qs));
    EXPECT_TRUE(parts[1].startsWith(u"backup failed: "_qs));
    EXPECT_TRUE(parts[2].startsWith(u"read-only protection failed: "_qs));
    EXPECT_EQ(s.corruptBackupURL(), std::nullopt);
    EXPECT_TRUE(backups().isEmpty());
}

TEST_F(MemoryArchiveTest, RecoveryModeRefusesEveryChange)
{
    QDir().mkpath(memoryFolder());
    writeFile(archivePath(), "{broken");
    PersonalMemoryStore& s = open();
    const PersonalMemoryProfile before = s.profile();
    MemoryLogCapture log;

    // Each name doubles as the operation expected in the log line, so it must match the one the
    // store reports.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"updatePreferences", [&] { s.updatePreferences(u"新偏好"_qs); }},
        {"recordDigestSignature", [&] { s.recordDigestSignature(u"sig"_qs); }},
        {"reviewMemory", [&] { s.reviewMemory(numberedID(1), Status::confirmed); }},
        {"deleteMemory", [&] { s.deleteMemory(numberedID(1)); }},
        {"applyAIResult", [&] { s.applyAIResult(PersonalMemoryAIResult{u"总结"_qs, {}, std::nullopt}); }},
        {"storeReviewSummary", [&] { s.storeReviewSummary(u"本周"_qs, u"week"_qs, u"sig"_qs, std::nullopt); }},
        {"persistAndSync", [&] { s.persistAndSync(); }},
    };
    for (const auto& [name, run] : operations) {
        SCOPED_TRACE(name);
        const qsizetype logged = log.lines().size();
        run();
        EXPECT_EQ(s.profile(), before);
        EXPECT_EQ(s.cloudStatus(), u"记忆档案处于只读恢复模式，操作已阻止"_qs);
        ASSERT_EQ(log.lines().size(), logged + 1);
        EXPECT_TRUE(log.lines().last().contains(u"operation="_qs + QLatin1String(name) + u" health=recoveryOnly"_qs));
    }
    // Gives a delayed save or sync time to run, so the checks below show that none took place.
    clock.advance(5);
    settle();
    EXPECT_EQ(readFile(archivePath()), "{broken");
    EXPECT_EQ(cloud->calls, 0);
    EXPECT_FALSE(QFileInfo::exists(confirmedPath()));
    EXPECT_EQ(exports->requests, 0);

    // The task starts running at the call and is refused at once, with a status text of its own,
    // so no run of the event loop is needed before the checks.
    const QCoro::Task<void> syncing = s.syncWithCloud();
    EXPECT_EQ(s.cloudStatus(), u"记忆档案处于只读恢复模式，已阻止同步回写"_qs);
    EXPECT_EQ(cloud->calls, 0);
}

TEST_F(MemoryArchiveTest, FailedWritesRetryWithGrowingDelays)
{
    PersonalMemoryStore& s = open(failingWrites());
    MemoryLogCapture log;
    s.updatePreferences(u"安静"_qs);
    EXPECT_TRUE(s.hasPendingSave());
    EXPECT_EQ(s.profile().preferences, u"安静"_qs); // never rolled back
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(u"event=personal_memory_archive_failure operation=save health=healthy dirty=true"_qs));

    // The wait doubles with each failure, from 1 second to 32, and stays at 60 where doubling
    // would give 64.
    const double expected[] = {1, 2, 4, 8, 16, 32, 60, 60};
    // Each pass checks the failure left by the previous write, then moves the clock exactly to the
    // next one. After pass 3 the clock has moved 1 + 2 + 4 = 7 seconds and four writes have been
    // tried.
    for (int attempt = 1; attempt <= 8; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(s.persistenceFailure());
        EXPECT_EQ(s.persistenceFailure()->attempt, attempt);
        EXPECT_EQ(s.persistenceFailure()->operation,
                  attempt == 1 ? PersonalMemoryArchiveOperation::save : PersonalMemoryArchiveOperation::retrySave);
        const Date failedAt = s.persistenceFailure()->occurredAt;
        EXPECT_EQ(*s.persistenceFailure()->nextRetryAt, failedAt + expected[attempt - 1]);
        ASSERT_TRUE(clock.nextDueIn());
        EXPECT_DOUBLE_EQ(*clock.nextDueIn(), expected[attempt - 1]);
        // Nothing runs early.
        clock.advance(expected[attempt - 1] - 0.5);
        EXPECT_EQ(writeAttempts, attempt);
        clock.advance(0.5);
        settle();
    }
    EXPECT_FALSE(QFileInfo::exists(archivePath()));
    EXPECT_EQ(cloud->calls, 0);

    // The ninth try succeeds: clean, the agents' file follows, the status says so and one sync runs.
    failWrites = false;
    clock.advance(60);
    settle();
    EXPECT_FALSE(s.hasPendingSave());
    EXPECT_FALSE(s.persistenceFailure());
    EXPECT_EQ(archivedProfile().preferences, u"安静"_qs);
    EXPECT_TRUE(QFileInfo::exists(confirmedPath()));
    EXPECT_EQ(cloud->calls, 1);
    EXPECT_EQ(s.cloudStatus(), u"已同步"_qs);
}

TEST_F(MemoryArchiveTest, NewSaveReplacesThePendingValueAndKeepsCounting)
{
    PersonalMemoryStore& s = open(failingWrites());
    s.updatePreferences(u"第一"_qs);
    clock.advance(1);
    settle();
    ASSERT_EQ(s.persistenceFailure()->attempt, 2);
    s.updatePreferences(u"第二"_qs);
    // The new save is tried at once and is the third failure in a row, after the first save and
    // its retry one second later.
    EXPECT_EQ(s.persistenceFailure()->attempt, 3);
    EXPECT_EQ(clock.pendingCount(), 1); // the retry was replaced, not added to

    failWrites = false;
    // After the third failure the wait is 4 seconds, following 1 and 2.
    clock.advance(4);
    settle();
    EXPECT_EQ(archivedProfile().preferences, u"第二"_qs);
    EXPECT_FALSE(s.hasPendingSave());
}

TEST_F(MemoryArchiveTest, RetryThatFindsNothingToWriteStillReportsAndSyncs)
{
    PersonalMemoryStore& s = open(failingWrites());
    s.updatePreferences(u"第一"_qs);
    failWrites = false;
    // A later save succeeds before the planned retry wakes.
    s.recordDigestSignature(u"sig"_qs);
    EXPECT_FALSE(s.hasPendingSave());
    // Taken after the successful save, so a write by the waking retry would raise the count.
    const int writes = writeAttempts;
    clock.advance(1);
    settle();
    EXPECT_EQ(writeAttempts, writes);
    EXPECT_EQ(cloud->calls, 1);
    EXPECT_EQ(s.cloudStatus(), u"已同步"_qs);
}

TEST_F(MemoryArchiveTest, RetryStatusIsShownBeforeTheSyncThatFollows)
{
    PersonalMemoryStore& s = open(failingWrites());
    // Holding the cloud's answer keeps the store in the syncing status until finishNext, so the
    // order of the two texts can be checked.
    cloud->immediate = false;
    s.updatePreferences(u"安静"_qs);
    failWrites = false;
    QStringList statuses;
    // Connected after the failed save, so the list starts with what the retry reports.
    QObject::connect(&s, &PersonalMemoryStore::cloudStatusChanged, [&] { statuses << s.cloudStatus(); });
    clock.advance(1);
    settle();
    EXPECT_EQ(statuses, (QStringList{u"本地记忆已重试保存"_qs, u"正在同步"_qs}));
    cloud->finishNext();
    settle();
    EXPECT_EQ(s.cloudStatus(), u"已同步"_qs);
}

TEST_F(MemoryArchiveTest, AgentConfirmedFileHoldsConfirmedMemoriesInEffect)
{
    PersonalMemoryProfile profile;
    // The helper makes confirmed memories active. Setting the candidate stage here shows that
    // confirmation is enough to get into the file.
    PersonalMemoryItem confirmedCandidate = memoryItem(u"喜欢喝茶"_qs, Status::confirmed, 0);
    confirmedCandidate.lifecycle = PersonalMemoryLifecycle::candidate;
    PersonalMemoryItem expired = memoryItem(u"在出差"_qs, Status::confirmed, -10);
    expired.expiresAt = kMemoryNow + 5;
    PersonalMemoryItem archived = memoryItem(u"养猫"_qs, Status::confirmed, -20);
    archived.lifecycle = PersonalMemoryLifecycle::archived;
    const PersonalMemoryItem pending = memoryItem(u"学吉他"_qs, Status::pending, -30);
    profile.memoryItems = {confirmedCandidate, expired, archived, pending};
    writeArchive(profile);

    PersonalMemoryStore& s = open();
    EXPECT_EQ(exports->requests, 0); // an already normalised file is not rewritten
    clock.advance(10);
    s.updatePreferences(u"安静"_qs);
    EXPECT_EQ(exports->requests, 1);
    const auto written = confirmedFile();
    // Expiry is judged at the time of saving, not of loading: the memory due 5 seconds after the
    // base time was in force when the store opened, but the clock has since moved 10.
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].id, confirmedCandidate.id);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(confirmedPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QFileInfo(archivePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // A failed save leaves the file and asks for no export.
    store.reset();
    failWrites = true;
    PersonalMemoryStore& failing = open(failingWrites());
    const QByteArray before = readFile(confirmedPath());
    const int requests = exports->requests;
    // Had this been saved, the file would have lost its one memory, so unchanged bytes show that a
    // failed save stops the update.
    failing.deleteMemory(confirmedCandidate.id);
    EXPECT_EQ(readFile(confirmedPath()), before);
    EXPECT_EQ(exports->requests, requests);
}

} // namespace
} // namespace pinwharf::test

namespace pinwharf::test {
namespace {

TEST_F(MemoryStoreTest, ALongProfileIsWrittenInSlicesThatReadBackTheSame)
{
    PersonalMemoryProfile profile;
    profile.preferences = u"安静"_qs;
    profile.summary = u"喜欢户外"_qs;
    for (int i = 0; i < 600; ++i) {
        // The number makes each statement different, so none fold together, and each memory is a
        // second older than the one before, which keeps the list newest first.
        PersonalMemoryItem item = memoryItem(u"第%1条：喜欢第%1种植物"_qs.arg(i), PersonalMemoryReviewStatus::confirmed,
                                             -i, 0.5, {numberedID(2 * i), numberedID(2 * i + 1)});
        // Quotes and backslashes need escaping in JSON, so a slip in how the slices are escaped or
        // joined would change the text read back.
        item.detail = u"细节 \"引号\" \\ 反斜杠"_qs;
        profile.memoryItems << item;
    }
    writeArchive(profile);
    PersonalMemoryStore& s = open();
    ASSERT_EQ(s.profile().memoryItems.size(), 600);
    // The seeded file was written by the helper; this change makes the store write the long
    // profile itself.
    s.updatePreferences(u"热闹"_qs);
    EXPECT_EQ(archivedProfile(), s.profile());
}

} // namespace
} // namespace pinwharf::test
