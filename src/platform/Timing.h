#pragma once

#include "platform/Clock.h"

#include <QtCore/QPointer>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace pinwharf {

/// Lets a started coroutine run on by itself (QCoro tasks start eagerly; a dropped task finishes detached).
template <class T>
void detach(QCoro::Task<T>&& task)
{
    [[maybe_unused]] auto dropped = std::move(task);
}

/// Restarting debounce: the action runs `delay` seconds after the LAST trigger of a series.
/// Example: delay 1.5, triggers at 0, 1, 2 → runs once at 3.5.
class Debouncer {
public:
    Debouncer(Clock& clock, double delaySeconds, QObject* context);
    ~Debouncer() { cancel(); }
    void trigger(std::function<void()> action);
    /// Same, with a delay for this trigger only.
    void triggerAfter(double delaySeconds, std::function<void()> action);
    void cancel();
    [[nodiscard]] bool isPending() const { return m_timer.isActive(); }
    [[nodiscard]] double delay() const { return m_delay; }

private:
    Clock& m_clock;
    double m_delay;
    QPointer<QObject> m_context;
    TimerHandle m_timer;
};

/// Fixed delay counted from the FIRST request of a burst; later requests only replace the pending action.
/// Example: delay 0.15, requests at 0 and 0.01 → the second request's action runs once, at 0.15.
class FixedDelayCoalescer {
public:
    FixedDelayCoalescer(Clock& clock, double delaySeconds, QObject* context);
    ~FixedDelayCoalescer() { cancel(); }
    void submit(std::function<void()> action);
    void cancel();
    [[nodiscard]] bool isPending() const { return m_timer.isActive(); }

private:
    Clock& m_clock;
    double m_delay;
    QPointer<QObject> m_context;
    TimerHandle m_timer;
    std::shared_ptr<std::function<void()>> m_pending;
};

/// Growing retry delays read from a table; the last entry repeats. Example: {2, 4, 8, 16, 30} gives
/// 2, 4, 8, 16, 30, 30, … for attempts 0, 1, 2, …
class Backoff {
public:
    explicit Backoff(std::vector<double> delays) : m_delays(std::move(delays)) {}
    [[nodiscard]] double delayForAttempt(int attempt) const;

private:
    std::vector<double> m_delays;
};

/// A manual-reset event that coroutines can await (resumed on the thread that sets it).
class AsyncEvent {
public:
    [[nodiscard]] bool isSet() const { return m_set; }
    void set();
    void reset() { m_set = false; }

    struct Awaiter {
        AsyncEvent& event;
        bool await_ready() const { return event.m_set; }
        void await_suspend(std::coroutine_handle<> h) { event.m_waiters.push_back(h); }
        void await_resume() const {}
    };
    Awaiter operator co_await() { return Awaiter{*this}; }

private:
    bool m_set = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

/// Mutual exclusion for coroutines on one thread: `lock()` completes once every earlier holder has let go, in
/// the order the callers arrived. The lock is held while any copy of the returned `Guard` lives.
///
///     AsyncMutex::Guard turn = co_await lockTask;   // lockTask = mutex.lock()
///     ... awaits that no other holder may interleave with ...
class AsyncMutex {
    struct State;

public:
    class Guard {
    public:
        Guard() = default;
        [[nodiscard]] bool ownsLock() const { return m_holder.use_count() > 0; }

    private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<State> state);
        std::shared_ptr<void> m_holder;
    };

    AsyncMutex() : m_state(std::make_shared<State>()) {}
    [[nodiscard]] QCoro::Task<Guard> lock();
    [[nodiscard]] bool isLocked() const { return m_state->locked; }

private:
    struct State {
        bool locked = false;
        std::deque<std::shared_ptr<AsyncEvent>> waiters;
    };
    std::shared_ptr<State> m_state;
};

/// Single-flight for coroutine work on one thread: a caller that arrives while a run is in flight awaits that
/// same run instead of starting another.
class SingleFlight {
public:
    [[nodiscard]] bool isRunning() const { return m_current != nullptr; }
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> work);

private:
    std::shared_ptr<AsyncEvent> m_current;
};

/// One pass at a time; requests that arrive during a pass collapse into exactly one more pass.
/// `request` returns at once; the passes run as detached coroutines on the calling thread.
class RerunCoalescer {
public:
    explicit RerunCoalescer(std::function<QCoro::Task<void>()> pass) : m_pass(std::move(pass)) {}
    void request();
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] bool hasPendingRerun() const { return m_rerun; }
    /// Completes when no pass is running or pending.
    QCoro::Task<void> waitForIdle();

private:
    QCoro::Task<void> loop();
    std::function<QCoro::Task<void>()> m_pass;
    bool m_running = false;
    bool m_rerun = false;
    std::shared_ptr<AsyncEvent> m_idle;
};

} // namespace pinwharf
