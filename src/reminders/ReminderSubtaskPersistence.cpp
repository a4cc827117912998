/*
 * Reads and writes the subtask archive file as jobs on one queue. The jobs share the date of the
 * newest archive read or written, which load() sets from the file and save() uses to drop older
 * archives.
 */
#include "reminders/ReminderSubtaskPersistence.h"

#include "platform/FileSystem.h"

#include <QtCore/QDir>

namespace pinwharf {

ReminderSubtaskPersistence::ReminderSubtaskPersistence(const QString& dataFolder, Clock& clock,
                                                       ArchiveFileReader reader)
    : m_file(QDir(dataFolder).filePath(kFileName), std::move(reader)), m_clock(clock),
      m_queue(QStringLiteral("Pinwharf.reminder-subtask-persistence"), clock)
{
}

QCoro::Task<std::optional<ReminderSubtaskArchive>> ReminderSubtaskPersistence::load()
{
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    auto reading = m_queue.run([this]() -> std::optional<ReminderSubtaskArchive> {
        // A kill mid-write leaves a temporary sibling; every later kill would add one more.
        removeStaleTemporaryFiles(m_file.path());
        // A failed read and a failed decode both give nullopt and leave the latest saved date
        // untouched.
        const std::optional<QJsonValue> json = m_file.read();
        if (!json)
            return std::nullopt;
        Decoded<ReminderSubtaskArchive> archive = ReminderSubtaskArchive::fromJson(*json, QString());
        if (!archive)
            return std::nullopt;
        m_latestSavedAt = archive->updatedAt;
        return std::move(*archive);
    });
    co_return co_await reading;
}

void ReminderSubtaskPersistence::save(ReminderSubtaskArchive archive)
{
    m_queue.async([this, archive = std::move(archive)] {
        // Loading an archive dated 100 makes a save dated 90 stop here, while one dated 100 is
        // still written.
        if (archive.updatedAt.value() < m_latestSavedAt)
            return;
        const auto decodes = [](const QJsonValue& json) {
            return ReminderSubtaskArchive::fromJson(json, QString()).has_value();
        };
        // Checked until the first successful write; a false result drops this save.
        if (!m_wroteFile && !m_file.keepIfUnreadable(decodes, m_clock.now()))
            return;
        // The date advances only on success, so a failed write cannot make a later save look
        // outdated.
        if (m_file.write(archive.toJson())) {
            m_latestSavedAt = archive.updatedAt;
            m_wroteFile = true;
        }
    });
}

} // namespace pinwharf
