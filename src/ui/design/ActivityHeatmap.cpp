/*
 * Works out the days, note counts, colours and spoken labels of a grid of weeks. Instants are
 * first turned into calendar days of a time zone and the grid is then computed on dates, so days
 * of 23 or 25 hours at a clock change shift nothing. The anchor that anchorToRecord yields is what
 * gridDays later takes to place the first column. Counts line up with the grid only when both are
 * given the same zone.
 */
#include "ui/design/ActivityHeatmap.h"

#include "platform/CountText.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace pinwharf::ActivityHeatmap {

namespace {

QDate dayOf(Date date, const QTimeZone& zone)
{
    return date.toDateTime(zone).date();
}

Date startOfDay(QDate day, const QTimeZone& zone)
{
    return Date::fromDateTime(day.startOfDay(zone));
}

QDate mondayOf(QDate day)
{
    // Qt numbers Monday 1 to Sunday 7, so a Monday stays put and a Sunday goes back six days.
    return day.addDays(-(day.dayOfWeek() - 1));
}

} // namespace

Date startOfWeek(Date date, const QTimeZone& zone)
{
    return startOfDay(mondayOf(dayOf(date, zone)), zone);
}

std::optional<double> anchorToRecord(double storedAnchor, Date now, const QTimeZone& zone)
{
    if (storedAnchor != 0.0)
        return std::nullopt;
    return startOfWeek(now, zone).unixSeconds();
}

QList<QDate> gridDays(Date now, double anchorWeekInterval, const QTimeZone& zone)
{
    const QDate current = mondayOf(dayOf(now, zone));
    QDate anchor = current;
    // NaN fails the first test and infinity the second, leaving the current week. The anchor is
    // moved to its Monday again because an instant stored in one zone can fall on another weekday
    // in this one.
    if (anchorWeekInterval > 0 && std::isfinite(anchorWeekInterval))
        anchor = mondayOf(dayOf(Date::fromUnixSeconds(anchorWeekInterval), zone));
    const QDate start = std::min(current, anchor);
    const qint64 elapsed = std::max<qint64>(0, start.daysTo(current));
    const qint64 weeks = elapsed / kRowsPerWeek;
    // With an anchor 14 weeks back, shift is 14 - 11 = 3: the grid starts three weeks after the
    // anchor and the current week is the last column. Up to 11 weeks the shift stays 0.
    const qint64 shift = std::max<qint64>(0, weeks - (kWeekCount - 1));
    const QDate first = start.addDays(shift * kRowsPerWeek);
    QList<QDate> days;
    days.reserve(kWeekCount * kRowsPerWeek);
    for (int i = 0; i < kWeekCount * kRowsPerWeek; ++i) {
        const QDate d = first.addDays(i);
        if (d.isValid())
            days << d;
    }
    return days;
}

QHash<QDate, int> dayCounts(const QList<Date>& createdDates, const QTimeZone& zone)
{
    QHash<QDate, int> counts;
    // Days without notes get no entry, so a lookup must treat a missing day as 0.
    for (Date d : createdDates)
        if (d.isFinite())
            ++counts[dayOf(d, zone)];
    return counts;
}

int level(int count)
{
    return std::clamp(count, 0, 3);
}

QColor levelColor(int count, ColorScheme scheme)
{
    // The scheme affects only the empty cell; the other levels are the accent at rising opacity.
    switch (level(count)) {
    case 0: return withOpacity(schemeColors(scheme).primary, 0.055);
    case 1: return withOpacity(AppColor::appAccent(), 0.34);
    case 2: return withOpacity(AppColor::appAccent(), 0.64);
    default: return AppColor::appAccent();
    }
}

QString cellAccessibilityLabel(QDate day, int count, AppLanguage language)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(language.localeIdentifier().toStdString(), status);
    // This ISO date remains as the label's day if any ICU step below fails.
    QString dayText = day.toString(Qt::ISODate);
    if (U_SUCCESS(status)) {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_SUCCESS(status)) {
            const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"MMMd"), status);
            icu::SimpleDateFormat format(pattern, locale, status);
            if (U_SUCCESS(status)) {
                // Noon avoids any doubt about which day a midnight instant belongs to.
                const QDateTime noon(day, QTime(12, 0), QTimeZone::systemTimeZone());
                // The formatter takes ownership of the zone. It must be the one that noon was
                // built in, or the printed day could differ.
                format.adoptTimeZone(icu::TimeZone::createTimeZone(
                    icu::UnicodeString::fromUTF8(QTimeZone::systemTimeZoneId().toStdString())));
                icu::UnicodeString out;
                format.format(UDate(noon.toMSecsSinceEpoch()), out);
                dayText = QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
            }
        }
    }
    QString text = localizedCountString(QStringLiteral("%@，%lld 条随手记"), count);
    const qsizetype dayAt = text.indexOf(QStringLiteral("%@"));
    if (dayAt >= 0)
        text.replace(dayAt, 2, dayText);
    // The search starts behind the inserted day, so the day's own text is never mistaken for the
    // placeholder.
    const qsizetype at = text.indexOf(QStringLiteral("%lld"), dayAt >= 0 ? dayAt + dayText.size() : 0);
    if (at >= 0)
        text.replace(at, 4, QString::number(count));
    return text;
}

} // namespace pinwharf::ActivityHeatmap
