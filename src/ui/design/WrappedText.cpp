#include "ui/design/WrappedText.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

// Shaping costs by the character, and a note may hold one paragraph of hundreds of thousands: the lines are laid
// out from a start of the text that is grown until they end well before its cut. Past the cut, shaping (kerning,
// joining, clusters) and line breaking still reach back a few characters.
constexpr qsizetype kShapingReach = 32;

// The direction marks and embeddings Qt's elision keeps from the part it leaves out.
bool isKeptDirectionMark(char16_t c)
{
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString keptDirectionMarks(QStringView text)
{
    QString marks;
    for (const QChar c : text)
        if (isKeptDirectionMark(c.unicode()))
            marks.append(c);
    return marks;
}

/// `text` with every U+009C in the place of a word joiner. Qt takes U+009C as the separator of a string's length
/// variants: it measures, elides and draws one piece of the text, not all of it. The joiner, like a control
/// character, shows as nothing, and keeps every index.
QString asOneVariant(QString text)
{
    text.replace(QChar(0x9C), QChar(0x2060));
    return text;
}

/// The first grapheme boundary of `text` at or after `position`.
qsizetype graphemeBoundaryFrom(QStringView text, qsizetype position)
{
    if (position >= text.size())
        return text.size();
    // Boundaries are found from the start (pairs of regional indicators count from there); a few characters
    // past the position settle the cluster it falls in.
    const qsizetype span = std::min(text.size(), position + 64);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), span);
    finder.setPosition(position);
    if (finder.isAtBoundary())
        return position;
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? span : next;
}

/// The last grapheme boundary of `text` at or before `position`.
qsizetype graphemeBoundaryBefore(QStringView text, qsizetype position)
{
    if (position <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(position);
    if (finder.isAtBoundary())
        return position;
    return std::max<qsizetype>(0, finder.toPreviousBoundary());
}

/// Where the paragraph holding `from` ends: the next "\n" or line separator, or -1.
qsizetype paragraphEnd(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i)
        if (text[i] == u'\n' || text[i] == QChar::LineSeparator)
            return i;
    return -1;
}

/// How much of a text `lines` lines of `width` are first tried with: more than the narrowest common characters
/// could fill.
qsizetype firstTry(const QFontMetricsF& fm, qreal width, int lines)
{
    const qreal narrowest = std::max(1.0, fm.height() * 0.2);
    return qsizetype(std::min(1e9, double(lines) * (std::ceil(std::max(0.0, width) / narrowest) + 2))) + 2 * kShapingReach;
}

/// Whether `text[from, cut)` is wider than `width` well before `cut`, where `text` goes on: what follows the cut
/// then changes neither where that line breaks nor how it is elided.
bool overflowsBeforeCut(const QFontMetricsF& fm, QStringView text, qsizetype from, qsizetype cut, qreal width)
{
    const qsizetype safe = graphemeBoundaryBefore(text.first(cut), cut - kShapingReach);
    return safe > from && fm.horizontalAdvance(asOneVariant(text.sliced(from, safe - from).toString())) > width;
}

struct WrappedPrefix {
    QStringList lines;
    /// The lines are those of the whole text.
    bool settled = false;
};

/// The lines of `source` laid out from its first `cut` characters.
WrappedPrefix wrapPrefix(const QString& source, qsizetype cut, const QFont& font, qreal width, int maxLines)
{
    const bool whole = cut >= source.size();
    WrappedPrefix result{.settled = whole};
    QString text = asOneVariant(source.first(std::min(cut, source.size())));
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
        if (result.lines.size() == maxLines - 1) {
            // The last line shown takes the rest of its paragraph, elided; a following paragraph shows as
            // the ellipsis.
            const qsizetype next = paragraphEnd(source, start);
            const bool moreParagraphs = next >= 0;
            const qsizetype end = moreParagraphs ? next : source.size();
            QString rest = text.mid(start, std::min(end, text.size()) - start);
            if (end > text.size()) {
                if (!overflowsBeforeCut(fm, text, start, text.size(), width))
                    break;
                rest += keptDirectionMarks(QStringView(source).sliced(text.size(), end - text.size()));
            }
            result.settled = true;
            QString shown;
            if (!moreParagraphs) {
                shown = fm.elidedText(rest, Qt::ElideRight, width);
            } else {
                const QString ellipsis(QChar(0x2026));
                shown = fm.elidedText(rest, Qt::ElideRight, width - fm.horizontalAdvance(ellipsis));
                if (!shown.endsWith(ellipsis))
                    shown += ellipsis;
            }
            result.lines.append(shown);
            break;
        }
        QString piece = text.mid(start, line.textLength());
        while (!piece.isEmpty() && (piece.back() == QChar::LineSeparator || piece.back().isSpace()))
            piece.chop(1);
        result.lines.append(piece);
    }
    layout.endLayout();
    return result;
}

/// The lines of `text` from the shortest start tried that settles them; `cut` is how much was laid out.
WrappedPrefix settledLines(const QString& text, const QFont& font, qreal width, int maxLines, qsizetype& cut)
{
    for (qsizetype want = firstTry(QFontMetricsF(font), width, maxLines);; want *= 4) {
        cut = graphemeBoundaryFrom(text, want);
        WrappedPrefix wrapped = wrapPrefix(text, cut, font, width, maxLines);
        if (wrapped.settled)
            return wrapped;
    }
}

} // namespace

qsizetype shownTextLength(const QString& text, const QFont& font, qreal width, int maxLines)
{
    if (text.isEmpty() || width <= 1 || maxLines <= 0)
        return 0;
    qsizetype cut = 0;
    (void)settledLines(text, font, width, maxLines, cut);
    return cut;
}

QStringList wrappedTextLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    if (text.isEmpty() || width <= 1 || maxLines <= 0)
        return {};
    qsizetype cut = 0;
    return settledLines(text, font, width, maxLines, cut).lines;
}

QString elidedTextLine(const QString& text, const QFont& font, qreal width)
{
    const QFontMetricsF fm(font);
    for (qsizetype want = firstTry(fm, width, 1);; want *= 4) {
        const qsizetype cut = graphemeBoundaryFrom(text, want);
        if (cut >= text.size())
            return fm.elidedText(asOneVariant(text), Qt::ElideRight, width);
        if (overflowsBeforeCut(fm, text, 0, cut, width))
            return fm.elidedText(asOneVariant(text.first(cut)) + keptDirectionMarks(QStringView(text).sliced(cut)),
                                 Qt::ElideRight, width);
    }
}

qreal textAdvanceUpTo(QStringView text, const QFont& font, qreal limit)
{
    const QFontMetricsF fm(font);
    for (qsizetype want = firstTry(fm, limit, 1);; want *= 4) {
        const qsizetype cut = graphemeBoundaryFrom(text, want);
        if (cut >= text.size())
            return fm.horizontalAdvance(asOneVariant(text.toString()));
        const qreal advance = fm.horizontalAdvance(asOneVariant(text.first(cut).toString()));
        if (advance > limit)
            return advance;
    }
}

} // namespace pinwharf
