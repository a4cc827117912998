/*
 * Runs work on one thread by posting it as queued events to an object that lives there, so the
 * event loop's order is the queue's order.
 */
#include "platform/SerialQueue.h"

namespace pinwharf {

SerialQueue::SerialQueue(const QString& name, Clock& clock)
    : m_name(name), m_clock(clock), m_thread(new QThread()), m_worker(new QObject())
{
    m_thread->setObjectName(name);
    m_worker->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
}

SerialQueue::~SerialQueue()
{
    // Queued events run before the quit request, which is queued behind them.
    QThread* thread = m_thread;
    QMetaObject::invokeMethod(m_worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
    thread->wait();
    // The thread has ended by now, so its object can be deleted from this one.
    delete m_worker;
    delete thread;
}

void SerialQueue::async(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
}

TimerHandle SerialQueue::asyncAfter(double delaySeconds, std::function<void()> work)
{
    return m_clock.schedule(delaySeconds, m_worker, std::move(work));
}

void SerialQueue::sync(const std::function<void()>& work)
{
    // A blocking queued call from the queue's own thread would wait for itself and deadlock.
    if (isCurrent()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(m_worker, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

} // namespace pinwharf
