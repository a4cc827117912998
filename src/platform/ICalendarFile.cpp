/*
 * Reads, queries and edits one iCalendar object kept as a libical component tree that
 * `ICalendarFile` owns. `parse` or one of the `new...` functions makes the tree, the readers turn
 * its times into `Date` values through a `ZonedCalendar`, and the `apply...` functions write back
 * the fields that differ, so that other properties stay as they were. Queries on repeating events
 * build a `SeriesView` from the tree and name each occurrence by a suffix made from its original
 * start. libical keeps the position of a walk inside the component, so even reading moves state in
 * the tree, and lists are collected before anything is removed.
 */
#include "platform/ICalendarFile.h"

#include "platform/VdirEventStore.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pinwharf {

namespace {

const char kProductId[] = "-//Pinwharf//EventStore//EN";
// Display alarms must carry a description; the app's alarms need no text of their own.
const char kAlarmDescription[] = "Reminder";

// Null text becomes a null string, not an absent one: a property that exists gives its field a
// value even when it has no text.
QString icsText(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Takes the first to-do or event in file order and passes over other components such as VTIMEZONE.
// The item found here decides what kind of file this is.
icalcomponent* firstItem(icalcomponent* root)
{
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind == ICAL_VTODO_COMPONENT || kind == ICAL_VEVENT_COMPONENT)
            return c;
    }
    return nullptr;
}

// Null when the first item is an event, even if a to-do follows it, so this agrees with `kind`.
icalcomponent* firstTodo(icalcomponent* root)
{
    icalcomponent* item = firstItem(root);
    return item && icalcomponent_isa(item) == ICAL_VTODO_COMPONENT ? item : nullptr;
}

// Collects before removing, because taking a property out during the walk would disturb libical's
// position in the component. Removal only detaches the property, so it must be freed as well.
void removeProperties(icalcomponent* component, icalproperty_kind kind)
{
    std::vector<icalproperty*> found;
    for (icalproperty* p = icalcomponent_get_first_property(component, kind); p;
         p = icalcomponent_get_next_property(component, kind))
        found.push_back(p);
    for (icalproperty* p : found) {
        icalcomponent_remove_property(component, p);
        icalproperty_free(p);
    }
}

// All properties of the kind go, so duplicates collapse into the one replacement. A null
// replacement just deletes. The component owns the replacement afterwards.
void replaceProperty(icalcomponent* component, icalproperty_kind kind, icalproperty* replacement)
{
    removeProperties(component, kind);
    if (replacement)
        icalcomponent_add_property(component, replacement);
}

// iCalendar times have whole seconds, so fractions are rounded: 10.6 becomes 11. A moment written
// and read back can therefore differ from the original by up to half a second.
icaltimetype utcTime(Date moment)
{
    return icaltime_from_timet_with_zone(static_cast<time_t>(std::llround(moment.unixSeconds())), 0,
                                         icaltimezone_get_utc_timezone());
}

Date fromTimeT(time_t seconds)
{
    return Date::fromUnixSeconds(static_cast<double>(seconds));
}

// Takes the date fields as written, with no zone conversion; the clock fields are ignored.
QDate civilDay(const icaltimetype& t)
{
    return QDate(t.year, t.month, t.day);
}

/// The zone a DATE-TIME property names with TZID: the file's own VTIMEZONE first, then the system's zone data.
icaltimezone* namedZone(icalproperty* property, icalcomponent* root)
{
    // Null when there is no TZID or when neither source knows the name. Callers then read the time
    // as floating.
    const char* tzid = property ? icalproperty_get_parameter_as_string(property, "TZID") : nullptr;
    if (!tzid || !*tzid)
        return nullptr;
    if (icaltimezone* own = icalcomponent_get_timezone(root, tzid))
        return own;
    return icaltimezone_get_builtin_timezone(tzid);
}

/// The moment a time denotes: UTC and zoned times as they say, floating times and dates in `calendar`.
std::optional<Date> momentOf(icaltimetype time, icalproperty* property, icalcomponent* root,
                             const ZonedCalendar& calendar)
{
    // Null and impossible times give no moment, so callers can skip a damaged property without
    // losing the rest of the item.
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time))
        return std::nullopt;
    if (time.is_date)
        return calendar.startOfDay(civilDay(time));
    if (icaltime_is_utc(time))
        return fromTimeT(icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone()));
    if (icaltimezone* zone = namedZone(property, root)) {
        // The clock fields are to be read in `zone` alone, so a zone pointer carried by the value
        // is cleared. 09:00 with TZID Europe/Berlin on a January day gives 08:00 UTC.
        time.zone = nullptr;
        return fromTimeT(icaltime_as_timet_with_zone(time, zone));
    }
    // The calendar resolves hours and minutes only, so the seconds are added afterwards: 08:30:15
    // is the moment of 08:30 plus 15.
    const std::optional<Date> minute = calendar.moment(civilDay(time), time.hour, time.minute);
    if (!minute)
        return std::nullopt;
    return *minute + time.second;
}

// Position in this list is what `ReminderAlarm::storedIndex` means. `reminder` hands the indexes
// out and `applyAlarms` resolves them, so both must walk the alarms through this function and in
// this order.
std::vector<icalcomponent*> alarmsOf(icalcomponent* todo)
{
    std::vector<icalcomponent*> alarms;
    for (icalcomponent* a = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT))
        alarms.push_back(a);
    return alarms;
}

icalproperty* absoluteTrigger(Date moment)
{
    // A trigger holds either a moment or a duration; the null duration marks this one as a moment.
    // The VALUE parameter is needed because a TRIGGER without it is read as a duration.
    icaltriggertype trigger{};
    trigger.time = utcTime(moment);
    trigger.duration = icaldurationtype_null_duration();
    icalproperty* property = icalproperty_new_trigger(trigger);
    icalproperty_set_parameter(property, icalparameter_new_value(ICAL_VALUE_DATETIME));
    return property;
}

// The caller owns the new alarm until it is added to a component.
icalcomponent* newDisplayAlarm(Date moment)
{
    icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_description(kAlarmDescription));
    icalcomponent_add_property(alarm, absoluteTrigger(moment));
    return alarm;
}

// Matches the wanted alarms to the stored ones by index, in three passes: update those kept,
// remove those no longer wanted, append the new. With three stored alarms and wanted indexes 0, 2
// and -1, alarm 1 is removed and one is added. The pointers are taken up front, so a removal does
// not shift the indexes.
void applyAlarms(icalcomponent* todo, const QList<ReminderAlarm>& wanted, const QList<ReminderAlarm>& current)
{
    const std::vector<icalcomponent*> stored = alarmsOf(todo);
    std::vector<bool> kept(stored.size(), false);
    for (const ReminderAlarm& alarm : wanted) {
        const auto index = static_cast<size_t>(alarm.storedIndex);
        if (alarm.storedIndex < 0 || index >= stored.size())
            continue;
        kept[index] = true;
        const std::optional<Date> was = index < static_cast<size_t>(current.size()) ? current[alarm.storedIndex].absoluteDate
                                                                               : std::nullopt;
        // The trigger is rewritten only for a changed moment. A relative alarm is read without an
        // absolute date and so keeps its trigger, and a kept alarm retains its other properties,
        // such as its action and description.
        if (alarm.absoluteDate && alarm.absoluteDate != was)
            replaceProperty(stored[index], ICAL_TRIGGER_PROPERTY, absoluteTrigger(*alarm.absoluteDate));
    }
    for (size_t i = 0; i < stored.size(); ++i) {
        if (!kept[i]) {
            icalcomponent_remove_component(todo, stored[i]);
            icalcomponent_free(stored[i]);
        }
    }
    for (const ReminderAlarm& alarm : wanted) {
        // An index past the stored alarms counts as new, like a negative one. A new alarm without
        // a moment has nothing to write and is dropped.
        const bool isStored = alarm.storedIndex >= 0 && static_cast<size_t>(alarm.storedIndex) < stored.size();
        if (!isStored && alarm.absoluteDate)
            icalcomponent_add_component(todo, newDisplayAlarm(*alarm.absoluteDate));
    }
}

