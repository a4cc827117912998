#include "ui/notes/NotesSearch.h"

#include "platform/AppLanguage.h"
#include "platform/Parallel.h"
#include "platform/richtext/RtfReader.h"
#include "storage/NoteBodyText.h"
#include "storage/TagMaintenance.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace pinwharf {

namespace {

QString nfc(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

bool isTrimmedSpace(QChar c) { return c.isSpace(); }

// Hangul syllables decompose by rule into a leading, a vowel and an optional trailing jamo.
constexpr char32_t kHangulFirst = 0xAC00;
constexpr int kHangulCount = 11172;
constexpr int kHangulPerLead = 588;
constexpr int kHangulPerVowel = 28;

bool isHangulSyllable(char32_t c) { return c >= kHangulFirst && c < kHangulFirst + kHangulCount; }

/// Every character with a canonical decomposition, as the UTF-16 unit a text holding it shows (a character
/// beyond the BMP by its high surrogate: U+2F804 normalizes to U+4F60), each with its full decomposition;
/// Hangul syllables are left to their rule. Built once: about two thousand characters.
const QList<std::pair<char16_t, QString>>& canonicalDecompositions()
{
    static const QList<std::pair<char16_t, QString>> table = [] {
        QList<std::pair<char16_t, QString>> out;
        for (char32_t c = 0x80; c <= QChar::LastValidCodePoint; ++c) {
            if (QChar::isSurrogate(c) || isHangulSyllable(c) || QChar::decompositionTag(c) != QChar::Canonical)
                continue;
            const QString character = QString::fromUcs4(&c, 1);
            out.push_back({character.front().unicode(), character.normalized(QString::NormalizationForm_D)});
        }
        return out;
    }();
    return table;
}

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
    m_needed = neededUnits();
}

bool NotesTextMatcher::matches(const QString& text) const
{
    if (m_folded.isEmpty())
        return true;
    // Far cheaper than normalizing, and most texts hold none of these units.
    if (m_needed && std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return (*m_needed)[c.unicode()]; }))
        return false;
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

std::shared_ptr<const Utf16UnitSet> NotesTextMatcher::neededUnits() const
{
    if (m_startCount == 0)
        return nullptr;
    // A match starts at a unit of the normalized text that folds like the query's first one. Normalizing
    // composes what the text's characters decompose to, so the text held that unit's first decomposed
    // unit, or a character whose decomposition holds it.
    auto needed = std::make_shared<Utf16UnitSet>();
    Utf16UnitSet& units = *needed;
    for (int i = 0; i < m_startCount; ++i) {
        const QString decomposed = QString(QChar(m_starts[std::size_t(i)])).normalized(QString::NormalizationForm_D);
        if (decomposed.isEmpty() || decomposed.front().isSurrogate())
            return nullptr;
        const QChar first = decomposed.front();
        units.set(first.unicode());
        for (const auto& [c, decomposition] : canonicalDecompositions())
            if (decomposition.contains(first))
                units.set(c);
        for (int s = 0; s < kHangulCount; ++s) {
            const char16_t lead = char16_t(0x1100 + s / kHangulPerLead);
            const char16_t vowel = char16_t(0x1161 + s % kHangulPerLead / kHangulPerVowel);
            const int trail = s % kHangulPerVowel;
            if (first == lead || first == vowel || (trail > 0 && first == char16_t(0x11A7 + trail)))
                units.set(std::size_t(kHangulFirst) + std::size_t(s));
        }
    }
    return needed;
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
    // Made when the first body has to be read: with the review snapshot there is usually none.
    std::once_flag scanOnce;
    std::optional<RtfUnitScan> scan;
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
        std::call_once(scanOnce, [&] {
            if (const auto* units = matcher.unitsAMatchNeeds())
                scan.emplace(*units);
        });
        const QByteArray rtf = note.richTextData.bytes();
        // Reading the RTF costs several times the scan that rules most bodies out.
        if (scan && !scan->mayHoldAny(rtf))
            return false;
        return matcher.matches(notebody::plainText(rtf));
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
