/*
 * Drives cancellation, timers and the two clocks, real and virtual. A schedule call puts one
 * shared state into both the returned TimerHandle and the pending callback; cancelling only sets a
 * flag there, which the callback checks when its time comes. RealClock leaves the waiting to
 * QTimer, while ManualClock keeps a list of entries that advance drains in due order. Clock::sleep
 * builds on the virtual schedule, so it works under either clock. Locks are released before a
 * callback runs, so callbacks may call back into the token or clock.
 */
#include "platform/Clock.h"

#include "platform/Owned.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>

namespace pinwharf {

// ---- CancellationToken -----------------------------------------------------------------------

struct CancellationToken::State {
    std::mutex mutex;
    bool cancelled = false;
    // Starts at 1, so the 0 that onCancel returns for an already cancelled token never names a
    // stored callback.
    quint64 nextId = 1;
    // Ordered by id, so cancel runs the callbacks in the order they were registered.
    std::map<quint64, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::cancel() const
{
    std::map<quint64, std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        // Taken out under the lock but run after it: the mutex is not recursive, so a callback
        // calling isCancelled or removeCallback would otherwise deadlock. Once swapped out, a
        // callback is beyond the reach of removeCallback and still runs.
        callbacks.swap(m_state->callbacks);
    }
    for (auto& [id, cb] : callbacks)
        cb();
}

quint64 CancellationToken::onCancel(std::function<void()> callback) const
{
    {
        // Check and insertion share one lock, so a concurrent cancel either finds the new callback
        // or is noticed here.
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const quint64 id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancellationToken::removeCallback(quint64 id) const
{
    std::lock_guard lock(m_state->mutex);
    m_state->callbacks.erase(id);
}

// ---- TimerHandle -----------------------------------------------------------------------------

void TimerHandle::cancel()
{
    if (m_state)
        m_state->cancelled = true;
}

bool TimerHandle::isActive() const
{
    // A default-constructed handle has no state and counts as inactive.
    return m_state && !m_state->cancelled && !m_state->fired;
}

std::shared_ptr<TimerHandle::State> Clock::newTimerState()
{
    return std::make_shared<TimerHandle::State>();
}

TimerHandle Clock::makeHandle(std::shared_ptr<TimerHandle::State> state)
{
    TimerHandle handle;
    handle.m_state = std::move(state);
    return handle;
}

// ---- sleep -----------------------------------------------------------------------------------

namespace {

Clock* g_shared = nullptr;

} // namespace

QCoro::Task<bool> Clock::sleep(double seconds, CancellationToken token)
{
    // The starter schedules the wake-up and hands back the way to undo it. The captured handle is
    // a copy, but it shares its state with the timer, so cancelling the copy stops the wake-up.
    QCoro::Task<bool> waiting =
        waitUnlessCancelled(std::move(token), [this, seconds](QObject* context, std::function<void()> wake) {
            TimerHandle timer = schedule(seconds, context, std::move(wake));
            return std::function<void()>([timer]() mutable { timer.cancel(); });
        });
    co_return co_await std::move(waiting);
}

Clock& Clock::shared()
{
    // Built on the first call even when a replacement is set, so its monotonic origin dates from
    // that call.
    static RealClock real;
    return g_shared ? *g_shared : real;
}

void Clock::setShared(Clock* clock)
{
    // Borrowed, not owned: the clock must outlive its use here. Null brings the RealClock back.
    g_shared = clock;
}

// ---- RealClock -------------------------------------------------------------------------------

RealClock::RealClock()
    : m_originNs(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch()).count())
{
}

Date RealClock::now() const
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    return Date::fromUnixSeconds(static_cast<double>(ns) / 1e9);
}

double RealClock::monotonic() const
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count();
    // Subtracting as integers first keeps the nanoseconds that a large double would round away.
    return static_cast<double>(ns - m_originNs) / 1e9;
}

