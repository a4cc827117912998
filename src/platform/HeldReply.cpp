/*
 * Waits for a network reply, first handling one already gone or finished, since its signal would
 * not come again.
 */
#include "platform/HeldReply.h"

#include "platform/Owned.h"

namespace pinwharf {

QCoro::Task<bool> replyFinished(QPointer<QNetworkReply> reply, CancellationToken token)
{
    if (!reply)
        co_return false;
    if (reply->isFinished())
        co_return true;
    QCoro::Task<bool> finishing = waitForSignal(reply.data(), &QNetworkReply::finished, std::move(token));
    co_return co_await std::move(finishing);
}

} // namespace pinwharf
