#pragma once

#include "app/services/AppAIAccess.h"
#include "platform/Date.h"
#include "storage/AutomaticTagRequest.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QUuid>

#include <qcorotask.h>

namespace pinwharf {

/// The note-store operations the app model needs beyond the store's own core: tag scheduling and merging,
/// the trash's restore and the note cloud sync. Every default does nothing and finds nothing.
class NoteStoreServices {
public:
    virtual ~NoteStoreServices() = default;
    /// The scheduled request of every note that has one, in note order.
    [[nodiscard]] virtual QList<AutomaticTagRequest> pendingAutomaticTagRequests() { return {}; }
    /// Queues tagging for notes without tags; the requests it queued.
    [[nodiscard]] virtual QList<AutomaticTagRequest> scheduleMissingTagRequests(Date /*now*/) { return {}; }
    /// AI tag → number of notes carrying it (the fixed category tags not counted).
    [[nodiscard]] virtual QHash<QString, qint64> tagUsageCounts() { return {}; }
    /// Renames aliases in every note and saves; the number of changed notes.
    virtual int applyTagMerge(const TagMergeProposal& /*proposal*/) { return 0; }
    /// True when at least one note came back.
    [[nodiscard]] virtual bool restoreFromTrash(const QList<QUuid>& /*ids*/) { return false; }
    /// One note cloud sync; never fails to the caller.
    [[nodiscard]] virtual QCoro::Task<void> syncWithCloud();
};

} // namespace pinwharf
