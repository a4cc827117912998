#pragma once

#include "model/NoteRecord.h"
#include "relationships/NoteRelationshipInput.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>

namespace pinwharf {

/// What the relationship input of a note needs of it, and its trimmed plain text. Not the whole record: the
/// pass holds one for every note.
struct RelationshipSourcePair {
    RelationshipSourcePair(const NoteRecord& note, QString text)
        : noteID(note.id), title(note.title), tags(note.tags), displayDate(note.displayDate()),
          plainText(std::move(text))
    {
    }

    QUuid noteID;
    QString title;
    QStringList tags;
    Date displayDate;
    QString plainText;
};

struct RelationshipSources {
    QList<RelationshipSourcePair> pairs;
    /// Ids of notes merged into others, from every note given.
    QSet<QUuid> mergedSourceIDs;
};

/// Source pairs of the notes that feed relationships: merged notes, tutorial notes, notes last written by the
/// AI and notes with blank title and text give none. Missing plain texts are read from the RTF body.
[[nodiscard]] RelationshipSources collectRelationshipSources(const QList<NoteRecord>& notes,
                                                             const QHash<QUuid, QString>& plainTexts);

/// Note inputs then archived inputs, credentials left out, one per id (a later-or-equal `updatedAt` wins),
/// sorted by upper-case id text.
[[nodiscard]] QList<NoteRelationshipInput> buildRelationshipInputs(const QList<RelationshipSourcePair>& pairs,
                                                                   const QList<NoteRelationshipInput>& archived);

} // namespace pinwharf
