#include "ui/notes/NotesSearch.h"

#include "platform/AppLanguage.h"
#include "storage/NoteBodyText.h"
#include "storage/TagMaintenance.h"

#include <algorithm>

namespace pinwharf {

namespace {

QString nfc(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

bool isTrimmedSpace(QChar c) { return c.isSpace(); }

} // namespace

bool notesTextEquals(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return nfc(a) == nfc(b);
}

bool notesTagsContain(const QStringList& tags, const QString& tag)
{
    return std::any_of(tags.cbegin(), tags.cend(), [&](const QString& t) { return notesTextEquals(t, tag); });
}

QString trimmedNotesQuery(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedSpace(text.at(start)))
        ++start;
    while (end > start && isTrimmedSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

NotesTextMatcher::NotesTextMatcher(const QString& query) : m_folded(nfc(query)) {}

bool NotesTextMatcher::matches(const QString& text) const
{
    if (m_folded.isEmpty())
        return true;
    // Simple case folding per character, as `toCaseFolded` would do, without copying the text.
    return nfc(text).contains(m_folded, Qt::CaseInsensitive);
}

bool DesktopSearchKey::sameQueryAndTag(const DesktopSearchKey& other) const
{
    if (!notesTextEquals(query, other.query))
        return false;
    if (tag.has_value() != other.tag.has_value())
        return false;
    return !tag || notesTextEquals(*tag, *other.tag);
}

QList<QUuid> matchingNoteIDs(const QList<NoteRecord>& notes, const DesktopSearchKey& key,
                             const QHash<QUuid, QByteArray>& reviewRichTextDataByNoteID,
                             const QHash<QUuid, QString>& reviewPlainTextByNoteID, const CancellationToken& cancel)
{
    QList<QUuid> ids;
    const NotesTextMatcher matcher(key.query);
    for (const NoteRecord& note : notes) {
        if (cancel.isCancelled())
            break;
        if (key.tag && !notesTagsContain(note.tags, *key.tag))
            continue;
        bool matched = matcher.matches(note.title);
        if (!matched)
            matched = std::any_of(note.tags.cbegin(), note.tags.cend(),
                                  [&](const QString& tag) { return matcher.matches(tag); });
        if (!matched && !note.richTextData.isEmpty()) {
            const auto data = reviewRichTextDataByNoteID.constFind(note.id);
            const auto plain = reviewPlainTextByNoteID.constFind(note.id);
            if (data != reviewRichTextDataByNoteID.constEnd() && *data == note.richTextData
                && plain != reviewPlainTextByNoteID.constEnd())
                matched = matcher.matches(*plain);
            else
                matched = matcher.matches(notebody::plainText(note.richTextData));
        }
        if (matched)
            ids.append(note.id);
    }
    return ids;
}

QStringList sortedDistinctTags(const QList<NoteRecord>& notes)
{
    QHash<QString, QString> byForm;
    for (const NoteRecord& note : notes)
        for (const QString& tag : note.tags) {
            const QString form = nfc(tag);
            if (!byForm.contains(form))
                byForm.insert(form, tag);
        }
    QStringList tags = byForm.values();
    const NumericCollation collation(AppLanguage::current().locale());
    std::sort(tags.begin(), tags.end(), [&](const QString& a, const QString& b) {
        const int order = collation.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    return tags;
}

} // namespace pinwharf
