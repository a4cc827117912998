/*
 * Turns store error codes into text for the user and converts due dates between moments and
 * wall-clock components. Both conversions go through the ZonedCalendar that the caller passes in,
 * so the same components can denote different moments for different readers. The two factories
 * fill in only the collection id, which leaves the local id empty and so marks the item as
 * unsaved.
 */
#include "platform/EventStore.h"

#include "platform/AppLanguage.h"

#include <QtCore/QTimeZone>

namespace pinwharf {

QString EventStoreError::localizedDescription() const
{
    switch (code) {
    case Code::notFound:
        return L(QStringLiteral("找不到这一项，它可能已被删除。"));
    case Code::readOnly:
        return L(QStringLiteral("这个列表是只读的，无法写入。"));
    case Code::invalidItem:
        return L(QStringLiteral("这一项无法保存。"));
    case Code::readFailed:
        return L(QStringLiteral("无法读取日历文件夹。"));
    case Code::writeFailed:
        return L(QStringLiteral("无法写入日历文件夹。"));
    case Code::requestFailed:
        return L(QStringLiteral("无法请求访问权限。"));
    }
    return {};
}

DueComponents DueComponents::at(Date moment, const ZonedCalendar& calendar)
{
    QTimeZone zone(calendar.timeZoneId());
    if (!zone.isValid())
        zone = QTimeZone::utc(); // as the calendar itself falls back
    // Rounds down rather than toward zero, which matters before 1970: -0.5 becomes -1, so in UTC
    // the result is 23:59 of 31 December, where a plain cast would give 00:00 of the next day.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(moment.unixSeconds())), zone);
    return {local.date(), QTime(local.time().hour(), local.time().minute())};
}

std::optional<Date> DueComponents::moment(const ZonedCalendar& calendar) const
{
    if (!time)
        return calendar.startOfDay(day);
    // A time that is present but invalid gives no moment; it is not treated like an absent one,
    // which means the start of the day.
    if (!time->isValid())
        return std::nullopt;
    return calendar.moment(day, time->hour(), time->minute());
}

ReminderItem EventStore::newReminder(const EventCalendar& list)
{
    ReminderItem item;
    item.calendarId = list.id;
    return item;
}

EventItem EventStore::newEvent(const EventCalendar& calendar)
{
    EventItem item;
    item.calendarId = calendar.id;
    return item;
}

} // namespace pinwharf
