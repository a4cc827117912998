/*
 * Holds one process-wide set of pane factories, built at the first call and returned by mutable
 * reference, so an entry replaced through it is what later callers get; both card factories start
 * out empty.
 */
#include "ui/notes/editor/EditorPaneComponents.h"

#include "capture/QtAudioPlayer.h"
#include "platform/TextRecognizer.h"
#include "ui/notes/attachments/NoteAttachmentPreview.h"
#include "ui/notes/attachments/VoiceNotePlayback.h"

namespace pinwharf {

NoteEditorPaneComponents& noteEditorPaneComponents()
{
    static NoteEditorPaneComponents components{
        [](const NoteAttachment& attachment, Date recordedAt, std::optional<double> duration, QWidget* parent) {
            return new VoiceNotePlayback(attachment, recordedAt, duration, makeAudioPlayer, Clock::shared(), parent);
        },
        makeNoteAttachmentPreview,
        {},
        {},
        recognizeImageText,
    };
    return components;
}

} // namespace pinwharf