// Absent text gives null, which `replaceProperty` takes as a deletion, while empty text still
// makes a property. That keeps "no title" and "empty title" apart in the file.
icalproperty* textProperty(icalproperty* (*make)(const char*), const std::optional<QString>& text)
{
    // libical's setters escape line breaks, commas and semicolons, so a value can never start a property.
    return text ? make(text->toUtf8().constData()) : nullptr;
}

icalproperty* dueProperty(const DueComponents& due)
{
    // The null time has all clock fields at 0, so the seconds of a due time are written as 0.
    // Without a time of day `is_date` is 1 and only the day counts.
    icaltimetype time = icaltime_null_time();
    time.year = due.day.year();
    time.month = due.day.month();
    time.day = due.day.day();
    time.is_date = due.time ? 0 : 1;
    if (due.time) {
        time.hour = due.time->hour();
        time.minute = due.time->minute();
    }
    time.zone = nullptr; // floating: read in the reader's calendar
    return icalproperty_new_due(time);
}

/// libical refuses a property with an empty value ("SUMMARY:"), which is valid text, and leaves an error in its
/// place. Puts empty text properties back, so an empty title stays an empty title; other errors remain.
void restoreEmptyTextProperties(icalcomponent* component)
{
    // The property name is recovered from libical's error text. In "No value for SUMMARY property"
    // the prefix is 13 characters long and " property" starts at 20, so the 7 characters between
    // them are the name. This depends on libical's wording: with another message the error stays
    // in the tree and `parse` rejects the file.
    static const QByteArray prefix = QByteArrayLiteral("No value for ");
    std::vector<icalproperty*> errors;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY))
        errors.push_back(p);
    for (icalproperty* error : errors) {
        const QByteArray message(icalproperty_get_xlicerror(error));
        const qsizetype end = message.indexOf(" property");
        if (!message.startsWith(prefix) || end < 0)
            continue;
        const QByteArray name = message.mid(prefix.size(), end - prefix.size());
        const icalproperty_kind kind = icalproperty_string_to_kind(name.constData());
        // Unknown and extension names, and kinds whose value is not text, keep their error: an
        // empty date or number has no valid reading.
        if (kind == ICAL_X_PROPERTY || kind == ICAL_NO_PROPERTY || icalproperty_kind_to_value_kind(kind) != ICAL_TEXT_VALUE)
            continue;
        icalproperty* empty = icalproperty_new(kind);
        icalproperty_set_value(empty, icalvalue_new_text(""));
        icalcomponent_remove_property(component, error);
        icalproperty_free(error);
        icalcomponent_add_property(component, empty);
    }
    // Nested components, such as alarms within an event, carry errors of their own. The recursive
    // call walks the child, so the position in this component is not disturbed.
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        restoreEmptyTextProperties(c);
}


// ---- events ----

constexpr double kSecondsPerDay = 86400.0;
// Steps one rule may take in one query; only a rule walked from a far start with a tiny period gets near it.
constexpr int kMaxRecurrenceSteps = 200000;
// Occurrences one query gives of a series; more is a series repeating every few seconds, not a calendar.
constexpr qsizetype kMaxOccurrencesPerQuery = 5000;

// A RECURRENCE-ID marks an event that replaces one occurrence of a series; the event without one
// is the series itself.
bool isOverride(icalcomponent* event)
{
    return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// Returned as a list so that callers may add or remove components, or start another walk of the
// root, while going through it.
std::vector<icalcomponent*> eventsOf(icalcomponent* root)
{
    std::vector<icalcomponent*> found;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        found.push_back(c);
    return found;
}

/// The event that is not an override: the single event, or the series.
icalcomponent* masterEvent(icalcomponent* root)
{
    // A file that holds nothing but overrides has no master. The event queries then find nothing,
    // and the edits leave the file alone.
    for (icalcomponent* event : eventsOf(root))
        if (!isOverride(event))
            return event;
    return nullptr;
}

/// How the series' DTSTART is written, which its RECURRENCE-IDs and EXDATEs repeat.
struct SeriesForm {
    // At most one of `isDate` and `isUtc` is set, and `zone` only when neither is.
    bool isDate = false;
    bool isUtc = false;
    icaltimezone* zone = nullptr; // named zone; none with neither date nor UTC: floating
    // The TZID text as the file writes it, repeated on new properties; empty when `zone` is null.
    QByteArray tzid;
};

// A TZID that cannot be resolved leaves `zone` null, so the series is treated as floating, which
// matches how `momentOf` reads its times.
SeriesForm seriesFormOf(icaltimetype start, icalproperty* property, icalcomponent* root)
{
    SeriesForm form;
    form.isDate = start.is_date != 0;
    form.isUtc = !form.isDate && icaltime_is_utc(start);
    if (!form.isDate && !form.isUtc) {
        form.zone = namedZone(property, root);
        if (form.zone)
            form.tzid = icalproperty_get_parameter_as_string(property, "TZID");
    }
    return form;
}

icaltimetype icalDateOf(QDate day)
{
    icaltimetype time = icaltime_null_time(); // not icaltime_null_date(), whose clock fields are -1
    time.year = day.year();
    time.month = day.month();
    time.day = day.day();
    time.is_date = 1;
    return time;
}

QTimeZone zoneOfCalendar(const ZonedCalendar& calendar)
{
    QTimeZone zone(calendar.timeZoneId());
    return zone.isValid() ? zone : QTimeZone::utc(); // as the calendar itself falls back
}

/// `moment` written as the series writes its times: a date, UTC, wall time in its zone, or floating wall time.
icaltimetype timeInForm(Date moment, const SeriesForm& form, const ZonedCalendar& calendar)
{
    const auto seconds = static_cast<time_t>(std::llround(moment.unixSeconds()));
    // For an all-day series only the local day matters: the clock time of `moment` is dropped
    // after the calendar has placed it in a day.
    if (form.isDate)
        return icalDateOf(calendar.day(moment));
    if (form.isUtc)
        return icaltime_from_timet_with_zone(seconds, 0, icaltimezone_get_utc_timezone());
    if (form.zone) {
        // 08:00 UTC on a January day becomes 09:00 for a Europe/Berlin series. The zone pointer is
        // cleared because the result is plain wall time; `propertyInForm` adds the TZID that gives
        // it its zone.
        icaltimetype time = icaltime_from_timet_with_zone(seconds, 0, form.zone);
        time.zone = nullptr;
        return time;
    }
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, zoneOfCalendar(calendar));
    icaltimetype time = icaltime_null_time();
    time.year = local.date().year();
    time.month = local.date().month();
    time.day = local.date().day();
    time.hour = local.time().hour();
    time.minute = local.time().minute();
    time.second = local.time().second();
    return time;
}

// The reverse of `timeInForm`. It takes the zone from the form, not from a property, because the
// times a recurrence iterator produces have no property to carry a TZID.
std::optional<Date> momentInForm(icaltimetype time, const SeriesForm& form, const ZonedCalendar& calendar)
{
    if (icaltime_is_null_time(time))
        return std::nullopt;
    if (form.isDate || time.is_date)
        return calendar.startOfDay(civilDay(time));
    if (form.isUtc)
        return fromTimeT(icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone()));
    if (form.zone) {
        time.zone = nullptr;
        return fromTimeT(icaltime_as_timet_with_zone(time, form.zone));
    }
    const std::optional<Date> minute = calendar.moment(civilDay(time), time.hour, time.minute);
    if (!minute)
        return std::nullopt;
    return *minute + time.second;
}

QString dateSuffix(QDate day)
{
    return day.toString(QStringLiteral("yyyyMMdd"));
}

