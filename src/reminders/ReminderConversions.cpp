/*
 * Converts the event store's items into the summaries the pages show, and writes due dates back in
 * a form the same code can read. A refresh passes over the items once, parting open from completed
 * ones, then sorts each group and cuts the day lists out of the sorted open list. The early alarm
 * is not stored as such: it is worked out from the distance between the due moment and the
 * absolute alarms, so writing and reading must agree on that moment. The functions share no state;
 * time and time zone come in as arguments, while the title collation follows the system locale.
 */
#include "reminders/ReminderConversions.h"

#include "storage/TagMaintenance.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

// Foundation's distant past, 0001-01-01: what a cut-off that cannot be computed becomes.
constexpr Date kReminderListsDistantPast = Date::fromReferenceSeconds(-63114076800.0);
constexpr qsizetype kCompletedReminderLimit = 50;
constexpr int kCompletedReminderDays = 90;

} // namespace

QString reminderSyncID(const ReminderItem& item)
{
    const QString external = item.externalId.trimmed();
    return external.isEmpty() ? item.localId : external;
}

ReminderEarlyOffset earlyReminderOffset(std::optional<Date> due, const QList<ReminderAlarm>& alarms)
{
    if (!due)
        return ReminderEarlyOffset::none;
    for (const ReminderAlarm& alarm : alarms) {
        if (!alarm.absoluteDate)
            continue;
        // Positive when the alarm comes before the due moment. Rounding absorbs fractions of a
        // second: 1800.4 becomes 1800 and matches a thirty-minute offset.
        const double seconds = std::round(*due - *alarm.absoluteDate);
        if (!(seconds > 0))
            continue;
        // An alarm that matches no offset does not end the search; the outer loop goes on to the
        // next alarm.
        for (const ReminderEarlyOffset offset : allReminderEarlyOffsets())
            if (offset != ReminderEarlyOffset::none && seconds == rawValue(offset))
                return offset;
    }
    return ReminderEarlyOffset::none;
}

ReminderSummary reminderSummary(const ReminderItem& item, const ZonedCalendar& calendar)
{
    ReminderSummary summary;
    summary.id = item.localId;
    summary.syncID = reminderSyncID(item);
    summary.title = item.title.value_or(kUntitledReminderTitle);
    summary.notes = item.notes.value_or(QString());
    std::optional<Date> due;
    if (item.due)
        due = item.due->moment(calendar);
    if (due)
        summary.dueDate = *due;
    summary.priority = item.priority;
    // Measured from the same moment that goes into the due date; without one the result is none,
    // whatever alarms the item has.
    summary.earlyReminder = earlyReminderOffset(due, item.alarms);
    summary.isCompleted = item.isCompleted;
    if (item.completionDate)
        summary.completionDate = *item.completionDate;
    return summary;
}

QList<FiniteDouble> colorComponents(const QList<double>& components)
{
    if (components.isEmpty())
        return {};
    // One or two components mean a grey, so the first is repeated and a second, the alpha, is
    // ignored; this check also keeps the indexing below in range.
    if (components.size() < 3)
        return {components[0], components[0], components[0]};
    return {components[0], components[1], components[2]};
}

void applyDueDate(ReminderItem& item, std::optional<Date> dueDate, ReminderEarlyOffset offset, const ZonedCalendar& calendar)
{
    if (!dueDate)
        return;
    // Rounds down, also before 1970: 125 seconds becomes 120, and -30 becomes -60.
    const Date minute = Date::fromUnixSeconds(std::floor(dueDate->unixSeconds() / 60.0) * 60.0);
    item.due = DueComponents::at(minute, calendar);
    // Alarms are appended and those already on the item stay. This one lies zero seconds before
    // the due moment, so earlyReminderOffset skips it and finds the next one.
    item.alarms.append(ReminderAlarm::absolute(minute));
    if (offset != ReminderEarlyOffset::none)
        item.alarms.append(ReminderAlarm::absolute(minute + -double(rawValue(offset))));
}

