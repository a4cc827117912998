/*
 * Chooses the notes an insight may draw on and turns them into request text and a comparison
 * signature. The selection goes through eligible notes newest first; each kept note can then be
 * rendered as one block with its merge sources, and the blocks are joined. The signature is
 * computed separately, from ids and display dates alone. Body text comes through the reader passed
 * in, and nothing is remembered between calls.
 */
#include "app/InsightInputs.h"

#include "ai/operations/OperationText.h"
#include "ai/service/SensitiveContentPolicy.h"
#include "model/DateTexts.h"
#include "platform/Json.h"
#include "storage/NoteStore.h"

#include <QtCore/QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pinwharf::insight_inputs {

namespace {
constexpr qsizetype kMaxNotes = 30;
constexpr qsizetype kMaxTextCharacters = 900;
constexpr qsizetype kMaxSources = 12;

} // namespace

QList<NoteRecord> insightSourceNotes(const QList<NoteRecord>& notes, const PlainTextReader& plainText)
{
    // Sorted by reference: with 10,000 notes, copying and moving every eligible note showed on the GUI thread
    // at start-up, for the 30 kept.
    std::vector<const NoteRecord*> eligible;
    eligible.reserve(std::size_t(notes.size()));
    for (const NoteRecord& note : notes)
        if (note.isPersonalInferenceEligible())
            eligible.push_back(&note);
    std::stable_sort(eligible.begin(), eligible.end(),
                     [](const NoteRecord* a, const NoteRecord* b) { return a->displayDate() > b->displayDate(); });
    QList<NoteRecord> out;
    for (const NoteRecord* candidate : eligible) {
        // The limit counts kept notes, not examined ones: a blank or sensitive note is passed over
        // and the next older one takes its place. Once 30 are kept, no further body is decoded.
        if (out.size() >= kMaxNotes)
            break;
        const NoteRecord& note = *candidate;
        const QString text = plainText(note);
        if (text.trimmed().isEmpty())
            continue;
        // The title is checked together with the body, so a match in the title alone also drops
        // the note.
        if (!SensitiveContentPolicy::detectCategories(note.title + u'\n' + text).isEmpty())
            continue;
        out.append(note);
    }
    return out;
}

QList<NoteRecord> insightSourceNotes(NoteStore& store)
{
    return insightSourceNotes(store.notes(), [&store](const NoteRecord& note) { return store.plainText(note); });
}

QString originalSourceLine(const NoteOriginalSource& source)
{
    return QStringLiteral("- 原始来源ID：") + uuidString(source.id) + QStringLiteral("；记录时间：")
           + formatLongDateTime(Date(source.createdAt)) + QStringLiteral("；标题：")
           + (source.title.isEmpty() ? QStringLiteral("随手记") : source.title);
}

QString mergeSourceText(const NoteRecord& note)
{
    if (note.originalSources.isEmpty())
        return {};
    QStringList lines;
    for (const auto& source : note.originalSources.mid(0, kMaxSources))
        lines.append(originalSourceLine(source));
    return QStringLiteral("\n合并来源：\n") + lines.join(u'\n');
}

std::optional<QString> insightNoteEntry(const NoteRecord& note, const PlainTextReader& plainText)
{
    const QString text = plainText(note).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString entry = QStringLiteral("笔记ID：") + uuidString(note.id);
    entry += QStringLiteral("\n记录时间：") + formatLongDateTime(Date(note.createdAt));
    entry += QStringLiteral("\n标题：") + note.title;
    if (!note.tags.isEmpty())
        entry += QStringLiteral("\n标签：") + note.tags.join(QStringLiteral("、"));
    entry += mergeSourceText(note);
    // The text was trimmed before the cut, so leading blank lines do not use up the 900
    // characters. Title, tags and merge sources are not counted.
    entry += QStringLiteral("\n内容：") + operation_text::firstCharacters(text, kMaxTextCharacters);
    return entry;
}

QString insightNotesText(const QList<NoteRecord>& notes, const PlainTextReader& plainText)
{
    QStringList entries;
    for (const NoteRecord& note : notes)
        if (auto entry = insightNoteEntry(note, plainText))
            entries.append(*entry);
    return entries.join(QStringLiteral("\n\n---\n\n"));
}

QString shortestDoubleText(double value)
{
    char buffer[64];
    // The longest shortest-form double takes 24 characters, so the buffer cannot overflow and the
    // error code needs no check.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 762832800 comes out without a point and gains ".0"; 0.5 already has one, and an exponent
    // form such as 1e+30, an infinity or a NaN stays as it is.
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString memoryDigestSignature(const QList<NoteRecord>& notes)
{
    QStringList parts;
    // The order of the notes is part of the signature. An edit that leaves `displayDate()`
    // unchanged leaves the signature unchanged too, and an empty list still hashes the prefix.
    for (const NoteRecord& note : notes)
        parts.append(uuidString(note.id) + u':' + shortestDoubleText(note.displayDate().referenceSeconds()));
    const QString text = QStringLiteral("memory-digest") + QChar(0x1F) + parts.join(u'|');
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace pinwharf::insight_inputs
