#pragma once

#include "platform/FileError.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace pinwharf::inboxtool {

/// Appends JSON elements to the array in `path` under the file's exclusive lock (read, append, atomic
/// replace). Elements already there stay byte for byte. A missing file counts as "[]"; a file that is not a
/// JSON array is left alone and the append fails with `corruptFile`. The file is read as the app reads it (no
/// link, a regular file of this user, at most `maximumBytes`; else `pathRefused` or `tooLarge`), and an
/// append that would make it larger than `maximumBytes` fails with `tooLarge`.
[[nodiscard]] FileResult<> appendToInboxFile(const QString& path, const QList<QByteArray>& elements,
                                             qint64 maximumBytes);

} // namespace pinwharf::inboxtool
