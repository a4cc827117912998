#pragma once

#include "platform/FileError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace pinwharf {

/// Reads a file that another process of the user may have put in place: opened without following a
/// symlink and without blocking, it must be a regular file owned by this user and at most `maximumBytes`
/// long. A missing file fails with `notFound`, a symlink or a file of another kind or owner with
/// `pathRefused`, a longer one with `tooLarge`.
[[nodiscard]] FileResult<QByteArray> readUntrustedFile(const QString& path, qint64 maximumBytes);

} // namespace pinwharf
