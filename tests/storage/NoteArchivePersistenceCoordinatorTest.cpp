/*
 * These tests drive the coordinator that saves the notes file and the list of deleted notes, over
 * a temporary folder and a manual clock. The fixture gives it a notes writer that records the
 * virtual time, can be held in the middle of a write, and then hands the bytes to the real atomic
 * writer. A typical test schedules a request, moves the clock in small steps while draining the
 * queue and this thread's events, and compares the reported result with the bytes on disk. The
 * last tests look at the file helpers: atomic replacement, the sweep of temporary files and the
 * file state.
 */
#include "platform/FileSystem.h"
#include "storage/NoteArchivePersistenceCoordinator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

namespace pinwharf::test {
namespace {

using Coordinator = NoteArchivePersistenceCoordinator;

class CoordinatorTest : public ::testing::Test {
protected:
    // The initializers read dir and clock, so both must stay declared above paths and queue:
    // members are built in declaration order, whatever this list says.
    CoordinatorTest()
        : paths(NoteArchivePaths::inFolder(dir.path())), queue(QStringLiteral("Pinwharf.note-persistence"), clock)
    {
        // Code that asks for the shared clock must see the same virtual time as the coordinator.
        // The pointer refers to a member, so the destructor has to take it back.
        Clock::setShared(&clock);
        Coordinator::Options options;
        options.notesFileWriter = [this](const QString& path, const QByteArray& bytes) {
            inWrite = true;
            // Holds the write open until the test clears the flag. While it is held, settle() must
            // not be called: its sync would wait behind this write on the serial queue.
            while (holdWrites)
                QThread::yieldCurrentThread();
            writeTimes.push_back(clock.now().referenceSeconds());
            return Coordinator::writeFileAtomically(path, bytes);
        };
        coordinator = Coordinator::create(queue, clock, paths, &context, options);
    }
    ~CoordinatorTest() override
    {
        // The coordinator goes while the shared clock is still set and the queue, paths and
        // context are still alive.
        coordinator.reset();
        Clock::setShared(nullptr);
    }

    void settle()
    {
        // One round may not be enough: work on the queue can post a callback to this thread, and
        // handling that callback can put new work on the queue.
        for (int i = 0; i < 3; ++i) {
            queue.sync([] {});
            QCoreApplication::processEvents();
        }
    }
    void advance(double seconds)
    {
        // Small steps let a timer fire close to its due time instead of at the end of one big
        // jump. The 1e-9 keeps rounding in the sum from adding a step.
        for (double done = 0; done < seconds - 1e-9; done += 0.01) {
            clock.advance(0.01);
            settle();
        }
    }

    /// Schedules and runs to completion.
    Coordinator::Result save(Coordinator::Request request)
    {
        std::optional<Coordinator::Result> out;
        coordinator->schedule(std::move(request), [&](const Coordinator::Result& r) { out = r; });
        // 0.2 s is longer than the 0.15 s a request waits before it is written, so the callback
        // has run when this returns.
        advance(0.2);
        EXPECT_TRUE(out.has_value());
        return out.value_or(Coordinator::Result{});
    }

    static NoteRecord note(const QString& title, double updatedAt)
    {
        NoteRecord n;
        n.title = title;
        n.syncUpdatedAt = Date(updatedAt);
        n.createdAt = Date(updatedAt);
        return n;
    }

    QList<NoteRecord> onDisk() const
    {
        // A missing file and one that does not decode both read as an empty list, so a test that
        // expects no notes must look at the raw bytes instead.
        return decodeJson<QList<NoteRecord>>(readWholeFile(paths.notes).value_or(QByteArray()))
            .value_or(QList<NoteRecord>{});
    }

    /// Another process rewrites the file.
    void writeFromOutside(const QByteArray& bytes) { ASSERT_TRUE(writeFileAtomically(paths.notes, bytes)); }

