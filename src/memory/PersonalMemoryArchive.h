#pragma once

#include "model/RawEnum.h"
#include "platform/Date.h"
#include "platform/FileError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace pinwharf {

/// Whether the memory archive may be written. `recoveryOnly` follows a file that could not be read, and lasts
/// until the process ends.
enum class PersonalMemoryDataHealth { healthy, recoveryOnly };

/// The archive step that failed.
enum class PersonalMemoryArchiveOperation { load, backupCorruptArchive, save, retrySave, blockedWrite };

template <>
struct RawEnumTable<PersonalMemoryDataHealth> {
    static constexpr std::array<RawCase<PersonalMemoryDataHealth>, 2> cases{{
        {PersonalMemoryDataHealth::healthy, u"healthy"},
        {PersonalMemoryDataHealth::recoveryOnly, u"recoveryOnly"},
    }};
};
template <>
struct RawEnumTable<PersonalMemoryArchiveOperation> {
    static constexpr std::array<RawCase<PersonalMemoryArchiveOperation>, 5> cases{{
        {PersonalMemoryArchiveOperation::load, u"load"},
        {PersonalMemoryArchiveOperation::backupCorruptArchive, u"backupCorruptArchive"},
        {PersonalMemoryArchiveOperation::save, u"save"},
        {PersonalMemoryArchiveOperation::retrySave, u"retrySave"},
        {PersonalMemoryArchiveOperation::blockedWrite, u"blockedWrite"},
    }};
};

/// The last archive failure. `attempt` counts consecutive failed writes (at least 1); `nextRetryAt` is when
/// the local retry runs, absent when none is planned.
struct PersonalMemoryPersistenceFailure {
    PersonalMemoryArchiveOperation operation = PersonalMemoryArchiveOperation::save;
    QString message;
    Date occurredAt;
    qint64 attempt = 1;
    std::optional<Date> nextRetryAt;

    friend bool operator==(const PersonalMemoryPersistenceFailure&, const PersonalMemoryPersistenceFailure&) = default;
};

/// The five file operations of the archive, replaceable for fault injection. Errors are described by
/// `FileError::message()`.
struct PersonalMemoryArchiveIO {
    std::function<bool(const QString& path)> fileExists;
    std::function<FileResult<QByteArray>(const QString& path)> read;
    std::function<FileResult<>(const QByteArray& bytes, const QString& path)> writeAtomic;
    /// Never replaces an entry at `destination`.
    std::function<FileResult<>(const QString& source, const QString& destination)> copy;
    std::function<FileResult<>(const QString& path)> makeReadOnly;

    /// Real files: atomic 0600 writes, an exclusive 0600 copy that follows no link at its name, and read-only
    /// protection 0400 (readable by the user alone).
    [[nodiscard]] static PersonalMemoryArchiveIO standard();
};

/// The name of a damaged archive's copy beside it: "personal-memory.json" at 2026-03-05T08:15:30Z gives
/// "personal-memory.corrupt-2026-03-05T08-15-30Z.json".
[[nodiscard]] QString personalMemoryBackupPath(const QString& archivePath, Date moment);
/// The wildcard that matches every such copy of the archive.
[[nodiscard]] QString personalMemoryBackupPattern(const QString& archivePath);

/// Growing retry delay of the `attempt`-th consecutive failed write: 1, 2, 4, 8, 16, 32, then 60 s.
[[nodiscard]] double personalMemoryRetryDelay(qint64 attempt);

} // namespace pinwharf
