#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

namespace pinwharf {

/// A request that uses and leaves nothing behind: no cache read or written, no cookies, no reused credentials,
/// redirects by `redirects` (none followed by default), TLS with `ssl` and the peer always verified. Qt's own
/// transfer timeout is off: callers time the request on their `Clock`.
[[nodiscard]] QNetworkRequest uncachedRequest(
    const QUrl& url, QSslConfiguration ssl,
    QNetworkRequest::RedirectPolicy redirects = QNetworkRequest::ManualRedirectPolicy);

/// Deletes later, for a reply or manager that may be finishing inside a call still on the stack.
struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace pinwharf
