#include "platform/Owned.h"

#include <QtCore/QThread>

#include <atomic>
#include <coroutine>

namespace pinwharf {

namespace {

thread_local int t_ownerEndDepth = 0;
std::atomic<int> g_liveBindings{0};

/// While alive, waits woken on this thread resume then and there (`isOwnerEnding`).
struct OwnerEnding {
    OwnerEnding() { ++t_ownerEndDepth; }
    ~OwnerEnding() { --t_ownerEndDepth; }
    OwnerEnding(const OwnerEnding&) = delete;
    OwnerEnding& operator=(const OwnerEnding&) = delete;
};

struct WaitState {
    std::coroutine_handle<> handle;
    std::atomic<bool> resumed{false};
    bool byEvent = false;
    bool byOwnerEnd = false;
};

struct CancellableWait {
    CancellationToken token;
    std::function<std::function<void()>(QObject*, std::function<void()>)> arm;
    std::shared_ptr<WaitState> state = std::make_shared<WaitState>();
    QObject* context = nullptr;
    std::function<void()> disarm;
    quint64 cancelId = 0;

    bool await_ready() const { return token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> h)
    {
        state->handle = h;
        // Lives on the suspending thread, so every wake-up resumes the coroutine there.
        context = new QObject();
        auto s = state;
        disarm = arm(context, [s] {
            if (!s->resumed.exchange(true)) {
                s->byEvent = true;
                // Woken by an end (the event's sender going): no later turn may come to delete the context.
                s->byOwnerEnd = isOwnerEnding();
                s->handle.resume();
            }
        });
        QPointer<QObject> ctx(context);
        cancelId = token.onCancel([s, ctx] {
            if (s->resumed.load() || !ctx)
                return;
            if (isOwnerEnding() && ctx->thread() == QThread::currentThread()) {
                if (!s->resumed.exchange(true)) {
                    s->byOwnerEnd = true;
                    s->handle.resume();
                }
                return;
            }
            QMetaObject::invokeMethod(ctx.data(), [s] {
                if (!s->resumed.exchange(true))
                    s->handle.resume();
            }, Qt::QueuedConnection);
        });
    }

    bool await_resume()
    {
        if (disarm)
            disarm();
        if (cancelId)
            token.removeCallback(cancelId);
        if (context) {
            // An event's wake-up may run inside one of the context's own children (a timer): it goes later.
            // An owner's end may be the last thing the thread does, so then it goes now.
            if (state->byOwnerEnd)
                delete context;
            else
                context->deleteLater();
        }
        return state->byEvent;
    }
};

} // namespace

QCoro::Task<bool> waitUnlessCancelled(
    CancellationToken token, std::function<std::function<void()>(QObject* context, std::function<void()> wake)> arm)
{
    // Named: g++ 12 destroys an aggregate temporary awaited in place twice.
    CancellableWait waiting{std::move(token), std::move(arm)};
    co_return co_await waiting;
}

QCoro::Task<bool> nextTurn(CancellationToken token)
{
    QCoro::Task<bool> waiting = waitUnlessCancelled(std::move(token), [](QObject* context, std::function<void()> wake) {
        QMetaObject::invokeMethod(context, std::move(wake), Qt::QueuedConnection);
        return std::function<void()>();
    });
    co_return co_await std::move(waiting);
}

bool isOwnerEnding()
{
    return t_ownerEndDepth > 0;
}

QCoro::Task<bool> detail::waitForSignalOf(
    QObject* sender, CancellationToken token,
    std::function<QMetaObject::Connection(QObject* context, std::function<void()> fire)> connectSignal)
{
    if (!sender)
        co_return false;
    auto emitted = std::make_shared<bool>(false);
    // Armed at once, while the sender is sure to be there.
    QCoro::Task<bool> waiting = waitUnlessCancelled(
        std::move(token), [sender, emitted, connectSignal = std::move(connectSignal)](QObject* context,
                                                                                      std::function<void()> wake) {
            const QMetaObject::Connection fired = connectSignal(context, [emitted, wake] {
                *emitted = true;
                wake();
            });
            // Direct, on the sender itself: by the time a queued call ran, what the coroutine would tidy up may
            // be gone with the sender's owner, or nothing may run any more.
            const QMetaObject::Connection gone = QObject::connect(sender, &QObject::destroyed, [wake] {
                const OwnerEnding ending;
                wake();
            });
            return std::function<void()>([fired, gone] {
                QObject::disconnect(fired);
                QObject::disconnect(gone);
            });
        });
    const bool woke = co_await std::move(waiting);
    co_return woke && *emitted;
}

namespace detail {

OwnerBinding::OwnerBinding()
{
    ++g_liveBindings;
}

OwnerBinding::~OwnerBinding()
{
    QObject::disconnect(m_connection);
    --g_liveBindings;
}

std::shared_ptr<OwnerBinding> OwnerBinding::make(QObject* owner)
{
    std::shared_ptr<OwnerBinding> binding(new OwnerBinding());
    if (!owner) {
        binding->m_token.cancel();
        return binding;
    }
    std::weak_ptr<OwnerBinding> weak = binding;
    binding->m_connection = QObject::connect(owner, &QObject::destroyed, [weak] {
        // Held here: a task the cancel resumes may drop the last copy of its binding as it unwinds.
        const std::shared_ptr<OwnerBinding> held = weak.lock();
        if (!held)
            return;
        const OwnerEnding ending;
        held->m_token.cancel();
    });
    return binding;
}

int OwnerBinding::liveCount()
{
    return g_liveBindings.load();
}

} // namespace detail

QCoro::Task<void> untilOwnerGone(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const OwnerGone&) {
        // The owner went while the task waited: nothing is left to do.
    }
}

} // namespace pinwharf
