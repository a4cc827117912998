#pragma once

#include "platform/Clock.h"
#include "platform/Timing.h"

#include <QtCore/QString>

#include <functional>
#include <optional>

namespace pinwharf {

/// The work of a view tied to an identity: running a new key cancels the previous run, the same key again
/// starts nothing, and a result that arrives after its run was cancelled is dropped. The owner cancels on
/// going away (the destructor does).
class KeyedTask {
public:
    KeyedTask() = default;
    KeyedTask(const KeyedTask&) = delete;
    KeyedTask& operator=(const KeyedTask&) = delete;
    ~KeyedTask() { cancel(); }

    /// Starts `work` under `key` unless that key is the current one; its result reaches `apply` only while
    /// the run has not been cancelled.
    template <class T>
    void run(const QString& key, std::function<QCoro::Task<T>(CancellationToken)> work, std::function<void(T)> apply)
    {
        if (m_key == key)
            return;
        cancel();
        m_key = key;
        m_token = CancellationToken();
        detach(runGuarded<T>(std::move(work), m_token, std::move(apply)));
    }

    /// Cancels the current run (if any) and forgets its key, so running it again restarts it.
    void cancel()
    {
        m_token.cancel();
        m_key.reset();
    }

    [[nodiscard]] const std::optional<QString>& key() const { return m_key; }

private:
    template <class T>
    static QCoro::Task<void> runGuarded(std::function<QCoro::Task<T>(CancellationToken)> work, CancellationToken token,
                                        std::function<void(T)> apply)
    {
        QCoro::Task<T> running = work(token);
        T result = co_await std::move(running);
        if (!token.isCancelled())
            apply(std::move(result));
    }

    std::optional<QString> m_key;
    CancellationToken m_token;
};

} // namespace pinwharf
