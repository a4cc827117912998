#pragma once

#include <QtCore/QString>

namespace pinwharf::richtext {

/// The Windows code page that RTF's `\fcharset` value stands for; 0 when the charset means "the document's
/// code page" (ANSI, default) or is unknown.
[[nodiscard]] int codePageForCharset(int charset);

/// Appends `bytes` decoded from Windows code page `codePage` (unknown pages read as 1252) to `out`.
/// Double-byte pages decode lead and trail bytes together; invalid bytes give U+FFFD. Thread-safe.
void decodeCodePage(int codePage, const char* bytes, qsizetype size, QString& out);

} // namespace pinwharf::richtext
