#pragma once

#include "platform/Date.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// The four look-back ranges of the memory review, in the order of the page's sections.
enum class MemoryReviewRange { sevenDays, thirtyDays, sixMonths, oneYear };

namespace memory_review_range {

[[nodiscard]] QList<MemoryReviewRange> allRanges();
/// "sevenDays", "thirtyDays", "sixMonths", "oneYear".
[[nodiscard]] QString rawValue(MemoryReviewRange range);
/// Exactly the four raw values; any other text gives none.
[[nodiscard]] std::optional<MemoryReviewRange> fromRawValue(const QString& raw);
/// The localized title: "过去 7 天", "过去 30 天", "近 6 个月", "近一年".
[[nodiscard]] QString title(MemoryReviewRange range);
/// The first moment that belongs to the range at `now`: today's start minus 6 or 29 days; the first moment of
/// the current month minus 5 months; `now` minus one calendar year (not moved to a boundary). The distant past
/// when the calendar cannot form it.
/// Example (Asia/Shanghai, now 2025-03-05 10:00): 02-27 00:00, 02-04 00:00, 2024-10-01 00:00, 2024-03-05 10:00.
[[nodiscard]] Date startDate(MemoryReviewRange range, Date now, const ZonedCalendar& calendar);
/// Where the range's period summary is kept in the memory profile; the same on every device.
[[nodiscard]] QString summaryStorageKey(MemoryReviewRange range);
/// The most notes that may be added after a stored summary before it is written anew: 10, 30, 40, 50.
[[nodiscard]] qsizetype summaryReuseLimit(MemoryReviewRange range);

} // namespace memory_review_range

} // namespace pinwharf
