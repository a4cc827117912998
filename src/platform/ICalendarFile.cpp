#include "platform/ICalendarFile.h"

#include <libical/ical.h>

#include <cmath>
#include <vector>

namespace pinwharf {

namespace {

const char kProductId[] = "-//Pinwharf//EventStore//EN";
// Display alarms must carry a description; the app's alarms need no text of their own.
const char kAlarmDescription[] = "Reminder";

QString icsText(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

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

icalcomponent* firstTodo(icalcomponent* root)
{
    icalcomponent* item = firstItem(root);
    return item && icalcomponent_isa(item) == ICAL_VTODO_COMPONENT ? item : nullptr;
}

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

void replaceProperty(icalcomponent* component, icalproperty_kind kind, icalproperty* replacement)
{
    removeProperties(component, kind);
    if (replacement)
        icalcomponent_add_property(component, replacement);
}

icaltimetype utcTime(Date moment)
{
    return icaltime_from_timet_with_zone(static_cast<time_t>(std::llround(moment.unixSeconds())), 0,
                                         icaltimezone_get_utc_timezone());
}

Date fromTimeT(time_t seconds)
{
    return Date::fromUnixSeconds(static_cast<double>(seconds));
}

QDate civilDay(const icaltimetype& t)
{
    return QDate(t.year, t.month, t.day);
}

/// The zone a DATE-TIME property names with TZID: the file's own VTIMEZONE first, then the system's zone data.
icaltimezone* namedZone(icalproperty* property, icalcomponent* root)
{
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
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time))
        return std::nullopt;
    if (time.is_date)
        return calendar.startOfDay(civilDay(time));
    if (icaltime_is_utc(time))
        return fromTimeT(icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone()));
    if (icaltimezone* zone = namedZone(property, root)) {
        time.zone = nullptr;
        return fromTimeT(icaltime_as_timet_with_zone(time, zone));
    }
    const std::optional<Date> minute = calendar.moment(civilDay(time), time.hour, time.minute);
    if (!minute)
        return std::nullopt;
    return *minute + time.second;
}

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
    icaltriggertype trigger{};
    trigger.time = utcTime(moment);
    trigger.duration = icaldurationtype_null_duration();
    icalproperty* property = icalproperty_new_trigger(trigger);
    icalproperty_set_parameter(property, icalparameter_new_value(ICAL_VALUE_DATETIME));
    return property;
}

icalcomponent* newDisplayAlarm(Date moment)
{
    icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_description(kAlarmDescription));
    icalcomponent_add_property(alarm, absoluteTrigger(moment));
    return alarm;
}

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
        const bool isStored = alarm.storedIndex >= 0 && static_cast<size_t>(alarm.storedIndex) < stored.size();
        if (!isStored && alarm.absoluteDate)
            icalcomponent_add_component(todo, newDisplayAlarm(*alarm.absoluteDate));
    }
}

icalproperty* textProperty(icalproperty* (*make)(const char*), const std::optional<QString>& text)
{
    // libical's setters escape line breaks, commas and semicolons, so a value can never start a property.
    return text ? make(text->toUtf8().constData()) : nullptr;
}

icalproperty* dueProperty(const DueComponents& due)
{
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
        if (kind == ICAL_X_PROPERTY || kind == ICAL_NO_PROPERTY || icalproperty_kind_to_value_kind(kind) != ICAL_TEXT_VALUE)
            continue;
        icalproperty* empty = icalproperty_new(kind);
        icalproperty_set_value(empty, icalvalue_new_text(""));
        icalcomponent_remove_property(component, error);
        icalproperty_free(error);
        icalcomponent_add_property(component, empty);
    }
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        restoreEmptyTextProperties(c);
}

} // namespace

SerialQueue& ICalendarFile::queue()
{
    // Never destroyed: after the application object is gone at exit, a stopping queue would wait forever for
    // its quit event. Item writes are atomic, so a write cut short at exit leaves only a hidden temporary file.
    static SerialQueue* const queue = [] {
        auto* made = new SerialQueue(QStringLiteral("icalendar"));
        made->async([] { icalerror_set_errors_are_fatal(0); });
        return made;
    }();
    return *queue;
}

std::optional<ICalendarFile> ICalendarFile::parse(const QByteArray& bytes)
{
    icalerror_clear_errno();
    icalcomponent* root = icalparser_parse_string(bytes.constData());
    if (!root)
        return std::nullopt;
    ICalendarFile file(root);
    restoreEmptyTextProperties(root);
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT || icalcomponent_count_errors(root) > 0)
        return std::nullopt;
    return file;
}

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
        item.priority = priority >= 0 && priority <= 9 ? priority : 0;
    }
    icalproperty* completed = icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY);
    if (completed)
        item.completionDate = momentOf(icalproperty_get_completed(completed), completed, m_root, calendar);
    icalproperty* status = icalcomponent_get_first_property(todo, ICAL_STATUS_PROPERTY);
    item.isCompleted = completed || (status && icalproperty_get_status(status) == ICAL_STATUS_COMPLETED);
    int index = 0;
    for (icalcomponent* alarm : alarmsOf(todo)) {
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
    const ReminderItem current = reminder(calendar);
    if (wanted.title != current.title)
        replaceProperty(todo, ICAL_SUMMARY_PROPERTY, textProperty(icalproperty_new_summary, wanted.title));
    if (wanted.notes != current.notes)
        replaceProperty(todo, ICAL_DESCRIPTION_PROPERTY, textProperty(icalproperty_new_description, wanted.notes));
    if (wanted.due != current.due)
        replaceProperty(todo, ICAL_DUE_PROPERTY, wanted.due ? dueProperty(*wanted.due) : nullptr);
    if (wanted.priority != current.priority)
        replaceProperty(todo, ICAL_PRIORITY_PROPERTY, wanted.priority != 0 ? icalproperty_new_priority(wanted.priority) : nullptr);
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

QByteArray ICalendarFile::serialize() const
{
    char* text = icalcomponent_as_ical_string_r(m_root);
    QByteArray bytes(text);
    icalmemory_free_buffer(text);
    return bytes;
}

} // namespace pinwharf
