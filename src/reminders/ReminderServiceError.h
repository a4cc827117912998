#pragma once

#include "platform/EventStore.h"

#include <QtCore/QString>

#include <expected>
#include <variant>

namespace pinwharf {

/// Why the reminder service refused or could not find something. In declaration order.
enum class ReminderAccessError {
    syncDisabled,
    denied,
    calendarDenied,
    calendarReadAccessRequired,
    calendarEventNotFound,
    readAccessRequired,
    noReminderList,
    noEventCalendar,
    reminderNotFound,
};

/// The text shown to the user. Only `syncDisabled` follows the app language; the other cases read the same
/// Chinese text in every language, e.g. `denied` → "需要授权访问提醒事项。".
[[nodiscard]] QString localizedDescription(ReminderAccessError error);

/// The error of a reminder-service operation: its own, the store's unchanged, or the caller's cancellation.
class ReminderServiceError {
public:
    struct Cancelled {
        friend bool operator==(Cancelled, Cancelled) = default;
    };

    ReminderServiceError(ReminderAccessError error) : m_error(error) {}         // NOLINT: implicit by design
    ReminderServiceError(EventStoreError error) : m_error(std::move(error)) {}  // NOLINT
    ReminderServiceError(Cancelled cancelled) : m_error(cancelled) {}           // NOLINT

    [[nodiscard]] const ReminderAccessError* accessError() const { return std::get_if<ReminderAccessError>(&m_error); }
    [[nodiscard]] const EventStoreError* storeError() const { return std::get_if<EventStoreError>(&m_error); }
    [[nodiscard]] bool isCancelled() const { return std::holds_alternative<Cancelled>(m_error); }
    [[nodiscard]] bool is(ReminderAccessError error) const { return accessError() && *accessError() == error; }
    [[nodiscard]] QString localizedDescription() const;

    friend bool operator==(const ReminderServiceError&, const ReminderServiceError&) = default;

private:
    std::variant<ReminderAccessError, EventStoreError, Cancelled> m_error;
};

template <class T = void>
using ReminderServiceResult = std::expected<T, ReminderServiceError>;

} // namespace pinwharf
