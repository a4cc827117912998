#pragma once

#include "platform/AppLanguage.h"
#include "platform/Date.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QTimeZone>

namespace pinwharf {

/// The rules of the twelve-week activity grid, in the calendar of `zone`. Weeks begin on Monday whatever
/// the locale prefers.
namespace ActivityHeatmap {

inline constexpr int kWeekCount = 12;
inline constexpr int kRowsPerWeek = 7;
inline constexpr char kAnchorKey[] = "Pinwharf.activityHeatmapAnchorWeek";

/// Monday 00:00 of the week holding `date`.
[[nodiscard]] Date startOfWeek(Date date, const QTimeZone& zone = QTimeZone::systemTimeZone());

/// The value to store as the anchor (seconds since 1970) when `storedAnchor` is exactly 0, else nothing.
[[nodiscard]] std::optional<double> anchorToRecord(double storedAnchor, Date now,
                                                   const QTimeZone& zone = QTimeZone::systemTimeZone());

/// The 84 days of the grid, column by column (Monday to Sunday of the first week, then the next week…).
/// The anchor week is the first column until twelve weeks have passed; then the current week stays last.
/// An anchor of 0 or below, or in the future, counts as the current week.
/// Example: three weeks and two days after the anchor week began, the current week is column 3.
[[nodiscard]] QList<QDate> gridDays(Date now, double anchorWeekInterval,
                                    const QTimeZone& zone = QTimeZone::systemTimeZone());

/// Notes per calendar day, from the notes' creation dates.
[[nodiscard]] QHash<QDate, int> dayCounts(const QList<Date>& createdDates,
                                          const QTimeZone& zone = QTimeZone::systemTimeZone());

/// 0 for no notes, 1, 2, and 3 for three or more.
[[nodiscard]] int level(int count);
[[nodiscard]] QColor levelColor(int count, ColorScheme scheme);

/// "3月5日，2 条随手记" in the app language.
[[nodiscard]] QString cellAccessibilityLabel(QDate day, int count, AppLanguage language = AppLanguage::current());

} // namespace ActivityHeatmap

} // namespace pinwharf
