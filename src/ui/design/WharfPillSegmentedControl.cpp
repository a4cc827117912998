/*
 * Shows a row of equal capsules and cross-fades the highlight when the selection changes. Painting
 * and hit testing both take their geometry from pillRect, so a click lands on the pill that is
 * drawn there. A new selection, set by code or by a click, goes through animateFrom, which
 * remembers the old value and runs m_progress from 0 to 1 while paintEvent blends the two pills.
 * Only a click emits selectionChanged.
 */
#include "ui/design/WharfPillSegmentedControl.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace pinwharf {

namespace {
// The smallest share of its font size a title shrinks to before it is elided instead.
constexpr qreal kMinimumScale = 0.78;

QFont pillFont(bool selected)
{
    return designFont(TextStyle::subheadline, selected ? QFont::DemiBold : QFont::Normal);
}
} // namespace

WharfPillSegmentedControl::WharfPillSegmentedControl(QList<Option> options, QVariant selection, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_selection(std::move(selection))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        update();
    });
}

void WharfPillSegmentedControl::setOptions(QList<Option> options)
{
    // The selection is kept as it is: if no new option has its value, no pill shows as selected.
    // The size hint depends on the titles, hence updateGeometry.
    m_options = std::move(options);
    updateGeometry();
    update();
}

void WharfPillSegmentedControl::setSelection(const QVariant& selection)
{
    // Setting the current value again must not restart the fade.
    if (selection == m_selection)
        return;
    const QVariant previous = m_selection;
    m_selection = selection;
    animateFrom(previous);
}

bool WharfPillSegmentedControl::isSelected(qsizetype index) const
{
    // An invalid QVariant means no selection, so it must not match an option whose own value is
    // invalid.
    return index >= 0 && index < m_options.size() && m_selection.isValid() && m_options[index].value == m_selection;
}

void WharfPillSegmentedControl::animateFrom(const QVariant& previous)
{
    m_previousSelection = previous;
    const MotionCurve curve = standardMotion();
    m_animation->stop();
    m_animation->setDuration(curve.durationMs);
    m_animation->setEasingCurve(QEasingCurve::Type(curve.easing));
    // Reset before start(), which can already report a value through valueChanged; a later reset
    // would overwrite it.
    m_progress = 0;
    m_animation->start();
    update();
}

QRectF WharfPillSegmentedControl::pillRect(qsizetype index) const
{
    const qsizetype n = m_options.size();
    if (index < 0 || index >= n)
        return {};
    const QRectF inner = QRectF(rect()).adjusted(kRowPadding, kRowPadding, -kRowPadding, -kRowPadding);
    // Example: 3 pills in a width of 314 have 306 inside the padding, less two gaps of 3, so 100
    // each, starting at x 4, 107 and 210. The check above keeps n from being 0 here.
    const qreal w = std::max<qreal>(0, (inner.width() - kSpacing * qreal(n - 1)) / qreal(n));
    return QRectF(inner.left() + qreal(index) * (w + kSpacing), inner.top(), w, inner.height());
}

QSize WharfPillSegmentedControl::sizeHint() const
{
    qreal widest = 0;
    // Measured in the heavier selected font for every title, so the hint does not change with the
    // selection.
    for (const Option& o : m_options)
        widest = std::max(widest, QFontMetricsF(pillFont(true)).horizontalAdvance(o.title) + 24);
    const qreal h = QFontMetricsF(pillFont(true)).height() + 2 * kVerticalPadding + 2 * kRowPadding;
    const qreal w = widest * qreal(m_options.size()) + kSpacing * qreal(std::max<qsizetype>(0, m_options.size() - 1))
                    + 2 * kRowPadding;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

QSize WharfPillSegmentedControl::minimumSizeHint() const
{
    // Only 24 pixels a pill, since paintEvent shrinks and elides titles that do not fit.
    return QSize(int(2 * kRowPadding + 24 * m_options.size()), sizeHint().height());
}

void WharfPillSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const SchemeColors& colors = schemeColors(this);
    p.fillPath(capsulePath(QRectF(rect())), withOpacity(colors.primary, 0.055));

    for (qsizetype i = 0; i < m_options.size(); ++i) {
        const QRectF r = pillRect(i);
        const bool selected = isSelected(i);
        const bool wasSelected = m_previousSelection.isValid() && m_options[i].value == m_previousSelection;
        qreal fill = selected ? 1.0 : 0.0;
        // Only pills whose state changed fade: at a progress of 0.25 the new one is filled to 0.25
        // and the old one to 0.75.
        if (m_progress < 1.0 && selected != wasSelected)
            fill = selected ? m_progress : 1.0 - m_progress;
        if (fill > 0)
            p.fillPath(capsulePath(r), withOpacity(colors.textBackground, fill));

        QFont font = pillFont(selected);
        const QString& title = m_options[i].title;
        const qreal natural = QFontMetricsF(font).horizontalAdvance(title);
        const qreal available = r.width() - 8;
        if (natural > available && natural > 0) {
            // Example with a 20 px font: a title 100 wide in 90 scales by 0.9 to 18 px. In 50 it
            // stops at 0.78, which floors to 15 px, and elidedText cuts the rest. This needs a
            // font sized in pixels, as pixelSize() is -1 for one sized in points.
            const qreal scale = std::max(kMinimumScale, available / natural);
            font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
        }
        const QFontMetricsF fm(font);
        p.setFont(font);
        p.setPen(selected ? AppColor::appAccent() : colors.primary);
        p.drawText(r, Qt::AlignCenter, fm.elidedText(title, Qt::ElideRight, available));
    }
}

qsizetype WharfPillSegmentedControl::pillAt(QPointF pos) const
{
    for (qsizetype i = 0; i < m_options.size(); ++i)
        if (pillRect(i).contains(pos))
            return i;
    return -1;
}

void WharfPillSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton ? pillAt(event->position()) : -1;
    event->accept();
}

void WharfPillSegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    const qsizetype index = pillAt(event->position());
    // A click needs press and release on the same pill. The index check keeps a press and release
    // in the gaps, both -1, from counting.
    const bool clicked = event->button() == Qt::LeftButton && index >= 0 && index == m_pressed;
    m_pressed = -1;
    if (!clicked)
        return;
    // A copy, because a slot of selectionChanged may replace the options.
    const QVariant value = m_options[index].value;
    const QVariant previous = m_selection;
    // Stored before the signal, so a slot that passes the value back to setSelection finds it
    // equal and returns at once.
    m_selection = value;
    if (previous != value)
        animateFrom(previous);
    Q_EMIT selectionChanged(value);
}

} // namespace pinwharf
