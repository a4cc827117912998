#pragma once

#include "platform/FileError.h"
#include "platform/Json.h"
#include "platform/richtext/RtfReader.h"

#include <QtCore/QString>

#include <expected>
#include <variant>

namespace pinwharf {

/// Why an import (or the ZIP reader under it) gave up. The messages are fixed Chinese texts, shown as they
/// are whatever the app language.
struct NoteImportError {
    enum class Kind {
        invalidArchive,
        compressedArchiveUnsupported,
        archiveTooLarge,
        /// `fileName`: a chosen folder could not be enumerated, or a text file could not be decoded.
        cannotRead,
        /// Nothing was read from the chosen sources, or a JSON file has no usable top-level form.
        noSupportedNotes,
        /// The store is in recovery mode, or has not finished loading when the import is applied.
        archiveRecoveryRequired,
    };

    explicit NoteImportError(Kind kind = Kind::invalidArchive, QString fileName = {})
        : kind(kind), fileName(std::move(fileName))
    {
    }

    Kind kind;
    /// The last path component of the file or folder (`cannotRead` only).
    QString fileName;

    [[nodiscard]] static NoteImportError cannotRead(const QString& fileName)
    {
        return NoteImportError(Kind::cannotRead, fileName);
    }

    [[nodiscard]] QString message() const;

    friend bool operator==(const NoteImportError&, const NoteImportError&) = default;
};

/// What an import fails with: one of its own cases, or the error of a reader passed on unchanged (a file
/// read, a JSON syntax or manifest decoding error, an RTF reader error).
using NoteImportFailure = std::variant<NoteImportError, FileError, DecodeError, RtfError>;

template <class T>
using NoteImportResult = std::expected<T, NoteImportFailure>;

/// The text the settings page shows: the fixed message of an import case, else the reader error's own
/// description (for a file error the system's text of its error number, which names no path; for a refusal
/// without one, the `cannotRead` message with the file name). A JSON file that cannot be decoded reads
/// "未能读取该文档，因为它的格式不正确。" in the app language; the decoder's detail goes to the log.
[[nodiscard]] QString noteImportFailureMessage(const NoteImportFailure& failure);

} // namespace pinwharf
