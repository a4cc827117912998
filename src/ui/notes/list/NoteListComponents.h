#pragma once

class QAbstractItemDelegate;
class QObject;
class QWidget;

namespace pinwharf {

class NoteListModel;
class NotesViewModel;

/// The notes page's row painter over its list model.
[[nodiscard]] QAbstractItemDelegate* makeNoteListRowDelegate(NotesViewModel& model, NoteListModel& rows,
                                                             QObject* parent);

/// Puts the page's items into the window toolbar area (nothing when `toolbarArea` is null).
void addNotesToolbarItems(NotesViewModel& model, QWidget* toolbarArea);

} // namespace pinwharf
