#pragma once

#include "model/NoteAttachment.h"
#include "platform/Date.h"
#include "ui/notes/editor/NoteEditorActions.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace pinwharf {

class NotesViewModel;

/// What a tile may offer; an empty action is not offered.
struct AttachmentTileActions {
    std::function<void()> onPreview;
    std::function<void()> onRecognizeText;
    std::function<void()> onDelete;
};

/// The parts of the editor pane that other features build (the attachment tile and player, the AI cards),
/// asked for whenever the pane shows one. An empty one is not shown.
struct NoteEditorPaneComponents {
    /// The player row of one voice recording; `duration` is the known length in seconds, when known.
    std::function<QWidget*(const NoteAttachment&, Date recordedAt, std::optional<double> duration, QWidget* parent)>
        voicePlayback;
    /// The tile of one image or file attachment.
    std::function<QWidget*(const NoteAttachment&, AttachmentTileActions, QWidget* parent)> attachmentTile;
    /// The AI action card above the editor; it hides itself while the note has no pending action.
    std::function<QWidget*(NotesViewModel&, QWidget* parent)> aiActionCard;
    /// The reminder card above the editor; it hides itself while there is nothing to offer.
    std::function<QWidget*(NotesViewModel&, QWidget* parent)> reminderCard;
    /// Text recognition of images; none offers no recognition.
    ImageTextRecognizer recognizeImageText;
};

/// The components the next pane will be built with.
[[nodiscard]] NoteEditorPaneComponents& noteEditorPaneComponents();

} // namespace pinwharf
