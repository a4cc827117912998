#include "platform/FileError.h"

#include <cerrno>
#include <cstring>

namespace pinwharf {

FileError FileError::fromErrno(int err, const QString& path, const QString& operation)
{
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

QString FileError::message() const
{
    QString text = detail.isEmpty() ? QStringLiteral("file error") : detail;
    if (!path.isEmpty())
        text += QLatin1Char(' ') + path;
    if (osError != 0)
        text += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(osError));
    return text;
}

} // namespace pinwharf