// Suffixes are in UTC, so one moment has one name however it is written. A Berlin 09:00 and a UTC
// 08:00 on 10 January 2025 both give "20250110T080000Z", which lets an exclusion written in UTC
// match an occurrence of a zoned series.
QString momentSuffix(Date moment)
{
    const auto seconds = static_cast<qint64>(std::llround(moment.unixSeconds()));
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

struct ParsedSuffix {
    bool isDate = false;
    // For a suffix with a time this is the UTC day, which can differ from the calendar's local
    // day.
    QDate day;
    // For a date suffix, the start of that day in the calendar.
    Date moment;
};

// Accepts just the two forms the suffix writers make, told apart by length: 8 characters for a
// day, 16 for a UTC moment with 'T' at index 8 and 'Z' at 15. Anything else, or an impossible date
// or time, gives none, so callers must expect a suffix that names nothing.
std::optional<ParsedSuffix> parseSuffix(const QString& suffix, const ZonedCalendar& calendar)
{
    if (suffix.size() == 8) {
        const QDate day = QDate::fromString(suffix, QStringLiteral("yyyyMMdd"));
        const std::optional<Date> start = calendar.startOfDay(day);
        if (!day.isValid() || !start)
            return std::nullopt;
        return ParsedSuffix{true, day, *start};
    }
    if (suffix.size() == 16 && suffix[8] == u'T' && suffix[15] == u'Z') {
        const QDate day = QDate::fromString(suffix.left(8), QStringLiteral("yyyyMMdd"));
        const QTime time = QTime::fromString(suffix.mid(9, 6), QStringLiteral("HHmmss"));
        if (!day.isValid() || !time.isValid())
            return std::nullopt;
        const QDateTime utc(day, time, QTimeZone::utc());
        return ParsedSuffix{false, day, Date::fromUnixSeconds(static_cast<double>(utc.toSecsSinceEpoch()))};
    }
    return std::nullopt;
}

/// The suffix naming the occurrence that a RECURRENCE-ID or EXDATE value denotes.
std::optional<QString> suffixOfValue(icaltimetype time, icalproperty* property, icalcomponent* root,
                                     const ZonedCalendar& calendar)
{
    // A date is named by its own day without going through a zone; a time is resolved to a moment
    // first. The two results differ in length, so a day and a moment can never be taken for each
    // other.
    if (icaltime_is_null_time(time))
        return std::nullopt;
    if (time.is_date)
        return dateSuffix(civilDay(time));
    const std::optional<Date> moment = momentOf(time, property, root, calendar);
    if (!moment)
        return std::nullopt;
    return momentSuffix(*moment);
}

// None both for an event that is not an override and for one whose RECURRENCE-ID cannot be read.
std::optional<QString> overrideSuffix(icalcomponent* event, icalcomponent* root, const ZonedCalendar& calendar)
{
    icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    return id ? suffixOfValue(icalproperty_get_recurrenceid(id), id, root, calendar) : std::nullopt;
}

/// A property carrying a time in the series' form, with its TZID when it has one.
icalproperty* propertyInForm(icalproperty* (*make)(icaltimetype), icaltimetype time, const SeriesForm& form)
{
    // A date needs VALUE=DATE, since these properties hold a date with time by default. A TZID is
    // written only for a named zone; UTC shows in the value itself and floating time has no
    // marker. The caller owns the result.
    icalproperty* property = make(time);
    if (form.isDate)
        icalproperty_set_parameter(property, icalparameter_new_value(ICAL_VALUE_DATE));
    if (!form.isDate && !form.isUtc && form.zone && !form.tzid.isEmpty())
        icalproperty_set_parameter(property, icalparameter_new_tzid(form.tzid.constData()));
    return property;
}

icaltimetype valueForSuffix(const ParsedSuffix& suffix, const SeriesForm& form, const ZonedCalendar& calendar)
{
    // A date suffix keeps its day as it stands, so no calendar zone can shift it; a moment is
    // turned back into the way the series writes its times.
    return suffix.isDate ? icalDateOf(suffix.day) : timeInForm(suffix.moment, form, calendar);
}

// Reads one event, series master or override alike. A readable DTSTART is required; a missing or
// unusable end is replaced, so an item returned here has an end that is not before its start as
// long as its days can be resolved.
std::optional<EventItem> readEventItem(icalcomponent* event, icalcomponent* root, const ZonedCalendar& calendar)
{
    icalproperty* startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return std::nullopt;
    const icaltimetype start = icalproperty_get_dtstart(startProperty);
    const std::optional<Date> startMoment = momentOf(start, startProperty, root, calendar);
    if (!startMoment)
        return std::nullopt;
    // `momentOf` has already read such a time as floating. The warning records it, since the event
    // may then show at another hour than its author saw.
    if (!start.is_date && !icaltime_is_utc(start) && !namedZone(startProperty, root)) {
        const char* tzid = icalproperty_get_parameter_as_string(startProperty, "TZID");
        if (tzid && *tzid)
            qCWarning(lcEventStore) << "event=unknown_zone_read_floating" << "tzid=" << tzid;
    }
    EventItem item;
    item.externalId = icsText(icalcomponent_get_uid(event));
    if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_SUMMARY_PROPERTY))
        item.title = icsText(icalproperty_get_summary(p));
    if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_DESCRIPTION_PROPERTY))
        item.notes = icsText(icalproperty_get_description(p));
    item.start = *startMoment;
    item.isAllDay = start.is_date != 0;
    icalproperty* endProperty = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY);
    icalproperty* durationProperty = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY);
    // All-day events are measured in days, not seconds. DTSTART 10 January with DTEND 12 January
    // covers the 10th and 11th: `end` becomes the start of the 12th minus one second, the last
    // second of the 11th.
    if (item.isAllDay) {
        const QDate startDay = civilDay(start);
        QDate endDay;
        if (endProperty) {
            const icaltimetype end = icalproperty_get_dtend(endProperty);
            if (!icaltime_is_null_time(end) && icaltime_is_valid_time(end))
                endDay = civilDay(end);
        } else if (durationProperty) {
            const icaldurationtype duration = icalproperty_get_duration(durationProperty);
            // Only weeks and days count for an all-day event, so two weeks give 14 days; hours in
            // the duration are ignored. A negative duration puts the end before the start, which
            // the check below turns into one day.
            const int days = duration.days + 7 * static_cast<int>(duration.weeks);
            endDay = startDay.addDays(duration.is_neg ? -days : days);
        }
        // The exclusive end: a missing or backward one makes a one-day event.
        if (!endDay.isValid() || endDay <= startDay)
            endDay = startDay.addDays(1);
        const std::optional<Date> after = calendar.startOfDay(endDay);
        item.end = after ? *after + -1.0 : item.start;
        return item;
    }
    std::optional<Date> end;
    if (endProperty)
        end = momentOf(icalproperty_get_dtend(endProperty), endProperty, root, calendar);
    else if (durationProperty)
        end = item.start + static_cast<double>(icaldurationtype_as_int(icalproperty_get_duration(durationProperty)));
    // DTEND wins over DURATION. With neither, or with an end before the start, the event has no
    // length.
    item.end = end && *end >= item.start ? *end : item.start;
    return item;
}

/// DTSTART and exclusive DTEND dates of an all-day event given with clock times: the local days of start and
/// end, the end moved to the next day unless it is a day's start, and at least one day long.
std::pair<QDate, QDate> allDayDates(Date start, Date end, const ZonedCalendar& calendar)
{
    // From 10 January 09:00 to 11 January 15:00 gives the 10th and an exclusive 12th. An end at
    // the last second of the 11th also gives the 12th, so what `readEventItem` returns maps back
    // to the same dates. An end exactly at the start of the 12th stays there.
    const QDate first = calendar.day(start);
    QDate after = calendar.day(end);
    if (calendar.startOfDay(after) != end)
        after = after.addDays(1);
    if (!after.isValid() || after < first.addDays(1))
        after = first.addDays(1);
    return {first, after};
}

// Every edit of an event ends here. `lastChangeOf` reads LAST-MODIFIED first and DTSTAMP second,
// so both are kept in step.
void stampEvent(icalcomponent* event, Date now)
{
    replaceProperty(event, ICAL_DTSTAMP_PROPERTY, icalproperty_new_dtstamp(utcTime(now)));
    replaceProperty(event, ICAL_LASTMODIFIED_PROPERTY, icalproperty_new_lastmodified(utcTime(now)));
}

