#pragma once

#include "agent/AgentAccessError.h"
#include "agent/AgentAccessWire.h"
#include "agent/AgentCloudOwner.h"
#include "platform/Keychain.h"

#include <QtCore/QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace pinwharf {

/// The owner credentials: the device and reminders tokens in the Secret Service (service "Pinwharf.agent-access",
/// accounts "owner" and "reminder-owner"), the cloud library's in the account's owner record. Nothing is cached:
/// every call asks the store again. Tokens are never logged.
class AgentCredentials {
public:
    static const QString kService;
    static const QString kDevicePrefix;
    static const QString kRemindersPrefix;
    static const QString kCloudPrefix;

    /// `random` fills 32 bytes and returns false on failure (tests); the default is the system's generator.
    using RandomSource = std::function<bool(QByteArray&)>;

    AgentCredentials(Keychain& keychain, AgentCloudOwnerSource& cloud, RandomSource random = {});

    /// PREFIX + URL-safe Base64 of 32 random bytes without "=" (43 characters).
    [[nodiscard]] std::expected<QString, AgentAccessError> makeOwnerToken(const QString& prefix) const;
    [[nodiscard]] static QString keychainAccount(AgentLibrary library);
    /// The stored token of the device or reminders library; none when there is no item. Never prompts: a locked
    /// collection is `keychain`.
    [[nodiscard]] std::expected<std::optional<QString>, AgentAccessError> readOwnerToken(AgentLibrary library) const;
    /// The stored token, or a new one stored now. Callers in this or another process that race end with the one
    /// stored token.
    [[nodiscard]] std::expected<QString, AgentAccessError> ensureOwnerToken(AgentLibrary library) const;
    /// The library's credential; `create` makes a missing one (the first grant). Device and reminders failures are
    /// `keychain`, the cloud library's `iCloudUnavailable`. The keychain is asked on its own queue.
    [[nodiscard]] QCoro::Task<AgentResult<std::optional<AgentOwnerCredential>>> ownerCredential(AgentLibrary library,
                                                                                                 bool create);

private:
    Keychain& m_keychain;
    AgentCloudOwnerSource& m_cloud;
    RandomSource m_random;
};

} // namespace pinwharf
