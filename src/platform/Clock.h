#pragma once

#include "platform/Date.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcorotask.h>

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>

namespace pinwharf {

/// Cancellation shared between a flow and whoever may cancel it. Cheap to copy.
class CancellationToken {
public:
    CancellationToken();
    [[nodiscard]] bool isCancelled() const;
    void cancel() const;
    /// Runs `callback` once when cancelled (at once when already cancelled). Returns an id for removal.
    quint64 onCancel(std::function<void()> callback) const;
    void removeCallback(quint64 id) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

/// Handle of a scheduled callback. Cancelling is idempotent and thread-safe.
class TimerHandle {
public:
    TimerHandle() = default;
    void cancel();
    [[nodiscard]] bool isActive() const;

private:
    friend class Clock;
    friend class RealClock;
    friend class ManualClock;
    struct State {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> fired{false};
    };
    std::shared_ptr<State> m_state;
};

/// All time in the app goes through a Clock: wall-clock `now()`, monotonic time, timers and an awaitable sleep.
/// Production uses `RealClock`; tests use `ManualClock` and advance virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    [[nodiscard]] virtual Date now() const = 0;
    /// Seconds on a monotonic scale (only differences mean anything).
    [[nodiscard]] virtual double monotonic() const = 0;

    /// Runs `callback` on `context`'s thread after `delaySeconds` (<= 0 means as soon as possible).
    /// Nothing runs when `context` is gone by then.
    virtual TimerHandle schedule(double delaySeconds, QObject* context, std::function<void()> callback) = 0;

    /// Suspends the calling coroutine for `seconds`, resuming on the calling thread.
    /// Returns false when `token` was cancelled first (it then resumes promptly).
    [[nodiscard]] QCoro::Task<bool> sleep(double seconds, CancellationToken token = {});

    /// The process-wide clock (a RealClock unless replaced, e.g. by a test).
    [[nodiscard]] static Clock& shared();
    static void setShared(Clock* clock);

protected:
    static std::shared_ptr<TimerHandle::State> newTimerState();
    static TimerHandle makeHandle(std::shared_ptr<TimerHandle::State> state);
};

class RealClock final : public Clock {
public:
    RealClock();
    [[nodiscard]] Date now() const override;
    [[nodiscard]] double monotonic() const override;
    TimerHandle schedule(double delaySeconds, QObject* context, std::function<void()> callback) override;

private:
    qint64 m_originNs;
};

/// Virtual time for tests. `advance` moves time forward and runs due timers in due order (ties in the order
/// they were scheduled), each with `now()` set to its due time. Callbacks whose context lives on another thread
/// are posted there. Thread-safe.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date(0));
    [[nodiscard]] Date now() const override;
    [[nodiscard]] double monotonic() const override;
    TimerHandle schedule(double delaySeconds, QObject* context, std::function<void()> callback) override;

    /// Moves time forward by `seconds`, firing timers that become due, including ones they schedule.
    /// Queued events (posted callbacks, resumed coroutines) are processed after each timer.
    void advance(double seconds);
    /// Sets the wall clock without firing anything (a jump of the system clock).
    void setNow(Date date);
    /// Number of pending (not cancelled) timers.
    [[nodiscard]] int pendingCount() const;
    /// Due time of the earliest pending timer, in seconds from now.
    [[nodiscard]] std::optional<double> nextDueIn() const;

private:
    struct Entry {
        double due;
        quint64 seq;
        QPointer<QObject> context;
        std::function<void()> callback;
        std::shared_ptr<TimerHandle::State> state;
    };
    bool popDue(double until, Entry& out);

    mutable std::mutex m_mutex;
    double m_elapsed = 0.0;
    Date m_start;
    double m_wallOffset = 0.0;
    quint64 m_seq = 0;
    std::vector<Entry> m_entries;
};

} // namespace pinwharf
