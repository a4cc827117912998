#pragma once

#include "ai/service/AIServiceError.h"
#include "platform/Json.h"
#include "platform/Keychain.h"

#include <QtCore/QString>

#include <expected>
#include <optional>

namespace pinwharf {

class UserDefaults;

/// The custom AI service's configuration as kept in the keychain item's data (UTF-8 JSON).
/// {"baseURL": "https://…", "model": "…", "apiKey": "…"}; "apiKey" is left out when there is no key.
struct AIServiceConfiguration {
    QString baseURL;
    QString model;
    std::optional<QString> apiKey;

    [[nodiscard]] static Decoded<AIServiceConfiguration> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const AIServiceConfiguration&, const AIServiceConfiguration&) = default;
};

/// What the load of the stored configuration found.
struct StoredAIConfiguration {
    AIServiceConfiguration configuration;
    /// True when it came from the synchronised item, false for the older layout.
    bool fromSynchronizedItem = false;
    friend bool operator==(const StoredAIConfiguration&, const StoredAIConfiguration&) = default;
};

/// The user-defaults values the load falls back on, read by the caller (on its own thread).
struct LegacyAISettings {
    bool hasSynchronizedConfiguration = false;
    QString baseURL;
    QString model;
    [[nodiscard]] static LegacyAISettings read(const UserDefaults& defaults);
};

/// The keychain items of the AI configuration. Synchronous; any thread. A missing item is never an error.
namespace AIConfigurationKeychain {

inline const QString synchronizedService = QStringLiteral("Pinwharf.ai");
inline const QString synchronizedAccount = QStringLiteral("synchronizedConfiguration");
inline const QString legacyService = QStringLiteral("Pinwharf");
inline const QString legacyAPIKeyAccount = QStringLiteral("Pinwharf.ai.apiKey");

[[nodiscard]] std::expected<void, AIServiceError> saveSynchronizedConfiguration(
    Keychain& keychain, const AIServiceConfiguration& configuration);
/// None when the item does not exist; `keychainFailure(decodeFailed)` when its data is not a configuration.
[[nodiscard]] std::expected<std::optional<AIServiceConfiguration>, AIServiceError> readSynchronizedConfiguration(
    Keychain& keychain);
/// The legacy item's key text; `keychainFailure(decodeFailed)` when it is not UTF-8.
[[nodiscard]] std::expected<std::optional<QString>, AIServiceError> readLegacyAPIKey(Keychain& keychain,
                                                                                   const QString& account);
/// Deleting a missing item succeeds.
[[nodiscard]] std::expected<void, AIServiceError> deleteLegacyKeychainItem(Keychain& keychain,
                                                                           const QString& account);

/// The synchronised item when there is one; otherwise (or when it cannot be read and the migration mark is
/// not yet set) the older layout: address and model from the defaults, the key from the legacy item unless
/// the mark is set. Writes nothing.
[[nodiscard]] std::expected<StoredAIConfiguration, AIServiceError> loadStoredAIConfiguration(
    Keychain& keychain, const LegacyAISettings& defaults);

} // namespace AIConfigurationKeychain

} // namespace pinwharf
