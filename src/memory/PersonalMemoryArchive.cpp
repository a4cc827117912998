/*
 * Supplies the real file operations behind the replaceable archive IO, the names for copies of a
 * damaged archive, and the wait between failed writes. The backup name and its wildcard repeat the
 * same base name and ".corrupt-" marker, so they must change together or existing copies stop
 * matching.
 */
#include "memory/PersonalMemoryArchive.h"

#include "platform/FileSystem.h"
#include "platform/Timing.h"
#include "storage/NoteRecoveryFolder.h"

#include <QtCore/QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace pinwharf {

PersonalMemoryArchiveIO PersonalMemoryArchiveIO::standard()
{
    PersonalMemoryArchiveIO io;
    io.fileExists = [](const QString& path) { return QFileInfo::exists(path); };
    io.read = [](const QString& path) { return readWholeFile(path); };
    io.writeAtomic = [](const QByteArray& bytes, const QString& path) { return writeFileAtomically(path, bytes); };
    io.copy = [](const QString& source, const QString& destination) -> FileResult<> {
        auto bytes = readWholeFile(source);
        // A failed read returns here, before anything is created at the destination.
        if (!bytes)
            return std::unexpected(bytes.error());
        return writeNewFileExclusively(destination, *bytes);
    };
    io.makeReadOnly = [](const QString& path) -> FileResult<> {
        if (::chmod(QFile::encodeName(path).constData(), 0400) != 0)
            return fileFailure(FileError::fromErrno(errno, path, QStringLiteral("chmod")));
        return {};
    };
    return io;
}

QString personalMemoryBackupPath(const QString& archivePath, Date moment)
{
    const QFileInfo info(archivePath);
    // Only the last suffix is dropped, so "a.b.json" keeps "a.b" in its backup name.
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral(".corrupt-")
           + NoteRecoveryFolder::stamp(moment) + QStringLiteral(".json");
}

QString personalMemoryBackupPattern(const QString& archivePath)
{
    return QFileInfo(archivePath).completeBaseName() + QStringLiteral(".corrupt-*.json");
}

double personalMemoryRetryDelay(qint64 attempt)
{
    static const Backoff delays({1, 2, 4, 8, 16, 32, 60});
    // Clamping before the cast keeps huge counts within int: attempt 5000 becomes index 1000,
    // while attempt 1, zero and negatives give index 0.
    return delays.delayForAttempt(static_cast<int>(std::clamp<qint64>(attempt - 1, 0, 1000)));
}

} // namespace pinwharf
