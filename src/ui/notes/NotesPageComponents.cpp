#include "ui/notes/NotesPageComponents.h"

namespace pinwharf {

NotesPageComponents& notesPageComponents()
{
    static NotesPageComponents components = [] {
        NotesPageComponents c;
        // Empty slots use the page's plain stand-ins: a title-preview-date row, a bare rich-text editor, no
        // inspector content, no tag editor, no toolbar items, a "no keyword results" line, and no sheets.
        c.rowDelegate = nullptr;
        c.editorPane = nullptr;
        c.inspectorContent = nullptr;
        c.tagEditor = nullptr;
        c.toolbarItems = nullptr;
        c.searchFallbackPanel = nullptr;
        return c;
    }();
    return components;
}

} // namespace pinwharf
