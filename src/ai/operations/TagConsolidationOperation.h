#pragma once

#include "ai/operations/AIAnswerFormats.h"
#include "ai/operations/AIOperations.h"

namespace pinwharf {

[[nodiscard]] QString tagConsolidationSystemPrompt();

/// The entries sent: "tag：N条", most used first, equal counts in the user's locale order with numbers read
/// as numbers (case-insensitive, "标签2" before "标签10"), the first 120.
[[nodiscard]] QStringList tagConsolidationEntries(const QHash<QString, qint64>& tagCounts);

/// The local reliability check of an answer and the conclusion shown to the user.
[[nodiscard]] TagConsolidationResult tagConsolidationResult(const TagConsolidationResponse& answer,
                                                            const QHash<QString, qint64>& tagCounts);

} // namespace pinwharf
