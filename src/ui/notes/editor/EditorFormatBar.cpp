/*
 * Keeps a format bar at its ideal size and decides, from the width it gets, whether the bar shows
 * whole or scrolls inside a capsule. The bar sits in the scroller in both cases; relayout()
 * changes the scroller's geometry, offset and mask. It runs at construction, on resizing and on
 * font or direction changes, and stores the capsule rectangle that paintEvent() fills with the
 * background.
 */
#include "ui/notes/editor/EditorFormatBar.h"

#include "ui/design/GlassControlBackground.h"
#include "ui/notes/editor/EditorSymbols.h"
#include "ui/notes/editor/RichTextControlBar.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace pinwharf {
namespace {

// A horizontal scroller: a vertical wheel moves it sideways too.
class HorizontalScroller : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        // The axis with the larger movement counts; a tie goes to the vertical one.
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar* bar = horizontalScrollBar();
        const int before = bar->value();
        // With a single step of 20, a wheel delta of 120 moves the bar by 120 × 20 / 40 = 60.
        bar->setValue(before - step * bar->singleStep() / 40);
        // At either end the value stays put and the event is ignored, so a parent can scroll
        // instead.
        event->setAccepted(bar->value() != before);
    }
};

} // namespace

int EditorFormatBar::buttonSize() { return int(std::lround(scaledMetric(28))); }
int EditorFormatBar::toolbarHeight() { return int(std::lround(scaledMetric(44))); }

EditorFormatBar::EditorFormatBar(std::function<void(RichTextFormatAction)> onFormat, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_scroller = new HorizontalScroller(this);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar keeps the size relayout() gives it; fitted to the viewport, it would have nothing to
    // scroll.
    m_scroller->setWidgetResizable(false);
    m_scroller->setAutoFillBackground(false);
    m_scroller->viewport()->setAutoFillBackground(false);
    m_scroller->setFocusPolicy(Qt::NoFocus);
    m_bar = new RichTextControlBar(std::move(onFormat), buttonSize());
    m_bar->setAutoFillBackground(false);
    // The bar was made without a parent; the scroll area takes ownership here.
    m_scroller->setWidget(m_bar);
    m_bar->adjustSize();
    relayout();
}

QSize EditorFormatBar::sizeHint() const { return {m_bar->sizeHint().width(), toolbarHeight()}; }

// Room for one button and the padding, so layouts may shrink the row well below the bar's width.
QSize EditorFormatBar::minimumSizeHint() const { return {buttonSize() + 2 * RichTextControlBar::kPadding, toolbarHeight()}; }

void EditorFormatBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void EditorFormatBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        relayout();
}

void EditorFormatBar::relayout()
{
    const QSize ideal = m_bar->sizeHint();
    m_bar->resize(ideal);
    const int available = width();
    // A bar 400 wide is fixed at 400 and scrolls at 399.
    m_variant = available >= ideal.width() ? Variant::fixed : Variant::scrolling;
    const int capsuleWidth = m_variant == Variant::fixed ? ideal.width() : std::max(0, available);
    const int top = std::max(0, (height() - ideal.height()) / 2);
    const int left = isRightToLeft() ? width() - capsuleWidth : 0;
    m_capsule = QRect(left, top, capsuleWidth, ideal.height());
    m_scroller->setGeometry(m_capsule);
    if (m_variant == Variant::scrolling) {
        // The mask is in the viewport's own coordinates, so the path starts at 0,0 and not at the
        // capsule's place.
        const QPainterPath capsule = capsulePath(QRectF(QPointF(0, 0), QSizeF(m_capsule.size())));
        m_scroller->viewport()->setMask(QRegion(capsule.toFillPolygon().toPolygon()));
    } else {
        // Clears an offset left from the scrolling variant, which would otherwise hide the bar's
        // start.
        m_scroller->horizontalScrollBar()->setValue(0);
        m_scroller->viewport()->clearMask();
    }
    update();
}

void EditorFormatBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    WharfGlassControlBackground{}.paint(painter, capsulePath(QRectF(m_capsule)), this);
}

} // namespace pinwharf
