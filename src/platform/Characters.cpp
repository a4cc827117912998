/*
 * Counts, cuts and compares text by what a reader sees, not by code units. Lengths follow grapheme
 * boundaries, and comparison goes through Unicode form C. displayTitleLine combines line picking,
 * cleaning and cutting for titles.
 */
#include "platform/Characters.h"

#include "platform/LineBreaks.h"

#include <QtCore/QTextBoundaryFinder>

namespace pinwharf {

qsizetype characterCount(const QString& text)
{
    // The finder starts at position 0, so each step closes one character: "e" followed by U+0301
    // counts as 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    // A character is at least one code unit.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

QString displayTitleLine(const QString& text, qsizetype maxCharacters)
{
    // Only the start of a long line can be shown: a character rarely takes more than a few code units.
    QString line = firstNonEmptyLine(text);
    // A limit of 40 keeps 320 code units, so the passes below stay short on a huge line.
    const qsizetype keep = maxCharacters * 8;
    if (line.size() > keep) {
        line.truncate(keep);
        // The cut may fall inside a surrogate pair; the lone first half is dropped.
        if (line.back().isHighSurrogate())
            line.chop(1);
    }
    // Control characters and bidirectional marks go before the count, so they neither use up the
    // limit nor reorder the text around the title.
    line.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return c.category() == QChar::Other_Control || u == 0x061C || u == 0x200E || u == 0x200F
            || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    });
    return firstCharacters(line.trimmed(), maxCharacters);
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    // Equal strings skip normalizing; otherwise "é" as one code point matches "e" plus U+0301.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!canonicallyEqual(a.at(i), b.at(i)))
            return false;
    return true;
}

QString canonicalForm(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QStringList canonicalForm(const QStringList& texts)
{
    QStringList out;
    out.reserve(texts.size());
    for (const QString& text : texts)
        out.append(canonicalForm(text));
    return out;
}

} // namespace pinwharf