TimerHandle RealClock::schedule(double delaySeconds, QObject* context, std::function<void()> callback)
{
    auto state = newTimerState();
    // Negative delays become 0 and long ones stop at INT_MAX ms, about 24.8 days. Rounding up
    // below keeps a timer from firing early: 0.0015 s is 1.5 ms and waits 2 ms.
    const double ms = std::clamp(delaySeconds * 1000.0, 0.0, static_cast<double>(INT_MAX));
    const auto interval = std::chrono::milliseconds(static_cast<qint64>(std::ceil(ms)));
    auto fire = [state, cb = std::move(callback)] {
        if (state->cancelled.load())
            return;
        state->fired = true;
        cb();
    };
    if (!context) {
        // With no context the callback runs on the calling thread, which needs a running event
        // loop.
        QTimer::singleShot(interval, Qt::PreciseTimer, std::move(fire));
        return makeHandle(std::move(state));
    }
    // The timer is a child of its context, created on the context's thread, so a context that goes away
    // (a queue's worker after its thread ended) takes a timer that never fired with it.
    auto start = [context, interval, fire = std::move(fire)]() mutable {
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
            // Only posts the deletion, as the timer is still emitting its timeout here.
            timer->deleteLater();
            fire();
        });
        timer->start(interval);
    };
    // A QTimer must be created and started on its parent's thread. From another thread the start
    // is queued, so the delay counts from when that thread handles it.
    if (context->thread() == QThread::currentThread())
        start();
    else
        QMetaObject::invokeMethod(context, std::move(start), Qt::QueuedConnection);
    return makeHandle(std::move(state));
}

// ---- ManualClock -----------------------------------------------------------------------------

ManualClock::ManualClock(Date start) : m_start(start) {}

Date ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_start.addingSeconds(m_elapsed + m_wallOffset);
}

double ManualClock::monotonic() const
{
    std::lock_guard lock(m_mutex);
    return m_elapsed;
}

TimerHandle ManualClock::schedule(double delaySeconds, QObject* context, std::function<void()> callback)
{
    auto state = newTimerState();
    std::lock_guard lock(m_mutex);
    // The sequence number breaks ties between equal due times. A negative delay is due at once, so
    // even advance(0) fires it.
    m_entries.push_back(Entry{m_elapsed + std::max(0.0, delaySeconds), m_seq++, QPointer<QObject>(context),
                              std::move(callback), state});
    return makeHandle(std::move(state));
}

bool ManualClock::popDue(double until, Entry& out)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [](const Entry& e) { return e.state->cancelled.load(); });
    auto it = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    // A little slack so that advancing by 0.01 then 0.14 reaches a timer due at 0.15.
    if (it == m_entries.end() || it->due > until + 1e-9)
        return false;
    out = std::move(*it);
    m_entries.erase(it);
    // Time steps to each due time: with timers at 2 and 4, advance(5) from 0 shows 2 to the first
    // callback and 4 to the second. A 1 s timer set by the first is due at 3 and runs between
    // them.
    m_elapsed = std::max(m_elapsed, out.due);
    return true;
}

void ManualClock::advance(double seconds)
{
    double target;
    {
        std::lock_guard lock(m_mutex);
        target = m_elapsed + std::max(0.0, seconds);
    }
    // Work already queued runs first, so timers it schedules can still fire within this advance.
    QCoreApplication::sendPostedEvents();
    Entry entry;
    while (popDue(target, entry)) {
        QObject* ctx = entry.context.data();
        // The entry has already left the list, so a timer whose context is gone is dropped for
        // good.
        if (!ctx || entry.state->cancelled.load())
            continue;
        auto state = entry.state;
        auto cb = std::move(entry.callback);
        auto run = [state, cb] {
            // Checked again because a queued call may be cancelled before the other thread gets to
            // it.
            if (state->cancelled.load())
                return;
            state->fired = true;
            cb();
        };
        if (ctx->thread() == QThread::currentThread())
            run();
        else
            QMetaObject::invokeMethod(ctx, run, Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents();
    }
    std::lock_guard lock(m_mutex);
    // The maximum keeps time from running backwards when a callback has itself advanced the clock
    // past the target.
    m_elapsed = std::max(m_elapsed, target);
}

void ManualClock::setNow(Date date)
{
    std::lock_guard lock(m_mutex);
    // Chosen so that now() yields `date` at this moment: with start 0 and 10 s elapsed,
    // setNow(100) stores 90, and after advance(5) now() is 105. Monotonic time and due times stay
    // untouched.
    m_wallOffset = date.secondsSince(m_start) - m_elapsed;
}

int ManualClock::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    // Cancelled entries stay in the list until popDue next runs, so they are filtered out here.
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                          [](const Entry& e) { return !e.state->cancelled.load(); }));
}

std::optional<double> ManualClock::nextDueIn() const
{
    std::lock_guard lock(m_mutex);
    std::optional<double> best;
    for (const Entry& e : m_entries)
        if (!e.state->cancelled.load() && (!best || e.due < *best))
            best = e.due;
    if (best)
        return *best - m_elapsed;
    return std::nullopt;
}

} // namespace pinwharf
