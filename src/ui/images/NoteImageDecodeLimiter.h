#pragma once

#include <QtCore/QFuture>
#include <QtCore/QMutex>
#include <QtCore/QPromise>
#include <QtCore/QThreadPool>

#include <deque>
#include <functional>
#include <memory>

namespace pinwharf {

/// Lets at most `limit` image jobs run at once, oldest waiter first. A waiting job holds no worker thread: it
/// starts on the pool only once it has a slot, and a finished job hands its slot to the oldest waiter.
class NoteImageDecodeLimiter {
public:
    static constexpr int kLimit = 3;

    explicit NoteImageDecodeLimiter(int limit = kLimit, QThreadPool* pool = QThreadPool::globalInstance());
    NoteImageDecodeLimiter(const NoteImageDecodeLimiter&) = delete;
    NoteImageDecodeLimiter& operator=(const NoteImageDecodeLimiter&) = delete;

    /// The one limiter of the process, made on first use and never released.
    [[nodiscard]] static NoteImageDecodeLimiter& shared();

    /// Runs `job` on the pool while holding a slot; the future carries its result.
    template <class T>
    [[nodiscard]] QFuture<T> run(std::function<T()> job)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        enqueue([promise, job = std::move(job)] {
            promise->addResult(job());
            promise->finish();
        });
        return future;
    }

    [[nodiscard]] int activeCount() const;
    [[nodiscard]] int waitingCount() const;

private:
    void enqueue(std::function<void()> job);
    void startHolding(std::function<void()> job);
    void release();

    const int m_limit;
    QThreadPool* m_pool;
    mutable QMutex m_mutex;
    int m_activeCount = 0;
    std::deque<std::function<void()>> m_waiters;
};

} // namespace pinwharf
