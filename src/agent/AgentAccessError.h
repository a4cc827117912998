#pragma once

#include "reminders/ReminderServiceError.h"

#include <QtCore/QString>

#include <expected>
#include <optional>

namespace pinwharf {

/// The error of every agent-access operation, with its user-facing text.
enum class AgentAccessError {
    serviceUnavailable,
    libraryTooLarge,
    tooManyGrants,
    keychain,
    libraryUnavailable,
    iCloudUnavailable,
    noteOperationsUnavailable,
    reminderOperationsUnavailable,
};

/// The app-language text, e.g. `tooManyGrants` → "已达到授权数量上限，请先撤销一个连接。".
[[nodiscard]] QString localizedDescription(AgentAccessError error);

/// Why a call failed: an agent-access error, a reminder-access error, or something else (a transport failure, a
/// time-out, a body that did not decode) that the user sees as `serviceUnavailable`.
class AgentAccessFailure {
public:
    enum class Other { transport, timedOut, decoding };

    explicit AgentAccessFailure(AgentAccessError error) : m_access(error) {}
    explicit AgentAccessFailure(ReminderServiceError error) : m_reminder(std::move(error)) {}
    explicit AgentAccessFailure(Other other) : m_other(other) {}

    [[nodiscard]] std::optional<AgentAccessError> accessError() const { return m_access; }
    [[nodiscard]] const std::optional<ReminderServiceError>& reminderError() const { return m_reminder; }
    [[nodiscard]] std::optional<Other> other() const { return m_other; }
    [[nodiscard]] bool is(AgentAccessError error) const { return m_access == error; }

    /// The text shown: the access error's, the reminder error's, otherwise `serviceUnavailable`'s.
    [[nodiscard]] QString userMessage() const;

private:
    std::optional<AgentAccessError> m_access;
    std::optional<ReminderServiceError> m_reminder;
    std::optional<Other> m_other;
};

template <class T = void>
using AgentResult = std::expected<T, AgentAccessFailure>;

} // namespace pinwharf
