#pragma once

#include "model/Hashing.h"
#include "platform/Date.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

namespace pinwharf {

/// The AI's profile of one note: a short summary and up to three reusable topics.
struct NoteRelationshipProfile {
    QUuid noteID;
    /// Content signature of the input the profile was made from (64 lower-case hex digits).
    QString contentSignature;
    QString summary;
    QStringList topics;
    Date generatedAt;

    friend bool operator==(const NoteRelationshipProfile&, const NoteRelationshipProfile&) = default;
    friend size_t qHash(const NoteRelationshipProfile& p, size_t seed = 0)
    {
        return RecordHasher(seed).add(p.noteID, p.contentSignature, p.summary, p.topics, p.generatedAt).result();
    }
};

} // namespace pinwharf
