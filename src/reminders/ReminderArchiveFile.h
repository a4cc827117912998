#pragma once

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

private:
    QString m_path;
    ArchiveFileReader m_reader;
};

} // namespace pinwharf
