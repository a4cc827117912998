#include "ui/design/RelativeTime.h"

#include "platform/AppLanguage.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace pinwharf {

namespace {

/// A date less than this far ahead of the reference is now: an item stamped just after the view read the
/// clock, or on a computer whose clock runs a little ahead, is not "in 0 seconds".
constexpr double kAheadStillNow = 5;

QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString formatRelativeTime(Date date, Date reference)
{
    return formatRelativeTime(date, reference, AppLanguage::current().localeIdentifier());
}

QString formatRelativeTime(Date date, Date reference, const QString& localeIdentifier)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(localeIdentifier.toStdString(), status);
    if (U_FAILURE(status))
        return {};

    // Walk from the reference towards the date unit by unit, as a calendar would, and keep the first
    // unit with a non-zero count.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::TimeZone::createDefault(), locale, status));
    if (U_FAILURE(status) || !calendar)
        return {};
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return {};
    const double ahead = date.unixSeconds() - reference.unixSeconds();
    if (ahead > -1 && ahead < kAheadStillNow) {
        icu::UnicodeString now;
        formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, now, status);
        return U_FAILURE(status) ? QString() : toQString(now);
    }

    const UDate target = date.unixSeconds() * 1000.0;
    calendar->setTime(reference.unixSeconds() * 1000.0, status);
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},       {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        const int32_t diff = calendar->fieldDifference(target, step.field, status);
        if (U_FAILURE(status))
            return {};
        if (diff != 0) {
            offset = diff;
            unit = step.unit;
            break;
        }
    }

    icu::UnicodeString text;
    formatter.formatNumeric(offset, unit, text, status);
    if (U_FAILURE(status))
        return {};
    return toQString(text);
}

} // namespace pinwharf
