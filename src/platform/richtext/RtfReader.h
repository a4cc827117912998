#pragma once

#include "platform/richtext/AttributedText.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <expected>

namespace pinwharf {

/// Why RTF bytes could not be read.
struct RtfError {
    enum Code {
        /// The bytes do not start an RTF document ("{\rtf").
        notRichText,
    };
    Code code = notRichText;

    /// The user-facing text, in the chosen app language.
    [[nodiscard]] QString description() const;
    friend bool operator==(const RtfError&, const RtfError&) = default;
};

/// Reads an RTF document: the Cocoa dialect and the generic RTF of Word, WordPad, LibreOffice and pandoc.
/// Pictures, objects and attachments each become one U+FFFC; paragraphs end with "\n", `\line` gives
/// U+2028, `\tab` a tab. Malformed bytes give what could be read (never a crash); only bytes that are not
/// RTF at all are an error. Thread-safe.
[[nodiscard]] std::expected<AttributedText, RtfError> readRtf(const QByteArray& rtf);

/// The string that `readRtf` would give, without building attribute runs (the path for search, snapshots
/// and signatures). Same errors as `readRtf`.
[[nodiscard]] std::expected<QString, RtfError> readRtfPlainText(const QByteArray& rtf);

} // namespace pinwharf
