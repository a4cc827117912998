/*
 * Checks that code handed to the coordinator runs under a lock kept in a hidden sidecar file
 * beside the target, in shared or exclusive mode. Contention tests hold the lock on a helper
 * thread, whose accessor fulfils a promise once inside and then blocks until a second promise or
 * future is met. The first promise has to be met before a contender is judged, and the second
 * before the holder is joined. Other tests nest calls on one thread or provoke lock errors.
 */
#include "platform/FileCoordinator.h"

#include "helpers/HelperProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <future>
#include <sys/stat.h>
#include <thread>

using namespace pinwharf;
using pinwharf::test::someoneWaitsForFlock;
using pinwharf::test::waitUntil;
using Access = FileCoordinator::Access;
using Level = FileCoordinator::LockLevel;

namespace {

class FileCoordinatorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString target() const { return dir.path() + QStringLiteral("/notes.json"); }
};

TEST_F(FileCoordinatorTest, LocksAPrivateSidecarFileAndNeverTouchesTheTarget)
{
    EXPECT_EQ(FileCoordinator::lockFilePath(QStringLiteral("/a/b/notes.json")), QStringLiteral("/a/b/.notes.json.lock"));

    bool ran = false;
    ASSERT_TRUE(FileCoordinator::coordinate(target(), Access::exclusive, [&] { ran = true; }));

    EXPECT_TRUE(ran);
    EXPECT_FALSE(QFileInfo::exists(target()));
    struct stat st {};
    // The sidecar is still there after the call has returned. The mask drops the file type, so a
    // regular file's 0100600 becomes 0600.
    ASSERT_EQ(::stat(QFile::encodeName(FileCoordinator::lockFilePath(target())).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(FileCoordinatorTest, LevelsFollowTheDocumentedNestingOrder)
{
    // deleted-notes.json ends in the same text as notes.json but has another level, so matching on
    // the end of the name would fail here.
    const struct {
        const char* name;
        Level level;
    } cases[] = {
        {"share-inbox.json", Level::inbox},
        {"agent-note-write-inbox.json", Level::inbox},
        {"agent-memory-candidate-inbox.json", Level::inbox},
        {"notes.json", Level::notes},
        {"deleted-notes.json", Level::data},
        {"agent-operation-status.json", Level::data},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileCoordinator::levelForFile(QStringLiteral("/d/") + QLatin1String(c.name)), c.level) << c.name;
}

TEST_F(FileCoordinatorTest, AMissingFolderFailsWithoutRunningTheAccessor)
{
    bool ran = false;
    const auto result = FileCoordinator::coordinate(dir.path() + QStringLiteral("/missing/notes.json"),
                                                    Access::shared, [&] { ran = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, FileError::Code::notFound);
    EXPECT_FALSE(ran);
}

TEST_F(FileCoordinatorTest, ExclusiveAccessExcludesAnotherThreadOfTheSameProcess)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> secondRan{false};

    std::thread holder([&] {
        (void)FileCoordinator::coordinate(target(), Access::exclusive, [&] {
            entered.set_value();
            release.get_future().wait();
        });
    });
    entered.get_future().wait();
    std::thread second([&] {
        (void)FileCoordinator::coordinate(target(), Access::shared, [&] { secondRan = true; });
    });

    // A waiter on the sidecar shows that the second thread has reached the lock. Without this step
    // secondRan could be false merely because that thread had not started yet.
    const bool waiting = waitUntil([&] { return someoneWaitsForFlock(FileCoordinator::lockFilePath(target())); }, 10000);
    // Not an ASSERT: returning early would destroy joinable threads, which terminates the process.
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(secondRan.load());
    release.set_value();
    holder.join();
    second.join();
    EXPECT_TRUE(secondRan.load());
}

TEST_F(FileCoordinatorTest, AnInboxLockHeldElsewhereIsWaitedForOnlyAsLongAsAllowed)
{
    const QString inbox = dir.path() + QStringLiteral("/share-inbox.json");
    // The wait is a static setting that outlives this test, so the destructor puts the old value
    // back even when an ASSERT returns early.
    struct RestoredWait {
        std::chrono::milliseconds before = FileCoordinator::inboxLockWait();
        ~RestoredWait() { FileCoordinator::setInboxLockWait(before); }
    } restored;
    std::promise<void> entered;
    std::promise<void> release;
    std::thread holder([&] {
        (void)FileCoordinator::coordinate(inbox, Access::exclusive, [&] {
            entered.set_value();
            release.get_future().wait();
        });
    });
    entered.get_future().wait();

    // With no wait allowed the next call must give up at once. The holder lets go only when this
    // same thread tells it to, so waiting here could not help.
    FileCoordinator::setInboxLockWait(std::chrono::milliseconds(0));
    bool ran = false;
    const auto busy = FileCoordinator::coordinate(inbox, Access::shared, [&] { ran = true; });
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().code, FileError::Code::lockBusy);
    EXPECT_FALSE(ran);

    // Within its wait, a lock let go is taken.
    FileCoordinator::setInboxLockWait(std::chrono::seconds(60));
    // launch::async forces a separate thread; a deferred call would start only at get(), after the
    // lock was free. get() also orders the write to ran before the read, so a plain bool is
    // enough.
    auto waiting = std::async(std::launch::async, [&] {
        return FileCoordinator::coordinate(inbox, Access::shared, [&] { ran = true; });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    release.set_value();
    holder.join();
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(ran);
}

TEST_F(FileCoordinatorTest, SharedAccessLetsReadersInTogether)
{
    std::promise<void> firstInside;
    std::promise<void> secondInside;
    auto secondInsideFuture = secondInside.get_future();
    std::atomic<bool> overlapped{false};

    std::thread first([&] {
        (void)FileCoordinator::coordinate(target(), Access::shared, [&] {
            firstInside.set_value();
            // Were readers excluded, the second could not enter while this one waits.
            overlapped = secondInsideFuture.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        });
    });
    std::thread second([&] {
        // The second reader asks for the lock only once the first is inside, so both succeed
        // together only if shared locks coexist. If they did not, the 20 second limit would end
        // the first one's wait and fail the test instead of hanging it.
        firstInside.get_future().wait();
        (void)FileCoordinator::coordinate(target(), Access::shared, [&] { secondInside.set_value(); });
    });
    first.join();
    second.join();
    EXPECT_TRUE(overlapped.load());
}

TEST_F(FileCoordinatorTest, ANestedCallOnTheSameTargetRunsWithoutRelockingButCannotUpgrade)
{
    bool inner = false;
    // Two flock locks taken through separate opens conflict even within one process, so locking
    // again here would block on the outer call. The inner call has to recognise the lock already
    // held.
    ASSERT_TRUE(FileCoordinator::coordinate(target(), Access::exclusive, [&] {
        EXPECT_TRUE(FileCoordinator::coordinate(target(), Access::exclusive, [&] { inner = true; }));
    }));
    EXPECT_TRUE(inner);

    // Kept outside the accessor so the refusal can be checked afterwards. The outer shared call
    // still succeeds although the nested one fails.
    FileResult<> upgrade;
    bool upgraded = false;
    ASSERT_TRUE(FileCoordinator::coordinate(target(), Access::shared, [&] {
        upgrade = FileCoordinator::coordinate(target(), Access::exclusive, [&] { upgraded = true; });
    }));
    ASSERT_FALSE(upgrade);
    EXPECT_EQ(upgrade.error().code, FileError::Code::lockFailed);
    EXPECT_FALSE(upgraded);
}

TEST_F(FileCoordinatorTest, NestingAnotherFileInOrderTakesBothLocks)
{
    // The order is inbox level first, then notes level; each file has its own sidecar.
    const QString inbox = dir.path() + QStringLiteral("/share-inbox.json");
    bool inner = false;
    ASSERT_TRUE(FileCoordinator::coordinate(inbox, Access::exclusive, [&] {
        EXPECT_TRUE(FileCoordinator::coordinate(target(), Access::exclusive, [&] { inner = true; }));
    }));
    EXPECT_TRUE(inner);
}

TEST_F(FileCoordinatorTest, WithPassesTheBodysResultOrTheLockError)
{
    const auto value = FileCoordinator::with(target(), Access::shared, [] { return FileResult<int>(7); });
    EXPECT_EQ(value.value(), 7);

    // The body would again return 7, so an error here can only come from the locking step.
    const auto missing = FileCoordinator::with(dir.path() + QStringLiteral("/none/x.json"), Access::shared,
                                               [] { return FileResult<int>(7); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, FileError::Code::notFound);
}

} // namespace
