/*
 * Draws a rounded box out of three layers: the widget itself paints the shadow, a body child
 * paints the background and holds the content, and a stroke child lies on top. The constructor
 * stacks the children, and each resize refits the stroke and the body's mask to the same rounded
 * outline. The outer layout sizes the body, leaving the shadow strip free below it.
 */
#include "ui/design/WharfPanel.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"

#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pinwharf {

namespace {
// Room below the box for its 1 px shadow, which a widget cannot paint outside itself.
constexpr int kShadowRoom = 2;

QRegion roundedRegion(const QRect& rect, qreal radius)
{
    // Masks are not antialiased; the stroke drawn on top hides the stair steps.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}
} // namespace

class WharfBox::Body : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), schemeColors(this).textBackground);
    }
};

class WharfBox::Stroke : public QWidget {
public:
    explicit Stroke(QWidget* parent) : QWidget(parent)
    {
        // The stroke covers the whole box, so without this it would take the clicks meant for the
        // content below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(schemeColors(this).quaternary, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Centred on the outline: half the line falls inside the box.
        p.drawPath(roundedRectPath(QRectF(rect()), kCornerRadius));
    }
};

WharfBox::WharfBox(qreal padding, QWidget* parent) : QWidget(parent), m_padding(padding)
{
    m_body = new Body(this);
    // Layout margins are whole pixels: a padding of 12.5 gives margins of 13, while padding()
    // still returns 12.5.
    const int pad = int(std::lround(padding));
    m_contentLayout = new QVBoxLayout(m_body);
    m_contentLayout->setContentsMargins(pad, pad, pad, pad);
    m_contentLayout->setSpacing(0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, kShadowRoom);
    outer->setSpacing(0);
    outer->addWidget(m_body);
    // In no layout, so resizeEvent has to give it its geometry.
    m_stroke = new Stroke(this);
    m_stroke->raise();
}

void WharfBox::setContent(QWidget* content)
{
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        // takeAt only detaches the item. The old widget goes later, from the event loop, so it may
        // still be handling an event of its own.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (content)
        m_contentLayout->addWidget(content);
}

void WharfBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The same strip as the outer layout's bottom margin: a height of 100 leaves a box of 98, and
    // a height of 1 gives 0, not -1.
    const QRect boxRect(0, 0, width(), std::max(0, height() - kShadowRoom));
    m_stroke->setGeometry(boxRect);
    m_stroke->raise();
    // A widget's mask also clips its children, which is what keeps the content inside the rounded
    // corners.
    m_body->setMask(roundedRegion(QRect(QPoint(0, 0), boxRect.size()), kCornerRadius));
}

void WharfBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF boxRect(0, 0, width(), std::max(0, height() - kShadowRoom));
    paintSoftShadow(p, roundedRectPath(boxRect, kCornerRadius), QColor::fromRgbF(0, 0, 0, 0.025f), 1.0,
                    QPointF(0, 1));
}

} // namespace pinwharf
