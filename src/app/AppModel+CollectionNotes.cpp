/*
 * Tags a note after a delay: a detached task sleeps, then looks the note up by its id and hands
 * the title and text it has by then to automatic tagging.
 */
#include "app/AppModel.h"

#include "platform/Owned.h"
#include "storage/NoteStore.h"

namespace pinwharf {

namespace {

QCoro::Task<void> runCollectionNoteTagging(Owned<AppModel> model, Clock& clock, QUuid noteID)
{
    // Only the model's end cuts the sleep short, and that ends the task.
    QCoro::Task<bool> sleeping = model.wait(clock.sleep(AppModel::collectionNoteTaggingDelay, model.token()));
    [[maybe_unused]] const bool slept = co_await std::move(sleeping);
    NoteStore& store = model->noteStore();
    const std::optional<NoteRecord> note = store.noteByID(noteID);
    // A note the store no longer finds after the sleep ends the task without tagging.
    if (!note)
        co_return;
    const QString text = store.plainText(note);
    QCoro::Task<void> tagging = model->runAutomaticTagging(noteID, note->title, text);
    co_await std::move(tagging);
}

} // namespace

void AppModel::tagCollectionNoteLater(const QUuid& noteID)
{
    detach(runCollectionNoteTagging(Owned<AppModel>(this), m_clock, noteID));
}

} // namespace pinwharf
