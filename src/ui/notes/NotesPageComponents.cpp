/*
 * Supplies the builders for the parts that NotesPage does not make itself. One table is filled on
 * the first call and handed out by reference, so a change by one caller is seen by all later ones.
 * The page calls a sheet builder while the matching model field is set, and a null result makes it
 * clear that field.
 */
#include "ui/notes/NotesPageComponents.h"

#include "ui/collections/CollectionMembershipPicker.h"
#include "ui/gallery/DesktopImageGalleryView.h"
#include "ui/images/AttachmentImagePreview.h"
#include "ui/mergegame/MergeGameView.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/starmap/StarMapSheet.h"

#include "ui/notes/editor/NoteEditorPane.h"
#include "ui/notes/inspector/NoteInspectorComponents.h"
#include "ui/notes/inspector/NoteInspectorSources.h"
#include "ui/notes/list/NoteListComponents.h"

namespace pinwharf {

NotesPageComponents& notesPageComponents()
{
    static NotesPageComponents components = [] {
        NotesPageComponents c;
        // The AI search offer is put in by the AI cards when they register (NotesAICards.cpp).
        c.rowDelegate = makeNoteListRowDelegate;
        c.editorPane = [](NotesViewModel& model, QWidget* parent) -> QWidget* {
            return new NoteEditorPane(model, parent);
        };
        c.inspectorContent = makeNoteInspectorContent;
        c.tagEditor = makeSelectedNoteTagsEditor;
        c.toolbarItems = addNotesToolbarItems;
        c.searchFallbackPanel = nullptr;
        c.connectionsSheet = makeStarMapSheet;
        c.mergeGameSheet = &MergeGameView::makeSheet;
        c.attachmentPreviewSheet = [](NotesViewModel& model, QWidget* parent) -> QDialog* {
            const std::optional<NoteAttachment>& chosen = model.previewedAttachment();
            // Null makes presentSheet clear the field and open nothing.
            if (!chosen)
                return nullptr;
            const std::optional<NoteRecord> note = model.selectedNote();
            // With no selected note the preview gets the chosen attachment and an empty list.
            return new AttachmentImagePreview(*chosen, note ? note->attachments : QList<NoteAttachment>{}, parent);
        };
        c.collectionPickerSheet = [](NotesViewModel& model, QWidget* parent) -> QDialog* {
            const std::optional<QUuid> noteID = model.collectionPickerNoteID();
            if (!noteID)
                return nullptr;
            // The collections come from the shared inspector sources, which buildNotesPage fills
            // before it constructs the page.
            return new CollectionMembershipPicker(model.store(), noteInspectorSources().collections, *noteID, parent);
        };
        c.gallerySheet = [](NotesViewModel& model, QWidget* parent) -> QDialog* {
            DesktopImageGalleryView::Environment environment;
            // The environment takes these by address, so the store, clock and toasts have to
            // outlive the gallery's use of them.
            environment.model.store = &model.store();
            environment.model.clock = &model.clock();
            environment.model.toasts = &model.toasts();
            auto* gallery = new DesktopImageGalleryView(std::move(environment), parent);
            // The callback holds the model weakly, so a choice made after the model is gone does
            // nothing.
            gallery->onOpenNote = [viewModel = QPointer<NotesViewModel>(&model)](const QUuid& noteID) {
                if (viewModel)
                    viewModel->openNoteFromGallery(noteID);
            };
            return gallery;
        };
        return c;
    }();
    return components;
}

} // namespace pinwharf