// Writes the fields that differ from `current`; without a `current` it writes them all. An event
// whose title alone changes therefore keeps its times exactly as the file had them, zone included.
void applyEventFields(icalcomponent* event, const EventItem& wanted, const std::optional<EventItem>& current,
                      const ZonedCalendar& calendar, Date now)
{
    if (!current || wanted.title != current->title)
        replaceProperty(event, ICAL_SUMMARY_PROPERTY, textProperty(icalproperty_new_summary, wanted.title));
    if (!current || wanted.notes != current->notes)
        replaceProperty(event, ICAL_DESCRIPTION_PROPERTY, textProperty(icalproperty_new_description, wanted.notes));
    // Start, end and all-day state are compared as a group, because a change in one rewrites both
    // times: DTSTART and DTEND must be of the same type.
    const bool sameTimes = current && wanted.start == current->start && wanted.end == current->end
        && wanted.isAllDay == current->isAllDay;
    if (!sameTimes) {
        // DTEND is about to be written, and an event may not have DURATION beside it.
        removeProperties(event, ICAL_DURATION_PROPERTY);
        if (wanted.isAllDay) {
            const auto [first, after] = allDayDates(wanted.start, wanted.end, calendar);
            SeriesForm dates;
            dates.isDate = true;
            replaceProperty(event, ICAL_DTSTART_PROPERTY, propertyInForm(icalproperty_new_dtstart, icalDateOf(first), dates));
            replaceProperty(event, ICAL_DTEND_PROPERTY, propertyInForm(icalproperty_new_dtend, icalDateOf(after), dates));
        } else {
            // New times are written in UTC, which every reader understands without zone data.
            replaceProperty(event, ICAL_DTSTART_PROPERTY, icalproperty_new_dtstart(utcTime(wanted.start)));
            // An end before the start is raised to the start, so the file gets an event without
            // length instead of a backward one.
            replaceProperty(event, ICAL_DTEND_PROPERTY, icalproperty_new_dtend(utcTime(std::max(wanted.end, wanted.start))));
        }
    }
    stampEvent(event, now);
}

/// A series as the queries see it: its master's fields, form and length, its exclusions and overrides.
struct SeriesView {
    // `root` and `master` point into the file's tree and are not owned: a view must not outlive
    // the tree, and its other fields do not follow later edits.
    icalcomponent* root = nullptr;
    icalcomponent* master = nullptr;
    icaltimetype start{};
    SeriesForm form;
    Date firstStart;
    EventItem base;
    double lengthSeconds = 0; // timed events
    qint64 lengthDays = 1;    // all-day events: the days they cover
    // Suffixes of the occurrences removed by EXDATE.
    QSet<QString> excluded;

    static std::optional<SeriesView> of(icalcomponent* root, const ZonedCalendar& calendar)
    {
        SeriesView view;
        view.root = root;
        view.master = masterEvent(root);
        if (!view.master)
            return std::nullopt;
        // The master is read as an ordinary event, so `base` holds the fields and times of the
        // first occurrence. Without a readable DTSTART there is no series to show.
        const std::optional<EventItem> base = readEventItem(view.master, root, calendar);
        icalproperty* startProperty = icalcomponent_get_first_property(view.master, ICAL_DTSTART_PROPERTY);
        if (!base || !startProperty)
            return std::nullopt;
        view.base = *base;
        view.start = icalproperty_get_dtstart(startProperty);
        view.form = seriesFormOf(view.start, startProperty, root);
        // A named zone is left out of the start, so rules step in wall time: a daily 09:00 stays
        // 09:00 across a daylight saving change. `momentInForm` applies the zone to each result.
        view.start.zone = view.form.isUtc ? icaltimezone_get_utc_timezone() : nullptr;
        view.firstStart = base->start;
        view.lengthSeconds = base->end - base->start;
        // `end` is the last second of the last day, so the difference in days is one short: from
        // the 10th to the end of the 11th is 1, plus 1 gives 2 days.
        if (base->isAllDay)
            view.lengthDays = calendar.day(base->start).daysTo(calendar.day(base->end)) + 1;
        for (icalproperty* p = icalcomponent_get_first_property(view.master, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(view.master, ICAL_EXDATE_PROPERTY)) {
            icaltimetype time = icalproperty_get_exdate(p);
            std::optional<QString> suffix;
            // A series of days excludes days, whichever way the exclusion is written.
            if (view.form.isDate && !time.is_date) {
                if (const std::optional<Date> moment = momentOf(time, p, root, calendar))
                    suffix = dateSuffix(calendar.day(*moment));
            } else {
                suffix = suffixOfValue(time, p, root, calendar);
            }
            if (suffix)
                view.excluded.insert(*suffix);
        }
        return view;
    }

    // Both arguments are needed: a series of days is named by the day as written, with no trip
    // through the calendar, and a timed one by its moment.
    [[nodiscard]] QString suffixAt(icaltimetype time, Date moment) const
    {
        return form.isDate ? dateSuffix(civilDay(time)) : momentSuffix(moment);
    }

    struct Base {
        // The start in the series' own form; `itemAt` counts the days of an all-day event from it.
        icaltimetype time;
        Date start;
        QString suffix;
    };

    /// Occurrences from the rules and RDATEs whose start lies in [from, to), exclusions left out.
    [[nodiscard]] std::vector<Base> bases(Date from, Date to, const ZonedCalendar& calendar) const
    {
        std::vector<Base> found;
        // An RDATE can repeat a date the rule already gave, and two rules can meet on the same
        // one. The first to arrive is kept.
        QSet<QString> seen;
        bool full = false;
        const auto add = [&](icaltimetype time, Date moment) {
            // The range is tested before the limit, so occurrences outside the range use up none
            // of it.
            if (moment < from || moment >= to || full)
                return;
            if (qsizetype(found.size()) >= kMaxOccurrencesPerQuery) {
                // `full` also ends the rule walk and turns away later RDATEs, so the warning is
                // logged once per query.
                full = true;
                qCWarning(lcEventStore) << "event=recurrence_occurrences_cut" << "count=" << found.size();
                return;
            }
            QString suffix = suffixAt(time, moment);
            if (excluded.contains(suffix) || seen.contains(suffix))
                return;
            seen.insert(suffix);
            found.push_back(Base{time, moment, std::move(suffix)});
        };
        bool hasRule = false;
        for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            if (rule.freq == ICAL_NO_RECURRENCE)
                continue;
            hasRule = true;
            icalrecur_iterator* iterator = icalrecur_iterator_new(rule, start);
            if (!iterator)
                continue;
            // Start near the range instead of walking from the first occurrence; libical refuses this for
            // rules with COUNT, which are then walked from the start.
            const Date seek = from + -2 * kSecondsPerDay;
            // The return value can be ignored: wherever the walk starts, `add` drops what lies
            // before `from`. A rule with COUNT must be counted from its first occurrence to end at
            // the right one.
            if (rule.count == 0 && seek > firstStart)
                (void)icalrecur_iterator_set_start(iterator, timeInForm(seek, form, calendar));
            for (int step = 0; !full; ++step) {
                icaltimetype time = icalrecur_iterator_next(iterator);
                if (icaltime_is_null_time(time))
                    break;
                // Steps count even when they give nothing inside the range, which bounds a walk
                // that has to begin far before it.
                if (step >= kMaxRecurrenceSteps) {
                    qCWarning(lcEventStore) << "event=recurrence_walk_cut" << "steps=" << step;
                    break;
                }
                time.zone = start.zone;
                const std::optional<Date> moment = momentInForm(time, form, calendar);
                // A date or time the calendar cannot place is passed over; the walk goes on to the
                // next.
                if (!moment)
                    continue;
                // The iterator gives its times in ascending order, so nothing after this one can
                // fall inside the range. This is also what ends a rule without COUNT or UNTIL.
                if (*moment >= to)
                    break;
                add(time, *moment);
            }
            icalrecur_iterator_free(iterator);
        }
        if (!hasRule)
            add(start, firstStart); // with RDATEs alone, DTSTART is the first occurrence
        for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
            // An RDATE may hold a period instead of a time. Its start is used; the occurrence
            // takes its length from the master like the others.
            const icaltimetype time = icaltime_is_null_time(value.time) ? value.period.start : value.time;
            // A date in a timed series, or a time in a series of days, does not fit the form of
            // the suffixes and is left out.
            if (icaltime_is_null_time(time) || (time.is_date != 0) != form.isDate)
                continue;
            if (const std::optional<Date> moment = momentOf(time, p, root, calendar))
                add(form.isDate ? time : timeInForm(*moment, form, calendar), *moment);
        }
        // Rules are walked one after another and RDATEs come last, so the combined list is not yet
        // in order.
        std::sort(found.begin(), found.end(), [](const Base& a, const Base& b) { return a.start < b.start; });
        return found;
    }

    [[nodiscard]] EventItem itemAt(const Base& occurrence, const ZonedCalendar& calendar) const
    {
        // Title, notes and id come from the master; only the times move. An all-day end is found
        // by counting days, because a day with a daylight saving change lasts 23 or 25 hours and a
        // fixed number of seconds would miss the day's end.
        EventItem item = base;
        item.start = occurrence.start;
        if (base.isAllDay) {
            const std::optional<Date> after = calendar.startOfDay(civilDay(occurrence.time).addDays(lengthDays));
            item.end = after ? *after + -1.0 : occurrence.start;
        } else {
            item.end = occurrence.start + lengthSeconds;
        }
        return item;
    }

    // Pairs each override with the suffix of the occurrence it replaces, not of the time it was
    // moved to. Overrides with an unreadable RECURRENCE-ID are left out, and excluded ones are
    // still in the list for the caller to judge.
    [[nodiscard]] std::vector<std::pair<QString, icalcomponent*>> overrides(const ZonedCalendar& calendar) const
    {
        std::vector<std::pair<QString, icalcomponent*>> found;
        for (icalcomponent* event : eventsOf(root))
            if (isOverride(event))
                if (const std::optional<QString> suffix = overrideSuffix(event, root, calendar))
                    found.emplace_back(*suffix, event);
        return found;
    }
};

