#pragma once

#include "platform/Date.h"

#include <QtCore/QByteArray>
#include <QtCore/QDate>

#include <memory>
#include <optional>

namespace pinwharf {

/// The Gregorian calendar in one time zone, for the day arithmetic of due dates: civil days are `QDate`s,
/// moments are `Date`s. Wall-clock times follow the zone across daylight-saving changes: a time that does not
/// exist on a day moves forward to the next existing time, a time that occurs twice takes its first occurrence.
/// Immutable and cheap to copy; usable from any thread.
class ZonedCalendar {
public:
    /// Weekday numbers as the parser uses them: 1 Sunday, 2 Monday … 7 Saturday.
    static constexpr int kSunday = 1;
    static constexpr int kMonday = 2;

    /// `timeZoneId` is an IANA name such as "Asia/Shanghai"; an unknown name falls back to UTC.
    explicit ZonedCalendar(const QByteArray& timeZoneId, int firstWeekday = kMonday);

    /// The user's calendar: the system time zone and the first weekday of the system locale.
    [[nodiscard]] static ZonedCalendar current();

    [[nodiscard]] QByteArray timeZoneId() const { return m_zoneId; }
    [[nodiscard]] int firstWeekday() const { return m_firstWeekday; }
    [[nodiscard]] ZonedCalendar withFirstWeekday(int weekday) const;

    /// The civil day that `moment` falls on in this zone.
    [[nodiscard]] QDate day(Date moment) const;
    /// 1 Sunday … 7 Saturday.
    [[nodiscard]] static int weekday(QDate day);
    /// The first moment of `day` (later than midnight when midnight is skipped).
    [[nodiscard]] std::optional<Date> startOfDay(QDate day) const { return moment(day, 0, 0); }
    /// `day` at hour:minute:00 local time, e.g. 2025-03-09 02:30 in America/New_York gives 03:00 EDT and
    /// 2025-11-02 01:30 gives 01:30 EDT. Empty for an invalid day or time.
    [[nodiscard]] std::optional<Date> moment(QDate day, int hour, int minute) const;

    /// `moment` moved by `days` calendar days at the same wall-clock time, e.g. 2025-03-01 09:00 in
    /// America/New_York + 14 days gives 2025-03-15 09:00 EDT (23 h short of 14 × 86,400 s). Empty when the
    /// calendar cannot form it.
    [[nodiscard]] std::optional<Date> addingDays(Date moment, int days) const;
    /// `moment` moved by `months` calendar months at the same wall-clock time, the day of the month pinned to
    /// the last day of a shorter month: 2024-02-29 10:00:30.25 − 12 months gives 2023-02-28 10:00:30.25,
    /// 2025-03-31 − 1 month gives 2025-02-28. Empty when the calendar cannot form it.
    [[nodiscard]] std::optional<Date> addingMonths(Date moment, int months) const;

private:
    /// `field` is an ICU calendar field.
    [[nodiscard]] std::optional<Date> adding(Date moment, int field, int amount) const;

    struct Impl;
    std::shared_ptr<const Impl> m_impl;
    QByteArray m_zoneId;
    int m_firstWeekday = kMonday;
};

} // namespace pinwharf
