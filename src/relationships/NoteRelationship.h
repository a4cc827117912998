#pragma once

#include "model/Hashing.h"
#include "platform/Date.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

namespace pinwharf {

/// One judged relationship between two notes of the star map.
struct NoteRelationship {
    QString id;
    QUuid firstNoteID;
    QUuid secondNoteID;
    QString topic;
    double strength = 0.0;
    QString judgment;
    QString explanation;
    QString reason;
    Date updatedAt;

    /// The id of the pair, the same whichever note comes first: both UUIDs lower-cased, the one whose upper-case
    /// text sorts first before "|". (B, A) → "aaaa…|bbbb…".
    [[nodiscard]] static QString makeID(const QUuid& a, const QUuid& b);

    friend bool operator==(const NoteRelationship&, const NoteRelationship&) = default;
    friend size_t qHash(const NoteRelationship& r, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(r.id, r.firstNoteID, r.secondNoteID, r.topic, r.strength, r.judgment, r.explanation, r.reason,
                 r.updatedAt)
            .result();
    }
};

} // namespace pinwharf
