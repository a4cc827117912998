#pragma once

#include "model/ReminderArchives.h"
#include "platform/Timing.h"
#include "reminders/ReminderArchiveCloud.h"
#include "reminders/ReminderSubtaskPersistence.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSet>

#include <memory>

namespace pinwharf {

/// The subtasks of reminders, one group per reminder key (its sync id), with tombstones of removed or moved
/// groups. One per process (`shared()`), on the GUI thread; only the app model changes it.
///
/// Nothing is written before the file's load has been applied: a save asked for earlier runs once afterwards,
/// and the load keeps what changed here before it where that is newer than the file's entry for the key.
class ReminderSubtaskStore : public QObject {
    Q_OBJECT
public:
    struct Environment {
        Clock* clock = nullptr;
        /// Empty: the app's data folder.
        QString dataFolder;
        /// None: `UnavailableReminderArchiveCloud`, which fails at once.
        std::shared_ptr<ReminderArchiveCloud> cloud;
        ArchiveFileReader fileReader;
    };

    static constexpr double cloudSyncDelaySeconds = 0.35;
    /// Groups of vanished reminders changed more recently than this survive a prune.
    static constexpr double pruneGraceSeconds = 60;

    ReminderSubtaskStore();
    explicit ReminderSubtaskStore(Environment environment, QObject* parent = nullptr);
    ~ReminderSubtaskStore() override;

    [[nodiscard]] static ReminderSubtaskStore& shared();

    [[nodiscard]] const QMap<QString, ReminderSubtaskGroup>& groups() const { return m_groups; }
    [[nodiscard]] const QMap<QString, FiniteDate>& deletions() const { return m_deletions; }
    [[nodiscard]] Date updatedAt() const { return m_updatedAt; }
    [[nodiscard]] qint64 localRevision() const { return m_localRevision; }
    /// True from the first load call on, before the file has been read.
    [[nodiscard]] bool didLoadFromDisk() const { return m_didLoadFromDisk; }
    /// True once the file (or its absence) has been applied.
    [[nodiscard]] bool isLoadApplied() const { return m_loadApplied; }
    [[nodiscard]] bool isCloudSyncing() const { return m_sync.isRunning(); }
    [[nodiscard]] bool needsAnotherCloudSync() const { return m_sync.hasPendingRerun(); }
    [[nodiscard]] ReminderSubtaskPersistence& persistence() { return *m_persistence; }
    /// The store's own cloud exchange, wired by the app (a sync in progress keeps the one it began with).
    void setCloud(std::shared_ptr<ReminderArchiveCloud> cloud)
    {
        if (cloud)
            m_cloud = std::move(cloud);
    }

    /// The group's subtasks; empty without a group.
    [[nodiscard]] QList<ReminderSubtask> subtasks(const QString& reminderKey) const;

    /// For the app model's subtask operations, which then call `markChanged`. The group goes under its
    /// `reminderID`.
    void setGroup(ReminderSubtaskGroup group);
    /// False when there was no group.
    bool removeGroup(const QString& reminderKey);
    void setDeletion(const QString& reminderKey, Date date);
    void removeDeletion(const QString& reminderKey);

    /// Stores the reminder's subtasks (revived from a tombstone); an empty list removes them instead.
    void setSubtasks(QList<ReminderSubtask> subtasks, const QString& reminderKey);
    /// Flips the first subtask with `subtaskID`; the group's subtasks afterwards (unchanged when not found).
    QList<ReminderSubtask> toggleSubtask(const QUuid& subtaskID, const QString& reminderKey);
    /// Removes the group and records its tombstone; nothing at all when there was no group.
    void removeSubtasks(const QString& reminderKey);

    /// Moves `updatedAt` up to `date`, counts a local change, saves and restarts the cloud debounce.
    void markChanged(Date date);
    /// Queues a save of the state as it stands (after the load, when that is still to come).
    void persist();
    [[nodiscard]] ReminderSubtaskArchive makeArchive() const;
    /// Reads the file once per process. A second caller returns at once, before the load is applied.
    [[nodiscard]] QCoro::Task<void> loadFromDiskIfNeeded();
    /// One sync at a time; requests during one give exactly one more. A result is dropped when a local
    /// change happened meanwhile.
    [[nodiscard]] QCoro::Task<void> syncWithCloud();
    /// One cloud sync `cloudSyncDelaySeconds` after the last call of a burst.
    void restartCloudSyncTask();
    /// Re-keys groups from a reminder's local id to its sync id (old → new).
    void migrateReminderIDs(const QMap<QString, QString>& localToSyncIDs);
    /// Drops groups of reminders no longer listed, unless changed within `pruneGraceSeconds`.
    void pruneMissingReminders(const QSet<QString>& currentSyncIDs);

Q_SIGNALS:
    void groupsChanged();
    void loadApplied();

private:
    QCoro::Task<void> syncPass();
    void applyLoaded(const std::optional<ReminderSubtaskArchive>& archive);
    void replaceState(const ReminderSubtaskArchive& archive);
    void noteChangedBeforeLoad(const QString& reminderKey);

    Clock& m_clock;
    std::shared_ptr<ReminderArchiveCloud> m_cloud;
    std::unique_ptr<ReminderSubtaskPersistence> m_persistence;
    std::unique_ptr<Debouncer> m_cloudSync;
    RerunCoalescer m_sync;
    QMap<QString, ReminderSubtaskGroup> m_groups;
    QMap<QString, FiniteDate> m_deletions;
    Date m_updatedAt = kDistantPast;
    qint64 m_localRevision = 0;
    bool m_didLoadFromDisk = false;
    bool m_loadApplied = false;
    bool m_persistAfterLoad = false;
    QSet<QString> m_changedBeforeLoad;
};

} // namespace pinwharf
