/*
 * Decides when the AI is asked to merge tags, and carries the merge out. consolidateAITagsIfDue
 * compares the clock with dates and a counter kept in the user defaults, and awaits
 * runTagConsolidation once the interval has passed. That method sends the tag counts, applies the
 * proposal to the notes and then writes the same keys, so only a finished run moves the schedule
 * on.
 */
#include "app/AppModel.h"

#include "platform/UserDefaults.h"

namespace pinwharf {

namespace {

// Both dates are seconds since 1970, unlike the rest of the settings.
const QString kLastRunKey = QStringLiteral("Pinwharf.aiTagConsolidation.lastRun");
const QString kCompletedCountKey = QStringLiteral("Pinwharf.aiTagConsolidation.completedCheckCount");
const QString kEligibilityStartedKey = QStringLiteral("Pinwharf.aiTagConsolidation.eligibilityStartedAt");

constexpr qsizetype kMinimumTagsToAsk = 2;
constexpr qsizetype kMinimumTagsToRun = 12;
constexpr qint64 kLegacyCompletedCount = 2;

/// 3 days before the first run, 7 before the second, then 15.
double consolidationInterval(qint64 completedCount)
{
    if (completedCount <= 0)
        return 259'200.0;
    if (completedCount == 1)
        return 604'800.0;
    return 1'296'000.0;
}

} // namespace

QCoro::Task<void> AppModel::consolidateAITagsIfDue()
{
    if (m_isConsolidatingTags || !m_services.aiSettings->isConfigured())
        co_return;
    const QHash<QString, qint64> counts = m_services.noteServices->tagUsageCounts();
    // With 2 to 11 tags the check still goes on far enough to store a missing counter below, but
    // no run starts.
    if (counts.size() < kMinimumTagsToAsk)
        co_return;

    UserDefaults& defaults = *m_defaults;
    const double lastRun = defaults.doubleValue(kLastRunKey).value_or(0.0);
    const double now = m_clock.now().unixSeconds();
    const std::optional<qint64> storedCount = defaults.integerValue(kCompletedCountKey);

    // A library from before the counter existed has already been through the short intervals.
    if (lastRun > 0 && !storedCount) {
        // Stored before the run, so a failed request still leaves a counter and the next check
        // takes the ordinary path, with the same 15-day interval.
        defaults.setValue(kCompletedCountKey, QVariant::fromValue(kLegacyCompletedCount));
        if (counts.size() >= kMinimumTagsToRun && now - lastRun >= consolidationInterval(kLegacyCompletedCount)) {
            QCoro::Task<void> run = runTagConsolidation(kLegacyCompletedCount, counts);
            co_await run;
        }
        co_return;
    }
    if (counts.size() < kMinimumTagsToRun)
        co_return;

    const qint64 completed = storedCount.value_or(0);
    const double interval = consolidationInterval(completed);
    if (lastRun > 0) {
        if (now - lastRun >= interval) {
            QCoro::Task<void> run = runTagConsolidation(completed, counts);
            co_await run;
        }
        co_return;
    }
    const double eligibleSince = defaults.doubleValue(kEligibilityStartedKey).value_or(0.0);
    // The first check that finds 12 tags only starts the waiting time. With no completed run, the
    // earliest request comes at a check 259,200 s later.
    if (eligibleSince == 0) {
        defaults.setValue(kEligibilityStartedKey, now);
        co_return;
    }
    if (now - eligibleSince >= interval) {
        // Named before it is awaited: g++ 12 would destroy the by-value arguments twice.
        QCoro::Task<void> run = runTagConsolidation(completed, counts);
        co_await run;
    }
}

QCoro::Task<void> AppModel::runTagConsolidation(qint64 countBefore, QHash<QString, qint64> counts)
{
    QPointer<AppModel> self(this);
    const auto noteServices = m_services.noteServices;
    // Set before the first wait, so a check made meanwhile returns at its first guard. Each later
    // exit with a living model has to clear it.
    setConsolidatingTags(true);
    auto service = co_await m_services.aiSettings->makeService(false);
    if (!self)
        co_return;
    if (!service) {
        setConsolidatingTags(false);
        co_return;
    }
    QCoro::Task<AIResult<TagMergeProposal>> request = (*service)->consolidateTags(std::move(counts));
    auto proposal = co_await request;
    if (!self)
        co_return;
    if (!proposal) {
        // A failed run leaves the schedule as it was, so the next start-up tries again.
        setConsolidatingTags(false);
        co_return;
    }
    // Nothing is awaited from here on, so the model stays valid. The merge comes before the
    // bookkeeping; a count of 0 becomes 1, which makes the next interval 7 days.
    noteServices->applyTagMerge(*proposal);
    m_defaults->setValue(kLastRunKey, m_clock.now().unixSeconds());
    m_defaults->setValue(kCompletedCountKey, QVariant::fromValue(countBefore + 1));
    m_defaults->removeValue(kEligibilityStartedKey);
    setConsolidatingTags(false);
}

} // namespace pinwharf