/// Overlap with [from, to): an all-day event covers its whole last second; an event without length counts
/// where it starts.
bool overlapsRange(const EventItem& item, Date from, Date to)
{
    // An all-day event on the 10th ends at 23:59:59, so one second is added to reach the start of
    // the 11th. A range that begins there does not include it, as an event ending exactly at
    // `from` is outside.
    const Date end = item.isAllDay ? item.end + 1.0 : item.end;
    if (item.start >= to)
        return false;
    return end > from || (end == item.start && item.start >= from);
}

// ---- alarms ----

/// A VALARM that alerts the user here, as written: at a moment, or an offset from the item's start or end.
struct AlarmRule {
    // When set, this is the moment and the other two fields are ignored.
    std::optional<Date> absolute;
    // Seconds from the anchor, negative for before it.
    double offset = 0;
    bool fromEnd = false;
};

/// Display and sound alarms alert; e-mail and procedure alarms are another program's, and "NONE" is the
/// placeholder some clients write for "no alarm".
bool alertsHere(icalcomponent* alarm)
{
    // An alarm without an ACTION is taken as one that alerts.
    icalproperty* action = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY);
    if (!action)
        return true;
    const icalproperty_action kind = icalproperty_get_action(action);
    return kind == ICAL_ACTION_DISPLAY || kind == ICAL_ACTION_AUDIO;
}

// Alarms read of one to-do or event; a client writes one or two, a file with thousands only floods.
constexpr std::size_t kMaxAlarmsPerItem = 16;

std::vector<AlarmRule> alarmRulesOf(icalcomponent* item, icalcomponent* root, const ZonedCalendar& calendar)
{
    std::vector<AlarmRule> rules;
    for (icalcomponent* alarm : alarmsOf(item)) {
        icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!p || !alertsHere(alarm))
            continue;
        // Only alarms that passed the checks above count, so e-mail alarms take no place. With 16
        // kept, the next one that alerts ends the reading.
        if (rules.size() == kMaxAlarmsPerItem) {
            qCWarning(lcEventStore) << "event=alarms_cut" << "kept=" << rules.size();
            break;
        }
        const icaltriggertype trigger = icalproperty_get_trigger(p);
        AlarmRule rule;
        if (!icaltime_is_null_time(trigger.time)) {
            rule.absolute = momentOf(trigger.time, p, root, calendar);
            // An unreadable moment drops the alarm; falling through to the offset would make it
            // alert at the start of the item.
            if (!rule.absolute)
                continue;
        } else {
            if (icaldurationtype_is_bad_duration(trigger.duration))
                continue;
            // A trigger of 15 minutes before, "-PT15M", gives -900. Without a RELATED parameter
            // the offset counts from the start.
            rule.offset = static_cast<double>(icaldurationtype_as_int(trigger.duration));
            icalparameter* related = icalproperty_get_first_parameter(p, ICAL_RELATED_PARAMETER);
            rule.fromEnd = related && icalparameter_get_related(related) == ICAL_RELATED_END;
        }
        rules.push_back(rule);
    }
    return rules;
}

// An unreadable LAST-MODIFIED falls back to DTSTAMP just as a missing one does.
std::optional<Date> lastChangeOf(icalcomponent* item, icalcomponent* root, const ZonedCalendar& calendar)
{
    if (icalproperty* p = icalcomponent_get_first_property(item, ICAL_LASTMODIFIED_PROPERTY))
        if (const std::optional<Date> moment = momentOf(icalproperty_get_lastmodified(p), p, root, calendar))
            return moment;
    if (icalproperty* p = icalcomponent_get_first_property(item, ICAL_DTSTAMP_PROPERTY))
        return momentOf(icalproperty_get_dtstamp(p), p, root, calendar);
    return std::nullopt;
}

bool isCancelled(icalcomponent* item)
{
    icalproperty* status = icalcomponent_get_first_property(item, ICAL_STATUS_PROPERTY);
    return status && icalproperty_get_status(status) == ICAL_STATUS_CANCELLED;
}

/// Whether a time is read in the reader's zone: a date, or a time with neither UTC nor a known zone.
bool isFloating(icalproperty* property, icalcomponent* root)
{
    if (!property)
        return false;
    const icalvalue* value = icalproperty_get_value(property);
    if (!value)
        return false;
    const icaltimetype time = icalvalue_get_datetime(value);
    // A time with a TZID that cannot be resolved counts as floating too, in line with `momentOf`,
    // which reads it in the calendar.
    return time.is_date || (!icaltime_is_utc(time) && !namedZone(property, root));
}

/// The wall-clock time of a relative alarm counted from `anchor` as written without a zone (which `calendar`
/// resolved to `anchor`): the same text in every zone.
QString wallTimeOf(const AlarmRule& rule, Date anchor, const ZonedCalendar& calendar)
{
    const auto seconds = static_cast<qint64>(std::llround(anchor.unixSeconds()));
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, zoneOfCalendar(calendar));
    // The local clock reading is relabelled as UTC so that adding the offset is plain clock
    // arithmetic with no daylight saving jump. An anchor at 09:00 on 10 January 2025 with offset
    // -900 gives "20250110T084500", with no zone mark.
    const QDateTime written(local.date(), local.time(), QTimeZone::utc());
    return written.addSecs(static_cast<qint64>(std::llround(rule.offset))).toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
}

/// The moment of `rule` for an item whose anchors are `start` and `end`; none when the anchor it counts from
/// is missing.
std::optional<Date> ruleMoment(const AlarmRule& rule, std::optional<Date> start, std::optional<Date> end)
{
    // An absolute alarm needs no anchor, so it has a moment even for an item without times.
    if (rule.absolute)
        return rule.absolute;
    const std::optional<Date> anchor = rule.fromEnd ? end : start;
    if (!anchor)
        return std::nullopt;
    return *anchor + rule.offset;
}

