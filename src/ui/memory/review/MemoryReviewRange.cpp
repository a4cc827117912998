/*
 * Turns a look-back range into the values the review works with: a stored name, a localized title,
 * a start moment, a storage key and a limit for reusing a summary. These are switches over the
 * range or build on rawValue(), so the spelling of a name decides both how it is parsed and where
 * its summary is kept.
 */
#include "ui/memory/review/MemoryReviewRange.h"

#include "platform/AppLanguage.h"

namespace pinwharf::memory_review_range {

QList<MemoryReviewRange> allRanges()
{
    return {MemoryReviewRange::sevenDays, MemoryReviewRange::thirtyDays, MemoryReviewRange::sixMonths,
            MemoryReviewRange::oneYear};
}

QString rawValue(MemoryReviewRange range)
{
    switch (range) {
    case MemoryReviewRange::sevenDays:
        return QStringLiteral("sevenDays");
    case MemoryReviewRange::thirtyDays:
        return QStringLiteral("thirtyDays");
    case MemoryReviewRange::sixMonths:
        return QStringLiteral("sixMonths");
    case MemoryReviewRange::oneYear:
        return QStringLiteral("oneYear");
    }
    return {};
}

std::optional<MemoryReviewRange> fromRawValue(const QString& raw)
{
    // Compares against rawValue() itself, so parsing cannot drift from writing. A range left out
    // of allRanges() would not be recognised.
    for (MemoryReviewRange range : allRanges())
        if (rawValue(range) == raw)
            return range;
    return std::nullopt;
}

QString title(MemoryReviewRange range)
{
    switch (range) {
    case MemoryReviewRange::sevenDays:
        return L(QStringLiteral("过去 7 天"));
    case MemoryReviewRange::thirtyDays:
        return L(QStringLiteral("过去 30 天"));
    case MemoryReviewRange::sixMonths:
        return L(QStringLiteral("近 6 个月"));
    case MemoryReviewRange::oneYear:
        return L(QStringLiteral("近一年"));
    }
    return {};
}

Date startDate(MemoryReviewRange range, Date now, const ZonedCalendar& calendar)
{
    std::optional<Date> start;
    const QDate today = calendar.day(now);
    switch (range) {
    case MemoryReviewRange::sevenDays:
        // Today is itself one of the seven days, hence 6 and not 7; the thirty days below work the
        // same way.
        if (today.isValid())
            start = calendar.startOfDay(today.addDays(-6));
        break;
    case MemoryReviewRange::thirtyDays:
        if (today.isValid())
            start = calendar.startOfDay(today.addDays(-29));
        break;
    case MemoryReviewRange::sixMonths: {
        // Going to the first of the month before subtracting avoids a clamped day, as when the
        // 31st is moved into a shorter month. The current month counts as one of the six, so 5 are
        // subtracted.
        const std::optional<Date> monthStart =
            today.isValid() ? calendar.startOfDay(QDate(today.year(), today.month(), 1)) : std::nullopt;
        start = calendar.addingMonths(monthStart.value_or(now), -5);
        break;
    }
    case MemoryReviewRange::oneYear:
        start = calendar.addingMonths(now, -12);
        break;
    }
    return start.value_or(kDistantPast);
}

QString summaryStorageKey(MemoryReviewRange range)
{
    return QStringLiteral("ios-citations-v3-agent-projects-") + rawValue(range);
}

// The limit is inclusive: reuseStoredSummary() rejects a summary only when the number of newer
// notes is above it.
qsizetype summaryReuseLimit(MemoryReviewRange range)
{
    switch (range) {
    case MemoryReviewRange::sevenDays:
        return 10;
    case MemoryReviewRange::thirtyDays:
        return 30;
    case MemoryReviewRange::sixMonths:
        return 40;
    case MemoryReviewRange::oneYear:
        return 50;
    }
    return 0;
}

} // namespace pinwharf::memory_review_range
