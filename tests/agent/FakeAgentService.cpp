/*
 * Plays the agent access service over loopback TLS, with its state in memory. Each request is
 * first recorded, then answered either from a canned reply or by the normal routes, which work on
 * the vault of the request's bearer token. Canned replies skip the token check and leave the
 * vaults untouched. Times come from the clock function passed in, so grants and sync dates follow
 * a test's manual clock.
 */
#include "agent/FakeAgentService.h"

#include "platform/Json.h"
#include "support/TestCertificates.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtHttpServer/QHttpServerRequest>

namespace pinwharf::test {

// Header names compare without regard to case, as HTTP requires. The first match wins, and nullopt
// tells an absent header from an empty one.
std::optional<QByteArray> FakeAgentService::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// A body that is not a JSON object gives an empty object, so the routes read missing fields
// instead of failing.
QJsonObject FakeAgentService::Request::json() const { return QJsonDocument::fromJson(body).object(); }

QString FakeAgentService::Request::bearer() const
{
    // "Bearer " is 7 characters long. A missing header or another scheme gives an empty string,
    // which answer() turns into 401.
    const QByteArray value = header("Authorization").value_or(QByteArray());
    return value.startsWith("Bearer ") ? QString::fromUtf8(value.mid(7)) : QString();
}

FakeAgentService::FakeAgentService(std::function<Date()> now) : m_now(std::move(now))
{
    const TestCertificates& tls = TestCertificates::shared();
    m_server.sslSetup(tls.leaf, tls.leafKey);
    // No routes are registered, so every request lands in this handler.
    m_server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        handle(request, std::move(responder));
    });
    // Port 0 lets the system pick a free one, so several fakes can run at once; origin() reports
    // the port chosen.
    m_port = m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    if (m_port == 0)
        qFatal("fake agent service could not listen");
}

FakeAgentService::~FakeAgentService() = default;

QUrl FakeAgentService::origin() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_port)); }

void FakeAgentService::answerWith(Canned canned, bool once)
{
    m_canned = std::move(canned);
    m_cannedOnce = once;
}

QJsonObject FakeAgentService::statusJson(const QString& bearer)
{
    // Indexing creates the vault if there is none, so hasVault() is true for this token
    // afterwards.
    const Vault& v = m_vaults[bearer];
    AgentAccessStatus status;
    status.grants = v.grants;
    status.noteCount = v.noteCount;
    status.syncedAt = v.syncedAt;
    status.supportsNoteOperations = supportsNoteOperations;
    status.supportsReminderOperations = supportsReminderOperations;
    status.supportsCombinedReminderGrants = supportsCombinedReminderGrants;
    return encodeAgentStatus(status);
}

void FakeAgentService::handle(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    Request recorded;
    recorded.path = request.url().path();
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: recorded.method = "GET"; break;
    case QHttpServerRequest::Method::Post: recorded.method = "POST"; break;
    case QHttpServerRequest::Method::Put: recorded.method = "PUT"; break;
    case QHttpServerRequest::Method::Delete: recorded.method = "DELETE"; break;
    default: recorded.method = "OTHER"; break;
    }
    recorded.headers = request.headers();
    recorded.body = request.body();
    recorded.at = m_now();
    // Recorded before anything is answered, so silent and canned requests count as well.
    m_requests.push_back(recorded);

    if (m_canned) {
        // Copied out first, because the reset below destroys the stored one.
        const Canned canned = *m_canned;
        if (m_cannedOnce)
            m_canned.reset();
        switch (canned.kind) {
        case Canned::Kind::silence:
            // Keeping the responder alive without writing leaves the request open, so the client
            // sees neither an answer nor an error.
            m_held.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
            return;
        case Canned::Kind::huge: {
            // Well-formed JSON with the required `grants`, so its size, over 9,437,184 bytes, is
            // the only thing to object to.
            const QByteArray body = "{\"grants\":[],\"pad\":\"" + QByteArray(9 * 1024 * 1024, 'x') + "\"}";
            responder.write(body, "application/json");
            return;
        }
        case Canned::Kind::status:
            responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(canned.status));
            responder.writeHeader("Content-Type", "application/json");
            // The response is written piece by piece here, so the length has to be given
            // explicitly.
            responder.writeHeader("Content-Length", QByteArray::number(canned.body.size()));
            for (const auto& [name, value] : canned.headers)
                responder.writeHeader(name, value);
            responder.writeBody(canned.body);
            return;
        }
    }
    answer(recorded, responder);
}

