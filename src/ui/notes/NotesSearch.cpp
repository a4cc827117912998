#include "ui/notes/NotesSearch.h"

#include "platform/AppLanguage.h"
#include "platform/Parallel.h"
#include "storage/NoteBodyText.h"
#include "storage/TagMaintenance.h"

#include <algorithm>
#include <vector>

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

NotesTextMatcher::NotesTextMatcher(const QString& query) : m_folded(nfc(query))
{
    for (const QChar c : std::as_const(m_folded)) {
        if (c.isSurrogate())
            return;
        m_foldedUnits.append(char16_t(QChar::toCaseFolded(c.unicode())));
    }
    if (m_foldedUnits.isEmpty())
        return;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (QChar::isSurrogate(c) || QChar::toCaseFolded(c) != m_foldedUnits.front())
            continue;
        if (m_startCount == int(m_starts.size())) {
            m_startCount = 0;
            return;
        }
        m_starts[std::size_t(m_startCount++)] = char16_t(c);
    }
}

bool NotesTextMatcher::matches(const QString& text) const
{
    if (m_folded.isEmpty())
        return true;
    const QString normalized = nfc(text);
    if (m_startCount == 0)
        return normalized.contains(m_folded, Qt::CaseInsensitive);
    // Without surrogates, Qt's case-insensitive search compares one case-folded unit with the next: the
    // same test done here, looking closer only where a match can start. A text with a surrogate is left
    // to Qt, whose pairing rules decide.
    const char16_t a = m_starts[0];
    const char16_t b = m_startCount > 1 ? m_starts[1] : a;
    const char16_t c = m_startCount > 2 ? m_starts[2] : a;
    const char16_t d = m_startCount > 3 ? m_starts[3] : a;
    const char16_t* units = reinterpret_cast<const char16_t*>(normalized.constData());
    const qsizetype n = normalized.size();
    const qsizetype m = m_foldedUnits.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i];
        if (QChar::isSurrogate(u))
            return normalized.contains(m_folded, Qt::CaseInsensitive);
        if ((u != a && u != b && u != c && u != d) || i + m > n)
            continue;
        qsizetype k = 1;
        while (k < m && !QChar::isSurrogate(units[i + k]) && QChar::toCaseFolded(units[i + k]) == m_foldedUnits[k])
            ++k;
        if (k == m)
            return true;
        if (QChar::isSurrogate(units[i + k]))
            return normalized.contains(m_folded, Qt::CaseInsensitive);
    }
    return false;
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
                             const QHash<QUuid, PackedBytes>& reviewRichTextDataByNoteID,
                             const QHash<QUuid, QString>& reviewPlainTextByNoteID, const CancellationToken& cancel)
{
    const NotesTextMatcher matcher(key.query);
    const auto matches = [&](const NoteRecord& note) {
        if (key.tag && !notesTagsContain(note.tags, *key.tag))
            return false;
        if (matcher.matches(note.title))
            return true;
        if (std::any_of(note.tags.cbegin(), note.tags.cend(), [&](const QString& tag) { return matcher.matches(tag); }))
            return true;
        if (note.richTextData.isEmpty())
            return false;
        const auto data = reviewRichTextDataByNoteID.constFind(note.id);
        const auto plain = reviewPlainTextByNoteID.constFind(note.id);
        // The snapshot usually shares the note's held body, which compares at once.
        const bool sameData = data != reviewRichTextDataByNoteID.constEnd() && *data == note.richTextData;
        if (sameData && plain != reviewPlainTextByNoteID.constEnd())
            return matcher.matches(*plain);
        return matcher.matches(notebody::plainText(note.richTextData));
    };
    // Every note is tested on its own: slices on several threads, the hits then gathered in the notes' order.
    std::vector<char> hit(std::size_t(notes.size()), 0);
    forEachSlice(notes.size(), 512, [&](qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i) {
            // The token takes a lock: asked every few notes, not for each one on every thread.
            if ((i - first) % 32 == 0 && cancel.isCancelled())
                return;
            hit[std::size_t(i)] = matches(notes.at(i)) ? 1 : 0;
        }
    });
    QList<QUuid> ids;
    if (cancel.isCancelled())
        return ids;
    for (qsizetype i = 0; i < notes.size(); ++i)
        if (hit[std::size_t(i)])
            ids.append(notes.at(i).id);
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
