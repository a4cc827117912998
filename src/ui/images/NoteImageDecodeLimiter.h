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
    // Shared with the running jobs, so a slot given back after the limiter is gone touches live memory.
    struct State {
        int limit = kLimit;
        QThreadPool* pool = nullptr;
        QMutex mutex;
        int activeCount = 0;
        std::deque<std::function<void()>> waiters;
    };
    void enqueue(std::function<void()> job);
    static void startHolding(const std::shared_ptr<State>& state, std::function<void()> job);
    static void release(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

} // namespace pinwharf
