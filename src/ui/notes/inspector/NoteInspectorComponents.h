#pragma once

class QWidget;

namespace pinwharf {

class NotesViewModel;

/// The inspector panel's content for the page, bound to the page's flags and actions.
[[nodiscard]] QWidget* makeNoteInspectorContent(NotesViewModel& model, QWidget* parent);

/// The content of the page's tag popover: the tag editor of the store's selected note id (an empty widget
/// while no id is selected), with an empty field.
[[nodiscard]] QWidget* makeSelectedNoteTagsEditor(NotesViewModel& model, QWidget* parent);

} // namespace pinwharf
