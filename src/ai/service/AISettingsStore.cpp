/*
 * Mirrors the AI configuration held in the keychain into observable values and turns it into ready
 * request services. Callers await tasks: `readConfiguration()` feeds saving, key removal, the
 * connection test and custom services, while the official service needs no read. A read or
 * successful write ends in `applyConfiguration()`, which publishes only what differs from the last
 * applied state. The revision counter links the two sides: writes raise it, and a read that finds
 * it changed starts over. The store may be destroyed while a task is suspended, so members are
 * touched after an await only behind a `QPointer` check.
 */
#include "ai/service/AISettingsStore.h"

#include "ai/service/AIEndpoint.h"
#include "platform/Keychain.h"
#include "platform/Logging.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"

#include <QtCore/QPointer>

#include <coroutine>
#include <functional>
#include <vector>

namespace pinwharf {

namespace {

PINWHARF_LOGGING_CATEGORY(lcAISettings, "ai-settings")

const QString usesOfficialAIKey = QStringLiteral("Pinwharf.ai.usesOfficialAI");
// The address and model under these keys are only start values: the constructor reads them, and
// this class never writes them back, because saves go to the keychain.
const QString baseURLKey = QStringLiteral("Pinwharf.ai.baseURL");
const QString modelKey = QStringLiteral("Pinwharf.ai.model");
const QString embeddingModelKey = QStringLiteral("Pinwharf.ai.embeddingModel");
// Holds only whether a key exists. The constructor consults it just while the synchronised mark
// below is unset.
const QString apiKeyPresenceKey = QStringLiteral("Pinwharf.ai.hasAPIKey");
// Set once a synchronised item has been read or written, and not cleared by this class.
// `removeAPIKey()` uses it to decide whether that item must be rewritten.
const QString synchronizedMarkKey = QStringLiteral("Pinwharf.ai.hasSynchronizedConfiguration");

// The macro must expand to a string literal, since `QStringLiteral` needs one at compile time.
// Without it the null string counts as unset in `configuredOfficialAIEndpoint()`.
QString officialHostSetting()
{
#ifdef PINWHARF_OFFICIAL_AI_HOST
    return QStringLiteral(PINWHARF_OFFICIAL_AI_HOST);
#else
    return QString();
#endif
}

/// Keychain work runs on a keychain worker: the GUI thread never waits for the store, writes land in the order they
/// were asked for, and a quit does not wait for a store that does not answer.
template <class T>
QCoro::Task<std::expected<T, AIServiceError>> onKeychainWorker(SerialQueue& worker,
                                                               std::function<std::expected<T, AIServiceError>()> work)
{
    // The work leaves for another thread here, so it must own or safely point to everything it
    // uses; callers capture values and a keychain pointer instead of `this`.
    auto running = worker.run(std::move(work));
    std::expected<T, AIServiceError> result = co_await running;
    co_return result;
}

// An absent key and an empty one count as different: `nullopt` against an empty string gives
// false, so going from one to the other is announced as a key change.
bool keyUnchanged(const std::optional<QString>& oldKey, const std::optional<QString>& newKey)
{
    return oldKey == newKey;
}

} // namespace

std::optional<QUrl> configuredOfficialAIEndpoint()
{
    const QString host = officialHostSetting().trimmed();
    if (host.isEmpty())
        return std::nullopt;
    // Strict parsing keeps a malformed host from being silently repaired. A host that then fails
    // the endpoint check counts as none, so the official service is unavailable instead of half
    // configured.
    const QUrl url(QStringLiteral("https://") + host + QStringLiteral("/ai/v1/chat/completions"), QUrl::StrictMode);
    if (!isValidAIEndpointURL(url))
        return std::nullopt;
    return url;
}

// Works on UTF-16 units. Example: a tab (0x09) or a line break inside the key (0x0A) gives true, a
// space (0x20) gives false, and units from 0x80 up pass.
bool containsControlCharacter(const QString& key)
{
    for (QChar c : key)
        if (c.unicode() <= 0x1F || c.unicode() == 0x7F)
            return true;
    return false;
}

/// One keychain read shared by every caller that asks while it runs.
struct AISettingsStore::PendingRead {
    // Empty while the read is running. It is filled before any waiter resumes, because
    // `await_resume()` dereferences it unconditionally.
    std::optional<AIResult<AIServiceConfiguration>> result;
    std::vector<std::coroutine_handle<>> waiters;

