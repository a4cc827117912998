#pragma once

#include "platform/Date.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace pinwharf {

/// Where dates are rendered: a locale (BCP 47, "zh-Hans", "en-US") and an IANA time zone.
struct DateTextLocale {
    QString localeIdentifier;
    QByteArray timeZoneID;

    /// The app language's locale (`AppLanguage::current()`) and the system time zone, read on every call so
    /// later changes of either are followed.
    [[nodiscard]] static DateTextLocale current();
};

enum class DateTextStyle { long_, abbreviated, omitted };
enum class TimeTextStyle { shortened, omitted };

[[nodiscard]] QString formatInAppLanguage(Date date, DateTextStyle dateStyle, TimeTextStyle timeStyle,
                                          const DateTextLocale& where = DateTextLocale::current());
/// Long date, short time: "2024年3月5日 14:30", "March 5, 2024 at 2:30 PM".
[[nodiscard]] QString formatLongDateTime(Date date, const DateTextLocale& where = DateTextLocale::current());
/// "2024年3月5日".
[[nodiscard]] QString formatLongDate(Date date, const DateTextLocale& where = DateTextLocale::current());
/// "14:30".
[[nodiscard]] QString formatShortTime(Date date, const DateTextLocale& where = DateTextLocale::current());
/// Abbreviated date without the year: "3月5日", "Mar 5".
[[nodiscard]] QString formatMonthDay(Date date, const DateTextLocale& where = DateTextLocale::current());
/// Month and day in numbers, Gregorian: "3/5", "3. 5.".
[[nodiscard]] QString formatMonthDayNumeric(Date date, const DateTextLocale& where = DateTextLocale::current());
/// `date` as text from a localized format template, in the Gregorian calendar: "EEE" → "周三" / "Wed",
/// "d" → "5", "jm" → "14:30" / "2:30 PM", "yMMMM" → "2026年3月". The locale is read on every call, so a
/// change of the app language shows at once.
[[nodiscard]] QString formatDateTemplate(Date date, const QString& formatTemplate,
                                         const DateTextLocale& where = DateTextLocale::current());
/// A due date or start as the reminder rows show it: month, day and time, with the year when it is not the year
/// of `now` in `where`'s zone; without the time when `withTime` is false. "3月5日 15:20", "2027年1月2日".
[[nodiscard]] QString formatDueDate(Date due, Date now, bool withTime, const DateTextLocale& where = DateTextLocale::current());
/// The locale's pattern (ICU syntax) for a format template: "yMMMdjm" → "y年M月d日 HH:mm" / "MMM d, y, h:mm a".
/// Empty when the locale has none.
[[nodiscard]] QString dateTemplatePattern(const QString& formatTemplate,
                                          const DateTextLocale& where = DateTextLocale::current());
/// Numeric relative text in full units, in the largest unit that differs: "1天前" / "1 day ago" (never
/// "yesterday"), "3小时后" / "in 3 hours".
[[nodiscard]] QString formatRelative(Date date, Date reference, const DateTextLocale& where = DateTextLocale::current());
/// `formatRelative`, unless `date` lies seven or more calendar days before `reference`: then `formatMonthDay`.
[[nodiscard]] QString formatRelativeOrDate(Date date, Date reference,
                                           const DateTextLocale& where = DateTextLocale::current());
/// A running timer's time: "m:ss", or "h:mm:ss" from an hour on; negative spans count as 0.
/// 65 → "1:05", 3725 → "1:02:05".
[[nodiscard]] QString formatElapsedTime(double seconds);

} // namespace pinwharf
