#pragma once

#include "model/Hashing.h"
#include "platform/Date.h"
#include "platform/Json.h"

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

    /// Reading brings any writer's value to the current limits: a missing id is made from the pair, the topic
    /// normalised, the strength clamped to [0, 1], judgment, explanation and reason trimmed and cut to 100, 160
    /// and 120 characters (a missing judgment is the topic, a missing explanation the reason), a missing date the
    /// distant past. The pair is never reordered.
    [[nodiscard]] static Decoded<NoteRelationship> fromJson(const QJsonValue& value, const QString& path);
    /// All nine keys.
    [[nodiscard]] QJsonValue toJson() const;

    /// Texts compare by canonical equivalence, the strength numerically.
    friend bool operator==(const NoteRelationship& a, const NoteRelationship& b);
};

[[nodiscard]] size_t qHash(const NoteRelationship& r, size_t seed = 0);

} // namespace pinwharf
