#pragma once

#include "ai/operations/AIAnswerFormats.h"

#include <QtCore/QSet>

namespace pinwharf {

[[nodiscard]] QString noteSearchSystemPrompt();

/// Higher score first; equal scores by the note's upper-case UUID text, ascending.
[[nodiscard]] bool searchResultOrder(const NoteAISearchResult& a, const NoteAISearchResult& b);

/// The checked results of an answer: known candidates only, score clamped to 0…1, reason trimmed and cut to
/// 100 characters, one result per note (a strictly higher score replaces), in `searchResultOrder`.
[[nodiscard]] QList<NoteAISearchResult> acceptedSearchResults(const QList<NoteAISearchResponse::Result>& answer,
                                                              const QSet<QUuid>& candidateIDs);

} // namespace pinwharf
