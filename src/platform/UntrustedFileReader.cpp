#include "platform/UntrustedFileReader.h"

#include "platform/FileSystem.h"

#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

FileResult<QByteArray> readUntrustedFile(const QString& path, qint64 maximumBytes)
{
    // O_NONBLOCK: a FIFO put in the file's place must not hang the reader before the kind check.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            return fileFailure(FileError::make(FileError::Code::pathRefused, path, QStringLiteral("symlink")));
        return fileFailure(FileError::fromErrno(err, path, QStringLiteral("open")));
    }
    const auto refuse = [&](FileError::Code code, const char* why) {
        ::close(fd);
        return fileFailure(FileError::make(code, path, QString::fromLatin1(why)));
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return refuse(FileError::Code::io, "stat");
    if (!S_ISREG(st.st_mode))
        return refuse(FileError::Code::pathRefused, "not a regular file");
    if (st.st_uid != ::geteuid())
        return refuse(FileError::Code::pathRefused, "owner");
    if (st.st_size > maximumBytes)
        return refuse(FileError::Code::corruptFile, "too large");
    // Read one byte past the cap so that a file grown since the stat is refused too.
    std::expected<QByteArray, int> bytes = readToEnd(fd, qint64(st.st_size), maximumBytes);
    if (!bytes)
        return refuse(FileError::Code::io, "read");
    ::close(fd);
    if (bytes->size() > maximumBytes)
        return fileFailure(FileError::make(FileError::Code::corruptFile, path, QStringLiteral("too large")));
    return std::move(*bytes);
}

} // namespace pinwharf
