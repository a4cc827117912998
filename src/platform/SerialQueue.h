#pragma once

#include "platform/Clock.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <coroutine>
#include <functional>
#include <optional>

namespace pinwharf {

/// One worker thread running submitted work in FIFO order. Delayed work uses the injected clock.
class SerialQueue {
public:
    explicit SerialQueue(const QString& name, Clock& clock = Clock::shared());
    /// Runs what is already queued, then stops the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    [[nodiscard]] const QString& name() const { return m_name; }
    void async(std::function<void()> work);
    TimerHandle asyncAfter(double delaySeconds, std::function<void()> work);
    /// Blocks until `work` has run on the queue (runs it inline when called from the queue itself).
    void sync(const std::function<void()>& work);
    [[nodiscard]] bool isCurrent() const { return QThread::currentThread() == m_thread; }
    /// An object living on the queue's thread.
    [[nodiscard]] QObject* context() const { return m_worker; }

    /// Awaitable: runs `work` on the queue and resumes the awaiting coroutine on its own thread with the result.
    template <class F>
    auto run(F work);

private:
    QString m_name;
    Clock& m_clock;
    QThread* m_thread;
    QObject* m_worker;
};

namespace detail {

template <class R>
struct QueueRunAwaiter {
    SerialQueue& queue;
    std::function<R()> work;
    std::optional<R> result;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        QPointer<QObject> home(new QObject());
        queue.async([this, h, home] {
            result.emplace(work());
            if (home)
                QMetaObject::invokeMethod(home.data(), [h, home] {
                    home->deleteLater();
                    h.resume();
                }, Qt::QueuedConnection);
        });
    }
    R await_resume() { return std::move(*result); }
};

template <>
struct QueueRunAwaiter<void> {
    SerialQueue& queue;
    std::function<void()> work;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        QPointer<QObject> home(new QObject());
        queue.async([this, h, home] {
            work();
            if (home)
                QMetaObject::invokeMethod(home.data(), [h, home] {
                    home->deleteLater();
                    h.resume();
                }, Qt::QueuedConnection);
        });
    }
    void await_resume() const {}
};

} // namespace detail

template <class F>
auto SerialQueue::run(F work)
{
    using R = std::invoke_result_t<F>;
    return detail::QueueRunAwaiter<R>{*this, std::function<R()>(std::move(work))};
}

} // namespace pinwharf
