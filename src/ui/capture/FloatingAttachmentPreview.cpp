/*
 * Shows one attached image as a small tile with a remove button. The constructor hides the widget
 * and starts a keyed thumbnail load; when the picture arrives it is stored, the widget takes its
 * fitted size, and it becomes visible unless the picture is null. Layout and painting both use
 * fittedSize(), so the tile and its drawing agree.
 */
#include "ui/capture/FloatingAttachmentPreview.h"

#include "platform/AppLanguage.h"
#include "ui/capture/AttachmentThumbnailProvider.h"
#include "ui/design/DesignSystem.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>

namespace pinwharf {

namespace {

/// "xmark.circle.fill" in palette colours: a white cross on black at 65 %.
class AttachmentRemoveButton : public QAbstractButton {
public:
    explicit AttachmentRemoveButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(16, 16);
        setCursor(Qt::ArrowCursor);
        setToolTip(plainTextToolTip(L(QStringLiteral("移除图片"))));
        setAccessibleName(L(QStringLiteral("移除图片")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves a 14 by 14 circle inside the 16 by 16 button, centred at (8, 8). The
        // arm is then 2.8, so each stroke of the cross runs from 5.2 to 10.8.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Qt::black, 0.65));
        p.drawEllipse(circle);
        p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = circle.center();
        const qreal arm = circle.width() * 0.2;
        p.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
        p.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
    }
};

} // namespace

FloatingAttachmentPreview::FloatingAttachmentPreview(NoteAttachment attachment, std::function<void()> onRemove,
                                                     QWidget* parent, AttachmentThumbnailProvider* provider)
    : QWidget(parent)
    , m_attachment(std::move(attachment))
    , m_provider(provider ? provider : &AttachmentThumbnailProvider::shared())
{
    m_remove = new AttachmentRemoveButton(this);
    connect(m_remove, &QAbstractButton::clicked, this, [onRemove = std::move(onRemove)] {
        if (onRemove)
            onRemove();
    });
    // Nothing shows, and nothing takes space, before the thumbnail is there.
    hide();
    // The load captures copies of the attachment and the provider pointer, so starting it does not
    // depend on this widget's members.
    const NoteAttachment source = m_attachment;
    AttachmentThumbnailProvider* thumbnails = m_provider;
    m_load.run<QPixmap>(
        AttachmentThumbnailProvider::attachmentKey(source.id, kThumbnailPixels),
        [thumbnails, source](CancellationToken token) {
            return thumbnails->attachmentThumbnail(source, kThumbnailPixels, token);
        },
        [this](QPixmap image) {
            // The picture must be stored first, since sizeHint() computes from it.
            m_image = std::move(image);
            setFixedSize(sizeHint());
            setVisible(!m_image.isNull());
            update();
        });
}

QSizeF FloatingAttachmentPreview::fittedSize() const
{
    // No picture means no size; the early return also keeps the divisions below away from an empty
    // pixmap.
    if (m_image.isNull())
        return {};
    const QSizeF size = m_image.deviceIndependentSize();
    // The smaller factor keeps both sides inside the box. At a pixel ratio of 1, 192 by 96 gives
    // min(0.396, 0.375) and so 72 by 36. The factor is not capped at 1, so a 20 by 10 picture is
    // enlarged to 72 by 36 as well.
    const qreal scale = std::min(kMaxWidth / size.width(), kMaxHeight / size.height());
    return size * scale;
}

QSize FloatingAttachmentPreview::sizeHint() const
{
    return fittedSize().toSize();
}

void FloatingAttachmentPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Fixing the size after the load leads here, which puts the button in the top right corner: at
    // a width of 72 its left edge is at 56.
    m_remove->move(width() - m_remove->width(), 0);
}

void FloatingAttachmentPreview::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF fitted = fittedSize();
    // The target is in logical units and the source in the pixmap's own pixels, so the whole
    // picture is drawn at any device ratio.
    p.drawPixmap(QRectF(QPointF(0, 0), fitted), m_image, QRectF(QPointF(0, 0), m_image.size()));
}

} // namespace pinwharf
