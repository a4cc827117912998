#pragma once

#include "ai/operations/AIOperations.h"
#include "relationships/NoteRelationship.h"
#include "relationships/NoteRelationshipInput.h"
#include "relationships/NoteRelationshipProfile.h"
#include "relationships/store/NoteEmbeddingStore.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace pinwharf {

class NoteStore;

/// What the flows read of the relationship archive.
struct RelationshipArchiveView {
    QList<NoteRelationshipProfile> profiles;
    QList<NoteRelationship> relationships;
};

/// The relationship engine's store as the AI flows use it. The default keeps an empty archive and does nothing.
class NoteRelationshipStoreAccess {
public:
    virtual ~NoteRelationshipStoreAccess() = default;
    [[nodiscard]] virtual RelationshipArchiveView archive() const { return {}; }
    [[nodiscard]] virtual qint64 archiveRevision() const { return 0; }
    [[nodiscard]] virtual bool isGenerating() const { return false; }
    /// Shows "waiting for AI" as the generation status.
    virtual void setWaitingForAI() {}
    /// Local recompute of the archive for the live notes.
    virtual void refreshArchive(const QSet<QUuid>& /*liveNoteIDs*/) {}
    /// Recompute and merge with the cloud copy.
    [[nodiscard]] virtual QCoro::Task<void> syncRelationshipsWithNotes(QSet<QUuid> /*liveNoteIDs*/) { co_return; }
    [[nodiscard]] virtual QList<NoteRelationshipInput> makeArchivedSourceInputs() const { return {}; }
    [[nodiscard]] virtual QCoro::Task<void> generateRelationshipsIfNeeded(QList<NoteRelationshipInput> /*inputs*/,
                                                                         qsizetype /*liveCount*/,
                                                                         QSet<QUuid> /*liveNoteIDs*/,
                                                                         AIOperations /*service*/)
    {
        co_return;
    }
    [[nodiscard]] virtual QCoro::Task<void> refreshChangedProfiles(QList<NoteRelationshipInput> /*inputs*/,
                                                                  qsizetype /*liveCount*/,
                                                                  QSet<QUuid> /*liveNoteIDs*/,
                                                                  AIOperations /*service*/)
    {
        co_return;
    }
};

/// Builds a fresh AI service for one piece of work (`overnight`: the official service's overnight mark).
using AIOperationsFactory = std::function<QCoro::Task<AIResult<AIOperations>>(bool overnight)>;

/// Waits until the note store's disk load has been applied and no rebuild of its review snapshot is pending,
/// so `notes`, `reviewableNoteIDs` and `reviewPlainTextByNoteID` agree. True when the notes are then trusted
/// (`NoteStore::hasTrustedNotes`); false in recovery mode, before any load, or when the store is gone.
[[nodiscard]] QCoro::Task<bool> waitForNoteStoreSettled(NoteStore& store);

} // namespace pinwharf
