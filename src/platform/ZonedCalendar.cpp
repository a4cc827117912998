/*
 * Converts between moments and civil days in one time zone, and moves moments by days or months,
 * using ICU's Gregorian calendar. A configured prototype is built once and then only cloned; each
 * operation sets its clone to a moment or to civil fields and reads the result back. When ICU
 * fails or the input is not finite or valid, the result is an invalid QDate or nullopt. Weekdays
 * are numbered from Sunday 1 to Saturday 7.
 */
#include "platform/ZonedCalendar.h"

#include <QtCore/QLocale>
#include <QtCore/QTimeZone>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>

namespace pinwharf {

struct ZonedCalendar::Impl {
    // Null when ICU could not build the calendar; `fresh` then returns null and the operations
    // give empty results.
    std::unique_ptr<icu::Calendar> prototype;

    static std::shared_ptr<const Impl> make(const QByteArray& zoneId);

    // icu::Calendar is not thread-safe: every operation works on its own clone.
    [[nodiscard]] std::unique_ptr<icu::Calendar> fresh() const
    {
        return std::unique_ptr<icu::Calendar>(prototype ? prototype->clone() : nullptr);
    }
};

namespace {
constexpr double kMsPerSecond = 1000.0;
} // namespace

std::shared_ptr<const ZonedCalendar::Impl> ZonedCalendar::Impl::make(const QByteArray& zoneId)
{
    auto impl = std::make_shared<Impl>();
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
    // ICU answers an unrecognised id with its unknown zone rather than null, so both cases are
    // tested and fall back to GMT.
    if (!zone || *zone == icu::TimeZone::getUnknown())
        zone.reset(icu::TimeZone::getGMT()->clone());
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
    if (U_FAILURE(status))
        return impl;
    // Proleptic, so that civil days agree with QDate for every year.
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    // With clocks jumping from 02:00 to 03:00, a wall time of 02:30 becomes 03:00; a time that
    // occurs twice means the earlier one. The next-valid rule works only in a lenient calendar, so
    // the lenient setting below must stay on.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setLenient(true);
    impl->prototype = std::move(calendar);
    return impl;
}

ZonedCalendar::ZonedCalendar(const QByteArray& timeZoneId, int firstWeekday)
    : m_impl(Impl::make(timeZoneId))
    , m_zoneId(timeZoneId)
    , m_firstWeekday(firstWeekday >= 1 && firstWeekday <= 7 ? firstWeekday : kMonday)
{
}

ZonedCalendar ZonedCalendar::current()
{
    // Qt numbers Monday 1 … Sunday 7.
    const int qtFirst = static_cast<int>(QLocale::system().firstDayOfWeek());
    // Sunday 7 becomes 1 and Monday 1 becomes 2.
    return ZonedCalendar(QTimeZone::systemTimeZoneId(), qtFirst % 7 + 1);
}

ZonedCalendar ZonedCalendar::withFirstWeekday(int weekday) const
{
    ZonedCalendar copy = *this;
    if (weekday >= 1 && weekday <= 7)
        copy.m_firstWeekday = weekday;
    return copy;
}

QDate ZonedCalendar::day(Date moment) const
{
    auto calendar = m_impl->fresh();
    if (!calendar || !moment.isFinite())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(moment.unixSeconds() * kMsPerSecond, status);
    const int year = calendar->get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0, QDate from 1.
    const int month = calendar->get(UCAL_MONTH, status) + 1;
    const int dayOfMonth = calendar->get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return {};
    return QDate(year, month, dayOfMonth);
}

// Needs a valid day: an invalid one has day-of-week 0 and comes out as 1, like Sunday.
int ZonedCalendar::weekday(QDate day)
{
    return day.dayOfWeek() % 7 + 1;
}

std::optional<Date> ZonedCalendar::moment(QDate day, int hour, int minute) const
{
    auto calendar = m_impl->fresh();
    if (!calendar || !day.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    // The clone starts with the prototype's own time; clearing it keeps those fields from mixing
    // with the ones set below.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, day.year());
    calendar->set(UCAL_MONTH, day.month() - 1);
    calendar->set(UCAL_DATE, day.day());
    calendar->set(UCAL_HOUR_OF_DAY, hour);
    calendar->set(UCAL_MINUTE, minute);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = calendar->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(ms))
        return std::nullopt;
    return Date::fromUnixSeconds(ms / kMsPerSecond);
}

std::optional<Date> ZonedCalendar::addingDays(Date moment, int days) const
{
    return adding(moment, UCAL_DATE, days);
}

// ICU pins the day to the target month's length: 31 January plus one month is 28 or 29 February.
// Adding another month to that result does not bring back the 31st, so step from the original
// moment.
std::optional<Date> ZonedCalendar::addingMonths(Date moment, int months) const
{
    return adding(moment, UCAL_MONTH, months);
}

std::optional<Date> ZonedCalendar::adding(Date moment, int field, int amount) const
{
    auto calendar = m_impl->fresh();
    if (!calendar || !moment.isFinite())
        return std::nullopt;
    // ICU counts whole milliseconds: move a whole-millisecond moment and add the shift to the exact one.
    const UDate start = std::floor(moment.unixSeconds() * kMsPerSecond);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(start, status);
    // Keeps the local wall time, so one day across a clock change can shift by 23 or 25 hours.
    calendar->add(static_cast<UCalendarDateFields>(field), amount, status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(moved))
        return std::nullopt;
    // For a moment of 10.0004 s, `start` is 10000 ms; a plain 24-hour day shifts it by 86400 s,
    // giving 86410.0004 s with the fraction kept.
    return moment.addingSeconds((moved - start) / kMsPerSecond);
}

} // namespace pinwharf
