#include "relationships/store/RelationshipArchiveFile.h"

#include "platform/FileSystem.h"
#include "platform/UnreadableFileCopy.h"
#include "relationships/RelationshipArchiveText.h"
#include "storage/DataDirectory.h"

namespace pinwharf {

namespace {

/// Keeps `bytes` beside the archive unless a copy with the same bytes is already there. True when a copy exists.
bool keepUnreadableRelationshipBytes(const QString& filePath, const QByteArray& bytes, Date now,
                                     const RelationshipFileWriter& writer, QString& failure)
{
    if (auto kept = keepUnreadableFileCopy(filePath, bytes, now, writer); !kept) {
        failure = QStringLiteral("copy %1").arg(QLatin1String(FileError::codeName(kept.error().code)));
        return false;
    }
    return true;
}

} // namespace

RelationshipArchiveFileLoad readRelationshipArchiveFile(const QString& filePath, Date now,
                                                        const RelationshipFileWriter& copyWriter)
{
    RelationshipArchiveFileLoad load;
    std::optional<QByteArray> bytes;
    if (auto read = readCoordinatedData(filePath)) {
        bytes = std::move(*read);
        auto decoded = NoteRelationshipArchive::fromDocument(*bytes);
        if (decoded) {
            NoteRelationshipArchive canonical = NoteRelationshipArchive::canonicalizeTopics({}, *decoded);
            if (canonical != *decoded) {
                load.rewrote = true;
                if (auto written = writeRelationshipArchiveFile(filePath, canonical); !written)
                    load.rewriteError = written.error();
            }
            load.archive = std::move(canonical);
            return load;
        }
        load.failure = QStringLiteral("decode");
    } else if (read.error().code == FileError::Code::notFound) {
        return load;
    } else {
        load.failure = QStringLiteral("read %1").arg(QLatin1String(FileError::codeName(read.error().code)));
        // The coordinated read failed (the lock, say); a plain read may still get the bytes to keep.
        if (auto again = readWholeFile(filePath))
            bytes = std::move(*again);
    }
    load.wasUnreadable = true;
    QString copyFailure;
    if (!bytes || !keepUnreadableRelationshipBytes(filePath, *bytes, now, copyWriter, copyFailure)) {
        load.mustNotOverwrite = true;
        load.failure += bytes ? u' ' + copyFailure : QStringLiteral(" copy unreadable");
    }
    return load;
}

FileResult<> writeRelationshipArchiveFile(const QString& filePath, const NoteRelationshipArchive& archive)
{
    const QByteArray bytes = writeRelationshipArchiveText(archive);
    return writeCoordinated(filePath, [&bytes](const QString& path) {
        // A kill mid-write leaves a temporary sibling; every later kill would add one more.
        removeStaleTemporaryFiles(path);
        return writeFileAtomically(path, bytes);
    });
}

} // namespace pinwharf
