#pragma once

#include "platform/richtext/AttributedText.h"

#include <optional>

namespace pinwharf {

/// Joins two edits of one note body made from the same `base`, paragraph by paragraph (a paragraph is the
/// text between two "\n", with its look): each side's changes (paragraphs replaced, restyled, removed or
/// inserted) go in at their place, a change made the same way on both sides goes in once, and the paragraphs
/// neither side changed stay as they were. None when both sides changed one paragraph, or inserted at one
/// place, differently (there is no order to put them in), when the join would hold a paragraph text more
/// often than max(mine, theirs, mine + theirs − base), or when the changed middle is too long to compare.
///   base "a\nb\nc", mine "A\nb\nc", theirs "a\nb\nc\nd" → "A\nb\nc\nd"
///   base "a\nb",    mine "a\nB",    theirs "a\nb\nc"    → "a\nB\nc"
///   base "a\nb",    mine "a\nB",    theirs "a\nb!"      → none
[[nodiscard]] std::optional<AttributedText> mergeParagraphEdits(const AttributedText& base, const AttributedText& mine,
                                                                const AttributedText& theirs);

/// Equal text and equal look paragraph by paragraph, the encoder's own links counted on both sides (so a
/// text fresh from the editor equals its stored form).
[[nodiscard]] bool sameParagraphs(const AttributedText& a, const AttributedText& b);

} // namespace pinwharf
