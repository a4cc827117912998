#include "platform/FileSystem.h"
#include "platform/SerialQueue.h"
#include "storage/NoteArchivePaths.h"
#include "storage/NoteArchivePersistenceCoordinator.h"
#include "storage/ShareInbox.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <csignal>

namespace pinwharf::test {
namespace {

#ifdef PINWHARF_CRASH_WRITER
QSet<QUuid> idsOnDisk(const QString& notesPath)
{
    auto bytes = readWholeFile(notesPath);
    if (!bytes) {
        ADD_FAILURE() << "notes.json unreadable";
        return {};
    }
    auto notes = decodeJson<QList<NoteRecord>>(*bytes);
    if (!notes) {
        ADD_FAILURE() << "notes.json undecodable: " << qPrintable(notes.error().describe());
        return {};
    }
    QSet<QUuid> ids;
    for (const NoteRecord& n : *notes)
        ids.insert(n.id);
    return ids;
}

QStringList temporaryFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".notes.json.*.tmp")}, QDir::Files | QDir::Hidden);
}

TEST(CrashSafetyTest, KilledWritersNeverLeaveAnUnreadableArchiveOrLoseSavedNotes)
{
    // A SIGKILL loses no page cache, so tmpfs tests the same thing without waiting on a disk's fsync.
    const bool shm = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    // Two folders with a writer each, killed side by side: 200 kills in the time of 100 rounds.
    struct Lane {
        std::unique_ptr<QTemporaryDir> dir;
        QSet<QUuid> confirmed;
        std::unique_ptr<QProcess> writer;
    };
    Lane lanes[2];
    for (Lane& lane : lanes) {
        lane.dir = std::make_unique<QTemporaryDir>(shm ? QStringLiteral("/dev/shm/pinwharf-crash-XXXXXX") : QString());
        ASSERT_TRUE(lane.dir->isValid());
    }

    for (int round = 0; round < 100; ++round) {
        for (Lane& lane : lanes) {
            lane.writer = std::make_unique<QProcess>();
            lane.writer->start(QStringLiteral(PINWHARF_CRASH_WRITER), {lane.dir->path()});
        }
        for (Lane& lane : lanes) {
            ASSERT_TRUE(lane.writer->waitForStarted(20000));
            // At least one completed save, then a kill at a random moment of the following ones.
            ASSERT_TRUE(lane.writer->waitForReadyRead(20000)) << "round " << round;
        }
        QThread::usleep(QRandomGenerator::global()->bounded(0, 8000));
        for (Lane& lane : lanes)
            ::kill(pid_t(lane.writer->processId()), SIGKILL);
        for (Lane& lane : lanes) {
            lane.writer->waitForFinished(5000);
            ASSERT_EQ(lane.writer->exitStatus(), QProcess::CrashExit)
                << "round " << round << " exited by itself with " << lane.writer->exitCode();
            for (const QByteArray& line : lane.writer->readAllStandardOutput().split('\n')) {
                if (line.startsWith("saved "))
                    lane.confirmed.insert(*parseUuid(QString::fromLatin1(line.mid(6))));
            }
            const QSet<QUuid> onDisk = idsOnDisk(NoteArchivePaths::inFolder(lane.dir->path()).notes);
            ASSERT_TRUE(onDisk.contains(lane.confirmed)) << "round " << round << ": a saved note is missing";
        }
    }

    // The next successful save sweeps the temporary files a killed writer left behind. Without a known file
    // state it also takes in the notes of the file it finds, so nothing is dropped.
    for (Lane& lane : lanes) {
        const NoteArchivePaths paths = NoteArchivePaths::inFolder(lane.dir->path());
        SerialQueue queue(QStringLiteral("Pinwharf.note-persistence"));
        auto coordinator = NoteArchivePersistenceCoordinator::create(queue, Clock::shared(), paths, nullptr);
        std::atomic<bool> done = false;
        coordinator->schedule({{}, {}, {}, 1}, [](const auto&) {});
        queue.asyncAfter(0.3, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done.load(); }, 5000));
        queue.sync([] {});
        EXPECT_TRUE(temporaryFiles(lane.dir->path()).isEmpty());
        EXPECT_TRUE(idsOnDisk(paths.notes).contains(lane.confirmed));
    }
}
/// The "id" of every element of a JSON array file, decodable note or not; none for a missing file.
QList<QUuid> elementIDs(const QString& path)
{
    auto bytes = readWholeFile(path);
    if (!bytes)
        return {};
    auto array = parseJson(*bytes);
    if (!array || !array->isArray()) {
        ADD_FAILURE() << qPrintable(path) << " is not a JSON array";
        return {};
    }
    QList<QUuid> ids;
    for (const QJsonValue& element : array->toArray())
        ids.push_back(parseUuid(element.toObject().value(u"id").toString()).value_or(QUuid()));
    return ids;
}

