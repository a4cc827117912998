#pragma once

#include "platform/Date.h"
#include "platform/FileError.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace pinwharf {

/// Reads a whole file; tests put one in to hold a read open.
using ArchiveFileReader = std::function<FileResult<QByteArray>(const QString& path)>;

/// One reminder archive file in the data folder. Every failure is silent by design: the caller treats it as
/// no archive, or as a write that did not happen.
class ReminderArchiveFile {
public:
    ReminderArchiveFile(QString path, ArchiveFileReader reader = {});

    [[nodiscard]] const QString& path() const { return m_path; }
    /// The file's JSON; none when missing, unreadable or not JSON.
    [[nodiscard]] std::optional<QJsonValue> read() const;
    /// Compact JSON, written atomically (0600). False when nothing was written.
    [[nodiscard]] bool write(const QJsonValue& json) const;
    /// Call before writing over the file: bytes there that are not JSON, or that `decodes` refuses, are kept
    /// beside it first (`keepUnreadableFileCopy`). False when the file is there but could not be read or
    /// kept: it must not be written over. True for a missing or readable file.
    [[nodiscard]] bool keepIfUnreadable(const std::function<bool(const QJsonValue&)>& decodes, Date now) const;

private:
    QString m_path;
    ArchiveFileReader m_reader;
};

} // namespace pinwharf
