#include "app/AppModel.h"

#include "storage/NoteStore.h"

namespace pinwharf {

namespace {

QCoro::Task<void> runCollectionNoteTagging(QPointer<AppModel> model, Clock& clock, QUuid noteID)
{
    // A cancelled or failed sleep still goes on to the tagging.
    QCoro::Task<bool> sleeping = clock.sleep(AppModel::collectionNoteTaggingDelay);
    [[maybe_unused]] const bool slept = co_await std::move(sleeping);
    if (!model)
        co_return;
    NoteStore& store = model->noteStore();
    const std::optional<NoteRecord> note = store.noteByID(noteID);
    if (!note)
        co_return;
    const QString text = store.plainText(note);
    QCoro::Task<void> tagging = model->runAutomaticTagging(noteID, note->title, text);
    co_await std::move(tagging);
}

} // namespace

void AppModel::tagCollectionNoteLater(const QUuid& noteID)
{
    detach(runCollectionNoteTagging(QPointer<AppModel>(this), m_clock, noteID));
}

} // namespace pinwharf