TEST(CrashSafetyTest, KilledShareImportsNeitherLoseNorRepeatNotesAndLeaveNoTemporaryArchiveFiles)
{
    const bool shm = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    QTemporaryDir dir(shm ? QStringLiteral("/dev/shm/pinwharf-crash-XXXXXX") : QString());
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QString notes = NoteArchivePaths::inFolder(folder).notes;
    const QString inbox = folder + QStringLiteral("/share-inbox.json");
    const QString rejected = folder + QStringLiteral("/share-inbox-rejected.json");
    QSet<QUuid> shared;
    QSet<QUuid> sharedBad;

    const auto expectEveryNoteKept = [&](int round) {
        // None before the first import that got through.
        const QSet<QUuid> archived = QFileInfo::exists(notes) ? idsOnDisk(notes) : QSet<QUuid>{};
        const QList<QUuid> inInbox = elementIDs(inbox);
        const QList<QUuid> setAside = elementIDs(rejected);
        for (const QUuid& id : std::as_const(shared))
            ASSERT_TRUE(archived.contains(id) || inInbox.contains(id)) << "round " << round << ": a shared note is lost";
        for (const QUuid& id : std::as_const(sharedBad))
            ASSERT_TRUE(setAside.contains(id) || inInbox.contains(id)) << "round " << round << ": a rejected note is lost";
        const QList<QUuid> ids = elementIDs(notes);
        ASSERT_EQ(QSet<QUuid>(ids.cbegin(), ids.cend()).size(), ids.size()) << "round " << round << ": imported twice";
    };

    for (int round = 0; round < 60; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(PINWHARF_CRASH_WRITER), {folder, QStringLiteral("--share")});
        ASSERT_TRUE(writer.waitForStarted(20000));
        ASSERT_TRUE(writer.waitForReadyRead(20000)) << "round " << round;
        // Long enough for several rounds of sharing and importing, so kills land in every step of both.
        QThread::usleep(QRandomGenerator::global()->bounded(0, 30000));
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished(5000);
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit)
            << "round " << round << " exited by itself with " << writer.exitCode();
        for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
            if (line.startsWith("shared "))
                shared.insert(*parseUuid(QString::fromLatin1(line.mid(7))));
            else if (line.startsWith("shared-bad "))
                sharedBad.insert(*parseUuid(QString::fromLatin1(line.mid(11))));
        }
        expectEveryNoteKept(round);
        if (HasFatalFailure())
            return;
    }

    // The next import finishes the work and sweeps what killed imports left of "notes.json".
    const auto imported = SharedNoteInbox::importPendingNotes(folder);
    ASSERT_TRUE(imported) << qPrintable(imported.error().message());
    EXPECT_EQ(readWholeFile(inbox).value_or(QByteArray()), QByteArray("[]"));
    EXPECT_TRUE(idsOnDisk(notes).contains(shared));
    const QList<QUuid> setAside = elementIDs(rejected);
    EXPECT_TRUE(QSet<QUuid>(setAside.cbegin(), setAside.cend()).contains(sharedBad));
    EXPECT_FALSE(sharedBad.isEmpty());
    expectEveryNoteKept(-1);
    EXPECT_TRUE(temporaryFiles(folder).isEmpty());
}
#endif

} // namespace
} // namespace pinwharf::test
