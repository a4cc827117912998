/*
 * Draws the editor's symbols by name with QPainter. paintEditorSymbol turns the point size into a
 * centred square and picks one of three routes: the numbered list, which combines digits with an
 * outline, an SVG path, or letters placed by font metrics. The name tables are function statics,
 * built at first use and only read afterwards. The drawing helpers save and restore the painter
 * around their changes, so the caller's font, pen and opacity come back as they were.
 */
#include "ui/notes/editor/EditorSymbols.h"

#include "ui/design/DesignSystem.h"

#include <QtCore/QHash>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

namespace pinwharf {
namespace {

// 24 × 24 outlines, stroked like the app's icon set (1.6 wide, round ends).
const QHash<QString, QString>& outlinePaths()
{
    // Each value is the path data of a single SVG path, which paintOutline pastes into a quoted
    // attribute, so it must contain no quotes. A dot is a nearly closed arc of radius 0.1: the 1.6
    // wide stroke around it makes a spot about 1.8 units across.
    static const QHash<QString, QString> paths{
        {QStringLiteral("chevron.left"), QStringLiteral("M15 5l-7 7 7 7")},
        {QStringLiteral("list.bullet"),
         QStringLiteral("M9.5 6.5h11M9.5 12h11M9.5 17.5h11"
                        "M4.6 6.5a0.1 0.1 0 1 0 0.01 0M4.6 12a0.1 0.1 0 1 0 0.01 0M4.6 17.5a0.1 0.1 0 1 0 0.01 0")},
        {QStringLiteral("checklist"),
         QStringLiteral("M3.5 6.5l1.5 1.5L8 5M3.5 12.5l1.5 1.5 3-3M3.5 18.5l1.5 1.5 3-3M11.5 7h9M11.5 13h9M11.5 19h9")},
        {QStringLiteral("eye"),
         QStringLiteral("M2.5 12c2.4-4.2 5.6-6.3 9.5-6.3s7.1 2.1 9.5 6.3c-2.4 4.2-5.6 6.3-9.5 6.3S4.9 16.2 2.5 12z"
                        "M12 9.2a2.8 2.8 0 1 0 0 5.6 2.8 2.8 0 1 0 0-5.6z")},
        {QStringLiteral("pencil"),
         QStringLiteral("M15.5 4.5l4 4L9 19l-5 1 1-5zM13.5 6.5l4 4")},
        {QStringLiteral("sparkles"),
         QStringLiteral("M10 3.5l1.6 4.9 4.9 1.6-4.9 1.6L10 16.5l-1.6-4.9L3.5 10l4.9-1.6z"
                        "M17.5 13.5l0.9 2.6 2.6 0.9-2.6 0.9-0.9 2.6-0.9-2.6-2.6-0.9 2.6-0.9z")},
        {QStringLiteral("play.fill"), QStringLiteral("M8 5.5v13l10-6.5z")},
        {QStringLiteral("stop.fill"), QStringLiteral("M7 7h10v10H7z")},
        {QStringLiteral("waveform"),
         QStringLiteral("M3.5 11v2M7 8v8M10.5 5v14M14 8.5v7M17.5 6.5v11M21 10.5v3")},
        {QStringLiteral("doc"),
         QStringLiteral("M6 3.5h8l4.5 4.5v12.5H6zM14 3.5V8h4.5")},
        {QStringLiteral("photo"),
         QStringLiteral("M3.5 5.5h17v13h-17zM3.5 16l5-5 4 4 3-3 5 5M15.5 8.8a1.3 1.3 0 1 0 0.01 0")},
        {QStringLiteral("xmark"), QStringLiteral("M6.5 6.5l11 11M17.5 6.5l-11 11")},
        {QStringLiteral("paperclip"),
         QStringLiteral("M16.5 7.5v8.5a4.5 4.5 0 0 1-9 0V6.5a3 3 0 0 1 6 0v9a1.5 1.5 0 0 1-3 0V8")},
        {QStringLiteral("text.viewfinder"),
         QStringLiteral("M3.5 8V5.5a2 2 0 0 1 2-2H8M16 3.5h2.5a2 2 0 0 1 2 2V8M20.5 16v2.5a2 2 0 0 1-2 2H16"
                        "M8 20.5H5.5a2 2 0 0 1-2-2V16M8 9h8M8 12h8M8 15h5")},
        {QStringLiteral("clock"),
         QStringLiteral("M12 3.5a8.5 8.5 0 1 0 0 17 8.5 8.5 0 1 0 0-17zM12 7v5l3.5 2")},
    };
    return paths;
}

// Symbols that are letters: drawn as text.
struct LetterSymbol {
    // The order of these fields matters: letterSymbols fills them by position, so a field inserted
    // in the middle would shift values such as the trailing -1 that stands for the arrow.
    QString text;
    QFont::Weight weight = QFont::Medium;
    bool italic = false;
    bool underline = false;
    /// Second, smaller letter beside the first ("Aa").
    QString small;
    /// +1 for an arrow up, -1 for an arrow down beside the letter.
    int arrow = 0;
};

const QHash<QString, LetterSymbol>& letterSymbols()
{
    static const QHash<QString, LetterSymbol> letters{
        {QStringLiteral("bold"), {QStringLiteral("B"), QFont::Bold}},
        {QStringLiteral("italic"), {QStringLiteral("I"), QFont::Medium, true}},
        {QStringLiteral("underline"), {QStringLiteral("U"), QFont::Medium, false, true}},
        {QStringLiteral("textformat"), {QStringLiteral("A"), QFont::Medium, false, false, QStringLiteral("a")}},
        {QStringLiteral("textformat.size.smaller"), {QStringLiteral("A"), QFont::Medium, false, false, {}, -1}},
        {QStringLiteral("textformat.size.larger"), {QStringLiteral("A"), QFont::Medium, false, false, {}, +1}},
        {QStringLiteral("list.number"), {}},
    };
    return letters;
}

// HexRgb drops the alpha of the colour, so alpha is applied through the painter's opacity instead,
// multiplied with what is already set: a colour at 0.5 on a painter at 0.5 comes out at 0.25. The
// stroke scales with the box, so 1.6 units in a box of 12 are 0.8 wide.
void paintOutline(QPainter& painter, const QString& path, const QRectF& rect, const QColor& color)
{
    const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                                       "<path d=\"%1\" stroke=\"%2\" stroke-width=\"1.6\" fill=\"none\" "
                                       "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>")
                            .arg(path, color.name(QColor::HexRgb));
    QSvgRenderer renderer(svg.toUtf8());
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    renderer.render(&painter, rect);
    painter.restore();
}

void paintNumberList(QPainter& painter, const QRectF& box, const QColor& color)
{
    // "1 2 3" down the left, three lines to the right.
    const qreal unit = box.width() / 24;
    QFont font = designFont(TextStyle::caption, QFont::DemiBold);
    // The floor keeps the digits from vanishing in small boxes. A box 26 wide gives a unit of
    // about 1.08 and a 7 pixel font; one 12 wide would round to 3 and gets 5.
    font.setPixelSize(std::max(5, qRound(6.5 * unit)));
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    for (int i = 0; i < 3; ++i) {
        // The cells start at 3, 8.5 and 14 units and are 6 high, so the digits centre on 6, 11.5
        // and 17, half a unit above the lines at 6.5, 12 and 17.5.
        const QRectF cell(box.left() + 1.5 * unit, box.top() + (3 + i * 5.5) * unit, 5 * unit, 6 * unit);
        painter.drawText(cell, Qt::AlignCenter, QString::number(i + 1));
    }
    painter.restore();
    paintOutline(painter, QStringLiteral("M9.5 6.5h11M9.5 12h11M9.5 17.5h11"), box, color);
}

void paintLetters(QPainter& painter, const LetterSymbol& symbol, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = designFont(TextStyle::body, symbol.weight);
    const qreal height = box.height();
    // A letter with an arrow is set slightly smaller to leave room beside it: in a box 20 high it
    // gets 13 pixels instead of 14.
    font.setPixelSize(std::max(6, qRound(height * (symbol.arrow != 0 ? 0.66 : 0.72))));
    font.setItalic(symbol.italic);
    font.setUnderline(symbol.underline);
    painter.setFont(font);
    painter.setPen(color);
    QFontMetricsF metrics(font);
    if (!symbol.small.isEmpty()) {
        QFont smallFont = font;
        smallFont.setPixelSize(std::max(5, qRound(height * 0.5)));
        QFontMetricsF smallMetrics(smallFont);
        const qreal w = metrics.horizontalAdvance(symbol.text) + smallMetrics.horizontalAdvance(symbol.small);
        // Centres the capital's height rather than the font's line box. With the centre at 12 and
        // a cap height of 10, the baseline is 17 and the letter's top 7. The small letter shares
        // this baseline.
        const qreal baseline = box.center().y() + metrics.capHeight() / 2;
        qreal x = box.center().x() - w / 2;
        painter.drawText(QPointF(x, baseline), symbol.text);
        x += metrics.horizontalAdvance(symbol.text);
        painter.setFont(smallFont);
        painter.drawText(QPointF(x, baseline), symbol.small);
    } else if (symbol.arrow != 0) {
        const qreal letterWidth = metrics.horizontalAdvance(symbol.text);
        const qreal arrowWidth = height * 0.28;
        const qreal gap = height * 0.06;
        // Letter, gap and arrow are centred as one group, so the letter itself sits left of the
        // middle.
        const qreal x = box.center().x() - (letterWidth + gap + arrowWidth) / 2;
        const qreal baseline = box.center().y() + metrics.capHeight() / 2;
        painter.drawText(QPointF(x, baseline), symbol.text);
        // A small arrow beside the letter: up for larger, down for smaller.
        const qreal ax = x + letterWidth + gap + arrowWidth / 2;
        const qreal top = baseline - metrics.capHeight();
        const qreal bottom = baseline;
        QPen pen(color, std::max(1.0, height * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Half the arrow's width is used both sideways and along the shaft, which gives the head
        // 45 degree sides.
        const qreal head = arrowWidth / 2;
        painter.drawLine(QPointF(ax, top + 1), QPointF(ax, bottom - 1));
        if (symbol.arrow > 0) {
            painter.drawLine(QPointF(ax - head, top + head + 1), QPointF(ax, top + 1));
            painter.drawLine(QPointF(ax + head, top + head + 1), QPointF(ax, top + 1));
        } else {
            painter.drawLine(QPointF(ax - head, bottom - head - 1), QPointF(ax, bottom - 1));
            painter.drawLine(QPointF(ax + head, bottom - head - 1), QPointF(ax, bottom - 1));
        }
    } else {
        painter.drawText(box, Qt::AlignCenter, symbol.text);
    }
    painter.restore();
}

} // namespace

void paintEditorSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
                       qreal pointSize)
{
    // Symbols are a little taller than the text size they stand beside.
    const qreal side = pointSize * 1.3;
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // Must come before the table lookups: letterSymbols has an entry for this name too, but with
    // empty text.
    if (name == QLatin1String("list.number")) {
        paintNumberList(painter, box, color);
        return;
    }
    if (const auto it = outlinePaths().constFind(name); it != outlinePaths().constEnd()) {
        paintOutline(painter, *it, box, color);
        return;
    }
    if (const auto it = letterSymbols().constFind(name); it != letterSymbols().constEnd())
        paintLetters(painter, *it, box, color);
}

double scaledMetric(double base)
{
    // Relies on designFont sizing its font in pixels, since QFont::pixelSize returns -1 for a font
    // sized in points. With a body size of 13 a base of 26 stays 26; with 16 it becomes 32.
    return base * designFont(TextStyle::body).pixelSize() / 13.0;
}

} // namespace pinwharf
