#pragma once

#include "model/ReminderRecords.h"
#include "platform/EventStore.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace pinwharf {

// The store's items as the pages see them, and the reminder lists they show.

/// The title of a reminder stored without one.
inline const QString kUntitledReminderTitle = QStringLiteral("未命名提醒");
/// The title of an event stored without one.
inline const QString kUntitledEventTitle = QStringLiteral("未命名日程");

/// The external id trimmed of white space and line breaks when that leaves text, else the local id.
[[nodiscard]] QString reminderSyncID(const ReminderItem& item);

/// The early alarm that `alarms` give a reminder due at `due`: the first absolute alarm that lies exactly one of
/// the offsets before it, counted in seconds rounded half away from zero; relative alarms and alarms at or
/// after the due moment are skipped. E.g. due 09:00 with alarms 09:00 and 08:30 → thirtyMinutes; a single alarm
/// 20 minutes before → none.
[[nodiscard]] ReminderEarlyOffset earlyReminderOffset(std::optional<Date> due, const QList<ReminderAlarm>& alarms);

[[nodiscard]] ReminderSummary reminderSummary(const ReminderItem& item, const ZonedCalendar& calendar);

/// Red, green and blue of a collection colour: none for none, the one grey value three times for a grey (white,
/// alpha), else the first three (alpha dropped). E.g. [0.5, 1] → [0.5, 0.5, 0.5].
[[nodiscard]] QList<FiniteDouble> colorComponents(const QList<double>& components);

[[nodiscard]] CalendarSourceSummary calendarSourceSummary(const EventCalendar& calendar);
[[nodiscard]] CalendarEventSummary calendarEventSummary(const EventItem& event, const EventCalendar& calendar);

/// Writes a due moment as the store keeps it: cut to its whole minute (so the early alarm reads back), the
/// minute's components in `calendar`, an absolute alarm at the minute and, unless `offset` is none, one
/// `offset` earlier. Nothing for no due date. E.g. 14:30:45 with fifteenMinutes → 14:30, alarms 14:30:00 and
/// 14:15:00.
void applyDueDate(ReminderItem& item, std::optional<Date> dueDate, ReminderEarlyOffset offset, const ZonedCalendar& calendar);

/// Open reminders in the pages' order: dated before undated, earlier due date first, then titles by `compare`
/// (negative, zero or positive); ties keep their order. Stable.
void sortOpenReminders(QList<ReminderSummary>& reminders, const std::function<int(const QString&, const QString&)>& compare);

/// The five values of a reminder refresh.
struct FetchedReminderLists {
    /// Every open reminder, sorted.
    QList<ReminderSummary> allReminders;
    /// The open ones due from the start of today until the start of tomorrow.
    QList<ReminderSummary> todayReminders;
    /// The open ones due from the start of today until the start of the third day after today.
    QList<ReminderSummary> upcomingThreeDayReminders;
    /// At most 50 completed within the last 90 calendar days up to now, newest first.
    QList<ReminderSummary> completedReminders;
    /// Every reminder fetched, before any filter.
    qint64 cumulativeReminderCount = 0;

    friend bool operator==(const FetchedReminderLists&, const FetchedReminderLists&) = default;
};

/// The lists of `items` (the store's order) at `now`, days counted in `calendar`, titles compared by the system
/// locale's collation with numbers by value and case ignored ("任务2" before "任务10").
[[nodiscard]] FetchedReminderLists reminderLists(const QList<ReminderItem>& items, Date now, const ZonedCalendar& calendar);

} // namespace pinwharf
