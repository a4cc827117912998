#pragma once

#include "model/Hashing.h"
#include "platform/Date.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

namespace pinwharf {

/// What the relationship pipeline knows of one note: title and content already trimmed and capped
/// (160 and 600 characters), at most six tags, and the signature of exactly that content.
struct NoteRelationshipInput {
    QUuid id;
    QString title;
    QString content;
    QStringList tags;
    Date updatedAt;
    QString contentSignature;

    friend bool operator==(const NoteRelationshipInput&, const NoteRelationshipInput&) = default;
    friend size_t qHash(const NoteRelationshipInput& i, size_t seed = 0)
    {
        return RecordHasher(seed).add(i.id, i.title, i.content, i.tags, i.updatedAt, i.contentSignature).result();
    }
};

} // namespace pinwharf
