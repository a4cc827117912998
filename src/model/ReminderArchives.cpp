/*
 * Turns the checklist and focus-timer records to and from JSON and merges two devices' subtask
 * archives into one. Each fromJson opens a reader on the value, returns its error if that fails,
 * and otherwise fills a local record and hands it to finish, whose result the caller gets. The
 * toJson methods write the same keys that fromJson reads, so a renamed key must change in both.
 * Merging works on date-stamped groups and deletion marks and leaves both input archives
 * unchanged.
 */
#include "model/ReminderArchives.h"

namespace pinwharf {

Decoded<ReminderSubtask> ReminderSubtask::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    // The member initialiser gives this record a fresh random id, so id is read as a required
    // field; otherwise decoding the same stored item twice would give two different ids.
    ReminderSubtask s;
    r->required(u"id", s.id);
    r->required(u"title", s.title);
    r->required(u"isCompleted", s.isCompleted);
    return r->finish(std::move(s));
}

QJsonValue ReminderSubtask::toJson() const
{
    return JsonWriter().put(QStringLiteral("id"), id).put(QStringLiteral("title"), title).put(QStringLiteral("isCompleted"), isCompleted).object();
}

Decoded<ReminderSubtaskGroup> ReminderSubtaskGroup::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ReminderSubtaskGroup g;
    r->required(u"reminderID", g.reminderID);
    r->required(u"subtasks", g.subtasks);
    r->required(u"updatedAt", g.updatedAt);
    return r->finish(std::move(g));
}

QJsonValue ReminderSubtaskGroup::toJson() const
{
    return JsonWriter().put(QStringLiteral("reminderID"), reminderID).put(QStringLiteral("subtasks"), subtasks).put(QStringLiteral("updatedAt"), updatedAt).object();
}

const ReminderSubtaskArchive& ReminderSubtaskArchive::empty()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference. The braces follow the declaration order updatedAt, groups, deletions.
    static const ReminderSubtaskArchive archive{kDistantPast, {}, {}};
    return archive;
}

// Works in three stages that depend on their order: the later tombstone per reminder, the later
// group per reminder, then groups against tombstones. Merging with empty() is not always a plain
// copy, since the result is still sorted, freed of repeated ids and settled against its own
// tombstones.
ReminderSubtaskArchive ReminderSubtaskArchive::merge(const ReminderSubtaskArchive& remote) const
{
    QMap<QString, FiniteDate> tombstones = deletions;
    for (auto it = remote.deletions.constBegin(); it != remote.deletions.constEnd(); ++it) {
        // An id without a local tombstone counts as deleted in the distant past, so a remote date
        // after that is taken. With local 100 and remote 120 the result is 120; with equal dates
        // nothing changes.
        const Date local = tombstones.contains(it.key()) ? Date(tombstones.value(it.key())) : kDistantPast;
        if (Date(it.value()) > local)
            tombstones.insert(it.key(), it.value());
    }

    // QMap keeps the groups sorted by reminder id, which is the order of the result.
    QMap<QString, ReminderSubtaskGroup> byReminder;
    // The local list may hold the same reminder twice. The later group stays, and on equal dates
    // the one listed first, because the comparison is strict.
    for (const ReminderSubtaskGroup& group : groups) {
        const auto existing = byReminder.constFind(group.reminderID);
        if (existing == byReminder.constEnd() || Date(group.updatedAt) > Date(existing->updatedAt))
            byReminder.insert(group.reminderID, group);
    }
    for (const ReminderSubtaskGroup& group : remote.groups) {
        const auto existing = byReminder.constFind(group.reminderID);
        // Unlike in the local loop, a missing entry counts as distant past here, so a remote group
        // must be dated after that to be added.
        const Date current = existing == byReminder.constEnd() ? kDistantPast : Date(existing->updatedAt);
        if (Date(group.updatedAt) > current)
            byReminder.insert(group.reminderID, group);
    }

    // Runs only after both sides' groups are in, so a deletion on one device also reaches the
    // other device's copy. A tombstone at 100 removes a group dated 100 or earlier and spares one
    // dated 101. Erasing is possible inside the loop because it walks the other map.
    for (auto it = tombstones.constBegin(); it != tombstones.constEnd(); ++it) {
        const auto group = byReminder.constFind(it.key());
        if (group != byReminder.constEnd() && Date(it.value()) >= Date(group->updatedAt))
            byReminder.erase(group);
    }
    // What is left in byReminder is newer than its tombstone, so the tombstone goes. Afterwards no
    // id is in both maps, and tombstones without a group stay to be passed on to later merges.
    for (auto it = byReminder.constBegin(); it != byReminder.constEnd(); ++it)
        tombstones.remove(it.key());

    ReminderSubtaskArchive merged;
    merged.updatedAt = std::max(Date(updatedAt), Date(remote.updatedAt));
    merged.groups = byReminder.values();
    merged.deletions = tombstones;
    return merged;
}

Decoded<ReminderSubtaskArchive> ReminderSubtaskArchive::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ReminderSubtaskArchive a;
    r->required(u"updatedAt", a.updatedAt);
    r->required(u"groups", a.groups);
    // Read with an empty map as its fallback, unlike the two required fields above.
    r->withDefault(u"deletions", a.deletions, QMap<QString, FiniteDate>());
    return r->finish(std::move(a));
}

QJsonValue ReminderSubtaskArchive::toJson() const
{
    return JsonWriter().put(QStringLiteral("updatedAt"), updatedAt).put(QStringLiteral("groups"), groups).put(QStringLiteral("deletions"), deletions).object();
}

bool ReminderTimerSession::meetsMinimumDuration() const
{
    if (!endDate)
        return false;
    // The limit is inclusive: a start at 1000 and an end at 1180 give 180 and pass, while an end
    // at 1179 gives 179 and fails.
    const double duration = std::max(0.0, Date(*endDate) - Date(startDate));
    return duration >= 180.0;
}

Decoded<ReminderTimerSession> ReminderTimerSession::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ReminderTimerSession s;
    r->required(u"id", s.id);
    r->required(u"reminderID", s.reminderID);
    r->required(u"title", s.title);
    r->required(u"startDate", s.startDate);
    // Optional because a running session has no end yet; activeSession in the timer archive uses
    // this same decoder.
    r->optional(u"endDate", s.endDate);
    r->required(u"completedReminder", s.completedReminder);
    return r->finish(std::move(s));
}

QJsonValue ReminderTimerSession::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("reminderID"), reminderID)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("startDate"), startDate)
        .put(QStringLiteral("endDate"), endDate)
        .put(QStringLiteral("completedReminder"), completedReminder)
        .object();
}

const ReminderTimerArchive& ReminderTimerArchive::empty()
{
    static const ReminderTimerArchive archive{kDistantPast, std::nullopt, {}};
    return archive;
}

Decoded<ReminderTimerArchive> ReminderTimerArchive::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ReminderTimerArchive a;
    r->required(u"updatedAt", a.updatedAt);
    r->optional(u"activeSession", a.activeSession);
    r->required(u"completedSessions", a.completedSessions);
    return r->finish(std::move(a));
}

QJsonValue ReminderTimerArchive::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("updatedAt"), updatedAt)
        .put(QStringLiteral("activeSession"), activeSession)
        .put(QStringLiteral("completedSessions"), completedSessions)
        .object();
}

} // namespace pinwharf
