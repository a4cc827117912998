#pragma once

#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// The reminder composer's failure line and what would fix it, for the composer to offer.
struct ReminderComposerFailure {
    enum class Recovery {
        /// The reminders permission must be granted in full.
        reminderPermission,
        /// An AI service must be configured.
        aiSettings,
    };

    QString message;
    std::optional<Recovery> recovery;

    friend bool operator==(const ReminderComposerFailure&, const ReminderComposerFailure&) = default;
};

} // namespace pinwharf
