/*
 * Converts between a note's attributed text and a QTextDocument, in both directions. load writes
 * paragraph by paragraph, turning runs into character formats; read walks blocks and fragments
 * back into runs, with one newline between blocks. Font sizes pass through the point conversions
 * at the top both ways, and zero or absent values stay unset in the Qt formats. modifyRuns edits
 * an existing document in place, one run at a time.
 */
#include "ui/editor/RichTextDocument.h"

#include "ui/design/DesignSystem.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pinwharf::RichTextDocument {
namespace {

// Qt sizes fonts in typographic points at 96 dpi; a note point is one 96-dpi pixel, so 3/4 of a Qt point.
// Multiplying first and dividing by 3 last gives back every half-point size exactly.
double toQtPoints(double points)
{
    // A body size of 13 becomes 9.75 here, and 9.75 * 4 / 3 gives 13 again.
    return points * 3.0 / 4.0;
}

double fromQtPoints(double qtPoints)
{
    return qtPoints * 4.0 / 3.0;
}

} // namespace

double bodyPointSize()
{
    const QFont body = designFont(TextStyle::body);
    // pixelSize is -1 for a font sized in points, so only then is the size converted.
    return body.pixelSize() > 0 ? double(body.pixelSize()) : fromQtPoints(body.pointSizeF());
}

QTextCharFormat charFormat(const TextAttributes& a)
{
    QTextCharFormat f;
    if (!a.fontFamily.isEmpty())
        f.setFontFamilies(QStringList{a.fontFamily});
    setPointSize(f, a.pointSize);
    if (a.bold)
        f.setFontWeight(QFont::Bold);
    if (a.italic)
        f.setFontItalic(true);
    if (a.underline)
        f.setFontUnderline(true);
    if (a.strikethrough)
        f.setFontStrikeOut(true);
    if (a.foregroundColor)
        f.setForeground(QColor(a.foregroundColor->red, a.foregroundColor->green, a.foregroundColor->blue));
    if (!a.link.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(a.link);
    }
    return f;
}

TextAttributes attributes(const QTextCharFormat& f)
{
    TextAttributes a;
    if (f.hasProperty(QTextFormat::FontFamilies)) {
        const QStringList families = f.fontFamilies().toStringList();
        if (!families.isEmpty())
            a.fontFamily = families.front();
    }
    if (f.hasProperty(QTextFormat::FontPointSize))
        a.pointSize = fromQtPoints(f.fontPointSize());
    // DemiBold also reads as bold, while a format without its own weight never does.
    a.bold = f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() > QFont::Medium;
    a.italic = f.fontItalic();
    a.underline = f.fontUnderline();
    a.strikethrough = f.fontStrikeOut();
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush) {
        const QColor c = f.foreground().color().toRgb();
        a.foregroundColor = RgbColor{quint8(c.red()), quint8(c.green()), quint8(c.blue())};
    }
    if (f.isAnchor())
        a.link = f.anchorHref();
    return a;
}

QTextBlockFormat blockFormat(const ParagraphStyle& style)
{
    QTextBlockFormat f;
    if (style.headIndent != 0)
        f.setLeftMargin(style.headIndent);
    if (style.firstLineHeadIndent != style.headIndent)
        f.setTextIndent(style.firstLineHeadIndent - style.headIndent);
    if (style.paragraphSpacing != 0)
        f.setBottomMargin(style.paragraphSpacing);
    return f;
}

ParagraphStyle paragraphStyle(const QTextBlockFormat& f)
{
    ParagraphStyle s;
    s.headIndent = f.leftMargin();
    s.firstLineHeadIndent = f.leftMargin() + f.textIndent();
    s.paragraphSpacing = f.bottomMargin();
    return s;
}

double pointSize(const QTextCharFormat& f)
{
    return f.hasProperty(QTextFormat::FontPointSize) ? fromQtPoints(f.fontPointSize()) : bodyPointSize();
}

void setPointSize(QTextCharFormat& f, std::optional<double> points)
{
    // A missing, non-finite or non-positive size clears the property, so the text falls back to
    // the default size.
    if (points && std::isfinite(*points) && *points > 0)
        f.setFontPointSize(toQtPoints(*points));
    else
        f.clearProperty(QTextFormat::FontPointSize);
}

