#pragma once

#include "ai/operations/AIAnswerFormats.h"

namespace pinwharf {

[[nodiscard]] QString homeFollowUpSystemPrompt();

/// The suggestion an answer yields, if it checks out: asked, naming an offered candidate (the first with that
/// id), with a trimmed question of 6 to 120 characters. Title from the candidate, reason trimmed and cut to 120.
[[nodiscard]] std::optional<HomeFollowUpSuggestion> homeFollowUpSuggestion(const HomeFollowUpResponse& answer,
                                                                           const QList<HomeFollowUpCandidate>& candidates);

} // namespace pinwharf