void FakeAgentService::answer(const Request& request, QHttpServerResponder& responder)
{
    const auto json = [&responder](const QJsonObject& object) {
        responder.write(QJsonDocument(object), QHttpServerResponder::StatusCode::Ok);
    };
    const QString bearer = request.bearer();
    // The token is checked before the path: an unknown path without a token gives 401, not 404.
    if (bearer.isEmpty()) {
        responder.write(QHttpServerResponder::StatusCode::Unauthorized);
        return;
    }
    static const QString prefix = QStringLiteral("/agent-access/v1/");
    if (!request.path.startsWith(prefix)) {
        responder.write(QHttpServerResponder::StatusCode::NotFound);
        return;
    }
    const QString path = request.path.mid(prefix.size());
    Vault& v = m_vaults[bearer];
    const QJsonObject body = request.json();

    // PUT and DELETE change the vault first; any other method just reads it. All of them answer
    // with the resulting status.
    if (path == u"vault") {
        if (request.method == "PUT") {
            v.snapshot = request.body;
            v.noteCount = body.value(u"notes").toArray().size();
            v.syncedAt = m_now();
        } else if (request.method == "DELETE") {
            // The vault is emptied but its entry stays, and so do the finished operations recorded
            // in it.
            v.grants.clear();
            v.snapshot.clear();
            v.noteCount.reset();
            v.syncedAt.reset();
            v.noteOperations.clear();
            v.reminderOperations.clear();
        }
        json(statusJson(bearer));
        return;
    }
    if (path == u"authorizations" && request.method == "POST") {
        // With the default limit of 10, the eleventh grant is answered with 409 and nothing is
        // stored.
        if (v.grants.size() >= maximumGrants) {
            responder.write(QByteArray("{}"), "application/json", QHttpServerResponder::StatusCode::Conflict);
            return;
        }
        AgentAccessGrant grant;
        grant.id = QUuid::createUuid();
        grant.name = body.value(u"name").toString();
        // 30 days are 2,592,000 seconds on the fake's clock.
        grant.expiresAt = m_now().addingSeconds(30 * 86400);
        AgentPermission permission = AgentPermission::read;
        // An unknown or missing permission leaves the grant's own default in place.
        if (enumFromRaw(body.value(u"permission").toString(), permission))
            grant.permission = permission;
        if (body.contains(u"reminderDeviceID"))
            grant.reminderDeviceID = parseUuid(body.value(u"reminderDeviceID").toString());
        v.grants.append(grant);
        // An authorization may carry the notes along; it then counts as a sync too, and the whole
        // request body is kept as the snapshot.
        if (body.contains(u"notes")) {
            v.snapshot = request.body;
            v.noteCount = body.value(u"notes").toArray().size();
            v.syncedAt = m_now();
        }
        // The counter is shared by all vaults, so tokens are unique within one fake:
        // agent_token_1, agent_token_2 and so on.
        json({{QStringLiteral("token"), QStringLiteral("agent_token_%1").arg(++m_issued)},
              {QStringLiteral("status"), statusJson(bearer)}});
        return;
    }
    if (path.startsWith(u"authorizations/") && request.method == "DELETE") {
        // "authorizations/" is 15 characters long. An id that is malformed or unknown removes
        // nothing and still gets the status.
        const auto id = parseUuid(path.mid(15));
        v.grants.removeIf([&](const AgentAccessGrant& grant) { return id && grant.id == *id; });
        json(statusJson(bearer));
        return;
    }
    if (path == u"operations/claim" && request.method == "POST") {
        // Any kind other than "reminder", including none, claims from the note queue.
        QList<QJsonObject>& queue =
            body.value(u"operationKind").toString() == u"reminder" ? v.reminderOperations : v.noteOperations;
        if (queue.isEmpty()) {
            json({});
            return;
        }
        // Claiming removes the oldest operation, so a second claim gets the next one even if the
        // first is never finished.
        json({{QStringLiteral("operation"), queue.takeFirst()}});
        return;
    }
    if (path.startsWith(u"operations/") && path.endsWith(u"/finish") && request.method == "POST") {
        // "operations/" takes 11 characters and a UUID without braces 36. The id is stored in the
        // letter case it was sent in, so look it up in that case; finishing again overwrites the
        // status.
        v.finished.insert(path.mid(11, 36), body.value(u"status").toString());
        json({{QStringLiteral("ok"), true}});
        return;
    }
    responder.write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace pinwharf::test
