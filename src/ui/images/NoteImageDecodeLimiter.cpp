/*
 * Counts running image jobs against a limit and queues the rest in order of arrival. A job takes a
 * free slot in enqueue(), or waits until release(), run as an earlier job ends, passes that job's
 * slot on. Both ways lead to startHolding(), which puts the job on the pool with a guard that
 * gives the slot back.
 */
#include "ui/images/NoteImageDecodeLimiter.h"

#include <QtCore/QMutexLocker>

namespace pinwharf {

NoteImageDecodeLimiter::NoteImageDecodeLimiter(int limit, QThreadPool* pool)
    : m_state(std::make_shared<State>())
{
    m_state->limit = limit;
    m_state->pool = pool;
}

NoteImageDecodeLimiter& NoteImageDecodeLimiter::shared()
{
    static auto* limiter = new NoteImageDecodeLimiter;
    return *limiter;
}

int NoteImageDecodeLimiter::activeCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->activeCount;
}

int NoteImageDecodeLimiter::waitingCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return int(m_state->waiters.size());
}

void NoteImageDecodeLimiter::enqueue(std::function<void()> job)
{
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->activeCount >= m_state->limit) {
            m_state->waiters.push_back(std::move(job));
            return;
        }
        ++m_state->activeCount;
    }
    startHolding(m_state, std::move(job));
}

void NoteImageDecodeLimiter::startHolding(const std::shared_ptr<State>& state, std::function<void()> job)
{
    state->pool->start([state, job = std::move(job)] {
        // Released exactly once, whatever way the job leaves.
        struct SlotGuard {
            const std::shared_ptr<State>& state;
            ~SlotGuard() { release(state); }
        } guard{state};
        job();
    });
}

// With a waiter present the count stays as it is, because the slot changes hands without becoming
// free: at a limit of 3 it remains 3, and no newly queued job can slip in between. It drops only
// when the queue is empty.
void NoteImageDecodeLimiter::release(const std::shared_ptr<State>& state)
{
    std::function<void()> next;
    {
        QMutexLocker lock(&state->mutex);
        if (state->waiters.empty()) {
            state->activeCount = std::max(0, state->activeCount - 1);
            return;
        }
        next = std::move(state->waiters.front());
        state->waiters.pop_front();
    }
    // The finished job's slot passes to the oldest waiter.
    startHolding(state, std::move(next));
}

} // namespace pinwharf