    QTemporaryDir dir;
    ManualClock clock{Date(700000000)};
    NoteArchivePaths paths;
    SerialQueue queue;
    QObject context;
    std::vector<double> writeTimes;
    std::atomic<bool> holdWrites = false;
    // Set when a write begins and not cleared afterwards, so it tells only that a first write has
    // started.
    std::atomic<bool> inWrite = false;
    std::shared_ptr<Coordinator> coordinator;
};

TEST_F(CoordinatorTest, TwoRequestsTenMillisecondsApartGiveOneWriteOfTheSecond)
{
    const double start = clock.now().referenceSeconds();
    const NoteRecord first = note(QStringLiteral("first"), 1);
    const NoteRecord second = note(QStringLiteral("second"), 2);
    int firstCalls = 0;
    std::optional<Coordinator::Result> secondResult;
    coordinator->schedule({{first}, {}, {}, 1}, [&](const Coordinator::Result&) { ++firstCalls; });
    advance(0.01);
    coordinator->schedule({{second}, {}, {}, 2}, [&](const Coordinator::Result& r) { secondResult = r; });
    advance(0.5);

    ASSERT_EQ(writeTimes.size(), 1u);
    // The wait counts from the first request: scheduled at 0 and replaced at 0.01, the write comes
    // at 0.15. A wait restarted by the second request would end at 0.16.
    EXPECT_NEAR(writeTimes[0] - start, 0.15, 1e-6);
    // A request that is replaced before its write gets no callback at all.
    EXPECT_EQ(firstCalls, 0);
    ASSERT_TRUE(secondResult);
    EXPECT_EQ(secondResult->request.revision, 2);
    EXPECT_FALSE(secondResult->shouldUpdateInMemory);
    EXPECT_EQ(onDisk(), QList<NoteRecord>{second});
}

TEST_F(CoordinatorTest, RequestDuringAWriteGetsItsOwnRunLater)
{
    holdWrites = true;
    coordinator->schedule({{note(QStringLiteral("a"), 1)}, {}, {}, 1}, [](const auto&) {});
    // The clock is moved directly, because advance() would settle and block behind the held write.
    clock.advance(0.15);
    ASSERT_TRUE(waitUntil([&] { return inWrite.load(); }));
    coordinator->schedule({{note(QStringLiteral("b"), 2)}, {}, {}, 2}, [](const auto&) {});
    holdWrites = false;
    settle();
    EXPECT_EQ(writeTimes.size(), 1u);
    // The second request was scheduled at 0.15 s, so its own wait ends at 0.30. After this step
    // the time is 0.29 and nothing new is written; the next step reaches 0.31.
    advance(0.14);
    EXPECT_EQ(writeTimes.size(), 1u);
    advance(0.02);
    EXPECT_EQ(writeTimes.size(), 2u);
}

TEST_F(CoordinatorTest, OutsideChangesAreMergedUnlessDeletedOrAlreadyInMemory)
{
    const NoteRecord mine = note(QStringLiteral("mine"), 100);
    save({{mine}, {}, {}, 1});

    // The copy keeps the id, so this is the same note with another title, not a new one.
    NoteRecord mineChangedOutside = mine;
    mineChangedOutside.title = QStringLiteral("renamed elsewhere");
    const NoteRecord added = note(QStringLiteral("added"), 200);
    const NoteRecord deleted = note(QStringLiteral("deleted"), 300);
    writeFromOutside(encodeJson(QList<NoteRecord>{mineChangedOutside, added, deleted}));

    const Coordinator::Result r = save({{mine}, {{deleted.id, Date(301)}}, {}, 2});
    ASSERT_FALSE(r.error);
    EXPECT_TRUE(r.shouldUpdateInMemory);
    // The file held three notes. The renamed one gives way to the copy in memory, the deleted one
    // (changed at 300, deleted at 301) stays out, and the added one (200) sorts before mine (100).
    EXPECT_EQ(r.persistedNotes, (QList<NoteRecord>{added, mine})) << "sorted, in-memory copy kept, deletion kept";
    EXPECT_EQ(r.request.notes, QList<NoteRecord>{mine}) << "the request as scheduled";
    EXPECT_EQ(onDisk(), r.persistedNotes);

    // Not yet acknowledged: a request built before the store took them in still writes them.
    const Coordinator::Result carried = save({{mine}, {{deleted.id, Date(301)}}, {}, 3});
    EXPECT_TRUE(carried.shouldUpdateInMemory);
    EXPECT_EQ(carried.persistedNotes, (QList<NoteRecord>{added, mine}));

    // From here on, a request without the added note means that it is gone, and the next save
    // drops it from the file. Acknowledging before the store has taken the note in would lose it.
    coordinator->acknowledgeExternalNotes({added.id});
    const Coordinator::Result after = save({{mine}, {{deleted.id, Date(301)}}, {}, 4});
    EXPECT_FALSE(after.shouldUpdateInMemory);
    EXPECT_EQ(after.persistedNotes, QList<NoteRecord>{mine});
}

TEST_F(CoordinatorTest, UnreadableOutsideFileIsNeverOverwritten)
{
    save({{note(QStringLiteral("mine"), 1)}, {}, {}, 1});
    const QByteArray deletedBefore = readWholeFile(paths.deletedNotes).value_or(QByteArray());
    writeFromOutside("{\"not\": \"an array of notes\"}");

    // The request carries a new deletion, so writing the deleted notes would change their file.
    // Both files must stay as they were when the notes file cannot be decoded.
    const Coordinator::Result r = save({{note(QStringLiteral("mine"), 2)}, {{QUuid::createUuid(), Date(3)}}, {}, 2});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, QStringLiteral("DecodeError"));
    EXPECT_FALSE(r.shouldUpdateInMemory);
    EXPECT_EQ(readWholeFile(paths.notes).value_or(QByteArray()), QByteArray("{\"not\": \"an array of notes\"}"));
    EXPECT_EQ(readWholeFile(paths.deletedNotes).value_or(QByteArray()), deletedBefore);
}

TEST_F(CoordinatorTest, WritesEmptyArraysAndRecreatesAVanishedFile)
{
    const Coordinator::Result r = save({{}, {}, {}, 1});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(readWholeFile(paths.notes).value_or(QByteArray()), QByteArray("[]"));
    EXPECT_EQ(readWholeFile(paths.deletedNotes).value_or(QByteArray()), QByteArray("[]"));

    // A vanished file counts neither as an error nor as an outside deletion of the notes: the
    // request is simply written again.
    ASSERT_TRUE(QFile::remove(paths.notes));
    const NoteRecord n = note(QStringLiteral("n"), 1);
    const Coordinator::Result again = save({{n}, {}, {}, 2});
    EXPECT_FALSE(again.error);
    EXPECT_FALSE(again.shouldUpdateInMemory);
    EXPECT_EQ(onDisk(), QList<NoteRecord>{n});
}

TEST_F(CoordinatorTest, FailedReplacementLeavesTheTargetAndNoTemporaryFile)
{
    // A non-empty folder in the target's place makes the final rename fail (also for root).
    const QString target = dir.filePath(QStringLiteral("blocked.json"));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/inside")));
    EXPECT_FALSE(Coordinator::writeFileAtomically(target, "[]"));
    EXPECT_TRUE(QFileInfo(target).isDir());
    // The temporary name starts with a dot, so without the Hidden filter this list would be empty
    // even if a file had been left behind.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".blocked.json.*.tmp")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(CoordinatorTest, StaleTemporaryFilesAreSweptUnderTheLock)
{
    // The sweep goes by the name of the target: leftovers of notes.json are removed, those of
    // another file in the same folder stay.
    const QString stale = dir.filePath(QStringLiteral(".notes.json.ABC123.tmp"));
    const QString unrelated = dir.filePath(QStringLiteral(".other.json.ABC123.tmp"));
    ASSERT_TRUE(writeFileAtomically(stale, "half"));
    ASSERT_TRUE(writeFileAtomically(unrelated, "keep"));
    save({{note(QStringLiteral("n"), 1)}, {}, {}, 1});
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(unrelated));
}

TEST_F(CoordinatorTest, FileStateSeesSameSizeRewrites)
{
    // Both contents are three bytes long, so a state made of the size alone would miss the second
    // write.
    writeFromOutside("[1]");
    const auto a = Coordinator::fileState(paths.notes);
    writeFromOutside("[2]");
    const auto b = Coordinator::fileState(paths.notes);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(Coordinator::fileState(dir.filePath(QStringLiteral("missing.json"))), std::nullopt);
}

} // namespace
} // namespace pinwharf::test
