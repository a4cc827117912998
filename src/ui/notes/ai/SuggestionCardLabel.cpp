#include "ui/notes/ai/SuggestionCardLabel.h"

#include "ui/design/DesignSystem.h"
#include "ui/notes/ai/AICardSymbols.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace pinwharf {

QFont SuggestionCardLabel::headlineFont() { return designFont(TextStyle::subheadline, QFont::DemiBold); }
QFont SuggestionCardLabel::detailFont() { return designFont(TextStyle::caption); }

qreal SuggestionCardLabel::textWidth(qreal width) const
{
    return std::max<qreal>(1, width - 2 * horizontalPadding - kLeadingSymbolSide - 2 * kSpacing - kMinimumGap
                                  - kTrailingSymbolSide);
}

int SuggestionCardLabel::heightForWidth(int width) const
{
    const QFontMetricsF headlineMetrics(headlineFont());
    const QFontMetricsF detailMetrics(detailFont());
    const qreal headlineHeight =
        headlineMetrics.boundingRect(QRectF(0, 0, textWidth(width), 10000), Qt::TextWordWrap, headline).height();
    const qreal text = std::max(headlineHeight, headlineMetrics.height()) + kLineSpacing + detailMetrics.height();
    const qreal content = std::max<qreal>({text, kLeadingSymbolSide, kTrailingSymbolSide});
    return int(std::ceil(content + 2 * verticalPadding));
}

QRectF SuggestionCardLabel::trailingRect(const QRectF& rect) const
{
    return {rect.right() - horizontalPadding - kTrailingSymbolSide, rect.center().y() - kTrailingSymbolSide / 2.0,
            qreal(kTrailingSymbolSide), qreal(kTrailingSymbolSide)};
}

QString SuggestionCardLabel::shownDetail(const QRectF& rect) const
{
    return QFontMetricsF(detailFont()).elidedText(detail, Qt::ElideRight, textWidth(rect.width()));
}

void SuggestionCardLabel::paint(QPainter& painter, const QRectF& rect) const
{
    const QFontMetricsF headlineMetrics(headlineFont());
    const QFontMetricsF detailMetrics(detailFont());
    const qreal width = textWidth(rect.width());
    const qreal headlineHeight =
        std::max(headlineMetrics.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, headline).height(),
                 headlineMetrics.height());
    const qreal textHeight = headlineHeight + kLineSpacing + detailMetrics.height();

    const qreal leadingX = rect.left() + horizontalPadding;
    const QRectF leading(leadingX, rect.center().y() - kLeadingSymbolSide / 2.0, kLeadingSymbolSide,
                         kLeadingSymbolSide);
    paintAICardSymbol(painter, leadingSymbol, leading, accent, kLeadingSymbolSide);

    const qreal textX = leading.right() + kSpacing;
    const qreal textY = rect.center().y() - textHeight / 2;
    painter.setFont(headlineFont());
    painter.setPen(accent);
    painter.drawText(QRectF(textX, textY, width, headlineHeight), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                     headline);
    painter.setFont(detailFont());
    painter.setPen(secondary);
    painter.drawText(QRectF(textX, textY + headlineHeight + kLineSpacing, width, detailMetrics.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shownDetail(rect));

    if (!trailingSymbol.isEmpty())
        paintAICardSymbol(painter, trailingSymbol, trailingRect(rect), accent, kTrailingSymbolSide);
}

} // namespace pinwharf
