/*
 * Lays out and paints a card with a label and up to six lines of text, and runs the text's
 * one-time reveal. relayout() turns the text and the available width into stored lines, rectangles
 * and a card size; sizeHint(), textFrame() and paintEvent() only read these, so a change that
 * affects measuring has to pass through relayout(). The first show starts the clock animation,
 * which feeds setRevealProgress(), and painting turns that progress into blur, opacity and mask
 * through effects(). Presence is a separate factor that fades the whole card.
 */
#include "ui/notes/editor/AIInkRevealView.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/motion/ClockAnimation.h"
#include "ui/notes/editor/EditorSymbols.h"
#include "ui/notes/editor/ImageBlur.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace pinwharf {
namespace {

constexpr qreal kLabelIconGap = 5;

QString labelText() { return L(QStringLiteral("AI 补充")); }

QFont labelFont() { return designFont(TextStyle::caption, QFont::DemiBold); }
QFont textFont() { return designFont(TextStyle::body); }

// Mirrors `rect` inside a box of `width` for right-to-left layouts.
QRectF leading(const QRectF& rect, qreal width, bool rightToLeft)
{
    if (!rightToLeft)
        return rect;
    // A rectangle at x 16, 100 wide, in a box of 460 lands at 460 − 116 = 344, so the 16 points of
    // margin end up on the right.
    return QRectF(width - rect.right(), rect.top(), rect.width(), rect.height());
}

} // namespace

AIInkRevealView::InkEffects AIInkRevealView::effects(double progress, bool reduceMotion)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    // The values go in by position, in the order of InkEffects' fields. At p = 1 the result is {0,
    // 1, 1}: sharp, full and unmasked.
    return {reduceMotion ? 0.0 : (1 - p) * 5, 0.2 + 0.8 * p, std::max(p, 0.01)};
}

AIInkRevealView::AIInkRevealView(QString text, bool reduceMotion, Clock& clock, QWidget* parent)
    : QWidget(parent),
      m_text(std::move(text)),
      m_reduceMotion(reduceMotion),
      m_clock(clock),
      m_animation(new ClockAnimation(clock, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Reads m_text, not the parameter, which was moved from above.
    setAccessibleName(labelText() + QStringLiteral("，") + m_text);
    relayout();
}

AIInkRevealView::~AIInkRevealView() = default;

// The shadow reaches 16 around the card and is shifted down by 6: 16 − 6 = 10 above, 16 + 6 = 22
// below. The values have to match the radius and offset that paintEvent() gives the shadow, or it
// is cut at the widget's edge.
QMargins AIInkRevealView::shadowMargins()
{
    // Shadow radius 16, offset 6 down.
    return {16, 10, 16, 22};
}

void AIInkRevealView::setRevealProgress(double progress)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    if (p == m_progress)
        return;
    m_progress = p;
    update();
}

void AIInkRevealView::setAvailableWidth(int available)
{
    // The floor leaves 120 − 32 = 88 points for the text even when the caller's width is tiny or
    // negative. Clamping before the comparison makes all widths under the floor count as equal.
    // The overlay calls this each time it places the card, so the early return keeps text layout
    // out of its animation frames.
    available = std::max(available, 120);
    if (available == m_availableWidth)
        return;
    m_availableWidth = available;
    relayout();
}

void AIInkRevealView::setPresence(double presence)
{
    presence = std::clamp(presence, 0.0, 1.0);
    if (presence == m_presence)
        return;
    m_presence = presence;
    update();
}

QRectF AIInkRevealView::cardRect() const
{
    const QMargins m = shadowMargins();
    return QRectF(QPointF(m.left(), m.top()), m_cardSize);
}

QRectF AIInkRevealView::textFrame() const
{
    // Mirrored first, while still in card coordinates, because the mirroring box is the card
    // without its shadow; only then moved into the widget.
    return leading(m_textRect, m_cardSize.width(), isRightToLeft()).translated(cardRect().topLeft());
}

