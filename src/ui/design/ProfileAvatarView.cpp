#include "ui/design/ProfileAvatarView.h"

#include "ui/design/DesignSystem.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace pinwharf {

QString avatarInitial(const QString& nickname)
{
    const QString trimmed = nickname.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("我");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    return trimmed.left(end > 0 ? end : 1).toUpper();
}

void paintProfileAvatar(QPainter& painter, const QRectF& circle, const std::optional<QImage>& image,
                        const QString& nickname, const QFont& font, const QColor& outline)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.fillPath(clip, withOpacity(AppColor::appAccent(), 0.14));
    if (image && !image->isNull()) {
        painter.setClipPath(clip);
        // Fill the circle: scale to cover, centred.
        const QSizeF scaled = QSizeF(image->size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(circle.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        painter.drawImage(target, *image);
        painter.setClipping(false);
    } else {
        painter.setFont(font);
        painter.setPen(AppColor::appAccent());
        painter.drawText(circle, Qt::AlignCenter, avatarInitial(nickname));
    }
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

} // namespace pinwharf
