#pragma once

#include "model/ClipboardHistoryItem.h"
#include "platform/KeyedTask.h"

#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

namespace pinwharf {

class AttachmentThumbnailProvider;

/// The square picture of a station image item, `side` points wide, loaded from the shared thumbnail provider
/// at the screen's pixel size. Empty (clear) until the picture arrives or when there is none. The picture
/// fills the square; an embedding view that crops it passes its own shape with `setClipShape`.
class ClipboardImageThumbnail : public QWidget {
    Q_OBJECT
public:
    ClipboardImageThumbnail(ClipboardHistoryItem item, qreal side, QWidget* parent = nullptr,
                            AttachmentThumbnailProvider* provider = nullptr);

    void setItem(const ClipboardHistoryItem& item);
    [[nodiscard]] const ClipboardHistoryItem& item() const { return m_item; }
    [[nodiscard]] qreal side() const { return m_side; }
    /// The pixels asked for: the side times the screen's pixel ratio, at least 1.
    [[nodiscard]] int pixels() const;
    [[nodiscard]] const QPixmap& picture() const { return m_picture; }
    /// In this widget's coordinates; empty for no clipping.
    void setClipShape(const QPainterPath& shape);

Q_SIGNALS:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startLoad();

    ClipboardHistoryItem m_item;
    qreal m_side;
    AttachmentThumbnailProvider* m_provider;
    QPixmap m_picture;
    QPainterPath m_clip;
    KeyedTask m_load;
};

/// The picture drawn to cover `target` (aspect kept, overflow centred).
void paintPictureFilling(QPainter& painter, const QPixmap& picture, const QRectF& target);

} // namespace pinwharf
