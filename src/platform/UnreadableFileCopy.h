#pragma once

#include "platform/Date.h"
#include "platform/FileError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace pinwharf {

/// Writes a file whole (for example `writeFileAtomically`).
using WholeFileWriter = std::function<FileResult<>(const QString& path, const QByteArray& bytes)>;

/// Keeps the bytes of a file that could not be read or decoded beside it, before anything writes over it:
/// "<name without its last suffix>-corrupted-<UTC stamp>.json", the stamp's ":" as "-"
/// ("note-relationships-corrupted-2025-03-04T05-06-07Z.json"); a taken name gets "-2", "-3", …. Nothing is
/// written when such a copy with the same bytes is there already. The path of the copy, new or existing.
/// Default writer: `writeNewFileExclusively`.
[[nodiscard]] FileResult<QString> keepUnreadableFileCopy(const QString& filePath, const QByteArray& bytes, Date now,
                                                         const WholeFileWriter& writer = {});

} // namespace pinwharf
