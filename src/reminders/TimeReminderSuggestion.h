#pragma once

#include "platform/Date.h"
#include "reminders/LocalReminderIntent.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// A to-do with a time found in a note, offered as a reminder.
struct TimeReminderSuggestion {
    QString timeText;             //!< the words that named the moment, e.g. "明天 下午3点"
    LocalReminderIntent intent;
    friend bool operator==(const TimeReminderSuggestion&, const TimeReminderSuggestion&) = default;
};

[[nodiscard]] size_t qHash(const TimeReminderSuggestion& suggestion, size_t seed = 0);

/// The last sentence of the last line that names a moment from today on and reads as a to-do (a request
/// phrase or an action cue). "明天下午3点开会" → timeText "明天 下午3点", title "明天下午3点开会";
/// "下午3点 天气很好" → nothing (no cue).
[[nodiscard]] std::optional<TimeReminderSuggestion> detectTimeReminderSuggestion(const QString& text,
                                                                                 Date referenceDate,
                                                                                 const ZonedCalendar& calendar);

/// True when the sentence reads as something to do: "记得…", "buy …", "明天要…" (not "要求").
[[nodiscard]] bool containsActionCue(const QString& sentence);

} // namespace pinwharf
