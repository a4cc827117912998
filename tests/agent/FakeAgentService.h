#pragma once

#include "agent/AgentAccessWire.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtHttpServer/QHttpServer>
#include <QtHttpServer/QHttpServerResponder>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pinwharf::test {

/// The agent-access service on loopback HTTPS (the test CA), keeping per bearer token a vault with grants
/// (30 days), the last snapshot, and queued note and reminder operations. `nextAnswer` replaces the next
/// answers with a canned one: a status code and body, a redirect, a malformed or 9 MiB body, or silence.
class FakeAgentService {
public:
    struct Request {
        QString path;
        QByteArray method;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        /// When it arrived, on the fake's clock.
        Date at;
        [[nodiscard]] std::optional<QByteArray> header(const QByteArray& name) const;
        [[nodiscard]] QJsonObject json() const;
        [[nodiscard]] QString bearer() const;
    };
    struct Canned {
        enum class Kind { status, silence, huge };
        Kind kind = Kind::status;
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Vault {
        QList<AgentAccessGrant> grants;
        std::optional<qint64> noteCount;
        std::optional<Date> syncedAt;
        QByteArray snapshot;
        QList<QJsonObject> noteOperations;
        QList<QJsonObject> reminderOperations;
        QHash<QString, QString> finished; // operation id → status
    };

    explicit FakeAgentService(std::function<Date()> now);
    ~FakeAgentService();

    [[nodiscard]] QUrl origin() const;
    [[nodiscard]] const std::vector<Request>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    bool supportsNoteOperations = true;
    bool supportsReminderOperations = true;
    bool supportsCombinedReminderGrants = false;
    int maximumGrants = 10;

    /// Answers every following request with `canned` while it is set (`once`: only the next one).
    void answerWith(Canned canned, bool once = true);
    void answerNormally() { m_canned.reset(); }

    [[nodiscard]] Vault& vault(const QString& bearer) { return m_vaults[bearer]; }
    [[nodiscard]] bool hasVault(const QString& bearer) const { return m_vaults.contains(bearer); }
    [[nodiscard]] QJsonObject statusJson(const QString& bearer);
    /// How many silent requests are being held open.
    [[nodiscard]] int heldCount() const { return int(m_held.size()); }

private:
    void handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answer(const Request& request, QHttpServerResponder& responder);

    std::function<Date()> m_now;
    QHttpServer m_server;
    quint16 m_port = 0;
    std::vector<Request> m_requests;
    std::optional<Canned> m_canned;
    bool m_cannedOnce = true;
    QHash<QString, Vault> m_vaults;
    int m_issued = 0;
    std::vector<std::unique_ptr<QHttpServerResponder>> m_held;
};

} // namespace pinwharf::test
