#pragma once

#include "model/NoteRecord.h"
#include "model/PersonalMemory.h"
#include "platform/Date.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <optional>

namespace pinwharf {

enum class MemoryReviewEntryKind { note, memory };

/// One note or one memory as the memory review sees it.
struct MemoryReviewEntry {
    /// "note-" or "memory-" followed by the source's id in 36 upper-case characters.
    QString id;
    MemoryReviewEntryKind kind = MemoryReviewEntryKind::note;
    /// The note's title, or the memory's statement.
    QString title;
    /// The note's plain text trimmed, or the memory's detail.
    QString detail;
    /// Places the entry in a range, sorts and groups it.
    Date date;
    /// Moves when the source is edited.
    Date versionDate;
    std::optional<QUuid> noteID;
    QStringList tags;
    std::optional<PersonalMemoryCategory> category;
    /// Written or organised by an outside agent: project background, not the user.
    bool isAgentProjectRecord = false;
    /// How the AI is to weigh the entry; prompt data, in Chinese whatever the app language.
    QString summaryEvidence;

    /// An entry for a note and the plain text of its body.
    [[nodiscard]] static MemoryReviewEntry fromNote(const NoteRecord& note, const QString& plainText);
    [[nodiscard]] static MemoryReviewEntry fromMemory(const PersonalMemoryItem& memory);

    friend bool operator==(const MemoryReviewEntry&, const MemoryReviewEntry&) = default;
};

/// One month of a range's citation index.
struct MemoryReviewMonth {
    /// The first moment of the month.
    Date id;
    /// Newest first.
    QList<MemoryReviewEntry> entries;

    friend bool operator==(const MemoryReviewMonth&, const MemoryReviewMonth&) = default;
};

} // namespace pinwharf
