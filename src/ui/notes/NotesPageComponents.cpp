#include "ui/notes/NotesPageComponents.h"

#include "ui/notes/editor/NoteEditorPane.h"
#include "ui/notes/inspector/NoteInspectorComponents.h"
#include "ui/notes/list/NoteListComponents.h"

namespace pinwharf {

NotesPageComponents& notesPageComponents()
{
    static NotesPageComponents components = [] {
        NotesPageComponents c;
        // Empty slots use the page's plain stand-ins: a title-preview-date row, a bare rich-text editor, no
        // inspector content, no tag editor, no toolbar items, a "no keyword results" line, and no sheets.
        c.rowDelegate = makeNoteListRowDelegate;
        c.editorPane = [](NotesViewModel& model, QWidget* parent) -> QWidget* {
            return new NoteEditorPane(model, parent);
        };
        c.inspectorContent = makeNoteInspectorContent;
        c.tagEditor = makeSelectedNoteTagsEditor;
        c.toolbarItems = addNotesToolbarItems;
        c.searchFallbackPanel = nullptr;
        return c;
    }();
    return components;
}

} // namespace pinwharf