/// The alarms of one event or occurrence, `rules` resolved against its times; `floatingIn` is the calendar that
/// read its times when they have no zone.
void addEventAlarms(QList<ItemAlarm>& out, const std::vector<AlarmRule>& rules, bool withAbsolute,
                    const EventItem& item, const QString& suffix, std::optional<Date> lastModified, Date from, Date to,
                    const ZonedCalendar* floatingIn)
{
    // An all-day event ends where its last day does.
    const Date end = item.isAllDay ? item.end + 1.0 : item.end;
    for (const AlarmRule& rule : rules) {
        // `withAbsolute` is false for the ordinary occurrences of a series, which share the
        // master's rules. Otherwise each occurrence would repeat the same fixed alarm.
        if (rule.absolute && !withAbsolute)
            continue;
        const std::optional<Date> moment = ruleMoment(rule, item.start, end);
        // The range includes `from` and excludes `to`, so queries over adjoining ranges give an
        // alarm on the border once.
        if (!moment || *moment < from || *moment >= to)
            continue;
        ItemAlarm alarm;
        alarm.type = EventEntityType::event;
        alarm.externalId = item.externalId;
        alarm.occurrence = suffix;
        alarm.title = item.title.value_or(QString());
        alarm.moment = *moment;
        alarm.itemTime = item.start;
        alarm.isAllDay = item.isAllDay;
        alarm.lastModified = lastModified;
        // A fixed moment does not move with the reader's zone, so wall time is recorded for
        // relative alarms of floating items alone. It counts from the same anchor as the moment.
        if (floatingIn && !rule.absolute)
            alarm.wallTime = wallTimeOf(rule, rule.fromEnd ? end : item.start, *floatingIn);
        out.append(std::move(alarm));
    }
}

} // namespace

SerialQueue& ICalendarFile::queue()
{
    // Never destroyed: after the application object is gone at exit, a stopping queue would wait forever for
    // its quit event. Item writes are atomic, so a write cut short at exit leaves only a hidden temporary file.
    static SerialQueue* const queue = [] {
        auto* made = new SerialQueue(QStringLiteral("icalendar"));
        // Put on the queue as its first job, before a caller can get hold of it. With fatal errors
        // off, libical reports a failure to its caller instead of aborting the process.
        made->async([] { icalerror_set_errors_are_fatal(0); });
        return made;
    }();
    return *queue;
}

std::optional<ICalendarFile> ICalendarFile::parse(const QByteArray& bytes)
{
    // libical's error state outlasts a call, so an error left by earlier work is cleared first.
    icalerror_clear_errno();
    icalcomponent* root = icalparser_parse_string(bytes.constData());
    if (!root)
        return std::nullopt;
    // Takes ownership before the checks, so the early return below frees the tree.
    ICalendarFile file(root);
    // Must come before the errors are counted: an empty title is an error to libical and would
    // otherwise reject the whole file.
    restoreEmptyTextProperties(root);
    // Text with several top-level components also fails here, because libical wraps them in a root
    // of another kind. One remaining error rejects the file, so a damaged file is not edited and
    // saved with parts missing.
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT || icalcomponent_count_errors(root) > 0)
        return std::nullopt;
    return file;
}

// Makes the bare to-do: id, creation time and an open status. Title, due date and stamps come with
// `applyReminder`, which finds this to-do as the first item. Each added component or property
// belongs to its parent, so freeing the root frees them all.
ICalendarFile ICalendarFile::newTodo(const QString& uid, Date now)
{
    icalcomponent* root = icalcomponent_new_vcalendar();
    icalcomponent_add_property(root, icalproperty_new_version("2.0"));
    icalcomponent_add_property(root, icalproperty_new_prodid(kProductId));
    icalcomponent* todo = icalcomponent_new_vtodo();
    icalcomponent_add_property(todo, icalproperty_new_uid(uid.toUtf8().constData()));
    icalcomponent_add_property(todo, icalproperty_new_created(utcTime(now)));
    icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
    icalcomponent_add_component(root, todo);
    return ICalendarFile(root);
}

ICalendarFile& ICalendarFile::operator=(ICalendarFile&& other) noexcept
{
    // Without the self check, a self-move would free the tree and then keep the dangling pointer.
    // Afterwards `other` holds null, and its destructor frees nothing.
    if (this != &other) {
        if (m_root)
            icalcomponent_free(m_root);
        m_root = other.m_root;
        other.m_root = nullptr;
    }
    return *this;
}

ICalendarFile::~ICalendarFile()
{
    if (m_root)
        icalcomponent_free(m_root);
}

ICalendarFile::Kind ICalendarFile::kind() const
{
    icalcomponent* item = firstItem(m_root);
    if (!item)
        return Kind::other;
    return icalcomponent_isa(item) == ICAL_VTODO_COMPONENT ? Kind::todo : Kind::event;
}

// Without a to-do the default item is returned, so callers check `kind` to tell that from an empty
// reminder.
ReminderItem ICalendarFile::reminder(const ZonedCalendar& calendar) const
{
    ReminderItem item;
    icalcomponent* todo = firstTodo(m_root);
    if (!todo)
        return item;
    item.externalId = icsText(icalcomponent_get_uid(todo));
    if (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_SUMMARY_PROPERTY))
        item.title = icsText(icalproperty_get_summary(p));
    if (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_DESCRIPTION_PROPERTY))
        item.notes = icsText(icalproperty_get_description(p));
    if (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_DUE_PROPERTY)) {
        const icaltimetype due = icalproperty_get_due(p);
        if (!icaltime_is_null_time(due) && icaltime_is_valid_time(due)) {
            // A date keeps its day and a floating time its clock reading, both untouched by the
            // calendar. A UTC or zoned time is converted: 08:00 UTC on a January day is 09:00 in a
            // Berlin calendar.
            if (due.is_date)
                item.due = DueComponents{civilDay(due), std::nullopt};
            else if (!icaltime_is_utc(due) && !namedZone(p, m_root))
                item.due = DueComponents{civilDay(due), QTime(due.hour, due.minute)};
            else if (const std::optional<Date> moment = momentOf(due, p, m_root, calendar))
                item.due = DueComponents::at(*moment, calendar);
        }
    }
    if (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY)) {
        const int priority = icalproperty_get_priority(p);
        // Values outside 0 to 9 are read as 0, which `applyReminder` writes as no priority.
        item.priority = priority >= 0 && priority <= 9 ? priority : 0;
    }
    icalproperty* completed = icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY);
    if (completed)
        item.completionDate = momentOf(icalproperty_get_completed(completed), completed, m_root, calendar);
    icalproperty* status = icalcomponent_get_first_property(todo, ICAL_STATUS_PROPERTY);
    // Either sign is enough: a COMPLETED time completes the to-do whatever its STATUS says.
    item.isCompleted = completed || (status && icalproperty_get_status(status) == ICAL_STATUS_COMPLETED);
    int index = 0;
    for (icalcomponent* alarm : alarmsOf(todo)) {
        // The index advances for every alarm, including relative and e-mail ones that get no date
        // here, so that it matches the positions in `alarmsOf`.
        ReminderAlarm read{std::nullopt, index++};
        if (icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY)) {
            const icaltriggertype trigger = icalproperty_get_trigger(p);
            if (!icaltime_is_null_time(trigger.time))
                read.absoluteDate = momentOf(trigger.time, p, m_root, calendar);
        }
        item.alarms.append(read);
    }
    if (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_URL_PROPERTY))
        item.url = icsText(icalproperty_get_url(p));
    return item;
}

