#pragma once

#include "ai/operations/AIAnswerFormats.h"
#include "reminders/TaskDecomposition.h"

#include <QtCore/QSet>

namespace pinwharf {

[[nodiscard]] QString personalMemorySystemPrompt(bool includesPlayful);

/// The user message; each section is emptied first when it holds sensitive content, the preferences and
/// memories are trimmed and cut to 3000 and 8000 characters, the notes text is sent whole.
[[nodiscard]] QString personalMemoryUserMessage(const QString& notesText, const QString& preferences,
                                                const QString& existingMemories);

/// The note ids a notes text offers: its "笔记ID：" lines and "- 原始来源ID：" lines.
[[nodiscard]] QSet<QUuid> offeredSourceNoteIDs(const QString& notesText);

/// Lower-cased letters and digits of a statement without the hedging words (似乎, 可能, 最近, …) and without
/// a leading 用户 (or else 你). "用户最近在学习 Swift！" → "在学习swift".
[[nodiscard]] QString memoryDedupKey(const QString& statement);

/// The checked items: known category (at most 4 each) and formation, non-blank texts and key, cited ids
/// among `offeredIDs`; duplicates (same key, one key containing the other from 6 characters on, or two shared
/// sources) merge into the first, which gains the new sources (first 12 kept) and the higher confidence.
[[nodiscard]] QList<PersonalMemoryAIResult::MemoryItem>
memoryItemsFromResponse(const QList<PersonalMemoryResponse::MemoryItem>& items, const QSet<QUuid>& offeredIDs);

/// One of the 16 MBTI codes (upper-cased) with a non-blank detail, else nothing.
[[nodiscard]] std::optional<PersonalMemoryAIResult::PlayfulInsight>
playfulInsightFromResponse(const std::optional<PersonalMemoryResponse::Playful>& playful);

} // namespace pinwharf
