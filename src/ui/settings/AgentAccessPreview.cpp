/*
 * Builds an agent-access service that runs without a real keychain or server. The factory fills
 * the service's environment with a defaults store, a keychain that knows one account, and a
 * transport that makes up its reply from the clock.
 */
#include "ui/settings/AgentAccessPreview.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

namespace pinwharf {

namespace {

class PreviewOwnerKeychain final : public Keychain {
public:
    // Looks only at the account, whatever service is asked for. Any account but "owner" gives an
    // empty optional, so it reads as not stored.
    ReadResult read(const QString&, const QString& account) override
    {
        if (account == u"owner")
            return std::optional<QByteArray>(QByteArrayLiteral("pinwharf_device_preview"));
        return std::optional<QByteArray>();
    }
    qint32 write(const QString&, const QString&, const QByteArray&, const QString&) override { return success; }
    qint32 remove(const QString&, const QString&) override { return itemNotFound; }
};

class PreviewTransport final : public AgentAccessTransport {
public:
    explicit PreviewTransport(Clock& clock)
        : AgentAccessTransport(QUrl(QStringLiteral("https://agents.example.com")), {}, clock), m_clock(clock)
    {
    }
    QCoro::Task<AgentResult<AgentResponse>> send(QString, QByteArray, QString, std::optional<QByteArray>) override
    {
        // Taken once, so that the expiry dates and the sync date count from the same moment: 29
        // and 12 days ahead, and 600 seconds, ten minutes, back.
        const Date now = m_clock.now();
        AgentAccessStatus status;
        status.grants = {
            AgentAccessGrant{QUuid::fromString(QStringLiteral("6f1c2a4e-1111-4222-8333-944455556666")),
                             QStringLiteral("Claude Desktop"), now.addingSeconds(29 * 86400.0), AgentPermission::read,
                             std::nullopt},
            AgentAccessGrant{QUuid::fromString(QStringLiteral("7a2d3b5f-1111-4222-8333-944455556666")),
                             QStringLiteral("Cursor"), now.addingSeconds(12 * 86400.0), AgentPermission::write,
                             std::nullopt},
        };
        status.noteCount = 128;
        status.syncedAt = now.addingSeconds(-600.0);
        status.supportsNoteOperations = true;
        co_return AgentResponse{QJsonDocument(encodeAgentStatus(status)).toJson(QJsonDocument::Compact)};
    }

private:
    Clock& m_clock;
};

} // namespace

// The statics are shared by all calls and last as long as the process, because the service
// receives only plain pointers to them. The clock is also passed by pointer and must outlive the
// service.
std::unique_ptr<AgentAccessService> makeAgentAccessPreview(Clock& clock)
{
    static QTemporaryDir folder;
    // Kept for the process: the picture is taken, then the process ends.
    static UserDefaults* defaults = new UserDefaults(folder.filePath(QStringLiteral("defaults.json")));
    static PreviewOwnerKeychain keychain;
    AgentAccessService::Environment environment;
    environment.defaults = defaults;
    environment.clock = &clock;
    environment.keychain = &keychain;
    environment.transport = std::make_unique<PreviewTransport>(clock);
    return std::make_unique<AgentAccessService>(std::move(environment));
}

} // namespace pinwharf
