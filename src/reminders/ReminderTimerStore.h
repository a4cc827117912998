#pragma once

#include "model/ReminderArchives.h"
#include "model/ReminderRecords.h"
#include "platform/Timing.h"
#include "reminders/ReminderArchiveCloud.h"
#include "reminders/ReminderTimerPersistence.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QObject>

#include <memory>
#include <optional>

namespace pinwharf {

/// The focus timers run on reminders: at most one running session and the finished ones that make up each
/// day's focus record. One per process (`shared()`), on the GUI thread; only the app model changes it.
class ReminderTimerStore : public QObject {
    Q_OBJECT
public:
    struct Environment {
        Clock* clock = nullptr;
        /// Empty: the app's data folder.
        QString dataFolder;
        /// None: `UnavailableReminderArchiveCloud`, which fails at once.
        std::shared_ptr<ReminderArchiveCloud> cloud;
        /// None: the user's calendar.
        std::optional<ZonedCalendar> calendar;
        ArchiveFileReader fileReader;
    };

    static constexpr double cloudSyncDelaySeconds = 0.35;

    ReminderTimerStore();
    explicit ReminderTimerStore(Environment environment, QObject* parent = nullptr);
    ~ReminderTimerStore() override;

    [[nodiscard]] static ReminderTimerStore& shared();

    [[nodiscard]] const std::optional<ReminderTimerSession>& activeSession() const { return m_activeSession; }
    /// Newest first; every one meets the minimum duration.
    [[nodiscard]] const QList<ReminderTimerSession>& completedSessions() const { return m_completedSessions; }
    [[nodiscard]] Date updatedAt() const { return m_updatedAt; }
    [[nodiscard]] bool didLoadFromDisk() const { return m_didLoadFromDisk; }
    [[nodiscard]] ReminderTimerPersistence& persistence() { return *m_persistence; }
    /// The store's own cloud exchange, wired by the app (a sync in progress keeps the one it began with).
    void setCloud(std::shared_ptr<ReminderArchiveCloud> cloud)
    {
        if (cloud)
            m_cloud = std::move(cloud);
    }

    /// For the app model's timer operations, which then call `saveChanges`.
    void setActiveSession(std::optional<ReminderTimerSession> session);
    void setCompletedSessions(QList<ReminderTimerSession> sessions);

    /// Reads the file once per process; every caller awaits the same read. The file is applied only when
    /// nothing newer happened here meanwhile.
    [[nodiscard]] QCoro::Task<void> loadFromDiskIfNeeded();
    [[nodiscard]] ReminderTimerArchive makeArchive() const;
    /// Stamps now and queues the save; returns at once.
    void saveChanges();
    /// Starts a session for the reminder now (after the load) and saves it. False, starting nothing, while
    /// another session runs: the caller checks first, this guards against a start that raced its check.
    [[nodiscard]] QCoro::Task<bool> startSession(ReminderSummary reminder);
    /// Ends the running session at `endDate` and saves; it is kept only when it meets the minimum duration.
    /// The ended session (kept or not), or none when nothing ran.
    std::optional<ReminderTimerSession> endActiveSession(Date endDate);
    /// Marks a kept session as having completed its reminder; a dropped one is not found.
    void markReminderCompleted(const QUuid& sessionID);
    /// Finished sessions that count, ending on `day`'s calendar day (the start when none), by start.
    [[nodiscard]] QList<ReminderTimerSession> sessionsOnDay(Date day) const;
    /// One exchange with the cloud; its result is dropped when the store changed meanwhile.
    [[nodiscard]] QCoro::Task<void> syncWithCloud();
    /// One cloud sync `cloudSyncDelaySeconds` after the last call of a burst.
    void restartCloudSyncTask();

Q_SIGNALS:
    void activeSessionChanged();
    void completedSessionsChanged();

private:
    void apply(const ReminderTimerArchive& archive);

    Clock& m_clock;
    std::shared_ptr<ReminderArchiveCloud> m_cloud;
    ZonedCalendar m_calendar;
    std::unique_ptr<ReminderTimerPersistence> m_persistence;
    std::unique_ptr<Debouncer> m_cloudSync;
    SingleFlight m_diskLoad;
    std::optional<ReminderTimerSession> m_activeSession;
    QList<ReminderTimerSession> m_completedSessions;
    Date m_updatedAt = kDistantPast;
    bool m_didLoadFromDisk = false;
};

} // namespace pinwharf