QStringList AIInkRevealView::visibleLines() const { return m_lines; }

QSize AIInkRevealView::sizeHint() const
{
    const QMargins m = shadowMargins();
    return QSize(int(std::ceil(m_cardSize.width())) + m.left() + m.right(),
                 int(std::ceil(m_cardSize.height())) + m.top() + m.bottom());
}

void AIInkRevealView::relayout()
{
    const qreal cardWidth = std::min<qreal>(kMaximumWidth, m_availableWidth);
    const qreal inner = cardWidth - 2 * kPadding;

    const QFontMetricsF labelMetrics(labelFont());
    // The icon is a square as high as the label's line, so the width is that height, the gap and
    // the text: 14 + 5 + 50 = 69.
    m_labelRect = QRectF(kPadding, kPadding,
                         std::min(inner, labelMetrics.height() + kLabelIconGap + labelMetrics.horizontalAdvance(labelText())),
                         labelMetrics.height());

    // Lay the text out at the card's inner width, at most six lines; the sixth is cut with "…" when more follow.
    const QFont font = textFont();
    const QFontMetricsF metrics(font);
    QString text = m_text;
    // QTextLayout treats its text as one paragraph and breaks at a line separator, not at "\n".
    // One character replaces one, so line offsets stay valid in `text`.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    struct Line {
        int start, length;
    };
    std::vector<Line> lines;
    bool more = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has to get its width before textLength() is read and the next line is created,
        // since the width decides how much text it takes.
        line.setLineWidth(inner);
        // A seventh line is created only to learn that text is left over; it is not stored. Text
        // of exactly six lines ends at the invalid line instead, with `more` still false.
        if (int(lines.size()) == kMaximumLines) {
            more = true;
            break;
        }
        lines.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();

    m_lines.clear();
    qreal widest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QString piece;
        if (more && i + 1 == lines.size()) {
            // Takes all the remaining text, not just the sixth line, and turns its breaks into
            // spaces, so that elidedText() fits one continuous line to the inner width.
            piece = text.mid(lines[i].start);
            piece.replace(QChar::LineSeparator, QLatin1Char(' '));
            piece = metrics.elidedText(piece, Qt::ElideRight, inner);
        } else {
            piece = text.mid(lines[i].start, lines[i].length);
            // Separators at a line's end are dropped so they are neither measured nor drawn; a
            // blank line becomes an empty string and keeps its height.
            while (piece.endsWith(QChar::LineSeparator))
                piece.chop(1);
        }
        m_lines.append(piece);
        widest = std::max(widest, metrics.horizontalAdvance(piece));
    }
    if (m_lines.isEmpty())
        m_lines.append(QString());

    m_lineHeight = metrics.lineSpacing();
    m_ascent = metrics.ascent();
    const qreal textTop = m_labelRect.bottom() + kSpacing;
    // As wide as the widest line, not the whole inner width, because the reveal mask takes its
    // fraction of this width: with lines up to 200.3 wide, p = 0.5 shows half of 201.
    m_textRect = QRectF(kPadding, textTop, std::min(inner, std::ceil(widest)), m_lineHeight * m_lines.size());
    // With a label 14 high and two lines of 17: 16 + 14 + 9 + 34 + 16 = 89.
    m_cardSize = QSizeF(cardWidth, m_textRect.bottom() + kPadding);
    updateGeometry();
    update();
}

void AIInkRevealView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The flag outlives hiding, so showing the card again leaves the progress as it is.
    if (!m_started)
        startReveal();
}

void AIInkRevealView::startReveal()
{
    m_started = true;
    if (m_reduceMotion) {
        setRevealProgress(1);
        return;
    }
    QPointer<AIInkRevealView> self(this);
    m_animation->start(kRevealDuration, ClockAnimation::easeInOut(), [self](double value) {
        // Takes the larger value so the text never fades back: if progress was set to 0.7
        // meanwhile, frames below 0.7 change nothing.
        if (self)
            self->setRevealProgress(std::max(self->m_progress, value));
    });
}

