/*
 * Holds one shared NoteInspectorSources, created on the first call with both pointers null.
 */
#include "ui/notes/inspector/NoteInspectorSources.h"

namespace pinwharf {

NoteInspectorSources& noteInspectorSources()
{
    static NoteInspectorSources sources;
    return sources;
}

} // namespace pinwharf
