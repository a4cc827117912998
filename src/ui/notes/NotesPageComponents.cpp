#include "ui/notes/NotesPageComponents.h"

#include "ui/images/AttachmentImagePreview.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/starmap/StarMapSheet.h"

#include "ui/notes/editor/NoteEditorPane.h"
#include "ui/notes/inspector/NoteInspectorComponents.h"
#include "ui/notes/list/NoteListComponents.h"

namespace pinwharf {

NotesPageComponents& notesPageComponents()
{
    static NotesPageComponents components = [] {
        NotesPageComponents c;
        // Empty slots use the page's plain stand-ins: a title-preview-date row, a bare rich-text editor, no
        // inspector content, no tag editor, no toolbar items, a "no keyword results" line, and
        // no sheets but the attachment preview.
        c.rowDelegate = makeNoteListRowDelegate;
        c.editorPane = [](NotesViewModel& model, QWidget* parent) -> QWidget* {
            return new NoteEditorPane(model, parent);
        };
        c.inspectorContent = makeNoteInspectorContent;
        c.tagEditor = makeSelectedNoteTagsEditor;
        c.toolbarItems = addNotesToolbarItems;
        c.searchFallbackPanel = nullptr;
        c.connectionsSheet = makeStarMapSheet;
        c.attachmentPreviewSheet = [](NotesViewModel& model, QWidget* parent) -> QDialog* {
            const std::optional<NoteAttachment>& chosen = model.previewedAttachment();
            if (!chosen)
                return nullptr;
            const std::optional<NoteRecord> note = model.selectedNote();
            return new AttachmentImagePreview(*chosen, note ? note->attachments : QList<NoteAttachment>{}, parent);
        };
        return c;
    }();
    return components;
}

} // namespace pinwharf
