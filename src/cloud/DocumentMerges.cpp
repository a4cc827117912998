/*
 * Combines the local and the cloud copy of a document into a new value, leaving both inputs
 * untouched. The profile merge picks one side as the base and then replaces its summaries with the
 * merged map; the timer merge rebuilds its archive from the sessions of both sides. Neither does
 * any input or output.
 */
#include "cloud/DocumentMerges.h"

#include "reminders/ReminderTimerPersistence.h"

#include <algorithm>

namespace pinwharf {

PersonalMemoryProfile mergePersonalMemoryProfiles(const PersonalMemoryProfile& local, const PersonalMemoryProfile& remote)
{
    PersonalMemoryProfile result = remote.updatedAt.value() >= local.updatedAt.value() ? remote : local;
    QMap<QString, MemoryReviewSummarySnapshot> summaries = local.reviewSummaries;
    for (auto it = remote.reviewSummaries.cbegin(); it != remote.reviewSummaries.cend(); ++it) {
        const auto kept = summaries.find(it.key());
        if (kept == summaries.end())
            summaries.insert(it.key(), *it);
        else if (it->generatedAt.value() > kept->generatedAt.value())
            *kept = *it;
    }
    result.reviewSummaries = std::move(summaries);
    return result;
}

ReminderTimerArchive mergeReminderTimerArchives(const ReminderTimerArchive& local, const ReminderTimerArchive& remote)
{
    QList<ReminderTimerSession> sessions;
    QHash<QUuid, qsizetype> index;
    // Filters, then keeps one session per id; index maps an id to its position in the list. Local
    // sessions go in first and a replacement needs a strictly later end, so local ends of 10:00
    // beat remote ends of 10:00 but lose to 10:05.
    const auto take = [&](const ReminderTimerSession& session) {
        if (!session.meetsMinimumDuration())
            return;
        const auto found = index.constFind(session.id);
        if (found == index.cend()) {
            index.insert(session.id, sessions.size());
            sessions.append(session);
        } else if (session.endDate->value() > sessions.at(*found).endDate->value()) {
            // Overwriting in place keeps the positions in index valid.
            sessions[*found] = session;
        }
    };
    for (const ReminderTimerSession& session : local.completedSessions)
        take(session);
    for (const ReminderTimerSession& session : remote.completedSessions)
        take(session);

    ReminderTimerArchive result;
    const ReminderTimerArchive& newer = local.updatedAt.value() >= remote.updatedAt.value() ? local : remote;
    // A session that one computer still shows as running may be completed on the other; the
    // completed one wins. Sessions that are too short never enter index, so they do not suppress a
    // running one.
    if (newer.activeSession && !index.contains(newer.activeSession->id))
        result.activeSession = newer.activeSession;
    result.updatedAt = std::max(local.updatedAt.value(), remote.updatedAt.value());
    // Sorting comes last because it invalidates the positions stored in index.
    std::ranges::stable_sort(sessions, [](const auto& a, const auto& b) { return isNewer(a, b); });
    result.completedSessions = std::move(sessions);
    return result;
}

} // namespace pinwharf
