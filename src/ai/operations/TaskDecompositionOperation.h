#pragma once

#include "ai/operations/AIAnswerFormats.h"
#include "ai/service/AIServiceError.h"
#include "reminders/TaskDecomposition.h"

namespace pinwharf {

[[nodiscard]] QString taskDecompositionSystemPrompt();

/// "没有可用的个人记忆。" for a blank context; otherwise the untrusted-data note and the trimmed context (first
/// 6000 characters) inside <personal_context> delimiters.
[[nodiscard]] QString personalContextBlock(const QString& personalContext);

/// The steps of an answer: titles trimmed and blank ones dropped, then the first five, each selected, without
/// early reminder, with a fresh id, priority clamped to 0…9 and a strict ISO-8601 due date. No step left:
/// `emptyResponse`.
[[nodiscard]] AIResult<TaskDecompositionResult> taskDecompositionResult(const DecompositionResponse& answer);

} // namespace pinwharf