CalendarSourceSummary calendarSourceSummary(const EventCalendar& calendar)
{
    return {calendar.id, calendar.title, colorComponents(calendar.colorComponents), calendar.allowsContentModifications};
}

CalendarEventSummary calendarEventSummary(const EventItem& event, const EventCalendar& calendar)
{
    CalendarEventSummary summary;
    summary.id = event.localId;
    summary.title = event.title.value_or(kUntitledEventTitle);
    summary.notes = event.notes.value_or(QString());
    summary.startDate = event.start;
    summary.endDate = event.end;
    summary.isAllDay = event.isAllDay;
    summary.calendarID = calendar.id;
    summary.calendarTitle = calendar.title;
    summary.colorComponents = colorComponents(calendar.colorComponents);
    return summary;
}

void sortOpenReminders(QList<ReminderSummary>& reminders, const std::function<int(const QString&, const QString&)>& compare)
{
    std::stable_sort(reminders.begin(), reminders.end(), [&compare](const ReminderSummary& a, const ReminderSummary& b) {
        // Equal due dates fall through to the titles, as do two undated reminders, so the order
        // stays consistent for the sort.
        if (a.dueDate && b.dueDate && a.dueDate->value() != b.dueDate->value())
            return a.dueDate->value() < b.dueDate->value();
        if (a.dueDate.has_value() != b.dueDate.has_value())
            return a.dueDate.has_value();
        return compare(a.title, b.title) < 0;
    });
}

FetchedReminderLists reminderLists(const QList<ReminderItem>& items, Date now, const ZonedCalendar& calendar)
{
    const QDate today = calendar.day(now);
    const Date startOfToday = calendar.startOfDay(today).value_or(now);
    const Date endOfToday = calendar.startOfDay(today.addDays(1)).value_or(now);
    // Counted in calendar days, not in steps of 24 hours, so a clock change does not shift the
    // bound. With today the 10th it is the start of the 13th, which takes in the 10th, 11th and
    // 12th.
    const Date endOfUpcoming = calendar.startOfDay(today.addDays(3)).value_or(now);
    const Date completedCutoff = calendar.addingDays(now, -kCompletedReminderDays).value_or(kReminderListsDistantPast);

    FetchedReminderLists lists;
    lists.cumulativeReminderCount = items.size();
    QList<const ReminderItem*> completed;
    for (const ReminderItem& item : items) {
        if (!item.isCompleted) {
            lists.allReminders.append(reminderSummary(item, calendar));
            continue;
        }
        // Completed items without a completion date, or with one later than now, are left out of
        // the lists but still count in the total. The pointers refer into `items`, which must not
        // change while they are in use.
        if (item.completionDate && *item.completionDate >= completedCutoff && *item.completionDate <= now)
            completed.append(&item);
    }

    const NumericCollation collation(QLocale::system(), NumericCollation::Strength::caseInsensitive);
    // Sorted before the day lists are filled, so both take over this order without a sort of their
    // own.
    sortOpenReminders(lists.allReminders,
                      [&collation](const QString& a, const QString& b) { return collation.compare(a, b); });
    for (const ReminderSummary& summary : std::as_const(lists.allReminders)) {
        // Undated and overdue reminders stay in the full list only. One due today goes into both
        // lists below, as the two checks are independent.
        if (!summary.dueDate || summary.dueDate->value() < startOfToday)
            continue;
        const Date due = summary.dueDate->value();
        if (due < endOfToday)
            lists.todayReminders.append(summary);
        if (due < endOfUpcoming)
            lists.upcomingThreeDayReminders.append(summary);
    }

    // Only the kept ones are converted.
    std::stable_sort(completed.begin(), completed.end(), [](const ReminderItem* a, const ReminderItem* b) {
        // Dereferencing is sound because only items with a completion date were collected above.
        return *a->completionDate > *b->completionDate;
    });
    if (completed.size() > kCompletedReminderLimit)
        completed.resize(kCompletedReminderLimit);
    for (const ReminderItem* item : std::as_const(completed))
        lists.completedReminders.append(reminderSummary(*item, calendar));
    return lists;
}

} // namespace pinwharf
