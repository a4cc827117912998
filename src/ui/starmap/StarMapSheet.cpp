/*
 * Hosts the star map view in a dialog and ties it back to the notes page. The constructor fills
 * the view's options, with opening a note forwarded to the view model and closing mapped to
 * accepting the dialog, then moves them into the view, which takes up the whole sheet.
 */
#include "ui/starmap/StarMapSheet.h"

#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/starmap/ConnectionsGraphView.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

StarMapSheet::StarMapSheet(NotesViewModel& notes, QWidget* parent, NoteRelationshipStore* store, Clock* clock)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("starMapSheet"));
    setWindowTitle(L(QStringLiteral("星图")));
    setMinimumSize(900, 650);
    resize(1080, 760);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ConnectionsGraphView::Options options;
    options.notes = notes.store().notes();
    // Holds the view model by reference, so `notes` must outlive the sheet.
    options.onOpenNote = [&notes](const QUuid& id) { notes.openNoteFromConnections(id); };
    options.onClose = [this] { accept(); };
    options.store = store;
    options.clock = clock;
    m_view = new ConnectionsGraphView(std::move(options), this);
    layout->addWidget(m_view);
}

void StarMapSheet::keyPressEvent(QKeyEvent* event)
{
    // The sheet is not dismissed interactively: Escape reaches here only when the map did not use it.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Escape, so the event stops here.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QDialog* makeStarMapSheet(NotesViewModel& notes, QWidget* parent) { return new StarMapSheet(notes, parent); }

} // namespace pinwharf
