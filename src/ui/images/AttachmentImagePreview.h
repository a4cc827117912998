#pragma once

#include "model/NoteAttachment.h"
#include "platform/Clock.h"
#include "platform/KeyedTask.h"

#include <QtCore/QList>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QShortcut;
class QToolButton;

namespace pinwharf {

class ImagePreviewCanvas;
class SmallProgressIndicator;

/// The full-size preview of a note's images, one at a time: zoomable, paged with buttons, arrow keys, swipes and
/// horizontal scrolls, copied from a context menu, closed with its button or Escape.
class AttachmentImagePreview : public QDialog {
    Q_OBJECT
public:
    /// Decodes one attachment for the preview on a worker thread; a null image on failure.
    using Loader = std::function<QImage(const NoteAttachment& attachment, const CancellationToken& token)>;

    static constexpr int kMaxPixelSize = 6144;

    AttachmentImagePreview(const NoteAttachment& attachment, const QList<NoteAttachment>& attachments,
                           QWidget* parent = nullptr, Loader loader = &loadPreviewImage);

    /// Checks for cancellation before reading the bytes and again before decoding.
    [[nodiscard]] static QImage loadPreviewImage(const NoteAttachment& attachment, const CancellationToken& token);

    /// Moves by `delta` within the list; never wraps.
    void turnPage(int delta);
    /// Writes the shown attachment's own bytes, decoded at full size, to the clipboard; bytes that are no image
    /// leave it untouched.
    void copyImage();

    [[nodiscard]] const QList<NoteAttachment>& attachments() const { return m_attachments; }
    [[nodiscard]] int index() const { return m_index; }
    /// The shown attachment's decoded image, null while loading or after a failure.
    [[nodiscard]] QImage shownImage() const;
    [[nodiscard]] bool hasFailed() const;
    [[nodiscard]] ImagePreviewCanvas* canvas() const { return m_canvas; }
    [[nodiscard]] QAction* copyAction() const { return m_copyAction; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    [[nodiscard]] const NoteAttachment& shown() const { return m_attachments[m_index]; }
    void startDecode();
    void refresh();
    void placeOverlays();

    QList<NoteAttachment> m_attachments;
    int m_index = 0;
    std::optional<std::pair<QUuid, QImage>> m_decoded;
    Loader m_loader;
    KeyedTask m_decodeTask;

    ImagePreviewCanvas* m_canvas = nullptr;
    SmallProgressIndicator* m_busy = nullptr;
    QWidget* m_failure = nullptr;
    QToolButton* m_close = nullptr;
    QWidget* m_pager = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QLabel* m_counter = nullptr;
    QAction* m_copyAction = nullptr;
};

} // namespace pinwharf
