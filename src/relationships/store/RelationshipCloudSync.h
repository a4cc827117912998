#pragma once

#include "relationships/NoteRelationshipArchive.h"

#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <qcorotask.h>

#include <expected>

namespace pinwharf {

/// The cloud copy of the relationship archive: `syncNoteRelationships` fetches the cloud document,
/// reconciles it with `archive` for the live notes, uploads the result when it differs from the cloud copy and
/// returns it; a failure carries a developer-facing description (never shown, never logged with content).
/// Called and awaited on the GUI thread.
class RelationshipCloudSync {
public:
    virtual ~RelationshipCloudSync() = default;
    [[nodiscard]] virtual QCoro::Task<std::expected<NoteRelationshipArchive, QString>>
    syncNoteRelationships(NoteRelationshipArchive archive, QSet<QUuid> validNoteIDs) = 0;
};

/// Stands in while the app has no cloud database: every sync fails at once, so a cloud refresh is a local one.
class UnavailableRelationshipCloudSync final : public RelationshipCloudSync {
public:
    QCoro::Task<std::expected<NoteRelationshipArchive, QString>>
    syncNoteRelationships(NoteRelationshipArchive archive, QSet<QUuid> validNoteIDs) override;
};

} // namespace pinwharf
