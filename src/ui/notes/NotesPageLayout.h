#pragma once

#include "model/NoteAttachment.h"

#include <QtCore/QList>

namespace pinwharf {

/// The page's frame values for a page of `width` × `height` points.
/// Width 1000 with the inspector open → inspector 240, inset 240; 800 → 210 and 210; 790 → 210 and 0
/// (the panel floats over the editor); 1200 → 250. Height 552 → panel height 380; 52 or less → 0.
struct NotesPageLayout {
    static constexpr double kInspectorWidthFactor = 0.24;
    static constexpr double kMinimumInspectorWidth = 210;
    static constexpr double kMaximumInspectorWidth = 250;
    static constexpr double kInspectorTopReserve = 52;
    static constexpr double kInspectorHeightFactor = 0.76;
    /// The editor keeps at least this much beside the list before the inspector may push it aside.
    static constexpr double kPushAsideReserve = 590;

    static constexpr int kListMinimumWidth = 230;
    static constexpr int kListIdealWidth = 290;
    static constexpr int kListMaximumWidth = 340;
    static constexpr int kEditorMinimumWidth = 360;

    double inspectorWidth = 0;
    double inspectorHeight = 0;
    double contentTrailingInset = 0;

    [[nodiscard]] static NotesPageLayout compute(double width, double height, bool showsNoteInspector);
};

/// A note's attachments split, order kept, into voice recordings (content type starting with "audio" in
/// any letter case) and all the others.
struct SplitAttachments {
    QList<NoteAttachment> voice;
    QList<NoteAttachment> other;
};
[[nodiscard]] SplitAttachments splitAttachments(const QList<NoteAttachment>& attachments);

} // namespace pinwharf
