/*
 * Fails every sync at once with a fixed description, touching neither the archive nor the network.
 */
#include "relationships/store/RelationshipCloudSync.h"

namespace pinwharf {

QCoro::Task<std::expected<NoteRelationshipArchive, QString>>
UnavailableRelationshipCloudSync::syncNoteRelationships(NoteRelationshipArchive, QSet<QUuid>)
{
    co_return std::unexpected(QStringLiteral("no cloud database"));
}

} // namespace pinwharf
