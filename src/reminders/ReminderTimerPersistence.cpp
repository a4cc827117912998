/*
 * Persists timer archives through the generic archive persistence and supplies the merge that
 * combines an incoming archive with the stored one. The merge collects completed sessions by id,
 * picks at most one running session, then sorts. Two date fallbacks serve different ends: a
 * missing end counts as the distant past when copies of a session compete, and as the start date
 * when sessions are ordered.
 */
#include "reminders/ReminderTimerPersistence.h"

#include <QtCore/QHash>

#include <algorithm>

namespace pinwharf {

namespace {

Date endOrDistantPast(const ReminderTimerSession& s)
{
    return s.endDate ? s.endDate->value() : kDistantPast;
}

Date endOrStart(const ReminderTimerSession& s)
{
    return s.endDate ? s.endDate->value() : s.startDate.value();
}

} // namespace

bool isNewer(const ReminderTimerSession& a, const ReminderTimerSession& b)
{
    return endOrStart(a) > endOrStart(b);
}

ReminderTimerPersistence::ReminderTimerPersistence(const QString& dataFolder, Clock& clock, ArchiveFileReader reader)
    : ReminderArchivePersistence(dataFolder, kFileName, QStringLiteral("Pinwharf.reminder-timer-persistence"), clock,
                                 std::move(reader), &ReminderTimerPersistence::merge)
{
}

ReminderTimerArchive ReminderTimerPersistence::merge(const ReminderTimerArchive& incoming,
                                                     const ReminderTimerArchive& stored)
{
    // Keyed in first-seen order so equal sort keys come out the same way every time.
    QList<ReminderTimerSession> merged;
    // Maps an id to its position in `merged`; positions hold because the list only grows until the
    // final sort.
    QHash<QUuid, qsizetype> index;
    const auto keep = [&](const ReminderTimerSession& session, bool incomingWinsTie) {
        const auto found = index.constFind(session.id);
        if (found == index.cend()) {
            index.insert(session.id, merged.size());
            merged.append(session);
            return;
        }
        ReminderTimerSession& kept = merged[*found];
        const bool later = endOrDistantPast(session) > endOrDistantPast(kept);
        const bool tie = endOrDistantPast(session) == endOrDistantPast(kept);
        if (!incomingWinsTie) {
            // A file listing one id twice: the later end stays, the first copy on a tie.
            if (later)
                kept = session;
            return;
        }
        const bool incomingCompleted = session.completedReminder;
        if (later || tie)
            kept = session;
        // Stored copy ending at 60, unflagged, against an incoming copy ending at 50, flagged: the
        // stored copy stays and gains the flag.
        if (incomingCompleted)
            kept.completedReminder = true;
    };
    // Stored sessions go in first, so the incoming pass meets them as the kept copies its tie rule
    // refers to.
    for (const ReminderTimerSession& session : stored.completedSessions)
        if (session.meetsMinimumDuration())
            keep(session, false);
    for (const ReminderTimerSession& session : incoming.completedSessions)
        if (session.meetsMinimumDuration())
            keep(session, true);

    ReminderTimerArchive result;
    const std::optional<ReminderTimerSession>& candidate =
        incoming.updatedAt.value() >= stored.updatedAt.value() ? incoming.activeSession : stored.activeSession;
    // A candidate already among the completed sessions is dropped, and the other archive's running
    // session is not tried in its place.
    if (candidate && !index.contains(candidate->id))
        result.activeSession = candidate;
    result.updatedAt = std::max(incoming.updatedAt.value(), stored.updatedAt.value());
    // A stable sort keeps the first-seen order for sessions with equal dates.
    std::ranges::stable_sort(merged, [](const auto& a, const auto& b) { return isNewer(a, b); });
    result.completedSessions = std::move(merged);
    return result;
}

} // namespace pinwharf
