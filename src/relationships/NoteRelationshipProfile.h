#pragma once

#include "model/Hashing.h"
#include "platform/Date.h"
#include "platform/Json.h"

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

    [[nodiscard]] const QUuid& id() const { return noteID; }

    /// Every key required.
    [[nodiscard]] static Decoded<NoteRelationshipProfile> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    /// Texts compare by canonical equivalence.
    friend bool operator==(const NoteRelationshipProfile& a, const NoteRelationshipProfile& b);
};

[[nodiscard]] size_t qHash(const NoteRelationshipProfile& p, size_t seed = 0);

} // namespace pinwharf
