#pragma once

#include <QtCore/QString>

#include <expected>

namespace pinwharf {

/// A failed file operation: what went wrong, on which path, and the OS error when there was one.
/// Never shown to the user as is; callers map it to their own message.
struct FileError {
    enum class Code {
        notFound,         // ENOENT
        permissionDenied, // EACCES / EPERM / EROFS
        io,               // any other OS error
        corruptFile,      // the bytes are not what the reader expects
        parse,            // JSON syntax error
        pathRefused,      // a path that leaves the folder it must stay in
        lockFailed,       // the coordination lock could not be taken
        lockBusy,         // another holder kept the lock past the wait allowed for it
        tooLarge,         // the file is over the size its reader accepts
        notRun,           // the coordinated accessor never ran
    };

    Code code = Code::io;
    QString path;
    int osError = 0;
    QString detail;

    /// From `errno` after a failed call on `path`.
    [[nodiscard]] static FileError fromErrno(int err, const QString& path, const QString& operation);
    [[nodiscard]] static FileError make(Code code, const QString& path, const QString& detail = {});

    /// The code's name ("notFound", "permissionDenied", …): safe to log where paths and details are not.
    [[nodiscard]] static const char* codeName(Code code);

    /// A developer-facing message, e.g. "open /a/b: No such file or directory". Never holds file contents.
    [[nodiscard]] QString message() const;

    friend bool operator==(const FileError&, const FileError&) = default;
};

template <class T = void>
using FileResult = std::expected<T, FileError>;

[[nodiscard]] inline std::unexpected<FileError> fileFailure(FileError error) { return std::unexpected(std::move(error)); }

} // namespace pinwharf
