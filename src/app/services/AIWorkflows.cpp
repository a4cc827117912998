/*
 * Forwards each AI step to the app model or to the insight input functions, and keeps no state of
 * its own. The methods that return a task are plain functions rather than coroutines: they pass on
 * the task the model made, so no coroutine frame here depends on this object while the work runs.
 */
#include "app/services/AIWorkflows.h"

#include "app/AppModel.h"
#include "app/InsightInputs.h"
#include "storage/NoteStore.h"

namespace pinwharf {

// Each step hands over to the app model's own flow; none of them touches the workflows object afterwards.

QCoro::Task<void> AIWorkflows::refreshDerivedContent(AppModel& model, bool includesCloud)
{
    return model.performDerivedContentRefresh(includesCloud);
}

std::optional<QUuid> AIWorkflows::nextArticleToOrganize(AppModel& model, const QSet<QUuid>& excluded)
{
    return model.nextWeChatArticleToOrganize(excluded);
}

QCoro::Task<void> AIWorkflows::runArticleOrganization(AppModel& model, CancellationToken cancel)
{
    return model.runWeChatArticleOrganization(std::move(cancel));
}

QCoro::Task<void> AIWorkflows::runAutomaticTagging(AppModel& model, AutomaticTagRequest request, QUuid token,
                                                   CancellationToken cancel)
{
    return model.runAutomaticTagTask(std::move(request), token, std::move(cancel));
}

QCoro::Task<void> AIWorkflows::runMissingTagBackfill(AppModel& model, QUuid token, QList<AutomaticTagRequest> requests,
                                                     CancellationToken cancel)
{
    // The model's flow takes the requests before the token, the reverse of this method's
    // parameters.
    return model.backfillMissingTags(std::move(requests), token, std::move(cancel));
}

QList<NoteRecord> AIWorkflows::insightSourceNotes(AppModel& model)
{
    return insight_inputs::insightSourceNotes(model.noteStore());
}

QString AIWorkflows::insightNotesText(AppModel& model, const QList<NoteRecord>& notes)
{
    NoteStore& store = model.noteStore();
    // Notes are turned into text by the model's store through this callback, which holds the store
    // by reference and must not outlive it.
    return insight_inputs::insightNotesText(notes, [&store](const NoteRecord& note) { return store.plainText(note); });
}

QString AIWorkflows::memoryDigestSignature(const QList<NoteRecord>& notes)
{
    return insight_inputs::memoryDigestSignature(notes);
}

} // namespace pinwharf
