/*
 * Keeps the AI service's address, model and key together as one JSON keychain item, and can still
 * read the older layout, where the key has its own keychain item and the rest sits in user
 * defaults. Loading tries the single item first and falls back to the older layout only under
 * certain conditions. The defaults are read beforehand and passed in, so loading itself touches
 * only the keychain. Keychain failures come back as errors carrying the status code, while a
 * missing item is an empty result.
 */
#include "ai/service/AIConfigurationKeychain.h"

#include "platform/UserDefaults.h"

#include <QtCore/QStringDecoder>

namespace pinwharf {

Decoded<AIServiceConfiguration> AIServiceConfiguration::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    AIServiceConfiguration c;
    reader->required(u"baseURL", c.baseURL);
    reader->required(u"model", c.model);
    reader->optional(u"apiKey", c.apiKey);
    return reader->finish(std::move(c));
}

QJsonValue AIServiceConfiguration::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("baseURL"), baseURL)
        .put(QStringLiteral("model"), model)
        .put(QStringLiteral("apiKey"), apiKey)
        .object();
}

// Absent values become false or empty text, so a setting that was never stored looks the same as
// an empty one. The load passes such empty values on without an error.
LegacyAISettings LegacyAISettings::read(const UserDefaults& defaults)
{
    LegacyAISettings s;
    s.hasSynchronizedConfiguration =
        defaults.boolValue(QStringLiteral("Pinwharf.ai.hasSynchronizedConfiguration")).value_or(false);
    s.baseURL = defaults.stringValue(QStringLiteral("Pinwharf.ai.baseURL")).value_or(QString());
    s.model = defaults.stringValue(QStringLiteral("Pinwharf.ai.model")).value_or(QString());
    return s;
}

namespace AIConfigurationKeychain {

namespace {
const QString itemLabel = QStringLiteral("Pinwharf AI configuration");
}

std::expected<void, AIServiceError> saveSynchronizedConfiguration(Keychain& keychain,
                                                                  const AIServiceConfiguration& configuration)
{
    const qint32 status =
        keychain.write(synchronizedService, synchronizedAccount, encodeJson(configuration), itemLabel);
    if (status != Keychain::success)
        return std::unexpected(AIServiceError::makeKeychainFailure(status));
    return {};
}

std::expected<std::optional<AIServiceConfiguration>, AIServiceError> readSynchronizedConfiguration(Keychain& keychain)
{
    const Keychain::ReadResult data = keychain.read(synchronizedService, synchronizedAccount);
    if (!data)
        return std::unexpected(AIServiceError::makeKeychainFailure(data.error()));
    // The outer result tells whether the keychain answered; the inner optional tells whether the
    // item exists.
    if (!*data)
        return std::optional<AIServiceConfiguration>();
    auto decoded = decodeJson<AIServiceConfiguration>(**data);
    if (!decoded)
        return std::unexpected(AIServiceError::makeKeychainFailure(Keychain::decodeFailed));
    return std::optional<AIServiceConfiguration>(std::move(*decoded));
}

std::expected<std::optional<QString>, AIServiceError> readLegacyAPIKey(Keychain& keychain, const QString& account)
{
    const Keychain::ReadResult data = keychain.read(legacyService, account);
    if (!data)
        return std::unexpected(AIServiceError::makeKeychainFailure(data.error()));
    if (!*data)
        return std::optional<QString>();
    // Stateless makes a sequence cut off at the end of the data an error instead of being held
    // back for a next call. The result must be a QString, not auto: decode converts only on that
    // assignment, and hasError is meaningful only afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString key = decoder.decode(**data);
    if (decoder.hasError())
        return std::unexpected(AIServiceError::makeKeychainFailure(Keychain::decodeFailed));
    return std::optional<QString>(std::move(key));
}

std::expected<void, AIServiceError> deleteLegacyKeychainItem(Keychain& keychain, const QString& account)
{
    const qint32 status = keychain.remove(legacyService, account);
    if (status != Keychain::success && status != Keychain::itemNotFound)
        return std::unexpected(AIServiceError::makeKeychainFailure(status));
    return {};
}

std::expected<StoredAIConfiguration, AIServiceError> loadStoredAIConfiguration(Keychain& keychain,
                                                                              const LegacyAISettings& defaults)
{
    // An existing item wins whatever the migration mark says. If reading it fails, for example
    // with decodeFailed, the error is returned when the mark is set; without the mark the older
    // layout is tried, except after a timeout.
    auto synchronized = readSynchronizedConfiguration(keychain);
    if (synchronized && *synchronized)
        return StoredAIConfiguration{std::move(**synchronized), true};
    // A store that did not answer would keep the legacy read waiting as long again.
    if (!synchronized
        && (defaults.hasSynchronizedConfiguration || synchronized.error().keychainStatus() == Keychain::timedOut))
        return std::unexpected(synchronized.error());

    std::optional<QString> key;
    // With the mark set and no synchronised item, the result has the address and model from the
    // defaults but no key.
    if (!defaults.hasSynchronizedConfiguration) {
        auto legacy = readLegacyAPIKey(keychain, legacyAPIKeyAccount);
        // A failed read is reported rather than taken for "no key", which would look like a
        // configuration without one.
        if (!legacy)
            return std::unexpected(legacy.error());
        key = std::move(*legacy);
    }
    return StoredAIConfiguration{AIServiceConfiguration{defaults.baseURL, defaults.model, std::move(key)}, false};
}

} // namespace AIConfigurationKeychain

} // namespace pinwharf
