#pragma once

#include "model/NoteRecord.h"
#include "relationships/NoteRelationshipProfile.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

namespace pinwharf {

/// The notes under one topic, or under one manual collection.
struct NoteTopicCollection {
    /// The topic key, or "manual-collection:" followed by the collection's UUID text.
    QString id;
    QString title;
    /// Every member.
    QSet<QUuid> noteIDs;
    /// The members that come from profiles rather than from explicit membership.
    QSet<QUuid> inferredNoteIDs;
    /// The most recently updated member.
    NoteRecord latestNote;
    /// The profiles that carry the topic.
    QList<NoteRelationshipProfile> sourceProfiles;

    friend bool operator==(const NoteTopicCollection&, const NoteTopicCollection&) = default;
};

} // namespace pinwharf
