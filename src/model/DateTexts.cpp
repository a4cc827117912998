/*
 * Builds the app's date and time texts with ICU, in the language and time zone that a
 * DateTextLocale names. Style-based functions meet in formatInAppLanguage, while template-based
 * ones let ICU choose the locale's pattern for a set of fields, with formatDateTemplate keeping
 * its formatters for reuse. Relative texts count calendar units from a reference date. When ICU
 * reports a failure, the formatting functions generally return an empty string or fall back to
 * another form, so callers get no error. Raw zone and calendar pointers are handed to ICU objects,
 * which then own them.
 */
#include "model/DateTexts.h"

#include "platform/AppLanguage.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QHash>
#include <QtCore/QTimeZone>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

#include <memory>

namespace pinwharf {

namespace {

icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s)
{
    // The length is passed along because ICU does not promise a terminating zero in this buffer;
    // the QString makes its own copy.
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// Reads the identifier as a language tag and falls back to ICU's default locale when it cannot be
// parsed, so a bad setting still gives a readable date.
icu::Locale icuLocale(const DateTextLocale& where)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(where.localeIdentifier.toStdString(), status);
    if (U_FAILURE(status) || locale.isBogus())
        return icu::Locale::getDefault();
    return locale;
}

// The caller owns the returned zone and must pass it to something that adopts it, or it leaks. For
// an id it does not know, ICU gives a zone that behaves like GMT rather than null.
icu::TimeZone* icuTimeZone(const DateTextLocale& where)
{
    if (where.timeZoneID.isEmpty())
        return icu::TimeZone::createDefault();
    return icu::TimeZone::createTimeZone(toIcu(QString::fromLatin1(where.timeZoneID)));
}

// ICU counts milliseconds since 1970 where Date gives seconds: 1.5 becomes 1500.
UDate toUDate(Date date) { return date.unixSeconds() * 1000.0; }

// Borrows the formatter, which may be null when ICU could not create one, and changes its zone
// before formatting. Without that step the text would use the formatter's default zone instead of
// the requested one.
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
    // Reached only by a value outside the enumerators. Having no default case lets the compiler
    // warn when a new style is not handled above.
    return icu::DateFormat::kNone;
}

std::unique_ptr<icu::Calendar> calendarFor(const DateTextLocale& where)
{
    UErrorCode status = U_ZERO_ERROR;
    // createInstance adopts the zone, so it must not be deleted here. The calendar system follows
    // the locale.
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
    // With neither part wanted there is nothing to show, so ICU is not asked for a formatter.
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

QString formatMonthDay(Date date, const DateTextLocale& where)
{
    // The abbreviated date style with the year field taken out.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale(where);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return QString();
    // The template names fields, not their order: US English gets the month first, British English
    // the day. Unlike formatDateTemplate, this keeps the locale's own calendar.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"MMMd"), status);
    if (U_FAILURE(status))
        return QString();
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return QString();
    return formatWith(&format, date, where);
}

QString formatMonthDayNumeric(Date date, const DateTextLocale& where)
{
    return formatDateTemplate(date, QStringLiteral("Md"), where);
}

namespace {

std::unique_ptr<icu::SimpleDateFormat> makeTemplateFormat(const icu::Locale& locale, const QString& formatTemplate,
                                                          const QByteArray& zoneId)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(formatTemplate), status);
    if (U_FAILURE(status))
        return nullptr;
    // Created after the pattern steps, so their early returns have no zone to free. The calendar
    // below adopts it.
    icu::TimeZone* zone = zoneId.isEmpty() ? icu::TimeZone::createDefault()
                                           : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData()));
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    // release() hands the calendar over to the formatter; keeping it in the unique_ptr as well
    // would free it twice.
    format->adoptCalendar(calendar.release());
    return format;
}

} // namespace

