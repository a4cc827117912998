#pragma once

#include "model/Hashing.h"
#include "platform/Date.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

namespace pinwharf {

struct NoteRecord;
struct NoteRelationshipArchivedSource;

/// What the relationship pipeline knows of one note: title and content already trimmed and capped
/// (160 and 600 characters), at most six tags, and the signature of exactly that content.
struct NoteRelationshipInput {
    QUuid id;
    QString title;
    QString content;
    QStringList tags;
    Date updatedAt;
    QString contentSignature;

    /// Texts compare by canonical equivalence.
    friend bool operator==(const NoteRelationshipInput& a, const NoteRelationshipInput& b);
};

[[nodiscard]] size_t qHash(const NoteRelationshipInput& i, size_t seed = 0);

/// The input of a live note: title and text trimmed and cut to 160 and 600 characters, the first 6 tags,
/// the display date, and the content signature of exactly those values.
[[nodiscard]] NoteRelationshipInput makeNoteRelationshipInput(const NoteRecord& note, const QString& plainText);
/// The same from those parts of a note.
[[nodiscard]] NoteRelationshipInput makeNoteRelationshipInput(const QUuid& id, const QString& title,
                                                              const QString& plainText, const QStringList& tags,
                                                              Date displayDate);
/// The same from a merged note's archived copy: unchanged text and tags sign as the live note did.
[[nodiscard]] NoteRelationshipInput makeNoteRelationshipInput(const NoteRelationshipArchivedSource& source);

} // namespace pinwharf
