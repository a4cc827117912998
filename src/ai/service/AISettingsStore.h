#pragma once

#include "ai/service/AIConfigurationKeychain.h"
#include "ai/service/AIServiceError.h"
#include "ai/service/OpenAICompatibleAIService.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace pinwharf {

class Keychain;
class UserDefaults;

/// The official AI endpoint this build was configured with (CMake PINWHARF_OFFICIAL_AI_HOST, "host[:port]"),
/// as "https://host/ai/v1/chat/completions"; none when unset. There is no built-in default and no credential.
[[nodiscard]] std::optional<QUrl> configuredOfficialAIEndpoint();

/// Owns the AI configuration: official or custom service, and for the custom one its address, model and key
/// (kept in the keychain, never in the defaults). Lives on the GUI thread; keychain reads run on the keychain's
/// read worker, writes on its queue.
///
/// Ordering: concurrent reads share one keychain read; a read overtaken by a save or removal (the revision
/// moved on) is thrown away and run again; a save writes the keychain first, then the defaults mark, the
/// revision and the published values, and on failure writes nothing.
class AISettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL NOTIFY baseURLChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool hasAPIKey READ hasAPIKey WRITE setHasAPIKey NOTIFY hasAPIKeyChanged)
    Q_PROPERTY(bool usesOfficialAI READ usesOfficialAI WRITE setUsesOfficialAIValue NOTIFY usesOfficialAIChanged)

public:
    /// `officialEndpoint`: where the official service lives; none leaves it unavailable.
    explicit AISettingsStore(UserDefaults& defaults, Keychain& keychain,
                             std::optional<QUrl> officialEndpoint = configuredOfficialAIEndpoint(),
                             QObject* parent = nullptr);
    /// The standard defaults, the system keychain and the configured official endpoint.
    explicit AISettingsStore(QObject* parent = nullptr);
    ~AISettingsStore() override;

    [[nodiscard]] QString baseURL() const { return m_baseURL; }
    [[nodiscard]] QString model() const { return m_model; }
    [[nodiscard]] bool hasAPIKey() const { return m_hasAPIKey; }
    [[nodiscard]] bool usesOfficialAI() const { return m_usesOfficialAI; }

    // Binding accessors: they change the published values and nothing else.
    void setBaseURL(const QString& value);
    void setModel(const QString& value);
    void setHasAPIKey(bool value);
    void setUsesOfficialAIValue(bool value);

    /// Official: only when this build has an official endpoint. Custom: whether a key is stored.
    [[nodiscard]] bool isConfigured() const;
    /// Whether this build knows where the official service lives.
    [[nodiscard]] bool hasOfficialEndpoint() const { return m_officialEndpoint.has_value(); }
    /// "deepseek-flash" for the official service, else the custom model.
    [[nodiscard]] QString currentModelName() const;

    /// Publishes and stores the choice; nothing when unchanged.
    void setUsesOfficialAI(bool value);

    [[nodiscard]] QCoro::Task<AIResult<AIServiceConfiguration>> readConfiguration();
    /// An empty key keeps the stored one, but only for the same scheme, host and port.
    [[nodiscard]] QCoro::Task<AIResult<void>> saveConfiguration(QString address, QString model, QString apiKey);
    [[nodiscard]] QCoro::Task<AIResult<void>> removeAPIKey();
    [[nodiscard]] QCoro::Task<AIResult<OpenAICompatibleAIService>> makeService(bool overnight);
    [[nodiscard]] QCoro::Task<AIResult<OpenAICompatibleAIService>> makeCustomService();
    /// Sends "Connection test." to the custom service (even while the official one is selected).
    [[nodiscard]] QCoro::Task<AIResult<void>> testConnection();

    /// The optional embedding model of the custom service (not a secret: kept in the defaults). Empty: none.
    [[nodiscard]] QString embeddingModel() const { return m_embeddingModel; }
    /// Stores `value` trimmed; signals only a change.
    void setEmbeddingModel(const QString& value);

    /// Revisions of the stored configuration seen so far (grows with every save or removal).
    [[nodiscard]] int configurationRevision() const { return m_configurationRevision; }

Q_SIGNALS:
    void baseURLChanged();
    void modelChanged();
    /// Also emitted when the key changed while `hasAPIKey` kept its value.
    void hasAPIKeyChanged();
    void usesOfficialAIChanged();
    void embeddingModelChanged();
    /// Any published value was assigned.
    void changed();

private:
    struct PendingRead;
    QCoro::Task<> runRead(std::shared_ptr<PendingRead> pending);
    [[nodiscard]] QCoro::Task<std::expected<StoredAIConfiguration, AIServiceError>> loadStoredConfiguration() const;
    void applyConfiguration(const AIServiceConfiguration& configuration);
    void bumpRevision();

    UserDefaults& m_defaults;
    Keychain& m_keychain;
    std::optional<QUrl> m_officialEndpoint;

    QString m_baseURL;
    QString m_model;
    bool m_hasAPIKey = false;
    bool m_usesOfficialAI = false;
    QString m_embeddingModel;

    std::optional<AIServiceConfiguration> m_appliedConfiguration;
    std::shared_ptr<PendingRead> m_configurationReadTask;
    int m_configurationRevision = 0;
};

/// True when the key holds U+0000–U+001F or U+007F (it would break the request header).
[[nodiscard]] bool containsControlCharacter(const QString& key);

} // namespace pinwharf