void load(QTextDocument& document, const AttributedText& text)
{
    const bool undo = document.isUndoRedoEnabled();
    // Turning undo off also discards the history, and the caller's setting comes back once the
    // text is in.
    document.setUndoRedoEnabled(false);
    document.clear();
    QTextCursor cursor(&document);
    const QString& s = text.string();
    const int n = text.length();
    int start = 0;
    for (bool first = true;; first = false) {
        const int breakAt = int(s.indexOf(QLatin1Char('\n'), start));
        const int end = breakAt >= 0 ? breakAt : n;
        // An empty paragraph is styled by its own break; the empty block after a final break by that break,
        // so that typing there continues the style.
        const int styleIndex = start < n ? start : (start > 0 ? start - 1 : -1);
        // For "a\n" the second pass has start 2 and styles the empty last block from index 1, the
        // break; an empty text uses default attributes.
        const TextAttributes blockAttributes = styleIndex >= 0 ? text.attributesAt(styleIndex) : TextAttributes{};
        const QTextBlockFormat format = blockFormat(blockAttributes.paragraph);
        // A cleared document already has one block, so the first paragraph restyles it; inserting
        // one would leave an empty paragraph on top.
        if (first) {
            cursor.setBlockFormat(format);
            cursor.setBlockCharFormat(charFormat(blockAttributes));
        } else {
            cursor.insertBlock(format, charFormat(blockAttributes));
        }
        for (int i = start; i < end;) {
            const AttributedText::Run& run = text.runAt(i);
            // A run may reach across a break, so each piece stops at the paragraph's end and the
            // run resumes in the next block.
            const int pieceEnd = std::min(end, run.start + run.length);
            cursor.insertText(s.mid(i, pieceEnd - i), charFormat(run.attributes));
            i = pieceEnd;
        }
        if (breakAt < 0)
            break;
        start = breakAt + 1;
    }
    document.setUndoRedoEnabled(undo);
}

AttributedText read(const QTextDocument& document)
{
    AttributedText out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Starting from the block's character format gives an empty paragraph's newline its style.
        TextAttributes last = attributes(block.charFormat());
        const ParagraphStyle style = paragraphStyle(block.blockFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            TextAttributes a = attributes(fragment.charFormat());
            a.paragraph = style;
            QString piece = fragment.text();
            piece.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
            out.append(piece, a);
            last = a;
        }
        if (block.next().isValid()) {
            last.paragraph = style;
            out.append(QString(QLatin1Char('\n')), last);
        }
    }
    return out;
}

QString plainString(const QTextDocument& document)
{
    // toRawText maps one to one onto document positions and keeps non-breaking spaces and line
    // separators, which toPlainText would change.
    QString s = document.toRawText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return s;
}

void modifyRuns(QTextDocument& doc, int start, int end, const std::function<void(QTextCharFormat&)>& change)
{
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    // With an empty range at 5 the bound is 6, so the block holding position 5 is still visited.
    for (QTextBlock block = doc.findBlock(start); block.isValid() && block.position() < std::max(end, start + 1);
         block = block.next()) {
        if (block.length() <= 1) {
            QTextCharFormat f = block.charFormat();
            change(f);
            cursor.setPosition(block.position());
            cursor.setBlockCharFormat(f);
            continue;
        }
        struct Span {
            int from, to;
            QTextCharFormat format;
        };
        // Spans are gathered before any is changed, because setting a format can split or merge
        // the fragments being iterated.
        std::vector<Span> spans;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fr = it.fragment();
            const int from = std::max(start, fr.position());
            const int to = std::min(end, fr.position() + fr.length());
            if (from < to)
                spans.push_back({from, to, fr.charFormat()});
        }
        for (Span& p : spans) {
            change(p.format);
            cursor.setPosition(p.from);
            cursor.setPosition(p.to, QTextCursor::KeepAnchor);
            // Replaces the whole format, since a merge would keep properties that the change has
            // cleared.
            cursor.setCharFormat(p.format);
        }
    }
    cursor.endEditBlock();
}

} // namespace pinwharf::RichTextDocument
