/*
 * Thins out or serialises repeated work, either with timers from a Clock or with coroutines that
 * wait on an AsyncEvent. The timer classes hold one timer, which a later call replaces or leaves
 * running with a newer action. The coroutine classes share events by shared_ptr, so a waiter's
 * local copy outlives the owner's reset.
 */
#include "platform/Timing.h"

#include <algorithm>

namespace pinwharf {

Debouncer::Debouncer(Clock& clock, double delaySeconds, QObject* context)
    : m_clock(clock), m_delay(delaySeconds), m_context(context)
{
}

void Debouncer::trigger(std::function<void()> action)
{
    triggerAfter(m_delay, std::move(action));
}

void Debouncer::triggerAfter(double delaySeconds, std::function<void()> action)
{
    m_timer.cancel();
    m_timer = m_clock.schedule(delaySeconds, m_context.data(), std::move(action));
}

void Debouncer::cancel()
{
    m_timer.cancel();
}

FixedDelayCoalescer::FixedDelayCoalescer(Clock& clock, double delaySeconds, QObject* context)
    : m_clock(clock), m_delay(delaySeconds), m_context(context)
{
}

void FixedDelayCoalescer::submit(std::function<void()> action)
{
    // The running timer is kept, so the delay counts from the first submit: with 0.2 s, submits at
    // 0 and 0.1 run the second action at 0.2.
    if (m_timer.isActive() && m_pending) {
        *m_pending = std::move(action);
        return;
    }
    m_pending = std::make_shared<std::function<void()>>(std::move(action));
    auto pending = m_pending;
    m_timer = m_clock.schedule(m_delay, m_context.data(), [pending] {
        // Moved out first, so an action that submits again cannot overwrite itself while running.
        auto run = std::move(*pending);
        *pending = nullptr;
        if (run)
            run();
    });
}

void FixedDelayCoalescer::cancel()
{
    m_timer.cancel();
    m_pending.reset();
}

double Backoff::delayForAttempt(int attempt) const
{
    if (m_delays.empty())
        return 0.0;
    // With three delays, attempt 7 gives index 2 and attempt -1 gives index 0.
    const auto index = static_cast<size_t>(std::clamp(attempt, 0, static_cast<int>(m_delays.size()) - 1));
    return m_delays[index];
}

void AsyncEvent::set()
{
    m_set = true;
    // Resumed coroutines may touch m_waiters, so the loop walks a detached list.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto h : waiters)
        h.resume();
}

QCoro::Task<void> SingleFlight::run(std::function<QCoro::Task<void>()> work)
{
    if (m_current) {
        auto running = m_current;
        co_await *running;
        co_return;
    }
    auto event = std::make_shared<AsyncEvent>();
    m_current = event;
    co_await work();
    // Reset before set(), so a resumed waiter that calls run() again starts new work.
    m_current.reset();
    event->set();
}

void RerunCoalescer::request()
{
    if (m_running) {
        m_rerun = true;
        return;
    }
    m_running = true;
    m_idle = std::make_shared<AsyncEvent>();
    detach(loop());
}

QCoro::Task<void> RerunCoalescer::loop()
{
    do {
        // Cleared before the pass, so five requests during it cause one more pass.
        m_rerun = false;
        co_await m_pass();
    } while (m_rerun);
    m_running = false;
    auto idle = std::move(m_idle);
    if (idle)
        idle->set();
}

QCoro::Task<void> RerunCoalescer::waitForIdle()
{
    if (!m_running)
        co_return;
    auto idle = m_idle;
    co_await *idle;
}

AsyncMutex::Guard::Guard(std::shared_ptr<State> state)
{
    // The last copy hands the lock to the next waiter, which keeps it locked, or unlocks.
    m_holder = std::shared_ptr<void>(nullptr, [state = std::move(state)](void*) {
        if (state->waiters.empty()) {
            state->locked = false;
            return;
        }
        const std::shared_ptr<AsyncEvent> next = state->waiters.front();
        state->waiters.pop_front();
        next->set();
    });
}

QCoro::Task<AsyncMutex::Guard> AsyncMutex::lock()
{
    const std::shared_ptr<State> state = m_state;
    if (!state->locked) {
        state->locked = true;
        co_return Guard(state);
    }
    const auto turn = std::make_shared<AsyncEvent>();
    // Waiters are served first in, first out; locked stays true during the handover, so a newcomer
    // queues behind them.
    state->waiters.push_back(turn);
    co_await *turn;
    co_return Guard(state);
}

} // namespace pinwharf
