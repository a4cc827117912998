#pragma once

#include "model/NoteRecord.h"
#include "ui/notes/inspector/NoteInspectorSources.h"
#include "ui/root/RootNavigation.h"

#include <QtCore/QUrl>

#include <functional>

namespace pinwharf {

// What the note inspector shows, as rules over values.

/// Related notes are looked for once this many notes count (see `relatedNotesEligibleCount`).
inline constexpr qsizetype kRelatedNotesThreshold = 30;
inline constexpr qsizetype kRelatedNotesLimit = 5;

/// The notes that count towards the related-notes threshold: every note that was not merged from others and
/// has a title (or, with a blank title, text), plus every note merged into another. A note merged from three
/// counts three, not one. `plainText` gives a note's body text; it is asked only for blank titles.
[[nodiscard]] qsizetype relatedNotesEligibleCount(const QList<NoteRecord>& notes,
                                                  const std::function<QString(const NoteRecord&)>& plainText);

/// The related notes shown for `noteID`: none below the threshold, else at most five matches, strongest first.
[[nodiscard]] QList<NoteRelationshipMatch> inspectorRelatedNotes(const QUuid& noteID, const QList<NoteRecord>& notes,
                                                                 qsizetype eligibleCount,
                                                                 const RelatedNotesSource& source);

/// The collections that hold the note, in the library's order: it is among their inferred notes, or its
/// own memberships name their id.
[[nodiscard]] QList<DailyTopicCollection> inspectorCollections(const NoteRecord& note,
                                                               const QList<DailyTopicCollection>& collections);

/// A related note's title, or "未命名随手记" when it is empty.
[[nodiscard]] QString relatedNoteTitle(const NoteRecord& note);

/// "文字", "截图" or "语音".
[[nodiscard]] QString sourceKindText(MemorySourceKind kind);

/// "iPhone", "电脑" (this platform's word for the stored `mac`) or "Agent" by the creation source; without one
/// "Agent" for an agent's note, else "未知".
[[nodiscard]] QString creationSourceText(const NoteRecord& note);

/// The first line of the source section when the note is an imported article: the source's host (the whole
/// address when it has none) and the address it opens.
struct ArticleSourceLink {
    QString text;
    QUrl url;
    friend bool operator==(const ArticleSourceLink&, const ArticleSourceLink&) = default;
};
[[nodiscard]] std::optional<ArticleSourceLink> articleSourceLink(const NoteRecord& note);

} // namespace pinwharf
