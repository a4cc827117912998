/*
 * Measures and draws a card label: a leading symbol, a wrapping headline over a one-line detail,
 * and an optional trailing symbol. textFrames is the core: it lays both texts out at textWidth and
 * centres them as a block in the given rectangle. heightForWidth takes its height from those
 * frames and paint draws into them, so the two agree as long as the width and the fields are the
 * same.
 */
#include "ui/notes/ai/SuggestionCardLabel.h"

#include "ui/design/DesignSystem.h"
#include "ui/notes/ai/AICardSymbols.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <cmath>

namespace pinwharf {

QFont SuggestionCardLabel::headlineFont() { return designFont(TextStyle::subheadline, QFont::DemiBold); }
QFont SuggestionCardLabel::detailFont() { return designFont(TextStyle::caption); }

// The room left between the symbols. The trailing symbol's place is taken off even when there is
// no such symbol, and a very narrow card still gets 1, so the layouts do not see a zero or
// negative width.
qreal SuggestionCardLabel::textWidth(qreal width) const
{
    return std::max<qreal>(1, width - 2 * horizontalPadding - kLeadingSymbolSide - 2 * kSpacing - kMinimumGap
                                  - kTrailingSymbolSide);
}

namespace {

/// Lays `layout` out at `width` and gives its height. A line is as high as the fonts that really draw it: a
/// fallback font (CJK in a Latin font, or the other way round) is often taller than the style's own.
qreal layOut(QTextLayout& layout, qreal width, bool wraps)
{
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width comes first, since it breaks the text and so settles how high the line is.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // An empty text still takes a line of its font.
    return std::max(y, QFontMetricsF(layout.font()).height());
}

} // namespace

SuggestionCardLabel::TextFrames SuggestionCardLabel::textFrames(const QRectF& rect) const
{
    const qreal width = textWidth(rect.width());
    QTextLayout headlineLayout(headline, headlineFont());
    const qreal headlineHeight = layOut(headlineLayout, width, true);
    QTextLayout detailLayout(shownDetail(rect), detailFont());
    const qreal detailHeight = layOut(detailLayout, width, false);
    const qreal textX = rect.left() + horizontalPadding + kLeadingSymbolSide + kSpacing;
    const qreal textY = rect.center().y() - (headlineHeight + kLineSpacing + detailHeight) / 2;
    return {QRectF(textX, textY, width, headlineHeight),
            QRectF(textX, textY + headlineHeight + kLineSpacing, width, detailHeight)};
}

int SuggestionCardLabel::heightForWidth(int width) const
{
    // A zero height will do: the rectangle's height only moves both frames up or down together,
    // and the distance between them is all that is used.
    const TextFrames frames = textFrames(QRectF(0, 0, width, 0));
    const qreal text = frames.detail.bottom() - frames.headline.top();
    const qreal content = std::max<qreal>({text, kLeadingSymbolSide, kTrailingSymbolSide});
    // Rounded up so that no fraction is cut off: content of 30.2 with a padding of 8 gives 46.2,
    // so 47.
    return int(std::ceil(content + 2 * verticalPadding));
}

QRectF SuggestionCardLabel::trailingRect(const QRectF& rect) const
{
    return {rect.right() - horizontalPadding - kTrailingSymbolSide, rect.center().y() - kTrailingSymbolSide / 2.0,
            qreal(kTrailingSymbolSide), qreal(kTrailingSymbolSide)};
}

QString SuggestionCardLabel::shownDetail(const QRectF& rect) const
{
    // Cut to the same width the detail is laid out at, since that layout does not wrap.
    return QFontMetricsF(detailFont()).elidedText(detail, Qt::ElideRight, textWidth(rect.width()));
}

void SuggestionCardLabel::paint(QPainter& painter, const QRectF& rect) const
{
    const QRectF leading(rect.left() + horizontalPadding, rect.center().y() - kLeadingSymbolSide / 2.0,
                         kLeadingSymbolSide, kLeadingSymbolSide);
    paintAICardSymbol(painter, leadingSymbol, leading, accent, kLeadingSymbolSide);

    const TextFrames frames = textFrames(rect);
    const auto draw = [&](const QString& text, const QFont& font, const QColor& color, const QRectF& frame,
                          bool wraps) {
        QTextLayout layout(text, font);
        // Repeats the layout of textFrames with the same width and wrapping, so the lines fall
        // where the frame was measured.
        layOut(layout, frame.width(), wraps);
        painter.setPen(color);
        layout.draw(&painter, frame.topLeft());
    };
    draw(headline, headlineFont(), accent, frames.headline, true);
    draw(shownDetail(rect), detailFont(), secondary, frames.detail, false);

    if (!trailingSymbol.isEmpty())
        paintAICardSymbol(painter, trailingSymbol, trailingRect(rect), accent, kTrailingSymbolSide);
}

} // namespace pinwharf
