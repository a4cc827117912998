/*
 * Connects the notes page's list delegate and toolbar to the models they read, handing each a
 * callback instead of the model's inner parts.
 */
#include "ui/notes/list/NoteListComponents.h"

#include "app/StatusToastCenter.h" // the page model's inline accessors need it complete
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/NoteListModel.h"
#include "ui/notes/ai/NotesAICards.h"
#include "ui/notes/ai/PendingReminderReviewButton.h"
#include "ui/notes/list/NoteListRowDelegate.h"
#include "ui/notes/list/NotesToolbarItems.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLayout>

namespace pinwharf {

QAbstractItemDelegate* makeNoteListRowDelegate(NotesViewModel&, NoteListModel& rows, QObject* parent)
{
    // The delegate may outlive the rows model, so the reader holds it weakly and answers null once
    // it is gone.
    QPointer<NoteListModel> model(&rows);
    return new NoteListRowDelegate(
        [model](const QModelIndex& index) -> const NoteRecord* { return model ? model->noteAt(index) : nullptr; },
        parent);
}

void addNotesToolbarItems(NotesViewModel& model, QWidget* toolbarArea)
{
    if (!toolbarArea)
        return;
    // The callback keeps a plain reference, so `model` must outlive the toolbar items.
    auto review = [&model](const QUuid& noteID, QWidget* parent) -> QWidget* {
        return new PendingReminderReviewButton(model.store(), noteID, NotesAICards::forPage(model).sharedHost(), parent);
    };
    auto* items = new NotesToolbarItems(model, std::move(review), toolbarArea);
    if (QLayout* layout = toolbarArea->layout())
        layout->addWidget(items);
    // A child added to a parent already on screen stays hidden until it is shown.
    items->show();
}

} // namespace pinwharf
