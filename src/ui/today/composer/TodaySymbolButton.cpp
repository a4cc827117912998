/*
 * Draws two small clickable controls by hand: a symbol centred in a fixed frame, and a title with
 * a symbol beside it. Setters store what to draw and ask for a repaint, and paintEvent turns that
 * state into pixels. A symbol change can be animated: swapFrom keeps the old look and runs a value
 * from 0 to 1, whose changes trigger repaints until the plain drawing takes over.
 */
#include "ui/today/composer/TodaySymbolButton.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/SymbolSwap.h"
#include "ui/motion/AnimatedValue.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace pinwharf {

TodaySymbolButton::TodaySymbolButton(QString symbol, int symbolSize, QSize frame, ColorOf color, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_symbolSize(symbolSize), m_frame(frame),
      m_color(std::move(color))
{
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button but a click does not focus it, so clicking leaves the keyboard focus
    // where it was.
    setFocusPolicy(Qt::TabFocus);
}

void TodaySymbolButton::setSymbol(QString symbol, ColorOf color)
{
    m_symbol = std::move(symbol);
    m_color = std::move(color);
    update();
}

// Leaves the current symbol alone: the caller sets the new one through the constructor or
// setSymbol and passes the old look here. The animated value is made on the first call and reused,
// so the clock given first stays in use.
void TodaySymbolButton::swapFrom(QString previous, ColorOf previousColor, Clock& clock, const Motion& motion)
{
    m_previous = std::move(previous);
    m_previousColor = std::move(previousColor);
    if (!m_swap) {
        m_swap = new AnimatedValue(clock, 1, this);
        connect(m_swap, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    }
    // Back to 0 without motion first; a value already resting at 1 would otherwise have no
    // distance to run.
    m_swap->setTarget(0, Motion::none());
    m_swap->setTarget(1, motion);
}

double TodaySymbolButton::symbolSwapProgress() const
{
    return m_swap ? m_swap->value() : 1.0;
}

void TodaySymbolButton::setCircleFill(ColorOf fill)
{
    m_circle = std::move(fill);
    update();
}

void TodaySymbolButton::setHelp(const QString& help)
{
    setToolTip(plainTextToolTip(help));
    setAccessibleName(help);
}

void TodaySymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the circle and the symbol fade together. Disabled wins over
    // pressed.
    if (!isEnabled())
        p.setOpacity(0.4);
    else if (isDown())
        p.setOpacity(0.7);
    if (m_circle) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_circle(this));
        p.drawEllipse(QRectF(rect()));
    }
    if (m_swap && m_swap->isAnimating()) {
        const QRectF square(QPointF((width() - m_symbolSize) / 2.0, (height() - m_symbolSize) / 2.0),
                            QSizeF(m_symbolSize, m_symbolSize));
        paintSymbolSwap(p, square, m_previous, m_previousColor(this), m_symbol, m_color(this), m_swap->value(),
                        devicePixelRatioF());
        return;
    }
    const QPixmap symbol = symbolPixmap(m_symbol, m_symbolSize, m_color(this), devicePixelRatioF());
    // The pixmap is sized in device pixels: 32 at a ratio of 2 is 16 wide here, so a 28 wide frame
    // leaves 6 on each side.
    const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
    p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
}

TodayLabelButton::TodayLabelButton(const QString& title, QString symbol, SymbolPlacement placement, int symbolSize,
                                   QFont font, QColor color, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_placement(placement), m_symbolSize(symbolSize),
      m_color(std::move(color))
{
    setText(title);
    setAccessibleName(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void TodayLabelButton::setHelp(const QString& help)
{
    // The accessible name stays the title given at construction.
    setToolTip(plainTextToolTip(help));
}

QSize TodayLabelButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    // The gap of 4 must match the one in paintEvent. A text 40.3 wide with a 12 symbol needs 56.3,
    // rounded up to 57, plus 1 spare.
    const qreal width = fm.horizontalAdvance(text()) + 4 + m_symbolSize;
    return {int(std::ceil(width)) + 1, int(std::ceil(std::max<qreal>(fm.height(), m_symbolSize)))};
}

void TodayLabelButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = isDown() ? m_color.darker(125) : m_color;
    const QFontMetricsF fm(font());
    const qreal textWidth = fm.horizontalAdvance(text());
    // Centres the text by its ascent and descent: height 20, ascent 13 and descent 3 put the
    // baseline at 15, leaving 2 above and 2 below.
    const qreal baseline = (height() + fm.ascent() - fm.descent()) / 2;
    const QPixmap symbol = symbolPixmap(m_symbol, m_symbolSize, color, devicePixelRatioF());
    const qreal symbolTop = (height() - m_symbolSize) / 2.0;
    p.setPen(color);
    p.setFont(font());
    if (m_placement == SymbolPlacement::leading) {
        p.drawPixmap(QPointF(0, symbolTop), symbol);
        p.drawText(QPointF(m_symbolSize + 4, baseline), text());
    } else {
        p.drawText(QPointF(0, baseline), text());
        p.drawPixmap(QPointF(textWidth + 4, symbolTop), symbol);
    }
}

} // namespace pinwharf
