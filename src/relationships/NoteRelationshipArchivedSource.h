#pragma once

#include "model/Hashing.h"
#include "platform/Date.h"
#include "platform/Json.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

namespace pinwharf {

/// A copy of a note merged into a combined note, kept so that its profile and relationships live on.
struct NoteRelationshipArchivedSource {
    /// The id the note had before it was merged away.
    QUuid noteID;
    QString title;
    /// Its plain text at merge time.
    QString content;
    QStringList tags;
    Date createdAt;
    Date updatedAt;
    /// The combined note that now holds the content.
    QUuid containerNoteID;
    /// When the copy was made: compared with the note's release date.
    Date archivedAt;

    [[nodiscard]] const QUuid& id() const { return noteID; }

    /// Every key required.
    [[nodiscard]] static Decoded<NoteRelationshipArchivedSource> fromJson(const QJsonValue& value,
                                                                         const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    /// Texts compare by canonical equivalence.
    friend bool operator==(const NoteRelationshipArchivedSource& a, const NoteRelationshipArchivedSource& b);
};

[[nodiscard]] size_t qHash(const NoteRelationshipArchivedSource& s, size_t seed = 0);

} // namespace pinwharf