void ICalendarFile::applyReminder(const ReminderItem& wanted, const ZonedCalendar& calendar, Date now)
{
    icalcomponent* todo = firstTodo(m_root);
    if (!todo)
        return;
    // The file is read again with the same calendar and each field is compared, so a field the
    // caller did not touch is not rewritten. A due time in a named zone keeps its zone until the
    // due date really changes; after that it is written as floating.
    const ReminderItem current = reminder(calendar);
    if (wanted.title != current.title)
        replaceProperty(todo, ICAL_SUMMARY_PROPERTY, textProperty(icalproperty_new_summary, wanted.title));
    if (wanted.notes != current.notes)
        replaceProperty(todo, ICAL_DESCRIPTION_PROPERTY, textProperty(icalproperty_new_description, wanted.notes));
    if (wanted.due != current.due)
        replaceProperty(todo, ICAL_DUE_PROPERTY, wanted.due ? dueProperty(*wanted.due) : nullptr);
    if (wanted.priority != current.priority)
        replaceProperty(todo, ICAL_PRIORITY_PROPERTY, wanted.priority != 0 ? icalproperty_new_priority(wanted.priority) : nullptr);
    // STATUS and COMPLETED are written together because `reminder` accepts either as completion:
    // reopening a to-do must also remove its COMPLETED time. A completion without a date writes
    // the status alone.
    if (wanted.isCompleted != current.isCompleted || wanted.completionDate != current.completionDate) {
        replaceProperty(todo, ICAL_STATUS_PROPERTY,
                        icalproperty_new_status(wanted.isCompleted ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION));
        replaceProperty(todo, ICAL_COMPLETED_PROPERTY,
                        wanted.isCompleted && wanted.completionDate ? icalproperty_new_completed(utcTime(*wanted.completionDate))
                                                                    : nullptr);
    }
    if (wanted.alarms != current.alarms)
        applyAlarms(todo, wanted.alarms, current.alarms);
    if (wanted.url != current.url)
        replaceProperty(todo, ICAL_URL_PROPERTY, textProperty(icalproperty_new_url, wanted.url));
    replaceProperty(todo, ICAL_DTSTAMP_PROPERTY, icalproperty_new_dtstamp(utcTime(now)));
    replaceProperty(todo, ICAL_LASTMODIFIED_PROPERTY, icalproperty_new_lastmodified(utcTime(now)));
}

// The new event has no DTSTART yet, so `event` gives none. `applyEvent` then finds no current
// state to compare with and writes all fields.
ICalendarFile ICalendarFile::newEvent(const QString& uid, Date now)
{
    icalcomponent* root = icalcomponent_new_vcalendar();
    icalcomponent_add_property(root, icalproperty_new_version("2.0"));
    icalcomponent_add_property(root, icalproperty_new_prodid(kProductId));
    icalcomponent* event = icalcomponent_new_vevent();
    icalcomponent_add_property(event, icalproperty_new_uid(uid.toUtf8().constData()));
    icalcomponent_add_property(event, icalproperty_new_created(utcTime(now)));
    icalcomponent_add_component(root, event);
    return ICalendarFile(root);
}

std::shared_ptr<const ICalendarFile> ICalendarFile::share(ICalendarFile file)
{
    return std::shared_ptr<const ICalendarFile>(new ICalendarFile(std::move(file)), [](const ICalendarFile* shared) {
        // The last owner may let go on any thread, but the tree is freed on libical's queue.
        // Already there, the file is deleted at once; elsewhere the deletion is queued.
        if (queue().isCurrent())
            delete shared;
        else
            queue().async([shared] { delete shared; });
    });
}

bool ICalendarFile::overlaps(const EventItem& item, Date from, Date to)
{
    return overlapsRange(item, from, to);
}

// Looks at the master only. A file with overrides but neither RRULE nor RDATE on its master is a
// single event.
bool ICalendarFile::isSeries() const
{
    icalcomponent* master = masterEvent(m_root);
    return master
        && (icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY)
            || icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY));
}

std::optional<EventItem> ICalendarFile::event(const ZonedCalendar& calendar) const
{
    icalcomponent* master = masterEvent(m_root);
    // For a series this is the master itself, with the times of its first occurrence, even if that
    // one is excluded or overridden.
    return master ? readEventItem(master, m_root, calendar) : std::nullopt;
}

QList<ICalendarFile::Occurrence> ICalendarFile::occurrences(Date from, Date to, const ZonedCalendar& calendar) const
{
    // A single event passes through the same path: without a rule its DTSTART is the one base, so
    // it gives at most one occurrence.
    QList<Occurrence> found;
    const std::optional<SeriesView> series = SeriesView::of(m_root, calendar);
    if (!series)
        return found;
    const auto overrides = series->overrides(calendar);
    // An override hides its base even when it was moved out of the range; otherwise the occurrence
    // would still show at its old time.
    QSet<QString> replaced;
    for (const auto& [suffix, event] : overrides)
        replaced.insert(suffix);
    // Bases that start up to one length (and a day of slack) before the range still reach into it.
    const double reach = (series->base.isAllDay ? static_cast<double>(series->lengthDays) * kSecondsPerDay
                                                : series->lengthSeconds) + kSecondsPerDay;
    // For a three-hour event the search begins 10800 + 86400 = 97200 seconds before `from`. The
    // overlap check afterwards drops those that ended too early.
    for (const SeriesView::Base& base : series->bases(from + -reach, to, calendar)) {
        if (replaced.contains(base.suffix))
            continue;
        EventItem item = series->itemAt(base, calendar);
        if (overlapsRange(item, from, to))
            found.append(Occurrence{std::move(item), base.suffix});
    }
    // Overrides are tested with their own times, separately from the bases: one moved into the
    // range belongs here although its original start lies outside.
    for (const auto& [suffix, event] : overrides) {
        if (series->excluded.contains(suffix))
            continue;
        std::optional<EventItem> item = readEventItem(event, m_root, calendar);
        if (item && overlapsRange(*item, from, to))
            found.append(Occurrence{std::move(*item), suffix});
    }
    // Overrides were appended last, so the list is sorted again; equal starts keep the order in
    // which they were found.
    std::stable_sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) { return a.item.start < b.item.start; });
    return found;
}

std::optional<EventItem> ICalendarFile::occurrence(const QString& suffix, const ZonedCalendar& calendar) const
{
    const std::optional<SeriesView> series = SeriesView::of(m_root, calendar);
    const std::optional<ParsedSuffix> parsed = parseSuffix(suffix, calendar);
    // The suffix must have the form of the series: a day names nothing in a timed series, nor a
    // moment in a series of days.
    if (!series || !parsed || parsed->isDate != series->form.isDate || series->excluded.contains(suffix))
        return std::nullopt;
    // Overrides are looked at first, since the rules would give the occurrence its original
    // fields.
    for (const auto& [overridden, event] : series->overrides(calendar))
        if (overridden == suffix)
            return readEventItem(event, m_root, calendar);
    // Suffixes are exact to the second, so a window of one second from the named moment is enough
    // to find the base.
    for (const SeriesView::Base& base : series->bases(parsed->moment, parsed->moment + 1.0, calendar))
        if (base.suffix == suffix)
            return series->itemAt(base, calendar);
    return std::nullopt;
}

QString ICalendarFile::firstSuffix(const ZonedCalendar& calendar) const
{
    const std::optional<SeriesView> series = SeriesView::of(m_root, calendar);
    // Taken from DTSTART without looking at exclusions; an empty string when there is no readable
    // master.
    return series ? series->suffixAt(series->start, series->firstStart) : QString();
}

void ICalendarFile::applyEvent(const EventItem& wanted, const ZonedCalendar& calendar, Date now)
{
    icalcomponent* master = masterEvent(m_root);
    if (!master)
        return;
    // Changes the master only; events that override an occurrence keep their own fields.
    applyEventFields(master, wanted, readEventItem(master, m_root, calendar), calendar, now);
}

