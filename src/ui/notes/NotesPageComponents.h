#pragma once

#include <QtCore/QObject>

#include <functional>

class QAbstractItemDelegate;
class QDialog;
class QWidget;

namespace pinwharf {

class NoteListModel;
class NotesViewModel;

/// The parts of the notes page that are built elsewhere, asked for when the page is built; filled in
/// NotesPageComponents.cpp. A part left empty gives the page's plain form (a bare row or editor, no panel).
struct NotesPageComponents {
    /// Paints one note row (both modes) for the list model's rows.
    std::function<QAbstractItemDelegate*(NotesViewModel&, NoteListModel&, QObject* parent)> rowDelegate;
    /// The editor pane around the rich-text view, for the store's selected note.
    std::function<QWidget*(NotesViewModel&, QWidget* parent)> editorPane;
    /// The content of the inspector panel (the panel frame and its scroll view are the page's).
    std::function<QWidget*(NotesViewModel&, QWidget* parent)> inspectorContent;
    /// The tag editor shown in the popover under the editor column's top edge.
    std::function<QWidget*(NotesViewModel&, QWidget* parent)> tagEditor;
    /// Fills the page's part of the window toolbar (`toolbarArea` may be null: no toolbar).
    std::function<void(NotesViewModel&, QWidget* toolbarArea)> toolbarItems;
    /// The panel shown in the empty list when the keyword search found nothing (the AI search offer).
    std::function<QWidget*(NotesViewModel&, QWidget* parent)> searchFallbackPanel;

    /// The sheets, each shown while its field of the view model is set: the page opens the dialog window-modal
    /// and resets the field when it finishes. A sheet without a builder resets its field at once. (The reminder
    /// confirmation is presented by the AI cards.)
    using SheetBuilder = std::function<QDialog*(NotesViewModel&, QWidget* parent)>;
    /// `isShowingMergeGame`.
    SheetBuilder mergeGameSheet;
    /// `isShowingDesktopGallery`; a chosen note goes to `openNoteFromGallery`.
    SheetBuilder gallerySheet;
    /// `isShowingDesktopConnections`; a chosen note goes to `openNoteFromConnections`.
    SheetBuilder connectionsSheet;
    /// `collectionPickerNoteID`.
    SheetBuilder collectionPickerSheet;
    /// `previewedAttachment`, among the selected note's attachments.
    SheetBuilder attachmentPreviewSheet;
};

/// The components the next page will be built with.
[[nodiscard]] NotesPageComponents& notesPageComponents();

} // namespace pinwharf
