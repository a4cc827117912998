#include "platform/FileSystem.h"
#include "platform/SerialQueue.h"
#include "storage/NoteArchivePaths.h"
#include "storage/NoteArchivePersistenceCoordinator.h"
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
#endif

} // namespace
} // namespace pinwharf::test
