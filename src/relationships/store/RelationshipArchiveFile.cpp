#include "relationships/store/RelationshipArchiveFile.h"

#include "platform/FileSystem.h"
#include "relationships/RelationshipArchiveText.h"
#include "storage/DataDirectory.h"
#include "storage/NoteRecoveryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace pinwharf {

namespace {

const QString kRelationshipCorruptPrefix = QStringLiteral("note-relationships-corrupted-");

/// Keeps `bytes` beside the archive unless a copy with the same bytes is already there. True when a copy exists.
bool keepUnreadableRelationshipBytes(const QString& filePath, const QByteArray& bytes, Date now,
                                     const RelationshipFileWriter& writer, QString& failure)
{
    const QDir folder = QFileInfo(filePath).dir();
    if (findFileWithSameBytes(folder.path(), kRelationshipCorruptPrefix + QStringLiteral("*.json"), bytes))
        return true;
    const QString base = kRelationshipCorruptPrefix + NoteRecoveryFolder::stamp(now);
    QString path = folder.filePath(base + QStringLiteral(".json"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(base + QStringLiteral("-%1.json").arg(n));
    if (auto written = writer(path, bytes); !written) {
        failure = QStringLiteral("copy %1").arg(QLatin1String(FileError::codeName(written.error().code)));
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
