#include "ui/design/WrappedText.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QTextLayout>

namespace pinwharf {

QStringList wrappedTextLines(const QString& source, const QFont& font, qreal width, int maxLines)
{
    QStringList lines;
    if (source.isEmpty() || width <= 1 || maxLines <= 0)
        return lines;
    QString text = source;
    text.replace(u'\n', QChar::LineSeparator);
    const QFontMetricsF fm(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const qsizetype start = line.textStart();
        if (lines.size() == maxLines - 1) {
            // The last line shown takes the rest of its paragraph, elided; a following paragraph shows as
            // the ellipsis.
            qsizetype end = text.indexOf(QChar::LineSeparator, start);
            const bool moreParagraphs = end >= 0;
            if (end < 0)
                end = text.size();
            const QString rest = text.mid(start, end - start);
            QString shown;
            if (!moreParagraphs) {
                shown = fm.elidedText(rest, Qt::ElideRight, width);
            } else {
                const QString ellipsis(QChar(0x2026));
                shown = fm.elidedText(rest, Qt::ElideRight, width - fm.horizontalAdvance(ellipsis));
                if (!shown.endsWith(ellipsis))
                    shown += ellipsis;
            }
            lines.append(shown);
            break;
        }
        QString piece = text.mid(start, line.textLength());
        while (!piece.isEmpty() && (piece.back() == QChar::LineSeparator || piece.back().isSpace()))
            piece.chop(1);
        lines.append(piece);
    }
    layout.endLayout();
    return lines;
}

} // namespace pinwharf
