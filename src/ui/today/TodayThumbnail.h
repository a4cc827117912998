#pragma once

#include "model/NoteAttachment.h"

#include <QtCore/QCache>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

namespace pinwharf {

/// An image attachment as a small picture: decoded off the GUI thread (at most 480 pixels on the longer
/// side) and kept in one cache shared by the whole process.
class TodayThumbnail : public QWidget {
    Q_OBJECT
public:
    /// `previewBounds`: the box the picture is fitted into (note rows); none fills the widget (composer).
    TodayThumbnail(const NoteAttachment& attachment, std::optional<QSizeF> previewBounds, QWidget* parent = nullptr);

    /// The process-wide cache (160 pictures), keyed by `cacheKey`; GUI thread only.
    [[nodiscard]] static QCache<QString, QImage>& cache();
    [[nodiscard]] static QString cacheKey(const QUuid& attachmentID);
    /// The picture of the attachment's first image, or a null image; any thread, every failure silent.
    [[nodiscard]] static QImage decodeThumbnail(const NoteAttachment& attachment);

    /// Rounded corners with a hairline border (strip cells); 0 draws a plain rectangle.
    void setCornerRadius(qreal radius);
    /// A dimmed overlay with this text ("+2"); empty shows none.
    void setBadge(const QString& badge);
    [[nodiscard]] const QString& badge() const { return m_badge; }
    [[nodiscard]] std::optional<QSizeF> previewBounds() const { return m_previewBounds; }

    [[nodiscard]] const QImage& image() const { return m_image; }
    /// A decode is running.
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    void imageLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void load();

    NoteAttachment m_attachment;
    std::optional<QSizeF> m_previewBounds;
    QImage m_image;
    bool m_loading = false;
    qreal m_cornerRadius = 0;
    QString m_badge;
};

} // namespace pinwharf
