#pragma once

#include "platform/richtext/AttributedText.h"

#include <optional>

namespace pinwharf {

/// Joins two edits of one note body made from the same `base`, paragraph by paragraph (a paragraph is the
/// text between two "\n"): each side's changes (paragraphs replaced, removed or inserted) go in at their place,
/// a change made the same way on both sides goes in once, and the paragraphs neither side changed keep
/// `mine`'s text and look. None when both sides changed one paragraph, or inserted at one place, differently
/// (there is no order to put them in), or when the changed middle is too long to compare.
///   base "a\nb\nc", mine "A\nb\nc", theirs "a\nb\nc\nd" → "A\nb\nc\nd"
///   base "a\nb",    mine "a\nB",    theirs "a\nb\nc"    → "a\nB\nc"
///   base "a\nb",    mine "a\nB",    theirs "a\nb!"      → none
[[nodiscard]] std::optional<AttributedText> mergeParagraphEdits(const AttributedText& base, const AttributedText& mine,
                                                                const AttributedText& theirs);

} // namespace pinwharf
