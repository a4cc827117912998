#pragma once

#include "ai/service/AIServiceError.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>

#include <qcorotask.h>

#include <expected>

namespace pinwharf {

/// One POST ready to go: everything the sender decided, nothing the network layer adds.
struct AIHttpRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

/// What came back over HTTP (any status, after our redirect handling).
struct AIHttpResponse {
    int status = 0;
    QByteArray body;
};

/// The process's HTTP road to AI services: one network manager per thread (connections are reused), no
/// cookies, no cache, no stored credentials. Redirects are handled here: only an https redirect to the same
/// scheme, host and port is re-issued (with the same method, headers and body), at most
/// `maxRedirects` times; any other redirect is returned as the 3xx response itself, so the bearer key never
/// goes to another host. Time limits run on `Clock::shared()`: `idleTimeoutSeconds` without upload or
/// download progress, `totalTimeoutSeconds` for the whole exchange including redirects.
namespace AITransport {

inline constexpr double idleTimeoutSeconds = 45.0;
inline constexpr double totalTimeoutSeconds = 120.0;
inline constexpr int maxRedirects = 5;

/// Must be awaited on a thread with a running Qt event loop.
[[nodiscard]] QCoro::Task<std::expected<AIHttpResponse, AITransportError>> post(AIHttpRequest request);

/// Extra roots for certificate checks, on top of the system ones (tests trust their loopback CA this way).
/// Certificate errors are never ignored.
void setAdditionalCaCertificates(const QList<QSslCertificate>& certificates);

/// True when `target` has the https scheme and the same host and effective port as `origin`.
[[nodiscard]] bool isSameOriginHttpsRedirect(const QUrl& origin, const QUrl& target);

} // namespace AITransport

} // namespace pinwharf
