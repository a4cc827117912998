#pragma once

#include "model/DateTexts.h"
#include "model/PersonalMemoryProfile.h"
#include "ui/memory/review/MemoryReviewEntry.h"
#include "ui/memory/review/MemoryReviewRange.h"

#include <QtCore/QHash>

namespace pinwharf {

/// What the AI is given to summarise one range, and the numbers by which its reply cites notes.
namespace memory_review_inputs {

/// At most this many entries go into one prompt.
inline constexpr qsizetype kMaximumPromptEntries = 80;
/// Characters of an entry's detail in a prompt line, and of a note's detail in a stored citation.
inline constexpr qsizetype kPromptDetailCharacters = 360;
inline constexpr qsizetype kCitationDetailCharacters = 1200;

/// The range's entries that may be summarised, in order: notes whose title and text (joined by "\n") hold
/// any sensitive category are left out, and so are memories holding a credential, which the AI service
/// would refuse the whole request for.
[[nodiscard]] QList<MemoryReviewEntry> summarySourceEntries(const QList<MemoryReviewEntry>& summaryEntries);

/// The summary source entries and the prompt's sample of them.
struct SummarySources {
    QList<MemoryReviewEntry> sources;
    QList<MemoryReviewEntry> sample;
};
/// `summarySourceEntries`, then `sampledEntries`. Pure: the section runs it on a worker over a copy.
[[nodiscard]] SummarySources selectSummarySources(const QList<MemoryReviewEntry>& summaryEntries);

/// Newest first (stable), then spread evenly over at most 80: with n > 80 entries the i-th kept one is at
/// min(⌊i × n / 80⌋, n − 1). Example: 160 entries keep every second one, starting with the newest.
[[nodiscard]] QList<MemoryReviewEntry> sampledEntries(QList<MemoryReviewEntry> sourceEntries);

/// Entry id → citation number: the 1-based position among the range's notes (`indexEntries`, newest first).
[[nodiscard]] QHash<QString, qint64> indexNumbers(const QList<MemoryReviewEntry>& indexEntries);

/// Lowercase SHA-256 hex over "memory-review-factuality-citations-v3-agent-projects-<raw>-<summaryEntryCount>"
/// U+001F and one "id|date seconds|title|detail|evidence" line per kept entry (title and detail untrimmed).
[[nodiscard]] QString contentSignature(MemoryReviewRange range, qsizetype summaryEntryCount,
                                       const QList<MemoryReviewEntry>& keptEntries);

/// "[索引 3] [随手记；证据说明：…] 2025年3月5日 10:00；title；first 360 characters of the detail；标签：a、b".
/// Memories and notes without a number carry no "[索引 N]" mark; a blank title shows the kind label.
[[nodiscard]] QString promptLine(const MemoryReviewEntry& entry, const QHash<QString, qint64>& numbers,
                                 const DateTextLocale& where = DateTextLocale::current());

/// "统计：M 段记忆，N 条随手记。\n内容：\n" and the prompt lines; the counts are over all of the range's entries.
[[nodiscard]] QString digest(qsizetype memoryCount, qsizetype noteCount, const QList<MemoryReviewEntry>& keptEntries,
                             const QHash<QString, qint64>& numbers,
                             const DateTextLocale& where = DateTextLocale::current());

/// The citation stored for every numbered note of the prompt (memories never), detail cut to 1,200 characters.
[[nodiscard]] QList<MemoryReviewCitationSnapshot> citations(const QList<MemoryReviewEntry>& keptEntries,
                                                           const QHash<QString, qint64>& numbers);

/// Number → the cited note as an entry; the first citation of a repeated number wins.
[[nodiscard]] QMap<qint64, MemoryReviewEntry> citationEntries(const QList<MemoryReviewCitationSnapshot>& citations);

} // namespace memory_review_inputs

} // namespace pinwharf
