#pragma once

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SerialQueue.h"
#include "reminders/ReminderArchiveFile.h"

#include <QtCore/QDir>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace pinwharf {

/// One reminder archive file in the data folder on a queue of its own; never writes an archive older than the
/// newest one read or written. With a merge, each save folds in what the file holds first.
template <class Archive>
class ReminderArchivePersistence {
public:
    using Merge = std::function<Archive(const Archive& incoming, const Archive& stored)>;

    ReminderArchivePersistence(const QString& dataFolder, const QString& fileName, const QString& queueName,
                               Clock& clock, ArchiveFileReader reader, Merge merge = {})
        : m_file(QDir(dataFolder).filePath(fileName), std::move(reader)), m_clock(clock),
          m_merge(std::move(merge)), m_queue(queueName, clock)
    {
    }

    /// The file's archive; none when missing or undecodable.
    [[nodiscard]] QCoro::Task<std::optional<Archive>> load()
    {
        // Named: g++ 12 destroys temporaries of a co_await expression twice.
        auto reading = m_queue.run([this] {
            // A kill mid-write leaves a temporary sibling; every later kill would add one more.
            removeStaleTemporaryFiles(m_file.path());
            std::optional<Archive> archive = readArchive();
            if (archive)
                m_latestSavedAt = archive->updatedAt;
            return archive;
        });
        co_return co_await reading;
    }

    /// Queues the save; returns at once.
    void save(Archive archive)
    {
        m_queue.async([this, archive = std::move(archive)] { saveOnQueue(archive); });
    }

    /// Blocks until every queued load and save has run.
    void flush() { m_queue.sync([] {}); }
    [[nodiscard]] const QString& filePath() const { return m_file.path(); }

private:
    std::optional<Archive> readArchive() const
    {
        const std::optional<QJsonValue> json = m_file.read();
        if (!json)
            return std::nullopt;
        Decoded<Archive> archive = Archive::fromJson(*json, QString());
        if (!archive)
            return std::nullopt;
        return std::move(*archive);
    }

    void saveOnQueue(const Archive& archive)
    {
        if (archive.updatedAt.value() < m_latestSavedAt)
            return;
        const std::optional<Archive> stored = m_merge ? readArchive() : std::nullopt;
        const auto decodes = [](const QJsonValue& json) { return Archive::fromJson(json, QString()).has_value(); };
        if (!stored && !m_wroteFile && !m_file.keepIfUnreadable(decodes, m_clock.now()))
            return;
        const Archive toWrite = stored ? m_merge(archive, *stored) : archive;
        if (m_file.write(toWrite.toJson())) {
            m_latestSavedAt = toWrite.updatedAt;
            m_wroteFile = true;
        }
    }

    ReminderArchiveFile m_file;
    Clock& m_clock;
    Merge m_merge;
    /// Touched on the queue only: until a write succeeds, the file may hold bytes that must be kept first.
    bool m_wroteFile = false;
    SerialQueue m_queue;
    /// Touched on the queue only.
    Date m_latestSavedAt = kDistantPast;
};

} // namespace pinwharf
