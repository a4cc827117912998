/*
 * Connects the page model to the inspector widgets. The inspector's actions run on the model, and
 * each presentationChanged signal brings the model's tag editor flag back to the inspector. The
 * model is held through QPointer, so an action that runs after the model is gone does nothing.
 */
#include "ui/notes/inspector/NoteInspectorComponents.h"

#include "app/StatusToastCenter.h" // the page model's inline accessors need it complete
#include "storage/NoteStore.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/inspector/NoteInspector.h"
#include "ui/notes/inspector/NoteTagsEditor.h"

#include <QtCore/QPointer>

namespace pinwharf {

QWidget* makeNoteInspectorContent(NotesViewModel& model, QWidget* parent)
{
    QPointer<NotesViewModel> page(&model);
    NoteInspectorActions actions;
    actions.addToCollection = [page](const QUuid& id) {
        if (page)
            page->setCollectionPickerNoteID(id);
    };
    actions.openRelatedNote = [page](const QUuid& id) {
        if (!page)
            return;
        // The open note's edits are saved before the editor moves to the related note.
        page->saveLoadedDesktopNote();
        page->store().setSelectedNoteID(id);
        page->loadSelectedDesktopNote();
    };
    actions.setShowsTagEditor = [page](bool shows) {
        if (page)
            page->setShowsInspectorTagEditor(shows);
    };
    auto* inspector = new NoteInspector(model.store(), noteInspectorSources(), std::move(actions), parent);
    // The inspector is the connection's context, so Qt drops the connection when the widget dies
    // and the raw pointer is not used afterwards.
    QObject::connect(&model, &NotesViewModel::presentationChanged, inspector, [inspector, page] {
        if (page)
            inspector->setShowsTagEditor(page->showsInspectorTagEditor());
    });
    return inspector;
}

QWidget* makeSelectedNoteTagsEditor(NotesViewModel& model, QWidget* parent)
{
    // The id is read once here: a later change of selection does not move the editor to another
    // note.
    const std::optional<QUuid> id = model.store().selectedNoteID();
    if (!id) {
        auto* empty = new QWidget(parent);
        empty->setFixedSize(0, 0);
        return empty;
    }
    return new NoteTagsEditor(model.store(), *id, parent);
}

} // namespace pinwharf