    void finish(AIResult<AIServiceConfiguration> outcome)
    {
        result = std::move(outcome);
        // The list is moved to a local first, so the loop does not depend on the member while
        // resumed coroutines run arbitrary code.
        auto resuming = std::move(waiters);
        waiters.clear();
        for (auto handle : resuming)
            handle.resume();
    }

    // Holds a share of the read, so the result outlives the store's own pointer to it. A read that
    // has already finished does not suspend at all, and each waiter receives its own copy of the
    // result.
    struct Awaiter {
        std::shared_ptr<PendingRead> pending;
        bool await_ready() const { return pending->result.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { pending->waiters.push_back(handle); }
        AIResult<AIServiceConfiguration> await_resume() const { return *pending->result; }
    };
};

// Fills the published values from the defaults alone, without signals and without touching the
// keychain. Both references are kept, so the defaults and the keychain must outlive the store.
AISettingsStore::AISettingsStore(UserDefaults& defaults, Keychain& keychain, std::optional<QUrl> officialEndpoint,
                                 QObject* parent)
    : QObject(parent), m_defaults(defaults), m_keychain(keychain), m_officialEndpoint(std::move(officialEndpoint))
{
    m_usesOfficialAI = m_defaults.boolValue(usesOfficialAIKey).value_or(false);
    m_baseURL = m_defaults.stringValue(baseURLKey).value_or(QString());
    m_model = m_defaults.stringValue(modelKey).value_or(QString());
    m_embeddingModel = m_defaults.stringValue(embeddingModelKey).value_or(QString());
    // With the synchronised item in use the defaults' flag is stale; the first read sets the real value.
    m_hasAPIKey = m_defaults.boolValue(synchronizedMarkKey).value_or(false)
        ? false
        : m_defaults.boolValue(apiKeyPresenceKey).value_or(false);
}

AISettingsStore::AISettingsStore(QObject* parent)
    : AISettingsStore(UserDefaults::standard(), Keychain::system(), configuredOfficialAIEndpoint(), parent)
{
}

AISettingsStore::~AISettingsStore() = default;

// Signals even when the value is the same. `applyConfiguration()` therefore compares before it
// calls this setter or `setModel()`.
void AISettingsStore::setBaseURL(const QString& value)
{
    m_baseURL = value;
    Q_EMIT baseURLChanged();
    Q_EMIT changed();
}

// Unlike the setters around it, this one writes the defaults itself and does not emit `changed()`.
// Example: with "m" stored, " m " trims to the same value and does nothing; a blank value removes
// the entry, which the constructor reads back as empty.
void AISettingsStore::setEmbeddingModel(const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed == m_embeddingModel)
        return;
    m_embeddingModel = trimmed;
    if (trimmed.isEmpty())
        m_defaults.removeValue(embeddingModelKey);
    else
        m_defaults.setValue(embeddingModelKey, trimmed);
    Q_EMIT embeddingModelChanged();
}

void AISettingsStore::setModel(const QString& value)
{
    m_model = value;
    Q_EMIT modelChanged();
    Q_EMIT changed();
}

// The missing equality check matters: `applyConfiguration()` passes an unchanged `true` here to
// announce that one key replaced another.
void AISettingsStore::setHasAPIKey(bool value)
{
    m_hasAPIKey = value;
    Q_EMIT hasAPIKeyChanged();
    Q_EMIT changed();
}

void AISettingsStore::setUsesOfficialAIValue(bool value)
{
    m_usesOfficialAI = value;
    Q_EMIT usesOfficialAIChanged();
    Q_EMIT changed();
}

// The custom branch looks only at the key flag, not at address or model. With a synchronised item
// in use it stays false until the first read has been applied.
bool AISettingsStore::isConfigured() const
{
    return m_usesOfficialAI ? m_officialEndpoint.has_value() : m_hasAPIKey;
}

QString AISettingsStore::currentModelName() const
{
    return m_usesOfficialAI ? QString::fromLatin1(OpenAICompatibleAIService::officialModel) : m_model;
}

void AISettingsStore::setUsesOfficialAI(bool value)
{
    if (value == m_usesOfficialAI)
        return;
    // Listeners run before the defaults are written, so during the signal the current choice is
    // found in `usesOfficialAI()`, not in the defaults.
    setUsesOfficialAIValue(value);
    m_defaults.setValue(usesOfficialAIKey, value);
}

// Called after a successful keychain write and before the new values are published, so a listener
// that asks for the configuration starts a fresh read. Resetting the pointer strands nobody: the
// running coroutine and its waiters hold their own shares.
void AISettingsStore::bumpRevision()
{
    ++m_configurationRevision;
    // A read in flight no longer counts: it will notice the new revision and read again.
    m_configurationReadTask.reset();
}

QCoro::Task<AIResult<AIServiceConfiguration>> AISettingsStore::readConfiguration()
{
    std::shared_ptr<PendingRead> pending = m_configurationReadTask;
    if (!pending) {
        pending = std::make_shared<PendingRead>();
        // Stored before the read starts, because a QCoro task runs at once and `runRead()` clears
        // this pointer when done. Assigning it afterwards could leave a finished read in place,
        // and later callers would keep getting its old result.
        m_configurationReadTask = pending;
        runRead(pending);
    }
    PendingRead::Awaiter awaiter{pending};
    AIResult<AIServiceConfiguration> result = co_await awaiter;
    co_return result;
}

QCoro::Task<std::expected<StoredAIConfiguration, AIServiceError>> AISettingsStore::loadStoredConfiguration() const
{
    Keychain* keychain = &m_keychain;
    // The defaults are read here, on the calling thread, and travel to the worker as a copy.
    const LegacyAISettings legacy = LegacyAISettings::read(m_defaults);
    // Reads are ordered against this store's writes by revision, so they need not queue behind them.
    return onKeychainWorker<StoredAIConfiguration>(Keychain::readQueue(), [keychain, legacy] {
        return AIConfigurationKeychain::loadStoredAIConfiguration(*keychain, legacy);
    });
}

// GCC 12 destroys temporaries of a co_await operand twice; every awaited value here is a named local.
QCoro::Task<> AISettingsStore::runRead(std::shared_ptr<PendingRead> pending)
{
    QPointer<AISettingsStore> self(this);
    // Taken before the keychain is asked. Example: the read starts at revision 3, a save completes
    // and makes it 4, and the loaded value is discarded because it may predate that save.
    const int revision = m_configurationRevision;
    QCoro::Task<std::expected<StoredAIConfiguration, AIServiceError>> loading = loadStoredConfiguration();
    const std::expected<StoredAIConfiguration, AIServiceError> loaded = co_await loading;

    // The preset outcome covers a store destroyed during the read: its waiters still resume and
    // get `cancelled`.
    AIResult<AIServiceConfiguration> outcome = std::unexpected(AIError(AITransportError(AITransportError::cancelled)));
    bool overtaken = false;
    if (self) {
        if (revision != m_configurationRevision) {
            qCDebug(lcAISettings, "configuration read overtaken by a write; reading again");
            overtaken = true;
        } else {
            // Cleared on failure as well, so the next call asks the keychain again instead of
            // joining a read that is over.
            if (m_configurationReadTask == pending)
                m_configurationReadTask.reset();
            if (!loaded) {
                outcome = std::unexpected(AIError(loaded.error()));
            } else {
                // Finding the item sets the same mark as a save does; a later key removal depends
                // on it.
                if (loaded->fromSynchronizedItem)
                    m_defaults.setValue(synchronizedMarkKey, true);
                applyConfiguration(loaded->configuration);
                outcome = loaded->configuration;
            }
        }
    }
    if (overtaken) {
        // Going through `readConfiguration()` joins a newer read if one is already running.
        // Everyone waiting on the overtaken read gets the newer result, and this repeats if
        // another write intervenes.
        QCoro::Task<AIResult<AIServiceConfiguration>> again = readConfiguration();
        outcome = co_await again;
    }
    pending->finish(std::move(outcome));
}

// Compares with the last applied configuration, not with the published values. An address changed
// through `setBaseURL()` thus survives a re-read of the same stored configuration, and is replaced
// only when the stored one differs from what was last applied.
void AISettingsStore::applyConfiguration(const AIServiceConfiguration& configuration)
{
    if (m_appliedConfiguration && *m_appliedConfiguration == configuration)
        return;
    // On the first application there is no earlier key to compare, so any present key counts as
    // changed and is announced.
    const bool unchangedKey = m_appliedConfiguration ? keyUnchanged(m_appliedConfiguration->apiKey, configuration.apiKey)
                                                     : !configuration.apiKey.has_value();
    // Recorded before the setters emit, so a listener that leads back here with the same
    // configuration returns early.
    m_appliedConfiguration = configuration;
    if (m_baseURL != configuration.baseURL)
        setBaseURL(configuration.baseURL);
    if (m_model != configuration.model)
        setModel(configuration.model);
    const bool hasKey = configuration.apiKey && !configuration.apiKey->isEmpty();
    // Example: key "A" replaced by "B" leaves the flag true on both sides, but `unchangedKey` is
    // false, so the signal still goes out.
    if (hasKey != m_hasAPIKey || !unchangedKey)
        setHasAPIKey(hasKey);
}

// Validates everything before the write, so a rejected input changes nothing. The strings are
// taken by value because the coroutine can outlive the caller's arguments.
QCoro::Task<AIResult<void>> AISettingsStore::saveConfiguration(QString address, QString model, QString apiKey)
{
    QPointer<AISettingsStore> self(this);
    const QString trimmedAddress = address.trimmed();
    const QString trimmedModel = model.trimmed();
    if (!isValidAIEndpointURL(QUrl(trimmedAddress, QUrl::StrictMode)))
        co_return std::unexpected(AIError(AIServiceError::invalidBaseURL));
    if (trimmedModel.isEmpty())
        co_return std::unexpected(AIError(AIServiceError::missingModel));

    AIServiceConfiguration configuration{trimmedAddress, trimmedModel, std::nullopt};
    const QString trimmedKey = apiKey.trimmed();
    // A blank key field means "keep the stored key", which first has to be read. Without a stored
    // key there is nothing to keep, and the save ends with `notConfigured`.
    if (!trimmedKey.isEmpty()) {
        if (containsControlCharacter(trimmedKey))
            co_return std::unexpected(AIError(AIServiceError::invalidAPIKey));
        configuration.apiKey = trimmedKey;
    } else {
        QCoro::Task<AIResult<AIServiceConfiguration>> read = readConfiguration();
        const auto stored = co_await read;
        if (!self)
            co_return std::unexpected(AIError(AITransportError(AITransportError::cancelled)));
        if (!stored)
            co_return std::unexpected(stored.error());
        if (!stored->apiKey || stored->apiKey->isEmpty())
            co_return std::unexpected(AIError(AIServiceError::notConfigured));
        const QString storedAddress = stored->baseURL.trimmed();
        const QUrl storedURL(storedAddress, QUrl::StrictMode);
        // The stored key was given for the stored address. Reusing it for another service would
        // send it to a different server, so the user must enter a key again; an unusable stored
        // address is treated the same way.
        if (storedAddress.isEmpty() || !storedURL.isValid()
            || !isSameAIService(storedURL, QUrl(trimmedAddress, QUrl::StrictMode)))
            co_return std::unexpected(AIError(AIServiceError::keyRequiredForChangedService));
        configuration.apiKey = stored->apiKey;
    }

    Keychain* keychain = &m_keychain;
    QCoro::Task<std::expected<void, AIServiceError>> writing =
        onKeychainWorker<void>(Keychain::queue(), [keychain, configuration] {
            return AIConfigurationKeychain::saveSynchronizedConfiguration(*keychain, configuration);
        });
    const std::expected<void, AIServiceError> written = co_await writing;
    if (!self)
        co_return std::unexpected(AIError(AITransportError(AITransportError::cancelled)));
    if (!written)
        co_return std::unexpected(AIError(written.error()));
    // Reached only after the keychain accepted the item. A failed write returns above without
    // raising the revision, so a read in flight remains valid.
    m_defaults.setValue(synchronizedMarkKey, true);
    bumpRevision();
    applyConfiguration(configuration);
    co_return AIResult<void>();
}

// Removes the key from up to two places in order: the synchronised item, then the legacy one. The
// current address and model are read first because the item is rewritten whole, and they must
// survive.
QCoro::Task<AIResult<void>> AISettingsStore::removeAPIKey()
{
    QPointer<AISettingsStore> self(this);
    QCoro::Task<AIResult<AIServiceConfiguration>> read = readConfiguration();
    const auto stored = co_await read;
    if (!self)
        co_return std::unexpected(AIError(AITransportError(AITransportError::cancelled)));
    if (!stored)
        co_return std::unexpected(stored.error());
    const AIServiceConfiguration withoutKey{stored->baseURL, stored->model, std::nullopt};
    Keychain* keychain = &m_keychain;

    // Tested after the read on purpose, since that read may have just set the mark.
    if (m_defaults.boolValue(synchronizedMarkKey).value_or(false)) {
        QCoro::Task<std::expected<void, AIServiceError>> writing =
            onKeychainWorker<void>(Keychain::queue(), [keychain, withoutKey] {
                return AIConfigurationKeychain::saveSynchronizedConfiguration(*keychain, withoutKey);
            });
        const std::expected<void, AIServiceError> written = co_await writing;
        if (!self)
            co_return std::unexpected(AIError(AITransportError(AITransportError::cancelled)));
        if (!written)
            co_return std::unexpected(AIError(written.error()));
        // Published before the legacy deletion: if that step fails, the caller gets an error
        // although the synchronised key is already gone and the values already say so.
        bumpRevision();
        applyConfiguration(withoutKey);
    }
    QCoro::Task<std::expected<void, AIServiceError>> deleting = onKeychainWorker<void>(Keychain::queue(), [keychain] {
        return AIConfigurationKeychain::deleteLegacyKeychainItem(*keychain,
                                                                AIConfigurationKeychain::legacyAPIKeyAccount);
    });
    const std::expected<void, AIServiceError> deleted = co_await deleting;
    if (!self)
        co_return std::unexpected(AIError(AITransportError(AITransportError::cancelled)));
    if (!deleted)
        co_return std::unexpected(AIError(deleted.error()));
    m_defaults.setValue(apiKeyPresenceKey, false);
    bumpRevision();
    // After the synchronised branch this finds the same configuration applied and returns without
    // signals; with only a legacy key it is the step that publishes the removal.
    applyConfiguration(withoutKey);
    co_return AIResult<void>();
}

QCoro::Task<AIResult<OpenAICompatibleAIService>> AISettingsStore::makeService(bool overnight)
{
    // The official branch finishes without a keychain read and leaves `apiKey` at its default.
    // `overnight` is passed on only here; a custom service keeps its default.
    if (m_usesOfficialAI) {
        if (!m_officialEndpoint)
            co_return std::unexpected(AIError(AIServiceError::notConfigured));
        OpenAICompatibleAIService service;
        service.endpoint = *m_officialEndpoint;
        service.model = QString::fromLatin1(OpenAICompatibleAIService::officialModel);
        service.isPenrillOfficial = true;
        service.overnight = overnight;
        co_return service;
    }
    QCoro::Task<AIResult<OpenAICompatibleAIService>> custom = makeCustomService();
    AIResult<OpenAICompatibleAIService> service = co_await custom;
    co_return service;
}

// Nothing after the await touches the store, so there is no `QPointer` check; code added there
// that uses members would need one.
QCoro::Task<AIResult<OpenAICompatibleAIService>> AISettingsStore::makeCustomService()
{
    QCoro::Task<AIResult<AIServiceConfiguration>> read = readConfiguration();
    const auto stored = co_await read;
    if (!stored)
        co_return std::unexpected(stored.error());
    const std::optional<QUrl> endpoint = normalizedAIEndpoint(stored->baseURL);
    if (!endpoint || stored->model.isEmpty() || !stored->apiKey || stored->apiKey->isEmpty())
        co_return std::unexpected(AIError(AIServiceError::notConfigured));
    // Checked again although saving checks it too, because a stored key can also come from the
    // legacy settings.
    if (containsControlCharacter(*stored->apiKey))
        co_return std::unexpected(AIError(AIServiceError::invalidAPIKey));
    OpenAICompatibleAIService service;
    service.endpoint = *endpoint;
    service.model = stored->model;
    service.apiKey = *stored->apiKey;
    co_return service;
}

// Builds the service from the stored configuration, so unsaved edits in the published values are
// not what gets tested. A successful reply is enough; its text is not compared with "OK".
QCoro::Task<AIResult<void>> AISettingsStore::testConnection()
{
    QCoro::Task<AIResult<OpenAICompatibleAIService>> build = makeCustomService();
    const auto service = co_await build;
    if (!service)
        co_return std::unexpected(service.error());
    QCoro::Task<AIResult<QString>> request = service->authorizeExternalAIRequest(
        QStringLiteral("Reply with exactly OK."), QStringLiteral("Connection test."), 16, false);
    const auto reply = co_await request;
    if (!reply)
        co_return std::unexpected(reply.error());
    co_return AIResult<void>();
}

} // namespace pinwharf
