#pragma once

#include "model/NoteRecord.h"
#include "platform/FileError.h"
#include "platform/PackedBytes.h"
#include "platform/richtext/AttributedText.h"

#include <cerrno>

namespace pinwharf::notebody {

// The rich-text and tag services the note store uses, gathered in one place.

/// RTF of the text with web links made clickable; empty data when encoding fails.
[[nodiscard]] QByteArray richTextData(const AttributedText& text);
/// The body with links; an empty text for empty or unreadable data.
[[nodiscard]] AttributedText decode(const QByteArray& rtf, bool* ok = nullptr);
[[nodiscard]] AttributedText decode(const PackedBytes& rtf, bool* ok = nullptr);
/// The fast plain-text path; an empty text for empty or unreadable data. Thread-safe.
[[nodiscard]] QString plainText(const QByteArray& rtf);
[[nodiscard]] QString plainText(const PackedBytes& rtf);
/// Hashtags of the text, normalised.
[[nodiscard]] QStringList hashtags(const QString& text);
[[nodiscard]] QStringList normalizeTags(const QStringList& tags);
/// Moves inline attachment bytes into attachment files; true when any attachment changed.
[[nodiscard]] bool externalizeAttachmentData(QList<NoteRecord>& notes);
/// The JSON text of `value` (notes, trash items) for the file at `path`; a failure when a note body in it
/// cannot be read now, so that the file keeps what it holds instead of an empty body.
template <class T>
[[nodiscard]] FileResult<QByteArray> fileText(const T& value, const QString& path)
{
    if (std::optional<QByteArray> text = encodeCompleteJson(value))
        return std::move(*text);
    // Unpacking fails only for want of memory.
    return fileFailure(FileError::fromErrno(ENOMEM, path, QStringLiteral("unpack a note body for")));
}
/// A Boolean of the standard defaults, `fallback` when never set.
[[nodiscard]] bool readBoolDefault(const QString& key, bool fallback);

} // namespace pinwharf::notebody
