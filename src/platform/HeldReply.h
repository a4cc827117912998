#pragma once

#include "platform/Clock.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkReply>

#include <qcorotask.h>

namespace pinwharf {

/// A network reply as the coroutine that sent it holds it: deleted later once the coroutine is done with it,
/// unless it went first, as it does with the network manager that made it when that manager's owner goes.
class HeldReply {
public:
    explicit HeldReply(QNetworkReply* reply) : m_reply(reply) {}
    ~HeldReply()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;

    /// Null once the reply went.
    [[nodiscard]] QNetworkReply* get() const { return m_reply.data(); }
    QNetworkReply* operator->() const { return m_reply.data(); }

private:
    QPointer<QNetworkReply> m_reply;
};

/// Suspends until `reply` has finished (at once when it has): true. False when the reply goes first, which
/// resumes the coroutine within its deletion, or when `token` is cancelled first; the reply is not to be read
/// then.
[[nodiscard]] QCoro::Task<bool> replyFinished(QPointer<QNetworkReply> reply, CancellationToken token = {});

} // namespace pinwharf
