#pragma once

#include "model/ReminderArchives.h"
#include "platform/SerialQueue.h"
#include "reminders/ReminderArchiveFile.h"

#include <qcorotask.h>

namespace pinwharf {

/// "reminder-timers.json" on a queue of its own. Saves merge with what the file holds and never write an
/// archive older than the newest one read or written.
class ReminderTimerPersistence {
public:
    static inline const QString kFileName = QStringLiteral("reminder-timers.json");

    ReminderTimerPersistence(const QString& dataFolder, Clock& clock, ArchiveFileReader reader = {});

    /// The file's archive; none when missing or undecodable.
    [[nodiscard]] QCoro::Task<std::optional<ReminderTimerArchive>> load();
    /// Queues the save; returns at once.
    void save(ReminderTimerArchive archive);
    /// Blocks until every queued load and save has run.
    void flush() { m_queue.sync([] {}); }
    [[nodiscard]] const QString& filePath() const { return m_file.path(); }

    /// Completed sessions by id (the later end wins, the incoming copy on a tie; a true "completed reminder"
    /// flag of the incoming copy sticks to a stored copy that stays), the newer archive's running session
    /// unless it was completed, the later `updatedAt`; sessions newest first.
    [[nodiscard]] static ReminderTimerArchive merge(const ReminderTimerArchive& incoming,
                                                    const ReminderTimerArchive& stored);

private:
    std::optional<ReminderTimerArchive> readArchive() const;
    void saveOnQueue(const ReminderTimerArchive& archive);

    ReminderArchiveFile m_file;
    Clock& m_clock;
    /// Touched on the queue only: until a write succeeds, the file may hold bytes that must be kept first.
    bool m_wroteFile = false;
    SerialQueue m_queue;
    /// Touched on the queue only.
    Date m_latestSavedAt = kDistantPast;
};

/// (end, else start) of `a` is later than that of `b`: newest first.
[[nodiscard]] bool isNewer(const ReminderTimerSession& a, const ReminderTimerSession& b);

} // namespace pinwharf
