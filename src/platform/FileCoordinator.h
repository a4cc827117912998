#pragma once

#include "platform/FileError.h"

#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>

namespace pinwharf {

/// Mutual exclusion for files that several threads or processes (the app, the inbox tools) read and write.
///
/// Protocol, also followed by outside tools: before touching `dir/name`, open `dir/.name.lock` (created 0600 if
/// missing; never the target itself, which atomic writes replace) and take flock(2) on it — LOCK_SH to read,
/// LOCK_EX to write or read-modify-write. Hold it for the whole access, then close the descriptor.
///
/// Every call opens its own descriptor, so two threads of one process exclude each other just like two
/// processes. A thread that already holds a target's lock may coordinate the same target again (the inner call
/// runs without relocking); asking for exclusive access while holding only shared access fails, since upgrading
/// a flock is not atomic.
///
/// Nesting order. A writer may coordinate another file inside its accessor (the share inbox drain writes
/// "notes.json"). To keep two nesting threads or processes from deadlocking, locks are always taken outer to
/// inner in this order of `LockLevel`, never two of the same level, never a lower level while holding a higher:
///   1. `inbox`    — "share-inbox.json", "agent-note-write-inbox.json", "agent-memory-candidate-inbox.json"
///   2. `notes`    — "notes.json"
///   3. `data`     — every other data file ("deleted-notes.json", "agent-operation-status.json", …)
///   4. `settings` — the UserDefaults files (a writer may read a setting; settings never nest anything)
/// A violation is logged under "file-coordination".
///
/// Waiting. Locks of the `inbox` level are shared with outside processes that may hang or never let go, so they
/// are waited for only `inboxLockWait()` (by default half a second, long enough for any tool's append): after
/// that the call fails with `lockBusy` and the caller goes on without that inbox, taking it in at a later pass.
/// Every other lock is waited for as long as its holder keeps it.
class FileCoordinator {
public:
    enum class Access { shared, exclusive };
    enum class LockLevel { inbox = 1, notes = 2, data = 3, settings = 4 };

    /// How long an `inbox`-level lock held elsewhere is waited for; 0 tries once. For the whole process.
    static void setInboxLockWait(std::chrono::milliseconds wait);
    [[nodiscard]] static std::chrono::milliseconds inboxLockWait();

    /// "/a/b/notes.json" → "/a/b/.notes.json.lock"
    [[nodiscard]] static QString lockFilePath(const QString& target);
    /// The level for a data-folder file name, by the table above.
    [[nodiscard]] static LockLevel levelForFile(const QString& target);

    /// Blocks until the lock is granted (for an `inbox` lock at most `inboxLockWait()`), runs `accessor`,
    /// releases. Fails only when the lock cannot be taken (the target's folder does not exist: `lockFailed`;
    /// the wait ran out: `lockBusy`); the accessor then does not run.
    [[nodiscard]] static FileResult<> coordinate(const QString& target, Access access,
                                                 const std::function<void()>& accessor);
    [[nodiscard]] static FileResult<> coordinate(const QString& target, Access access, LockLevel level,
                                                 const std::function<void()>& accessor);

    /// `body` returns a FileResult<T>; a lock failure comes back as that result's error.
    template <class F>
    [[nodiscard]] static auto with(const QString& target, Access access, F&& body) -> std::invoke_result_t<F&>
    {
        return with(target, access, levelForFile(target), std::forward<F>(body));
    }
    template <class F>
    [[nodiscard]] static auto with(const QString& target, Access access, LockLevel level, F&& body)
        -> std::invoke_result_t<F&>
    {
        using R = std::invoke_result_t<F&>;
        std::optional<R> result;
        auto locked = coordinate(target, access, level, [&] { result.emplace(body()); });
        if (!locked)
            return R(std::unexpect, std::move(locked.error()));
        return std::move(*result);
    }
};

} // namespace pinwharf
