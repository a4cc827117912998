#pragma once

#include "platform/richtext/AttributedText.h"

#include <optional>

namespace pinwharf {

/// Joins two edits of one note body made from the same `base`, paragraph by paragraph (a paragraph is the
/// text between two "\n"): a paragraph run changed on one side only takes that side's version, one changed
/// the same way on both sides is kept once, and everything else keeps `mine`'s text and attributes. None
/// when both sides changed the same or neighbouring paragraphs differently (there is no order to put them
/// in), or when the changed middle is too long to compare.
///   base "a\nb\nc", mine "A\nb\nc", theirs "a\nb\nc\nd" → "A\nb\nc\nd"
///   base "a\nb",    mine "a\nB",    theirs "a\nb!"      → none
[[nodiscard]] std::optional<AttributedText> mergeParagraphEdits(const AttributedText& base, const AttributedText& mine,
                                                                const AttributedText& theirs);

} // namespace pinwharf
