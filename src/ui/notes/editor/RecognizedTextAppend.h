#pragma once

#include "platform/richtext/AttributedText.h"

class QTextDocument;

namespace pinwharf {

/// Recognised image text added to the end of a note body, keeping the body's own formatting: the body's
/// trailing white space goes, then "\n\n" unless nothing is left, then `text` without any character
/// attributes, so a link or bold at the end of the body does not spread over it.
///   ("**a**  \n\n", "t") → "**a**" (bold kept) + "\n\nt" (plain);  ("  \n", "t") → "t".
/// The caller trims `text`; an empty `text` changes nothing.
[[nodiscard]] AttributedText appendingRecognizedText(const AttributedText& body, const QString& text);

/// The same on the editor's live document, as one undoable edit. Edits the document where it ends and
/// never reloads it, so formatting, undo history and an input method's composition stay. Answers where the
/// kept body ends (cursors at or after it are moved by the edit; the caller may put its caret back).
int appendRecognizedText(QTextDocument& document, const QString& text);

} // namespace pinwharf
