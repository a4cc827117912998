#pragma once

#include "app/services/NoteStoreServices.h"
#include "model/NoteRecord.h"
#include "platform/Clock.h"

#include <QtCore/QSet>

#include <qcorotask.h>

#include <optional>

namespace pinwharf {

class AppModel;

/// The steps of the AI workflows that the app model's schedulers start: one derived-content pass, the
/// article organisation, a note's tagging task and the backfill, and the inputs of the insight generation.
/// The default runs the app model's own flows; tests replace single steps to watch the schedulers.
class AIWorkflows {
public:
    virtual ~AIWorkflows() = default;

    /// One pass of derived content; handles its own failures.
    [[nodiscard]] virtual QCoro::Task<void> refreshDerivedContent(AppModel& model, bool includesCloud);

    /// The next imported article still waiting for AI organisation, passing over `excluded`.
    [[nodiscard]] virtual std::optional<QUuid> nextArticleToOrganize(AppModel& model, const QSet<QUuid>& excluded);
    /// Organises articles one by one until none is left, the AI is no longer configured or `cancel` fires.
    [[nodiscard]] virtual QCoro::Task<void> runArticleOrganization(AppModel& model, CancellationToken cancel);

    /// Waits until `request` is due and tags the note, while `token` is the note's current task token.
    [[nodiscard]] virtual QCoro::Task<void> runAutomaticTagging(AppModel& model, AutomaticTagRequest request,
                                                                QUuid token, CancellationToken cancel);
    /// Tags the notes of `requests` one after another while `token` is the model's current backfill token.
    [[nodiscard]] virtual QCoro::Task<void> runMissingTagBackfill(AppModel& model, QUuid token,
                                                                  QList<AutomaticTagRequest> requests,
                                                                  CancellationToken cancel);

    /// The insight input: at most 30 eligible notes with text and nothing sensitive, most recently updated first.
    [[nodiscard]] virtual QList<NoteRecord> insightSourceNotes(AppModel& model);
    [[nodiscard]] virtual QString insightNotesText(AppModel& model, const QList<NoteRecord>& notes);
    /// Changes whenever a source note is added, removed or updated.
    [[nodiscard]] virtual QString memoryDigestSignature(const QList<NoteRecord>& notes);
};

} // namespace pinwharf
