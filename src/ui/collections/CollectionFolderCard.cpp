/*
 * Paints a folder-shaped card button from texts fixed at construction and gives every card the
 * same height. The constructor stores the texts, joins them into the accessible name and attaches
 * a shadow; paintLabel later fills the folder path and works down the card with a running y.
 * cardHeight adds up the same fonts, insets and gaps that paintLabel steps through, so a change to
 * one needs the same change in the other.
 */
#include "ui/collections/CollectionFolderCard.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "ui/collections/CollectionFolderShape.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/WrappedText.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsDropShadowEffect>

#include <cmath>

namespace pinwharf {

namespace {

constexpr qreal kFolderStackSpacing = 8;
constexpr qreal kFolderFooterGap = 3;
constexpr qreal kFolderFooterSpacing = 6;
constexpr int kFolderChevronSize = 10;

QFont folderTitleFont() { return designFont(TextStyle::headline, QFont::DemiBold); }
QFont folderSubtitleFont() { return designFont(TextStyle::subheadline); }
QFont folderFooterFont() { return designFont(TextStyle::caption); }

} // namespace

CollectionFolderCard::CollectionFolderCard(QString id, QString title, std::optional<QString> subtitle,
                                           qsizetype noteCount, QColor tint, QWidget* parent)
    : PressScaleButton(parent)
    , m_id(std::move(id))
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
    , m_noteCount(noteCount)
    , m_tint(std::move(tint))
{
    setObjectName(QStringLiteral("collectionFolderCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // One accessible button named by its texts; a missing subtitle is left out.
    QStringList spoken{m_title};
    // An empty subtitle counts as missing too, or the joined name would hold two separators in a
    // row.
    if (m_subtitle && !m_subtitle->isEmpty())
        spoken << *m_subtitle;
    spoken << footerText();
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    // The alpha is qRound(6.375) = 6 of 255.
    shadow->setColor(QColor(0, 0, 0, qRound(255 * 0.025)));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    // The widget takes ownership of the effect.
    setGraphicsEffect(shadow);
}

QString CollectionFolderCard::footerText() const
{
    // The count goes in twice: as a number to L together with the key, and as the text that fills
    // the placeholder.
    return fillPlaceholders(L(QStringLiteral("%lld 条随手记"), m_noteCount), {QString::number(m_noteCount)});
}

int CollectionFolderCard::cardHeight()
{
    const QFontMetricsF title(folderTitleFont());
    const QFontMetricsF subtitle(folderSubtitleFont());
    const QFontMetricsF footer(folderFooterFont());
    // Insets and gaps make 26 + 8 + 8 + 3 + 13 = 58; the rest depends on the fonts.
    const qreal height = kTopInset + 2 * title.lineSpacing() + kFolderStackSpacing + 2 * subtitle.lineSpacing()
                         + kFolderStackSpacing + kFolderFooterGap + footer.height() + kBottomInset;
    // Rounded up, so that fractional line spacing never takes from the bottom inset.
    return int(std::ceil(height));
}

QSize CollectionFolderCard::sizeHint() const
{
    return {220, cardHeight()};
}

void CollectionFolderCard::paintLabel(QPainter& painter, const QRectF& rect)
{
    const SchemeColors& colors = schemeColors(this);
    const QPainterPath folder = CollectionFolderShape::path(rect.size()).translated(rect.topLeft());
    painter.fillPath(folder, colors.textBackground);
    // The tint is only 12 % opaque and has to follow the background fill, which would otherwise be
    // painted over it.
    painter.fillPath(folder, withOpacity(m_tint, kTintOpacity));
    if (hasFocus()) {
        painter.setPen(QPen(AppColor::appAccent(), 2));
        painter.drawPath(folder);
    }

    const qreal left = rect.left() + kHorizontalInset;
    const qreal width = rect.width() - 2 * kHorizontalInset;
    qreal y = rect.top() + kTopInset;

    // Draws up to two wrapped lines from the shared y, which is captured by reference and left
    // below the reserved space.
    const auto drawLines = [&](const QString& text, const QFont& font, const QColor& color) {
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(color);
        qreal lineY = y;
        for (const QString& line : wrappedTextLines(text, font, width, 2)) {
            // drawText places the baseline, so the ascent is added to the top of the line.
            painter.drawText(QPointF(left, lineY + metrics.ascent()), line);
            lineY += metrics.lineSpacing();
        }
        // Moves on by two lines however many were drawn: a one-line title leaves a blank line, and
        // the subtitle starts at the same height on every card.
        y += 2 * metrics.lineSpacing();
    };
    drawLines(m_title, folderTitleFont(), colors.primary);
    y += kFolderStackSpacing;
    // A missing subtitle is drawn as one space and still takes its two lines.
    drawLines(m_subtitle.value_or(QStringLiteral(" ")), folderSubtitleFont(), colors.secondary);
    y += kFolderStackSpacing + kFolderFooterGap;

    const QFont footerFont = folderFooterFont();
    const QFontMetricsF footer(footerFont);
    painter.setFont(footerFont);
    painter.setPen(colors.secondary);
    const QString count = footerText();
    painter.drawText(QPointF(left, y + footer.ascent()), count);
    const qreal chevronX = left + footer.horizontalAdvance(count) + kFolderFooterSpacing;
    const QPixmap chevron = symbolPixmap(QStringLiteral("chevron.right"), kFolderChevronSize, colors.secondary,
                                         painter.device()->devicePixelRatioF());
    // Centred on the footer line: a footer 14 high puts the 10 high chevron 2 below y.
    painter.drawPixmap(QPointF(chevronX, y + (footer.height() - kFolderChevronSize) / 2), chevron);
}

} // namespace pinwharf
