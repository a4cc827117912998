/*
 * Builds `FileError` values from errno numbers or chosen codes, and renders them as a short code
 * name or a full message.
 */
#include "platform/FileError.h"

#include <cerrno>
#include <cstring>

namespace pinwharf {

FileError FileError::fromErrno(int err, const QString& path, const QString& operation)
{
    // Whatever is not listed below stays `io`, ENOSPC for example; the number itself is kept in
    // `osError`.
    Code code = Code::io;
    if (err == ENOENT || err == ENOTDIR)
        code = Code::notFound;
    else if (err == EACCES || err == EPERM || err == EROFS)
        code = Code::permissionDenied;
    return FileError{code, path, err, operation};
}

FileError FileError::make(Code code, const QString& path, const QString& detail)
{
    return FileError{code, path, 0, detail};
}

const char* FileError::codeName(Code code)
{
    switch (code) {
    case Code::notFound: return "notFound";
    case Code::permissionDenied: return "permissionDenied";
    case Code::io: return "io";
    case Code::corruptFile: return "corruptFile";
    case Code::parse: return "parse";
    case Code::pathRefused: return "pathRefused";
    case Code::lockFailed: return "lockFailed";
    case Code::lockBusy: return "lockBusy";
    case Code::tooLarge: return "tooLarge";
    case Code::notRun: return "notRun";
    }
    return "unknown";
}

QString FileError::message() const
{
    // EACCES on "/a/b" with detail "open" gives "open /a/b: Permission denied". An error from
    // `make` has `osError` 0, so its text ends after the path.
    QString text = detail.isEmpty() ? QStringLiteral("file error") : detail;
    if (!path.isEmpty())
        text += QLatin1Char(' ') + path;
    if (osError != 0)
        text += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(osError));
    return text;
}

} // namespace pinwharf
