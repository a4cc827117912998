/*
 * Picks the longest wording that fits a given width. The label repeats the choice in refit() when
 * its texts or its size change, and stores the full wording with setText(). Shortening with an
 * ellipsis is left to paintEvent(), so what is drawn can differ from text().
 */
#include "ui/design/FittingLabel.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

namespace pinwharf {

QString firstFittingText(const QStringList& texts, const QFontMetricsF& metrics, qreal width)
{
    if (texts.isEmpty())
        return {};
    for (const QString& text : texts)
        if (metrics.horizontalAdvance(text) <= width)
            return text;
    return metrics.elidedText(texts.constLast(), Qt::ElideRight, width);
}

FittingLabel::FittingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void FittingLabel::setTexts(const QStringList& texts)
{
    if (texts == m_texts)
        return;
    m_texts = texts;
    refit();
}

QSize FittingLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    qreal narrowest = 0;
    for (const QString& text : m_texts)
        narrowest = narrowest == 0 ? metrics.horizontalAdvance(text) : std::min(narrowest, metrics.horizontalAdvance(text));
    const QMargins margins = contentsMargins();
    // Rounds up so a fraction of a pixel cannot make the shortest text miss: 41.2 becomes 42.
    return {int(std::ceil(narrowest)) + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height()};
}

void FittingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void FittingLabel::refit()
{
    const QFontMetricsF metrics(font());
    // contentsRect() leaves out the contents margins but not QLabel's own margin(), which is taken
    // off both sides, as in paintEvent().
    const qreal width = contentsRect().width() - 2 * margin();
    // The last text is the fallback when none fits.
    QString chosen = m_texts.isEmpty() ? QString() : m_texts.constLast();
    for (const QString& text : m_texts)
        if (metrics.horizontalAdvance(text) <= width) {
            chosen = text;
            break;
        }
    if (chosen != text())
        setText(chosen);
}

void FittingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    const QString shown = firstFittingText({text()}, QFontMetricsF(font()), area.width());
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}

} // namespace pinwharf
