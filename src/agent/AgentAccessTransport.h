#pragma once

#include "agent/AgentAccessError.h"
#include "platform/Clock.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>

#include <qcorotask.h>

#include <optional>

class QNetworkAccessManager;

namespace pinwharf {

/// The body of a 200 answer.
struct AgentResponse {
    QByteArray body;
};

/// The one HTTPS road to the agent-access service: a network manager that keeps no cookies and no cache, follows
/// no redirect, verifies TLS always, gives each request 60 s on the clock and drops answers over 8 MiB.
/// Only a 200 is an answer: 409 is `tooManyGrants`, 413 `libraryTooLarge`, anything else (other 2xx, 3xx,
/// a missing HTTP status) `serviceUnavailable`. Logs carry paths and status codes, never credentials or bodies.
class AgentAccessTransport : public QObject {
    Q_OBJECT
public:
    static constexpr double kTimeoutSeconds = 60.0;
    static constexpr qint64 kMaximumBodyBytes = 8 * 1024 * 1024;
    static constexpr const char* kPathPrefix = "/agent-access/v1/";

    /// Without an origin nothing is ever sent. `ssl` may add CAs (tests); verification stays on.
    AgentAccessTransport(std::optional<QUrl> origin, QSslConfiguration ssl, Clock& clock, QObject* parent = nullptr);
    ~AgentAccessTransport() override;

    [[nodiscard]] const std::optional<QUrl>& origin() const { return m_origin; }

    /// The body of a 200 answer to METHOD origin/agent-access/v1/PATH, authorised by `credential`.
    [[nodiscard]] virtual QCoro::Task<AgentResult<AgentResponse>> send(QString path, QByteArray method,
                                                                    QString credential, std::optional<QByteArray> body);

private:
    std::optional<QUrl> m_origin;
    QSslConfiguration m_ssl;
    Clock& m_clock;
    QNetworkAccessManager* m_manager = nullptr;
};

} // namespace pinwharf
