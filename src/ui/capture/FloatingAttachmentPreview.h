#pragma once

#include "model/NoteAttachment.h"
#include "platform/KeyedTask.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>

class QAbstractButton;

namespace pinwharf {

class AttachmentThumbnailProvider;

/// A pasted image of the memo draft: its 192-pixel thumbnail fitted into 76 × 36 points with a remove button
/// on its top-trailing corner. It shows nothing (and takes no space) until the thumbnail is loaded, and stays
/// empty for an image that cannot be decoded.
class FloatingAttachmentPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThumbnailPixels = 192;
    static constexpr int kMaxWidth = 76;
    static constexpr int kMaxHeight = 36;

    FloatingAttachmentPreview(NoteAttachment attachment, std::function<void()> onRemove, QWidget* parent = nullptr,
                              AttachmentThumbnailProvider* provider = nullptr);

    [[nodiscard]] const NoteAttachment& attachment() const { return m_attachment; }
    [[nodiscard]] const QPixmap& image() const { return m_image; }
    [[nodiscard]] QAbstractButton* removeButton() const { return m_remove; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] QSizeF fittedSize() const;

    NoteAttachment m_attachment;
    AttachmentThumbnailProvider* m_provider;
    QPixmap m_image;
    QAbstractButton* m_remove = nullptr;
    KeyedTask m_load;
};

} // namespace pinwharf
