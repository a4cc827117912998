#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// Why an import (or the ZIP reader under it) gave up. The messages are fixed Chinese texts, shown as they
/// are whatever the app language. The import adds its own cases next to the reader's.
struct NoteImportError {
    enum class Kind {
        invalidArchive,
        compressedArchiveUnsupported,
        archiveTooLarge,
    };

    Kind kind = Kind::invalidArchive;

    [[nodiscard]] QString message() const;

    friend bool operator==(const NoteImportError&, const NoteImportError&) = default;
};

} // namespace pinwharf
