/*
 * Paints a round avatar from an image or, without a usable one, from the first character of a
 * nickname. The painting is a free function that needs no widget; the view calls it with the
 * store's current image and its own nickname, font and size. The store's image signal triggers a
 * repaint, and the image is read afresh at each paint, so the view keeps no copy. The view holds
 * the store by reference, so the store must outlive it.
 */
#include "ui/design/ProfileAvatarView.h"

#include "platform/AppLanguage.h"
#include "platform/Characters.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ProfileServices.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>

#include <cmath>

namespace pinwharf {

QString avatarInitial(const QString& nickname)
{
    const QString trimmed = nickname.trimmed();
    if (trimmed.isEmpty())
        return L(QStringLiteral("我"));
    return firstCharacters(trimmed, 1).toUpper();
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
        // An image of 200 by 100 in a circle of 40 is scaled to 80 by 40 and overhangs by 20 on
        // the left and right, which the clip cuts off.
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
    // Half a pixel inwards, so the outline of width 1 lies wholly inside the circle.
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

ProfileAvatarView::ProfileAvatarView(ProfileAvatarStore& store, QString nickname, qreal size, QFont font,
                                     QWidget* parent)
    : QWidget(parent), m_store(store), m_nickname(std::move(nickname)), m_size(size), m_font(std::move(font))
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    connect(&m_store, &ProfileAvatarStore::imageChanged, this, qOverload<>(&QWidget::update));
}

void ProfileAvatarView::setNickname(const QString& nickname)
{
    if (nickname == m_nickname)
        return;
    // Compared before the new name is stored, because `initial()` reads the stored one. A change
    // from "alice" to "Anna" keeps the "A" and needs no repaint.
    const bool initialChanged = avatarInitial(nickname) != initial();
    m_nickname = nickname;
    if (initialChanged)
        update();
}

bool ProfileAvatarView::circleContains(const QPointF& point) const
{
    // The same centre and radius as in painting; a point exactly on the rim counts as inside.
    // Comparing squares avoids a square root.
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QPointF d = point - centre;
    const qreal radius = m_size / 2;
    return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

QSize ProfileAvatarView::sizeHint() const
{
    return size();
}

void ProfileAvatarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The widget is rounded up to whole pixels, the circle is not: a size of 22.5 gives a widget
    // of 23 with the circle inset by 0.25 on each side.
    const QRectF circle((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    paintProfileAvatar(painter, circle, m_store.image(), m_nickname, m_font, schemeColors(this).quaternary);
}

void ProfileAvatarView::resizeEvent(QResizeEvent* event)
{
    // The mask makes the corners someone else's; one pixel of slack keeps the antialiased rim unclipped.
    setMask(QRegion(rect().adjusted(-1, -1, 1, 1), QRegion::Ellipse));
    QWidget::resizeEvent(event);
}

} // namespace pinwharf
