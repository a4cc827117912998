#pragma once

#include "model/NoteAttachment.h"
#include "platform/Clock.h"
#include "ui/notes/editor/EditorPaneComponents.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QAbstractButton;
class QLabel;

namespace pinwharf {

class NoteThumbnailProvider;

/// The tile of one attachment of the selected note: the picture (a paper clip for anything else) that opens
/// the full-size preview, a delete button in its corner, the file name, and for images the button that reads
/// the picture's text into the note. It holds no state; every action is the caller's.
class NoteAttachmentPreview : public QWidget {
    Q_OBJECT
public:
    NoteAttachmentPreview(const NoteAttachment& attachment, AttachmentTileActions actions, QWidget* parent = nullptr,
                          NoteThumbnailProvider* thumbnails = nullptr);
    ~NoteAttachmentPreview() override;

    /// A case-sensitive prefix test: "image/png" is one, "IMAGE/PNG" is not.
    [[nodiscard]] static bool isImage(const NoteAttachment& attachment);

    [[nodiscard]] QAbstractButton* previewButton() const { return m_preview; }
    /// None without the action or for anything but an image.
    [[nodiscard]] QAbstractButton* recognizeButton() const { return m_recognize; }
    [[nodiscard]] QAbstractButton* deleteButton() const { return m_delete; }
    [[nodiscard]] QLabel* nameLabel() const { return m_name; }
    /// The picture shown; null while loading and when the paper clip shows.
    [[nodiscard]] QPixmap picture() const;
    /// The paper clip shows: not an image, no bytes or undecodable bytes.
    [[nodiscard]] bool showsPaperClip() const;
    /// The picture has been decoded or given up on.
    [[nodiscard]] bool isSettled() const;

private:
    QAbstractButton* m_preview = nullptr;
    QAbstractButton* m_recognize = nullptr;
    QAbstractButton* m_delete = nullptr;
    QLabel* m_name = nullptr;
    CancellationToken m_loading;
};

/// The seam's factory: a tile drawn from the process-wide thumbnail provider.
[[nodiscard]] QWidget* makeNoteAttachmentPreview(const NoteAttachment& attachment, AttachmentTileActions actions,
                                                 QWidget* parent);

} // namespace pinwharf
