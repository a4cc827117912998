#pragma once

#include "model/NoteAttachment.h"
#include "platform/KeyedTask.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

namespace pinwharf {

class NoteThumbnailProvider;

/// One gallery cell's picture: the attachment's thumbnail at the cell's pixel size, scaled to fit with its
/// aspect kept, or a placeholder symbol while loading and after a failure.
class DesktopGalleryThumbnail : public QWidget {
    Q_OBJECT
public:
    DesktopGalleryThumbnail(NoteAttachment attachment, qreal maxPointSize, QWidget* parent = nullptr,
                            NoteThumbnailProvider* provider = nullptr);

    /// max(1, ceil(points × the ratio of the widget's screen)).
    [[nodiscard]] int pixelSize() const;
    [[nodiscard]] const QPixmap& image() const { return m_image; }
    [[nodiscard]] bool failed() const { return m_failed; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void load();
    void updateAccessibleName();

    NoteAttachment m_attachment;
    qreal m_maxPointSize;
    NoteThumbnailProvider* m_provider;
    QPixmap m_image;
    bool m_failed = false;
    KeyedTask m_task;
};

} // namespace pinwharf
