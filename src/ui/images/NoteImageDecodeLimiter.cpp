#include "ui/images/NoteImageDecodeLimiter.h"

#include <QtCore/QMutexLocker>

namespace pinwharf {

NoteImageDecodeLimiter::NoteImageDecodeLimiter(int limit, QThreadPool* pool) : m_limit(limit), m_pool(pool) {}

NoteImageDecodeLimiter& NoteImageDecodeLimiter::shared()
{
    static auto* limiter = new NoteImageDecodeLimiter;
    return *limiter;
}

int NoteImageDecodeLimiter::activeCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_activeCount;
}

int NoteImageDecodeLimiter::waitingCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_waiters.size());
}

void NoteImageDecodeLimiter::enqueue(std::function<void()> job)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_activeCount >= m_limit) {
            m_waiters.push_back(std::move(job));
            return;
        }
        ++m_activeCount;
    }
    startHolding(std::move(job));
}

void NoteImageDecodeLimiter::startHolding(std::function<void()> job)
{
    m_pool->start([this, job = std::move(job)] {
        // Released exactly once, whatever way the job leaves.
        struct SlotGuard {
            NoteImageDecodeLimiter* limiter;
            ~SlotGuard() { limiter->release(); }
        } guard{this};
        job();
    });
}

void NoteImageDecodeLimiter::release()
{
    std::function<void()> next;
    {
        QMutexLocker lock(&m_mutex);
        if (m_waiters.empty()) {
            m_activeCount = std::max(0, m_activeCount - 1);
            return;
        }
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    // The finished job's slot passes to the oldest waiter.
    startHolding(std::move(next));
}

} // namespace pinwharf
