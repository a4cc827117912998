#include "model/DateTexts.h"

#include "platform/AppLanguage.h"

#include <QtCore/QTimeZone>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace pinwharf {

namespace {

icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::Locale icuLocale(const DateTextLocale& where)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(where.localeIdentifier.toStdString(), status);
    if (U_FAILURE(status) || locale.isBogus())
        return icu::Locale::getDefault();
    return locale;
}

icu::TimeZone* icuTimeZone(const DateTextLocale& where)
{
    if (where.timeZoneID.isEmpty())
        return icu::TimeZone::createDefault();
    return icu::TimeZone::createTimeZone(toIcu(QString::fromLatin1(where.timeZoneID)));
}

UDate toUDate(Date date) { return date.unixSeconds() * 1000.0; }

QString formatWith(icu::DateFormat* format, Date date, const DateTextLocale& where)
{
    if (!format)
        return QString();
    format->adoptTimeZone(icuTimeZone(where));
    icu::UnicodeString out;
    format->format(toUDate(date), out);
    return fromIcu(out);
}

icu::DateFormat::EStyle icuStyle(DateTextStyle style)
{
    switch (style) {
    case DateTextStyle::long_: return icu::DateFormat::kLong;
    case DateTextStyle::abbreviated: return icu::DateFormat::kMedium;
    case DateTextStyle::omitted: return icu::DateFormat::kNone;
    }
    return icu::DateFormat::kNone;
}

std::unique_ptr<icu::Calendar> calendarFor(const DateTextLocale& where)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icuTimeZone(where), icuLocale(where), status));
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

} // namespace

DateTextLocale DateTextLocale::current()
{
    return DateTextLocale{AppLanguage::current().localeIdentifier(), QTimeZone::systemTimeZoneId()};
}

QString formatInAppLanguage(Date date, DateTextStyle dateStyle, TimeTextStyle timeStyle, const DateTextLocale& where)
{
    if (dateStyle == DateTextStyle::omitted && timeStyle == TimeTextStyle::omitted)
        return QString();
    const auto time = timeStyle == TimeTextStyle::shortened ? icu::DateFormat::kShort : icu::DateFormat::kNone;
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), time, icuLocale(where)));
    return formatWith(format.get(), date, where);
}

QString formatLongDateTime(Date date, const DateTextLocale& where)
{
    return formatInAppLanguage(date, DateTextStyle::long_, TimeTextStyle::shortened, where);
}

QString formatLongDate(Date date, const DateTextLocale& where)
{
    return formatInAppLanguage(date, DateTextStyle::long_, TimeTextStyle::omitted, where);
}

QString formatShortTime(Date date, const DateTextLocale& where)
{
    return formatInAppLanguage(date, DateTextStyle::omitted, TimeTextStyle::shortened, where);
}

namespace {
QString formatWithSkeleton(Date date, const char16_t* skeleton, const DateTextLocale& where)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale(where);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return QString();
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return QString();
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return QString();
    return formatWith(&format, date, where);
}
} // namespace

QString formatMonthDay(Date date, const DateTextLocale& where)
{
    // The abbreviated date style with the year field taken out.
    return formatWithSkeleton(date, u"MMMd", where);
}

QString formatMonthDayNumeric(Date date, const DateTextLocale& where)
{
    return formatWithSkeleton(date, u"Md", where);
}

QString formatRelative(Date date, Date reference, const DateTextLocale& where)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale(where);
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    std::unique_ptr<icu::Calendar> calendar = calendarFor(where);
    if (U_FAILURE(status) || !calendar)
        return QString();

    // The largest calendar unit in which the two dates differ, counted from the reference.
    struct Unit {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},     {UCAL_MONTH, UDAT_REL_UNIT_MONTH},   {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},      {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    calendar->setTime(toUDate(reference), status);
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Unit& u : units) {
        const int32_t difference = calendar->fieldDifference(toUDate(date), u.field, status);
        if (U_FAILURE(status))
            return QString();
        if (difference != 0) {
            offset = difference;
            unit = u.unit;
            break;
        }
    }
    icu::UnicodeString out;
    formatter.formatNumeric(offset, unit, out, status);
    if (U_FAILURE(status))
        return QString();
    return fromIcu(out);
}

QString formatRelativeOrDate(Date date, Date reference, const DateTextLocale& where)
{
    std::unique_ptr<icu::Calendar> calendar = calendarFor(where);
    if (calendar) {
        UErrorCode status = U_ZERO_ERROR;
        auto startOfDay = [&](Date d) {
            calendar->setTime(toUDate(d), status);
            calendar->set(UCAL_HOUR_OF_DAY, 0);
            calendar->set(UCAL_MINUTE, 0);
            calendar->set(UCAL_SECOND, 0);
            calendar->set(UCAL_MILLISECOND, 0);
            return calendar->getTime(status);
        };
        const UDate from = startOfDay(date);
        const UDate to = startOfDay(reference);
        calendar->setTime(from, status);
        const int32_t days = calendar->fieldDifference(to, UCAL_DATE, status);
        if (U_SUCCESS(status) && days >= 7)
            return formatMonthDay(date, where);
    }
    return formatRelative(date, reference, where);
}

} // namespace pinwharf
