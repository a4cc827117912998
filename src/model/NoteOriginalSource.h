/*
 * Holds a source note's identity, title, creation date and inference scope as a plain value with
 * JSON conversion, equality and hashing.
 */
#pragma once

#include "model/Finite.h"
#include "model/Hashing.h"
#include "model/NoteEnums.h"
#include "platform/Json.h"

namespace pinwharf {

/// One note that a merged note was made from.
struct NoteOriginalSource {
    // Null until set; no random id is made here.
    QUuid id;
    QString title;
    FiniteDate createdAt;
    std::optional<NotePersonalInferenceScope> personalInferenceScope;

    [[nodiscard]] static Decoded<NoteOriginalSource> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const NoteOriginalSource&, const NoteOriginalSource&) = default;
    friend size_t qHash(const NoteOriginalSource& s, size_t seed = 0)
    {
        // Covers the fields the defaulted equality compares, so equal values hash alike.
        return RecordHasher(seed).add(s.id, s.title, s.createdAt, s.personalInferenceScope).result();
    }
};

} // namespace pinwharf
