#pragma once

#include "model/NoteRecord.h"
#include "platform/Date.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>

namespace pinwharf {

// The names and texts a backup archive holds. They are fixed Chinese texts, whatever the app language;
// dates are shown in `zone` (the current time zone unless a test pins one).

/// `text` cut at every "/", "\", ":", NUL, newline or other control character, the non-empty pieces joined with
/// "_" and trimmed; `fallback` when nothing is left.
///   "a/b:c" → "a_b_c"    "周报\n草稿" → "周报_草稿"    "   " → fallback
[[nodiscard]] QString safeArchiveComponent(const QString& text, const QString& fallback);

/// createdAt as "yyyy-MM-dd-HHmm", the first 48 characters (grapheme clusters) of the safe title (fallback
/// "未命名随手记") and the first 8 characters of the id, joined with "-": "2025-03-01-0830-周会-3F2A9C1B".
[[nodiscard]] QString noteArchiveFolderName(const NoteRecord& note,
                                            const QTimeZone& zone = QTimeZone::systemTimeZone());

/// "yyyy-MM-dd HH:mm", e.g. "2025-03-01 08:30".
[[nodiscard]] QString archiveDateText(Date date, const QTimeZone& zone = QTimeZone::systemTimeZone());

/// The index text "随手记索引.txt": a header, then one section per note, built note by note.
class NoteArchiveIndex {
public:
    NoteArchiveIndex(qsizetype noteCount, Date exportDate, QTimeZone zone = QTimeZone::systemTimeZone());

    /// Title (with "[置顶] " when pinned), creation and update dates, tags, attachment names and the trimmed
    /// body, each line only when the note has something for it.
    void appendNote(const NoteRecord& note, const QString& plainText);

    /// Sections joined by a blank line, twenty "─" and a blank line, plus one final newline.
    [[nodiscard]] QString text() const;

private:
    QTimeZone m_zone;
    QStringList m_sections;
};

} // namespace pinwharf
