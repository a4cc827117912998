#pragma once

#include "platform/Clock.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace pinwharf {

/// Unwinds a coroutine whose owner went while it waited (thrown by `Owned::wait`). A detached task that ends on
/// it is simply freed; `untilOwnerGone` stops it where a caller goes on after the task.
struct OwnerGone {};

/// Suspends until `arm`'s event or the cancel of `token`, whichever comes first; true for the event.
/// `arm` gets a context object living on the calling thread and the wake-up to call, on that thread and never
/// from within `arm`, once the event is there; it returns what disarms it (may be empty), run when the coroutine
/// goes on. The coroutine resumes on the calling thread: after a cancel, on a later turn of its event loop, except
/// for a cancel made by an owner's end, which resumes it then and there (no later turn may come).
[[nodiscard]] QCoro::Task<bool> waitUnlessCancelled(
    CancellationToken token, std::function<std::function<void()>(QObject* context, std::function<void()> wake)> arm);

/// Resumes on a later turn of the calling thread's event loop; false when `token` was cancelled first.
[[nodiscard]] QCoro::Task<bool> nextTurn(CancellationToken token);

/// True while an owner's end cancels the tokens bound to it, or a sender's end wakes the waits on it
/// (`waitForSignal`), on this thread.
[[nodiscard]] bool isOwnerEnding();

namespace detail {
[[nodiscard]] QCoro::Task<bool> waitForSignalOf(
    QObject* sender, CancellationToken token,
    std::function<QMetaObject::Connection(QObject* context, std::function<void()> fire)> connectSignal);
} // namespace detail

/// Suspends until `sender` (living on the calling thread) emits `signal`: true. False when `token` is cancelled
/// first, or when the sender goes first, which resumes the coroutine within the sender's destruction, as an
/// owner's end does: a reply deleted with its network manager, a store that goes. QCoro's own signal wait stays
/// suspended for ever then, and every frame that awaits it with it.
template <class Sender, class Signal>
[[nodiscard]] QCoro::Task<bool> waitForSignal(Sender* sender, Signal signal, CancellationToken token = {})
{
    return detail::waitForSignalOf(sender, std::move(token), [sender, signal](QObject* context, std::function<void()> fire) {
        return QObject::connect(sender, signal, context, [fire = std::move(fire)] { fire(); });
    });
}

namespace detail {

/// The token of one owner-bound task and its tie to the owner's `destroyed`; copies of an `Owned` share it.
class OwnerBinding {
public:
    static std::shared_ptr<OwnerBinding> make(QObject* owner);
    ~OwnerBinding();
    OwnerBinding(const OwnerBinding&) = delete;
    OwnerBinding& operator=(const OwnerBinding&) = delete;

    [[nodiscard]] const CancellationToken& token() const { return m_token; }
    /// Bindings alive in the process: each one is an owner-bound task that has not ended.
    [[nodiscard]] static int liveCount();

private:
    OwnerBinding();
    CancellationToken m_token;
    QMetaObject::Connection m_connection;
};

} // namespace detail

/// What a coroutine holds of the QObject it works for, in place of a bare QPointer, so that it never stays
/// suspended past it:
///  - `token()` is cancelled within the owner's destruction; waits given it (`Clock::sleep`, `nextTurn`,
///    `waitUnlessCancelled`, …) resume then and there;
///  - `co_await owner.wait(task)` ends the coroutine (unwinding it with OwnerGone) when the owner is gone by the
///    time `task` completes: one rule in place of a check after every wait.
/// Lives on the owner's thread.
template <class T>
class Owned {
public:
    explicit Owned(T* owner) : m_object(owner), m_binding(detail::OwnerBinding::make(owner)) {}

    [[nodiscard]] T* get() const { return m_object.data(); }
    T* operator->() const { return m_object.data(); }
    T& operator*() const { return *m_object; }
    [[nodiscard]] bool isGone() const { return m_object.isNull() || m_binding->token().isCancelled(); }
    explicit operator bool() const { return !isGone(); }
    [[nodiscard]] const CancellationToken& token() const { return m_binding->token(); }

    template <class R>
    [[nodiscard]] QCoro::Task<R> wait(QCoro::Task<R> task) const
    {
        // Copied: the frame must not read the Owned it was called on, which may be a temporary.
        const Owned owner = *this;
        if constexpr (std::is_void_v<R>) {
            co_await std::move(task);
            if (owner.isGone())
                throw OwnerGone{};
        } else {
            R result = co_await std::move(task);
            if (owner.isGone())
                throw OwnerGone{};
            co_return result;
        }
    }

private:
    QPointer<T> m_object;
    std::shared_ptr<detail::OwnerBinding> m_binding;
};

/// Runs `task` to its end, or until it ends on its owner's going; completes normally either way.
[[nodiscard]] QCoro::Task<void> untilOwnerGone(QCoro::Task<void> task);

/// Owner-bound tasks that have not ended yet, in the whole process.
[[nodiscard]] inline int liveOwnedTasks()
{
    return detail::OwnerBinding::liveCount();
}

} // namespace pinwharf
