/*
 * Builds the small in-memory notes, profiles and archived sources that the topic collection tests
 * feed to the builder. A plain int stands for a note in each helper and goes through numberedID,
 * so the same number given to a note, a profile and an archived source names one note.
 */
#pragma once

#include "model/NoteRecord.h"
#include "relationships/NoteRelationshipArchive.h"
#include "support/TestSupport.h"

#include <QtCore/QMap>
#include <QtCore/QStringList>

#include <initializer_list>
#include <utility>

namespace pinwharf::test {

/// A note numbered `n`, updated at `updated`, with the given memberships (key → title).
inline NoteRecord collectionNote(int n, double updated, std::initializer_list<std::pair<QString, QString>> memberships = {})
{
    NoteRecord note;
    note.id = numberedID(n);
    note.title = QStringLiteral("note %1").arg(n);
    note.syncUpdatedAt = Date(updated);
    // The field is assigned only when pairs were given, so a note without memberships keeps the
    // field's default state rather than holding an empty map. A key listed twice keeps its last
    // title, because insert overwrites.
    if (memberships.size() > 0) {
        QMap<QString, QString> map;
        for (const auto& [key, title] : memberships)
            map.insert(key, title);
        note.collectionMemberships = map;
    }
    return note;
}

inline NoteRelationshipProfile topicProfile(int n, const QStringList& topics)
{
    NoteRelationshipProfile p;
    p.noteID = numberedID(n);
    p.contentSignature = QStringLiteral("sig%1").arg(n);
    p.topics = topics;
    p.generatedAt = Date(1);
    return p;
}

// Records only that note `n` was merged into `container`. It does not touch the container, so a
// test also builds combinedNote(container, date, {n}).
inline NoteRelationshipArchivedSource mergedSource(int n, int container)
{
    NoteRelationshipArchivedSource s;
    s.noteID = numberedID(n);
    s.containerNoteID = numberedID(container);
    return s;
}

/// A note that absorbed the notes `sources`.
inline NoteRecord combinedNote(int n, double updated, std::initializer_list<int> sources)
{
    NoteRecord note = collectionNote(n, updated);
    for (const int s : sources)
        note.originalSources.push_back(NoteOriginalSource{numberedID(s), QStringLiteral("source"), Date(0), std::nullopt});
    return note;
}

} // namespace pinwharf::test
