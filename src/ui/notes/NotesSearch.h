#pragma once

#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "platform/richtext/RtfReader.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <array>
#include <memory>
#include <optional>

namespace pinwharf {

/// Text equality of the notes page: canonical equivalence (NFC forms compared), no case folding.
/// "é" written as one code point equals "e" + U+0301; "Tag" differs from "tag".
[[nodiscard]] bool notesTextEquals(const QString& a, const QString& b);
/// Whether `tags` holds a tag equal to `tag` under `notesTextEquals`.
[[nodiscard]] bool notesTagsContain(const QStringList& tags, const QString& tag);
/// The search field's text trimmed of white space and line breaks at both ends.
[[nodiscard]] QString trimmedNotesQuery(const QString& text);

/// Case-insensitive containment over NFC forms. Build once per query, then test many texts.
/// "Meeting" contains "meet"; "Café" (decomposed) contains "café" (composed).
class NotesTextMatcher {
public:
    explicit NotesTextMatcher(const QString& query);
    [[nodiscard]] bool matches(const QString& text) const;
    [[nodiscard]] const QString& foldedQuery() const { return m_folded; }
    /// Units one of which every text `matches` accepts holds before it is normalized; null when that is not
    /// told (an empty query, or one the quick search does not take). For "不" they are U+4E0D and the
    /// compatibility ideograph U+F967 that normalizes to it. `matches` asks them first.
    [[nodiscard]] const Utf16UnitSet* unitsAMatchNeeds() const { return m_needed.get(); }

private:
    [[nodiscard]] std::shared_ptr<const Utf16UnitSet> neededUnits() const;

    QString m_folded;
    /// Each query character case-folded, and the characters that fold to the first one: a match can only
    /// start at one of those. No quick search (count 0) for a query with a surrogate or a first character
    /// that many characters fold to.
    QList<char16_t> m_foldedUnits;
    std::array<char16_t, 4> m_starts{};
    int m_startCount = 0;
    /// Shared by copies: it is 8 KB.
    std::shared_ptr<const Utf16UnitSet> m_needed;
};

/// What a keyword search runs for. Two keys are equal when queries and tags are equal (two absent tags
/// are equal) and the revisions are the same.
struct DesktopSearchKey {
    /// The trimmed search text.
    QString query;
    /// The tag filter.
    std::optional<QString> tag;
    /// The store's `notesRevision` when the key was built.
    qint64 revision = 0;

    [[nodiscard]] bool sameQueryAndTag(const DesktopSearchKey& other) const;
    friend bool operator==(const DesktopSearchKey& a, const DesktopSearchKey& b)
    {
        return a.sameQueryAndTag(b) && a.revision == b.revision;
    }
};

/// The last keyword search that finished: its key and the matching note ids in the store's order.
struct DesktopSearchResult {
    DesktopSearchKey key;
    QList<QUuid> ids;
};

/// The keyword match over copies of the store's state; safe on any thread. Walks `notes` in order and
/// keeps a note when its title, one of its tags, or its body's plain text contains the query (see
/// `NotesTextMatcher`); with a tag in the key, notes without that exact tag are skipped first. The body
/// text comes from the review snapshot while the note's data is byte-equal to the snapshot's; otherwise it
/// is decoded (an empty or undecodable body is empty text), unless a scan of its RTF shows that the text
/// cannot hold the query (`NotesTextMatcher::unitsAMatchNeeds`). Checks `cancel` before each note and answers
/// what it found so far when cancelled.
[[nodiscard]] QList<QUuid> matchingNoteIDs(const QList<NoteRecord>& notes, const DesktopSearchKey& key,
                                           const QHash<QUuid, PackedBytes>& reviewRichTextDataByNoteID,
                                           const QHash<QUuid, QString>& reviewPlainTextByNoteID,
                                           const CancellationToken& cancel = {});

/// The distinct tags of `notes` (equal under `notesTextEquals` counted once), sorted with the localized
/// standard order that reads digits as numbers: "标签2" before "标签10".
[[nodiscard]] QStringList sortedDistinctTags(const QList<NoteRecord>& notes);

} // namespace pinwharf
