/*
 * Reads a whole file at once. The file is opened first, and its owner and size are judged from the
 * stat filled in by that open, before any content is read.
 */
#include "platform/UntrustedFileReader.h"

#include "platform/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

FileResult<QByteArray> readUntrustedFile(const QString& path, qint64 maximumBytes)
{
    struct stat st {};
    const FileResult<int> opened = openRegularFileForReading(path, LinkHandling::refuse, st);
    if (!opened)
        return fileFailure(opened.error());
    const int fd = *opened;
    // Closes the descriptor before reporting, because nothing else owns it; the success path
    // closes it itself.
    const auto refuse = [&](FileError::Code code, const char* why) {
        ::close(fd);
        return fileFailure(FileError::make(code, path, QString::fromLatin1(why)));
    };
    if (st.st_uid != ::geteuid())
        return refuse(FileError::Code::pathRefused, "owner");
    if (st.st_size > maximumBytes)
        return refuse(FileError::Code::tooLarge, "too large");
    // Read one byte past the cap so that a file grown since the stat is refused too.
    std::expected<QByteArray, int> bytes = readToEnd(fd, qint64(st.st_size), maximumBytes);
    if (!bytes)
        return refuse(FileError::Code::io, "read");
    ::close(fd);
    // A size equal to the cap passes: with a cap of 10, 10 bytes are returned and 11 are refused.
    if (bytes->size() > maximumBytes)
        return fileFailure(FileError::make(FileError::Code::tooLarge, path, QStringLiteral("too large")));
    return std::move(*bytes);
}

} // namespace pinwharf
