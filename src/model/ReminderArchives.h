#pragma once

#include "model/Finite.h"
#include "model/Hashing.h"
#include "platform/Json.h"

namespace pinwharf {

/// One checklist item of a reminder.
struct ReminderSubtask {
    QUuid id = QUuid::createUuid();
    QString title;
    bool isCompleted = false;

    [[nodiscard]] static Decoded<ReminderSubtask> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const ReminderSubtask&, const ReminderSubtask&) = default;
    friend size_t qHash(const ReminderSubtask& s, size_t seed = 0) { return RecordHasher(seed).add(s.id, s.title, s.isCompleted).result(); }
};

/// The subtasks of one reminder, keyed by the reminder's `syncID`.
struct ReminderSubtaskGroup {
    QString reminderID;
    QList<ReminderSubtask> subtasks;
    FiniteDate updatedAt;

    [[nodiscard]] static Decoded<ReminderSubtaskGroup> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const ReminderSubtaskGroup&, const ReminderSubtaskGroup&) = default;
    friend size_t qHash(const ReminderSubtaskGroup& g, size_t seed = 0)
    {
        return RecordHasher(seed).add(g.reminderID, g.subtasks, g.updatedAt).result();
    }
};

/// All subtasks of the user, with tombstones of deleted groups ("reminder-subtasks.json").
struct ReminderSubtaskArchive {
    FiniteDate updatedAt;
    QList<ReminderSubtaskGroup> groups;
    /// Reminder `syncID` to the date its group was deleted.
    QMap<QString, FiniteDate> deletions;

    /// Distant past, no groups, no deletions: stands in for a missing remote archive.
    [[nodiscard]] static const ReminderSubtaskArchive& empty();

    /// Merges whole groups: per reminder the later group wins (the local one on equal dates), a tombstone at or
    /// after a group's date removes it, and a surviving group drops its tombstone. Groups come out sorted by
    /// reminder id; `updatedAt` is the later of the two archives'.
    [[nodiscard]] ReminderSubtaskArchive merge(const ReminderSubtaskArchive& remote) const;

    [[nodiscard]] static Decoded<ReminderSubtaskArchive> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const ReminderSubtaskArchive&, const ReminderSubtaskArchive&) = default;
    friend size_t qHash(const ReminderSubtaskArchive& a, size_t seed = 0)
    {
        return RecordHasher(seed).add(a.updatedAt, a.groups, a.deletions).result();
    }
};

/// One focus-timer session on a reminder.
struct ReminderTimerSession {
    QUuid id = QUuid::createUuid();
    /// The timed reminder's `id`.
    QString reminderID;
    QString title;
    FiniteDate startDate;
    /// Absent while the session runs.
    std::optional<FiniteDate> endDate;
    bool completedReminder = false;

    /// Ended, and lasted at least 180 s (an end before the start counts as 0 s).
    [[nodiscard]] bool meetsMinimumDuration() const;

    [[nodiscard]] static Decoded<ReminderTimerSession> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const ReminderTimerSession&, const ReminderTimerSession&) = default;
    friend size_t qHash(const ReminderTimerSession& s, size_t seed = 0)
    {
        return RecordHasher(seed).add(s.id, s.reminderID, s.title, s.startDate, s.endDate, s.completedReminder).result();
    }
};

/// The running and finished focus-timer sessions ("reminder-timers.json").
struct ReminderTimerArchive {
    FiniteDate updatedAt;
    std::optional<ReminderTimerSession> activeSession;
    QList<ReminderTimerSession> completedSessions;

    /// Distant past, no sessions: stands in for a missing remote archive.
    [[nodiscard]] static const ReminderTimerArchive& empty();

    [[nodiscard]] static Decoded<ReminderTimerArchive> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const ReminderTimerArchive&, const ReminderTimerArchive&) = default;
    friend size_t qHash(const ReminderTimerArchive& a, size_t seed = 0)
    {
        return RecordHasher(seed).add(a.updatedAt, a.activeSession, a.completedSessions).result();
    }
};

} // namespace pinwharf
