/*
 * Works out the inspector's frame and the room the content gives it, and splits attachments into
 * voice and other; both are plain functions of their arguments.
 */
#include "ui/notes/NotesPageLayout.h"

#include <algorithm>

namespace pinwharf {

NotesPageLayout NotesPageLayout::compute(double width, double height, bool showsNoteInspector)
{
    NotesPageLayout layout;
    layout.inspectorWidth = std::clamp(width * kInspectorWidthFactor, kMinimumInspectorWidth, kMaximumInspectorWidth);
    // A page lower than the reserve would otherwise give a negative height.
    layout.inspectorHeight = std::max(height - kInspectorTopReserve, 0.0) * kInspectorHeightFactor;
    // A narrow page lets the panel float over the editor instead of squeezing it.
    const bool pushesAside = showsNoteInspector && width >= layout.inspectorWidth + kPushAsideReserve;
    // At width 900 the panel is 216 wide; 216 + 590 = 806 fits, so the inset is 216.
    layout.contentTrailingInset = pushesAside ? layout.inspectorWidth : 0;
    return layout;
}

SplitAttachments splitAttachments(const QList<NoteAttachment>& attachments)
{
    SplitAttachments split;
    for (const NoteAttachment& attachment : attachments) {
        if (attachment.contentType.toLower().startsWith(QLatin1String("audio")))
            split.voice.append(attachment);
        else
            split.other.append(attachment);
    }
    return split;
}

} // namespace pinwharf
