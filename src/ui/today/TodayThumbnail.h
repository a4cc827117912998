#pragma once

#include "model/NoteAttachment.h"
#include "platform/KeyedTask.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <optional>

namespace pinwharf {

/// An image attachment as a small picture (at most 480 pixels on the longer side), from the notes' shared
/// thumbnail provider.
class TodayThumbnail : public QWidget {
    Q_OBJECT
public:
    /// `previewBounds`: the box the picture is fitted into (note rows); none fills the widget (composer).
    TodayThumbnail(const NoteAttachment& attachment, std::optional<QSizeF> previewBounds, QWidget* parent = nullptr);

    /// Rounded corners with a hairline border (strip cells); 0 draws a plain rectangle.
    void setCornerRadius(qreal radius);
    /// A dimmed overlay with this text ("+2"); empty shows none.
    void setBadge(const QString& badge);
    [[nodiscard]] const QString& badge() const { return m_badge; }
    [[nodiscard]] std::optional<QSizeF> previewBounds() const { return m_previewBounds; }

    [[nodiscard]] const QPixmap& image() const { return m_image; }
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
    QPixmap m_image;
    bool m_loading = false;
    KeyedTask m_load;
    qreal m_cornerRadius = 0;
    QString m_badge;
};

} // namespace pinwharf
