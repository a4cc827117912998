/*
 * Turns the entries of a range into the material for its AI summary, using free functions that
 * share no state. Entries are first filtered for sensitive content and thinned to a bounded
 * sample; the signature, the prompt digest and the citation snapshots are then each built from a
 * list of kept entries. The digest and the citations must be given the same number map, otherwise
 * a number in the AI's reply would point to a different note. Snapshots can later be turned back
 * into entries for display.
 */
#include "ui/memory/review/MemoryReviewSummaryInputs.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "app/InsightInputs.h"
#include "platform/AppLanguage.h"
#include "platform/Characters.h"
#include "platform/Json.h"
#include "storage/RichTextSupport.h"

#include <algorithm>

namespace pinwharf::memory_review_inputs {

namespace {

// Notes are judged more strictly than other entries: any detected category excludes a note, while
// the rest are excluded only for a credential. Only title and detail are examined here; tags are
// checked one by one in `promptLine`.
bool isLeftOutOfSummary(const MemoryReviewEntry& entry)
{
    const auto categories = SensitiveContentPolicy::detectCategories(entry.title + u'\n' + entry.detail);
    if (entry.kind == MemoryReviewEntryKind::note)
        return !categories.isEmpty();
    return categories.contains(SensitiveContentPolicy::Category::credential);
}

// The agent flag is tested before the kind and so wins over it. `promptLine` also uses this label
// in place of an empty title.
QString reviewKindLabel(const MemoryReviewEntry& entry)
{
    if (entry.isAgentProjectRecord)
        return L(QStringLiteral("Agent 记忆"));
    return entry.kind == MemoryReviewEntryKind::memory ? L(QStringLiteral("记忆")) : L(QStringLiteral("随手记"));
}

} // namespace

QList<MemoryReviewEntry> summarySourceEntries(const QList<MemoryReviewEntry>& summaryEntries)
{
    QList<MemoryReviewEntry> kept;
    kept.reserve(summaryEntries.size());
    for (const MemoryReviewEntry& entry : summaryEntries)
        if (!isLeftOutOfSummary(entry))
            kept.append(entry);
    return kept;
}

// Thins the entries evenly over the whole list instead of keeping just the newest. With 10 entries
// and a maximum of 4, the step is 2.5 and the positions 0, 2, 5 and 7 are taken. The newest entry
// is always included, the oldest not necessarily. The stable sort leaves entries of equal date in
// their given order, so the same input gives the same sample.
QList<MemoryReviewEntry> sampledEntries(QList<MemoryReviewEntry> sourceEntries)
{
    std::stable_sort(sourceEntries.begin(), sourceEntries.end(),
                     [](const MemoryReviewEntry& a, const MemoryReviewEntry& b) { return a.date > b.date; });
    const qsizetype count = sourceEntries.size();
    if (count <= kMaximumPromptEntries)
        return sourceEntries;
    // The step is above 1 here, so no position is taken twice. The `min` below keeps a rounded
    // product inside the list.
    const double step = double(count) / double(kMaximumPromptEntries);
    QList<MemoryReviewEntry> sample;
    sample.reserve(kMaximumPromptEntries);
    for (qsizetype i = 0; i < kMaximumPromptEntries; ++i)
        sample.append(sourceEntries.at(std::min(qsizetype(double(i) * step), count - 1)));
    return sample;
}

SummarySources selectSummarySources(const QList<MemoryReviewEntry>& summaryEntries)
{
    SummarySources selected;
    selected.sources = summarySourceEntries(summaryEntries);
    selected.sample = sampledEntries(selected.sources);
    return selected;
}

// Numbers are positions counted from 1 over the full index, not over the sample, so the third
// index entry is 3 whether or not it was sampled. If an id occurs twice, the later position wins.
QHash<QString, qint64> indexNumbers(const QList<MemoryReviewEntry>& indexEntries)
{
    QHash<QString, qint64> numbers;
    numbers.reserve(indexEntries.size());
    for (qsizetype i = 0; i < indexEntries.size(); ++i)
        numbers.insert(indexEntries.at(i).id, i + 1);
    return numbers;
}

// The signature covers the order of the kept entries and, for each, the id, date, title, full
// detail and evidence text. The total count in the prefix makes it change even when an added entry
// is not among those kept.
QString contentSignature(MemoryReviewRange range, qsizetype summaryEntryCount, const QList<MemoryReviewEntry>& keptEntries)
{
    QStringList lines;
    lines.reserve(keptEntries.size());
    for (const MemoryReviewEntry& entry : keptEntries) {
        lines.append(QStringList{entry.id, insight_inputs::shortestDoubleText(entry.date.referenceSeconds()),
                                 entry.title, entry.detail, entry.summaryEvidence}
                         .join(u'|'));
    }
    const QString prefix = QStringLiteral("memory-review-factuality-citations-v3-agent-projects-") +
                           memory_review_range::rawValue(range) + u'-' + QString::number(summaryEntryCount);
    // The qualification is needed: inside this namespace the plain name finds the function being
    // defined, which takes other arguments.
    return pinwharf::contentSignature(prefix, lines.join(u'\n'));
}

// Builds one line such as "[索引 3] [随手记；证据说明：…] date；title；detail；标签：a、b". Only notes can get the
// index part, and a note without a number is listed without it, just as `citations` leaves it out.
QString promptLine(const MemoryReviewEntry& entry, const QHash<QString, qint64>& numbers, const DateTextLocale& where)
{
    const QString label = reviewKindLabel(entry);
    QString line;
    if (entry.kind == MemoryReviewEntryKind::note) {
        if (const auto number = numbers.constFind(entry.id); number != numbers.constEnd())
            line += QStringLiteral("[索引 ") + QString::number(*number) + QStringLiteral("] ");
    }
    line += u'[' + label + QStringLiteral("；证据说明：") + entry.summaryEvidence + QStringLiteral("] ");
    line += formatLongDateTime(entry.date, where);
    const QString title = entry.title.trimmed();
    line += u'；' + (title.isEmpty() ? label : title);
    // Trimming comes before cutting, so leading blanks do not use up the character limit.
    line += u'；' + firstCharacters(entry.detail.trimmed(), kPromptDetailCharacters);
    // The AI request is refused when its text holds a credential, and a tag is read nowhere else before that:
    // one such tag would fail the whole range every time.
    QStringList tags;
    for (const QString& tag : entry.tags)
        if (!SensitiveContentPolicy::holdsCredential(QString(), tag))
            tags.append(tag);
    if (!tags.isEmpty())
        line += QStringLiteral("；标签：") + tags.join(u'、');
    return line;
}

// The two counts come from the caller and not from `keptEntries`, so the heading can give totals
// for a range of which only a sample is listed.
QString digest(qsizetype memoryCount, qsizetype noteCount, const QList<MemoryReviewEntry>& keptEntries,
               const QHash<QString, qint64>& numbers, const DateTextLocale& where)
{
    QStringList lines;
    lines.reserve(keptEntries.size());
    for (const MemoryReviewEntry& entry : keptEntries)
        lines.append(promptLine(entry, numbers, where));
    return QStringLiteral("统计：") + QString::number(memoryCount) + QStringLiteral(" 段记忆，") +
           QString::number(noteCount) + QStringLiteral(" 条随手记。\n内容：\n") + lines.join(u'\n');
}

// Copies what is needed to show a cited note, with a shortened detail. Entries without an index
// number or a note id are skipped, which also makes both dereferences below valid.
QList<MemoryReviewCitationSnapshot> citations(const QList<MemoryReviewEntry>& keptEntries,
                                              const QHash<QString, qint64>& numbers)
{
    QList<MemoryReviewCitationSnapshot> result;
    for (const MemoryReviewEntry& entry : keptEntries) {
        const auto number = numbers.constFind(entry.id);
        if (number == numbers.constEnd() || !entry.noteID)
            continue;
        MemoryReviewCitationSnapshot citation;
        citation.number = *number;
        citation.noteID = *entry.noteID;
        citation.title = entry.title;
        citation.detail = firstCharacters(entry.detail, kCitationDetailCharacters);
        citation.createdAt = entry.date;
        citation.tags = entry.tags;
        result.append(std::move(citation));
    }
    return result;
}

// Rebuilds entries from snapshots, keyed and sorted by citation number. If a number occurs twice,
// the first snapshot is kept.
QMap<qint64, MemoryReviewEntry> citationEntries(const QList<MemoryReviewCitationSnapshot>& citations)
{
    QMap<qint64, MemoryReviewEntry> entries;
    for (const MemoryReviewCitationSnapshot& citation : citations) {
        if (entries.contains(citation.number))
            continue;
        MemoryReviewEntry entry;
        entry.id = QStringLiteral("note-") + uuidString(citation.noteID);
        entry.kind = MemoryReviewEntryKind::note;
        entry.title = citation.title;
        entry.detail = citation.detail;
        entry.date = citation.createdAt;
        // A snapshot holds no separate version date, so the creation date serves for both.
        entry.versionDate = citation.createdAt;
        entry.noteID = citation.noteID;
        entry.tags = citation.tags;
        entry.summaryEvidence = QStringLiteral("生成阶段总结时引用的随手记");
        entries.insert(citation.number, std::move(entry));
    }
    return entries;
}

} // namespace pinwharf::memory_review_inputs
