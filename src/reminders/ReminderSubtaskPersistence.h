#pragma once

#include "model/ReminderArchives.h"
#include "platform/SerialQueue.h"
#include "reminders/ReminderArchiveFile.h"

#include <qcorotask.h>

namespace pinwharf {

/// "reminder-subtasks.json" on a queue of its own; never writes an archive older than the newest one read
/// or written.
class ReminderSubtaskPersistence {
public:
    static inline const QString kFileName = QStringLiteral("reminder-subtasks.json");

    ReminderSubtaskPersistence(const QString& dataFolder, Clock& clock, ArchiveFileReader reader = {});

    /// The file's archive; none when missing or undecodable.
    [[nodiscard]] QCoro::Task<std::optional<ReminderSubtaskArchive>> load();
    /// Queues the save; returns at once.
    void save(ReminderSubtaskArchive archive);
    /// Blocks until every queued load and save has run.
    void flush() { m_queue.sync([] {}); }
    [[nodiscard]] const QString& filePath() const { return m_file.path(); }

private:
    ReminderArchiveFile m_file;
    Clock& m_clock;
    /// Touched on the queue only: until a write succeeds, the file may hold bytes that must be kept first.
    bool m_wroteFile = false;
    SerialQueue m_queue;
    /// Touched on the queue only.
    Date m_latestSavedAt = kDistantPast;
};

} // namespace pinwharf