void AIInkRevealView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The stored rectangles are not mirrored, so a new direction needs just the repaint at the end
    // of relayout(); a new font needs the measuring too.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        relayout();
}

QImage AIInkRevealView::textLayer(qreal dpr) const
{
    const QSize size(int(std::ceil(m_textRect.width() * dpr)), int(std::ceil(m_textRect.height() * dpr)));
    // At least one pixel each way, since empty text has width 0 and a null image cannot be painted
    // on.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(dpr, dpr);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(textFont());
    p.setPen(schemeColors(this).primary);
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QRectF lineRect(0, i * m_lineHeight, m_textRect.width(), m_lineHeight);
        p.drawText(lineRect, int((isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter),
                   m_lines.at(i));
    }
    p.end();
    // Set after painting: the painter was already scaled by hand, and a ratio set earlier would
    // scale the text twice.
    image.setDevicePixelRatio(dpr);
    return image;
}

void AIInkRevealView::paintEvent(QPaintEvent*)
{
    const bool rtl = isRightToLeft();
    const SchemeColors& colors = schemeColors(this);
    const QColor accent = AppColor::appAccent();
    const QRectF card = cardRect();
    const QPainterPath shape = roundedRectPath(card, kCornerRadius);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_presence);

    paintSoftShadow(painter, shape, QColor(0, 0, 0, qRound(0.12 * 255)), 16, QPointF(0, 6));
    painter.fillPath(shape, withOpacity(colors.textBackground, 0.97));

    // The clip and the ink opacity stay within this save and restore, so the border drawn last is
    // not cut by them.
    painter.save();
    painter.setClipPath(shape);

    // The label: the sparkles symbol and "AI 补充" in the accent colour.
    const QRectF label = leading(m_labelRect, m_cardSize.width(), rtl).translated(card.topLeft());
    const QFontMetricsF labelMetrics(labelFont());
    const qreal iconSide = labelMetrics.height();
    const QRectF icon(rtl ? label.right() - iconSide : label.left(), label.top(), iconSide, iconSide);
    paintEditorSymbol(painter, QStringLiteral("sparkles"), icon, accent, labelFont().pixelSize());
    painter.setFont(labelFont());
    painter.setPen(accent);
    const QRectF labelTextRect = rtl ? QRectF(label.left(), label.top(), label.width() - iconSide - kLabelIconGap,
                                              label.height())
                                     : QRectF(icon.right() + kLabelIconGap, label.top(),
                                              label.width() - iconSide - kLabelIconGap, label.height());
    painter.drawText(labelTextRect, int((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter), labelText());

    // The text: blurred, then faded, then masked to its leading fraction.
    const InkEffects ink = effects(m_progress, m_reduceMotion);
    const QRectF frame = textFrame();
    const qreal dpr = devicePixelRatioF();
    // The radius is in points but the layer in device pixels: 2.5 at a ratio of 2 blurs by 5
    // pixels.
    const QImage layer = gaussianBlurred(textLayer(dpr), ink.blurRadius * dpr);
    const qreal visibleWidth = frame.width() * ink.maskFraction;
    const QRectF mask = rtl ? QRectF(frame.right() - visibleWidth, frame.top(), visibleWidth, frame.height())
                            : QRectF(frame.left(), frame.top(), visibleWidth, frame.height());
    // Intersected, so the card's rounded shape goes on clipping as well.
    painter.setClipRect(mask, Qt::IntersectClip);
    // setOpacity() replaces the earlier value, so presence has to be multiplied in again: presence
    // 0.5 at p = 0.5 gives 0.5 × 0.6 = 0.3.
    painter.setOpacity(m_presence * ink.opacity);
    painter.drawImage(frame.topLeft(), layer);
    painter.restore();

    painter.setOpacity(m_presence);
    QPen stroke(withOpacity(accent, 0.18), 1);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, which keeps the 1 point stroke inside the card's edge.
    painter.drawPath(roundedRectPath(card.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius));
}

} // namespace pinwharf
