/*
 * Drops a note's first non-blank line when it equals the title. The search works on views into the
 * caller's strings, which must outlive its result; stripTitleLine() then makes an owned string,
 * and unifies line breaks only if a title was dropped.
 */
#include "ui/deleted/StripTitleLine.h"

#include "platform/LineBreaks.h"

namespace pinwharf {

QString withNewlines(QStringView text)
{
    // Most texts break lines with U+000A only: they are copied whole (every list row asks this).
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u'\n' || !isLineBreak(text[i])))
        ++i;
    if (i == text.size())
        return text.toString();
    QString out;
    out.reserve(text.size());
    out.append(text.first(i));
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!isLineBreak(c)) {
            out.append(c);
            continue;
        }
        // CR LF is one break: "a\r\nb" becomes "a\nb", without a blank line between.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        out.append(u'\n');
    }
    return out;
}

TitleStrippedView titleStrippedView(QStringView text, QStringView title)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text[end]))
            ++end;
        const QStringView line = text.mid(start, end - start).trimmed();
        if (!line.isEmpty()) {
            // Normalising makes "é" equal to "e" with a combining accent; the plain comparison
            // first spares that work when both match exactly.
            const bool isTitle = line == title
                || line.toString().normalized(QString::NormalizationForm_C)
                       == title.toString().normalized(QString::NormalizationForm_C);
            if (!isTitle)
                return {text.trimmed(), false};
            // Trimming also removes the LF left over from a CR LF and blank lines before the body.
            return {end >= text.size() ? QStringView() : text.mid(end + 1).trimmed(), true};
        }
        start = end + 1;
    }
    return {{}, false};
}

QString stripTitleLine(const QString& text, const QString& title)
{
    const TitleStrippedView kept = titleStrippedView(text, title);
    return kept.droppedTitle ? withNewlines(kept.rest) : kept.rest.toString();
}

} // namespace pinwharf