void ICalendarFile::applyOccurrence(const QString& suffix, const EventItem& wanted, const ZonedCalendar& calendar, Date now)
{
    const std::optional<SeriesView> series = SeriesView::of(m_root, calendar);
    const std::optional<ParsedSuffix> parsed = parseSuffix(suffix, calendar);
    if (!series || !parsed)
        return;
    for (const auto& [overridden, event] : series->overrides(calendar)) {
        // An occurrence already overridden is edited in place, so the file never gets a second
        // override for the same suffix from here.
        if (overridden == suffix) {
            applyEventFields(event, wanted, readEventItem(event, m_root, calendar), calendar, now);
            return;
        }
    }
    // Cloning the master carries over the id that ties the override to its series, along with
    // alarms and properties this code does not model. The recurrence properties must go, or the
    // override would repeat as well.
    icalcomponent* event = icalcomponent_new_clone(series->master);
    for (const icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY,
                                         ICAL_EXRULE_PROPERTY, ICAL_RECURRENCEID_PROPERTY})
        removeProperties(event, kind);
    // Names the occurrence by its original start, in the series' form, whatever time `wanted`
    // moves it to. Readers match the override to the series by this value.
    icalcomponent_add_property(event, propertyInForm(icalproperty_new_recurrenceid,
                                                     valueForSuffix(*parsed, series->form, calendar), series->form));
    // The clone has the times of the first occurrence, so no current state is passed and all
    // fields are written.
    applyEventFields(event, wanted, std::nullopt, calendar, now);
    icalcomponent_add_component(m_root, event);
}

void ICalendarFile::excludeOccurrence(const QString& suffix, const ZonedCalendar& calendar, Date now)
{
    const std::optional<SeriesView> series = SeriesView::of(m_root, calendar);
    const std::optional<ParsedSuffix> parsed = parseSuffix(suffix, calendar);
    if (!series || !parsed)
        return;
    // The override goes as well as the base; left behind, other programs could still show it. The
    // list was collected beforehand, so removing from the root does not disturb the loop.
    for (const auto& [overridden, event] : series->overrides(calendar)) {
        if (overridden == suffix) {
            icalcomponent_remove_component(m_root, event);
            icalcomponent_free(event);
        }
    }
    // The view was read before any change, so this avoids a second EXDATE for an occurrence
    // already excluded. The master is stamped in either case.
    if (!series->excluded.contains(suffix))
        icalcomponent_add_property(series->master, propertyInForm(icalproperty_new_exdate,
                                                                   valueForSuffix(*parsed, series->form, calendar),
                                                                   series->form));
    stampEvent(series->master, now);
}

QList<ItemAlarm> ICalendarFile::alarms(Date from, Date to, const ZonedCalendar& calendar) const
{
    QList<ItemAlarm> found;
    if (icalcomponent* todo = firstTodo(m_root)) {
        const ReminderItem item = reminder(calendar);
        // A finished or cancelled to-do gives no alarms, whatever its triggers say.
        if (item.isCompleted || isCancelled(todo))
            return found;
        const std::optional<Date> due = item.due ? item.due->moment(calendar) : std::nullopt;
        std::optional<Date> start;
        if (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_DTSTART_PROPERTY))
            start = momentOf(icalproperty_get_dtstart(p), p, m_root, calendar);
        const std::optional<Date> lastModified = lastChangeOf(todo, m_root, calendar);
        icalproperty* startProperty = icalcomponent_get_first_property(todo, ICAL_DTSTART_PROPERTY);
        icalproperty* dueProperty = icalcomponent_get_first_property(todo, ICAL_DUE_PROPERTY);
        for (const AlarmRule& rule : alarmRulesOf(todo, m_root, calendar)) {
            // A to-do without a start counts its alarms from the due date, whichever end they name.
            const bool fromDue = rule.fromEnd || !start;
            // One anchor is chosen and passed as both start and end, so `ruleMoment` uses it
            // whichever end the rule names. Without that anchor only absolute alarms remain.
            const std::optional<Date> anchor = fromDue ? due : start;
            const std::optional<Date> moment = ruleMoment(rule, anchor, anchor);
            if (!moment || *moment < from || *moment >= to)
                continue;
            ItemAlarm alarm;
            alarm.type = EventEntityType::reminder;
            alarm.externalId = item.externalId;
            alarm.title = item.title.value_or(QString());
            alarm.moment = *moment;
            alarm.itemTime = due;
            alarm.isAllDay = item.due && !item.due->time;
            alarm.lastModified = lastModified;
            // The property the alarm counts from decides whether it floats, which can differ
            // between start and due. `anchor` has a value here, because a relative rule without
            // one gave no moment.
            if (!rule.absolute && isFloating(fromDue ? dueProperty : startProperty, m_root))
                alarm.wallTime = wallTimeOf(rule, *anchor, calendar);
            found.append(std::move(alarm));
        }
        return found;
    }
    icalcomponent* master = masterEvent(m_root);
    if (!master)
        return found;
    const std::vector<AlarmRule> masterRules = alarmRulesOf(master, m_root, calendar);
    const std::optional<Date> masterChange = lastChangeOf(master, m_root, calendar);
    if (!isSeries()) {
        const bool floating = isFloating(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY), m_root);
        // A single event gives its absolute alarms as well, and its alarms have an empty
        // occurrence suffix.
        if (const std::optional<EventItem> item = readEventItem(master, m_root, calendar); item && !isCancelled(master))
            addEventAlarms(found, masterRules, true, *item, QString(), masterChange, from, to,
                           floating ? &calendar : nullptr);
    } else if (const std::optional<SeriesView> series = SeriesView::of(m_root, calendar)) {
        // Set when the series has no zone of its own, by the same rule as `isFloating`: dates, or
        // times with neither UTC nor a known zone.
        const ZonedCalendar* floatingIn = series->form.isDate || (!series->form.isUtc && !series->form.zone) ? &calendar : nullptr;
        QHash<QString, icalcomponent*> overridden;
        for (const auto& [suffix, event] : series->overrides(calendar))
            overridden.insert(suffix, event);
        // An alarm given as a moment alerts once for the whole series, with its first occurrence.
        if (!isCancelled(master))
            for (const AlarmRule& rule : masterRules)
                if (rule.absolute && *rule.absolute >= from && *rule.absolute < to)
                    addEventAlarms(found, {rule}, true, series->base, series->suffixAt(series->start, series->firstStart),
                                   masterChange, from, to, floatingIn);
        // Occurrences whose relative alarms can reach the range: offsets shift the range the other way.
        double earliest = 0;
        double latest = 0;
        // Gathers the widest offsets in both directions. The overrides' rules are included because
        // they can reach further than the master's.
        const auto widen = [&](const std::vector<AlarmRule>& rules) {
            for (const AlarmRule& rule : rules) {
                if (rule.absolute)
                    continue;
                earliest = std::min(earliest, rule.offset);
                latest = std::max(latest, rule.offset);
            }
        };
        widen(masterRules);
        for (icalcomponent* event : overridden)
            widen(alarmRulesOf(event, m_root, calendar));
        // With an alarm 15 minutes before, `earliest` is -900 and the search runs 901 seconds past
        // `to`: an event at 09:10 alerts at 08:55, inside a range that ends at 09:00. Positive
        // offsets extend the search before `from` in the same way.
        for (const Occurrence& occurrence : occurrences(from + -latest + -1.0, to + -earliest + 1.0, calendar)) {
            icalcomponent* component = overridden.value(occurrence.suffix, master);
            // An override is judged by its own status and the rest by the master's, so one
            // cancelled occurrence falls silent without affecting the others.
            if (isCancelled(component))
                continue;
            const bool isOverride = component != master;
            // An override brings its own rules, absolute ones included. Ordinary occurrences use
            // the master's relative rules only, its absolute ones having been added once above.
            addEventAlarms(found, isOverride ? alarmRulesOf(component, m_root, calendar) : masterRules, isOverride,
                           occurrence.item, occurrence.suffix,
                           isOverride ? lastChangeOf(component, m_root, calendar) : masterChange, from, to, floatingIn);
        }
    }
    return found;
}

QByteArray ICalendarFile::serialize() const
{
    // This variant returns a buffer that the caller must free, and libical's own function has to
    // free it. The bytes are copied first.
    char* text = icalcomponent_as_ical_string_r(m_root);
    QByteArray bytes(text);
    icalmemory_free_buffer(text);
    return bytes;
}

} // namespace pinwharf
