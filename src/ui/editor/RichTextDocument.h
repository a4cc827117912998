#pragma once

#include "platform/richtext/AttributedText.h"

#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCharFormat>

#include <functional>

class QTextDocument;

namespace pinwharf {

/// The one bridge between a note's `AttributedText` and the editor's QTextDocument.
///
/// Sizes: AttributedText counts points as the note files do, where the body text is 13; the editor draws
/// one such point as one device-independent pixel, like the rest of the layout. Paragraphs: "\n" in the
/// text is a block break; U+2028 stays inside its block. The "\n" ending a paragraph carries the
/// attributes of the paragraph's last character (or of the empty block).
namespace RichTextDocument {

/// The body size, in note points, that text without a size of its own shows at.
[[nodiscard]] double bodyPointSize();

[[nodiscard]] QTextCharFormat charFormat(const TextAttributes& attributes);
/// Reads the attributes of a character format; the paragraph style is left default.
[[nodiscard]] TextAttributes attributes(const QTextCharFormat& format);
[[nodiscard]] QTextBlockFormat blockFormat(const ParagraphStyle& style);
[[nodiscard]] ParagraphStyle paragraphStyle(const QTextBlockFormat& format);

/// The size of a format in note points, or the body size when it sets none.
[[nodiscard]] double pointSize(const QTextCharFormat& format);
void setPointSize(QTextCharFormat& format, std::optional<double> points);

/// Replaces the whole content of `document` (undo history included) with `text`.
void load(QTextDocument& document, const AttributedText& text);
[[nodiscard]] AttributedText read(const QTextDocument& document);
/// The document's characters with block breaks as "\n": positions match the document's.
[[nodiscard]] QString plainString(const QTextDocument& document);
/// Applies `change` to every run in [start, end) as one edit: fragments, and empty blocks through their block
/// format (at `start` also when the range is empty).
void modifyRuns(QTextDocument& document, int start, int end, const std::function<void(QTextCharFormat&)>& change);

} // namespace RichTextDocument
} // namespace pinwharf
