#pragma once

#include "app/services/NoteStoreServices.h"
#include "model/NoteRecord.h"
#include "platform/Clock.h"

#include <QtCore/QSet>

#include <qcorotask.h>

#include <optional>

namespace pinwharf {

class AppModel;

/// The AI workflows that run on the app model: one derived-content pass, the article organisation, the
/// automatic tagging and its backfill, and the inputs of the insight generation. The default does nothing:
/// no pass work, no articles, no notes.
class AIWorkflows {
public:
    virtual ~AIWorkflows() = default;

    /// One pass of derived content; handles its own failures.
    [[nodiscard]] virtual QCoro::Task<void> refreshDerivedContent(AppModel& model, bool includesCloud);

    /// The next imported article still waiting for AI organisation, skipping `skip`.
    [[nodiscard]] virtual std::optional<QUuid> nextArticleToOrganize(AppModel& /*model*/, const QSet<QUuid>& /*skip*/)
    {
        return std::nullopt;
    }
    /// Organises articles one by one until none is left.
    [[nodiscard]] virtual QCoro::Task<void> runArticleOrganization(AppModel& model);

    /// Waits until `request` is due and tags the note, unless `cancel` fires first.
    [[nodiscard]] virtual QCoro::Task<void> runAutomaticTagging(AppModel& model, AutomaticTagRequest request,
                                                                CancellationToken cancel);
    /// Tags the notes of `requests` one after another while `token` is the model's current backfill token.
    [[nodiscard]] virtual QCoro::Task<void> runMissingTagBackfill(AppModel& model, QUuid token,
                                                                  QList<AutomaticTagRequest> requests,
                                                                  CancellationToken cancel);

    /// The insight input, most recently updated first.
    [[nodiscard]] virtual QList<NoteRecord> insightSourceNotes(AppModel& /*model*/) { return {}; }
    [[nodiscard]] virtual QString insightNotesText(AppModel& /*model*/, const QList<NoteRecord>& /*notes*/) { return {}; }
    /// Changes whenever a source note is added, removed or updated.
    [[nodiscard]] virtual QString memoryDigestSignature(const QList<NoteRecord>& /*notes*/) { return {}; }
};

} // namespace pinwharf