QString formatDateTemplate(Date date, const QString& formatTemplate, const DateTextLocale& where)
{
    if (!date.isFinite())
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(where.localeIdentifier.toStdString(), status);
    if (U_FAILURE(status) || locale.isBogus()) {
        // ICU calls do nothing once the status holds a failure, so it is cleared before the
        // fallback locale is used.
        status = U_ZERO_ERROR;
        locale = icu::Locale::getDefault();
    }
    // Patterns of the Gregorian calendar also where the locale's own calendar is another.
    locale.setKeywordValue("calendar", "gregorian", status);

    // Views format a few hundred texts per paint, and building a formatter costs far more than using one.
    // What it shows depends only on the full locale name read on this call, the template and the zone, so
    // formatters are kept per thread under exactly that key: a language change still shows at once.
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formats;
    // The separator keeps the three parts from running together, so different combinations cannot
    // form the same key by shifting characters between locale, template and zone.
    const QString key = QString::fromLatin1(locale.getName()) + QChar(u'\x1f') + formatTemplate + QChar(u'\x1f')
                        + QString::fromLatin1(where.timeZoneID);
    std::shared_ptr<icu::SimpleDateFormat> format = formats.value(key);
    if (!format) {
        // A failed build is not stored, so the next call tries again.
        format = makeTemplateFormat(locale, formatTemplate, where.timeZoneID);
        if (!format)
            return QString();
        // Bounds the cache at 64 entries: the 65th distinct key empties it and is then stored
        // alone. The shared pointer held locally stays valid through the clearing.
        if (formats.size() >= 64)
            formats.clear();
        formats.insert(key, format);
    }
    icu::UnicodeString out;
    format->format(toUDate(date), out);
    return fromIcu(out);
}

// Returns the pattern instead of a formatted date, using the same Gregorian setting as
// formatDateTemplate; "Md" in US English gives "M/d".
QString dateTemplatePattern(const QString& formatTemplate, const DateTextLocale& where)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icuLocale(where);
    locale.setKeywordValue("calendar", "gregorian", status);
    // Drops a failure to set the calendar keyword, which would otherwise make the calls below give
    // up.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return QString();
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(formatTemplate), status);
    if (U_FAILURE(status))
        return QString();
    return fromIcu(pattern);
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
    // The order matters, largest first, because the loop stops at the first unit that differs. Ten
    // days ahead gives 0 years, 0 months and 1 week, so the text says one week and the other three
    // days are dropped.
    static constexpr Unit units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},     {UCAL_MONTH, UDAT_REL_UNIT_MONTH},   {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},      {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    calendar->setTime(toUDate(reference), status);
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Unit& u : units) {
        // ICU moves the calendar forward by the difference it returns, so a zero leaves the
        // reference in place for the next smaller unit. Past dates give negative numbers.
        const int32_t difference = calendar->fieldDifference(toUDate(date), u.field, status);
        if (U_FAILURE(status))
            return QString();
        if (difference != 0) {
            offset = difference;
            unit = u.unit;
            break;
        }
    }
    // If no unit differed, the offset is still 0 seconds, and that is what gets formatted.
    icu::UnicodeString out;
    formatter.formatNumeric(offset, unit, out, status);
    if (U_FAILURE(status))
        return QString();
    return fromIcu(out);
}

// Shows a date seven or more calendar days before the reference as month and day, and others,
// future ones included, as relative text. A calendar failure also leads to the relative form.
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
        // Cutting both to midnight counts days rather than 24-hour spans: from 1 March 23:00 to 8
        // March 01:00 is 7 days, although little more than 6 have passed.
        const UDate from = startOfDay(date);
        const UDate to = startOfDay(reference);
        calendar->setTime(from, status);
        const int32_t days = calendar->fieldDifference(to, UCAL_DATE, status);
        if (U_SUCCESS(status) && days >= 7)
            return formatMonthDay(date, where);
    }
    return formatRelative(date, reference, where);
}

QString formatDueDate(Date due, Date now, bool withTime, const DateTextLocale& where)
{
    const ZonedCalendar calendar(where.timeZoneID);
    // Years are compared in the given zone. Due on 3 January and seen on 30 December, the text
    // includes the year although the dates are days apart.
    const bool sameYear = calendar.day(due).year() == calendar.day(now).year();
    const QString dayPart = sameYear ? QStringLiteral("MMMd") : QStringLiteral("yMMMd");
    // In an ICU template "j" stands for the locale's preferred hour form, so the same request
    // gives a 12- or 24-hour time.
    return formatDateTemplate(due, withTime ? dayPart + QStringLiteral("jm") : dayPart, where);
}

QString formatElapsedTime(double seconds)
{
    // Negative, infinite and NaN input counts as 0, since converting such a double to an integer
    // could be undefined; fractions are cut, not rounded.
    const qint64 total = seconds > 0 && std::isfinite(seconds) ? qint64(std::floor(seconds)) : 0;
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    // 3725.9 becomes 3725 seconds and shows as "1:02:05". Below an hour the hour part is left out,
    // so 65 gives "1:05" and 0 gives "0:00"; the leading part is not padded.
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(secs, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QChar(u'0'));
}

} // namespace pinwharf
