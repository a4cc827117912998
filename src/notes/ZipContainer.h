#pragma once

#include "notes/NoteImportError.h"
#include "platform/Date.h"
#include "platform/FileError.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pinwharf {

/// Why the ZIP writer (or the export around it) stopped. `file` is a failed create, open, read, write, sync
/// or close.
struct ZipArchiveError {
    enum class Kind { invalidEntry, tooManyEntries, archiveTooLarge, file };

    Kind kind = Kind::file;
    /// The entry name as the caller gave it (`invalidEntry`).
    QString entryName;
    FileError file;

    [[nodiscard]] static ZipArchiveError invalidEntry(const QString& name) { return {Kind::invalidEntry, name, {}}; }
    [[nodiscard]] static ZipArchiveError tooManyEntries() { return {Kind::tooManyEntries, {}, {}}; }
    [[nodiscard]] static ZipArchiveError archiveTooLarge() { return {Kind::archiveTooLarge, {}, {}}; }
    [[nodiscard]] static ZipArchiveError fileError(FileError error) { return {Kind::file, {}, std::move(error)}; }
    [[nodiscard]] static ZipArchiveError fileError(int err, const QString& path, const QString& operation)
    {
        return fileError(FileError::fromErrno(err, path, operation));
    }

    /// The user-facing text in the chosen app language ("无法导出文件：<name>", …); for `file` the system's
    /// text of the error number, which names no path.
    [[nodiscard]] QString message() const;

    friend bool operator==(const ZipArchiveError&, const ZipArchiveError&) = default;
};

/// The format's hard limits; tests shrink them to reach the edges with little data.
struct ZipWriterLimits {
    quint64 maxArchiveBytes = 0xFFFFFFFFull;
    quint64 maxEntryBytes = 0xFFFFFFFFull;
    qsizetype maxEntries = 65535;
    qsizetype maxNameBytes = 65535;
    qint64 fileChunkBytes = 1 << 20;
};

struct ZipReaderLimits {
    qint64 maxArchiveBytes = 200ll * 1024 * 1024;
    qint64 maxTotalEntryBytes = 500ll * 1024 * 1024;
    qsizetype maxEntries = 10000;
};

/// CRC-32 as ZIP defines it, continuing from `crc` (0 to start). The CRC of no bytes is 0.
[[nodiscard]] quint32 zipCRC32(QByteArrayView bytes, quint32 crc = 0);

struct DosDateTime {
    quint16 date = 0;
    quint16 time = 0;
    friend bool operator==(DosDateTime, DosDateTime) = default;
};

/// MS-DOS date and time of `date` in `zone`, each component clamped on its own: a date in 1975 keeps its
/// month, day and time and gets 1980; seconds are halved (10:30:59 is stored as 10:30:58).
[[nodiscard]] DosDateTime dosDateTime(Date date, const QTimeZone& zone);

/// Writes a stored-only ZIP file entry by entry without holding the archive in memory.
/// Not thread-safe: one task owns it. After a failed add the archive is partial; the caller calls `discard`.
class StreamingZipArchiveWriter {
public:
    using Result = std::expected<void, ZipArchiveError>;

    struct CentralEntry {
        QByteArray name;
        quint32 crc = 0;
        quint32 size = 0;
        quint32 offset = 0;
        quint16 dosDate = 0;
        quint16 dosTime = 0;
    };

    /// Creates `path` exclusively (0600, never through a symlink) and opens it for writing.
    [[nodiscard]] static std::expected<std::unique_ptr<StreamingZipArchiveWriter>, ZipArchiveError>
    create(const QString& path, ZipWriterLimits limits = {}, QTimeZone zone = QTimeZone::systemTimeZone());

    ~StreamingZipArchiveWriter();
    StreamingZipArchiveWriter(const StreamingZipArchiveWriter&) = delete;
    StreamingZipArchiveWriter& operator=(const StreamingZipArchiveWriter&) = delete;

    /// One entry holding `bytes`. The name is stored in NFC; "/" separates folders.
    [[nodiscard]] Result addData(const QString& name, QByteArrayView bytes, Date modified);

    /// One entry holding a regular file's contents, streamed in chunks. The file is opened once; its size
    /// comes from that descriptor, and a file that changes while it is copied (other length, other CRC)
    /// fails the entry instead of producing a corrupt archive.
    [[nodiscard]] Result addFile(const QString& name, const QString& filePath, Date modified);

    /// Central directory, end record, fsync, close. Nothing happens when already closed.
    [[nodiscard]] Result finish();

    /// Closes and deletes the archive, ignoring errors.
    void discard();

    [[nodiscard]] const QString& destinationPath() const { return m_path; }
    [[nodiscard]] quint64 bytesWritten() const { return m_bytesWritten; }
    [[nodiscard]] bool isClosed() const { return m_isClosed; }
    [[nodiscard]] const std::vector<CentralEntry>& entries() const { return m_entries; }

    /// Tests only: runs between the checksum pass and the copy pass of `addFile`.
    void setBetweenPassesHookForTesting(std::function<void()> hook) { m_betweenPasses = std::move(hook); }

private:
    StreamingZipArchiveWriter(QString path, int fd, ZipWriterLimits limits, QTimeZone zone);

    Result writeLocalHeader(const QString& name, quint32 size, quint32 crc, Date modified);
    Result writeBytes(QByteArrayView bytes);
    Result flushBuffer();
    Result writeFully(QByteArrayView bytes);
    void closeQuietly();

    QString m_path;
    int m_fd = -1;
    ZipWriterLimits m_limits;
    QTimeZone m_zone;
    // The entries of one note share their date: the zone conversion runs once for them.
    std::optional<std::pair<Date, DosDateTime>> m_lastDosDate;
    std::vector<CentralEntry> m_entries;
    quint64 m_bytesWritten = 0;
    bool m_isClosed = false;
    QByteArray m_buffer;
    std::function<void()> m_betweenPasses;
};

/// Unpacks a stored-only archive held in memory: entry name (as stored, UTF-8) → bytes. Walks the local
/// headers only; folder entries are skipped; a later entry of the same name replaces an earlier one.
/// Refuses absolute names, ".." components and backslashes, data descriptors, compression, and archives or
/// contents beyond `limits`.
[[nodiscard]] std::expected<QHash<QString, QByteArray>, NoteImportError>
readStoredZipEntries(const QByteArray& archive, const ZipReaderLimits& limits = {});

[[nodiscard]] std::optional<quint16> readUInt16LE(QByteArrayView bytes, qint64 offset);
[[nodiscard]] std::optional<quint32> readUInt32LE(QByteArrayView bytes, qint64 offset);

} // namespace pinwharf
