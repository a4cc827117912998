#pragma once

#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// A task that the text asks to be reminded of, and when, if it says so.
struct LocalReminderIntent {
    QString title;                //!< cleaned, 2 to 160 user-perceived characters
    std::optional<Date> dueDate;
    friend bool operator==(const LocalReminderIntent&, const LocalReminderIntent&) = default;
};

[[nodiscard]] size_t qHash(const LocalReminderIntent& intent, size_t seed = 0);

/// The explicit reminder request of a note ("提醒我…", "帮我记个待办：…", "remind me to …", "TODO: …"), read from
/// the last line that holds one. "提醒我明天下午3点开会" → title "明天下午3点开会", due tomorrow 15:00.
[[nodiscard]] std::optional<LocalReminderIntent> detectLocalReminderIntent(const QString& text, const Clock& clock,
                                                                           const ZonedCalendar& calendar);
/// As above with the shared clock and the user's calendar.
[[nodiscard]] std::optional<LocalReminderIntent> detectLocalReminderIntent(const QString& text);

/// True when the line declines a reminder ("不用提醒…", "don't remind me").
[[nodiscard]] bool isNegatedReminderRequest(const QString& line);

/// The task of a line that holds a request: "买牛奶，别忘了" → "买牛奶"; "明天提醒我交报告" → "明天交报告".
[[nodiscard]] std::optional<QString> extractReminderTitle(const QString& line);

/// Strips a list marker or checkbox, "**" and edge punctuation; empty under 2 characters, cut to 160.
/// "- [ ] 交报告" → "交报告".
[[nodiscard]] std::optional<QString> cleanTaskTitle(const QString& text);

} // namespace pinwharf
