#include "ai/operations/OperationText.h"

#include <QtCore/QTextBoundaryFinder>

namespace pinwharf::operation_text {

qsizetype characterCount(const QString& text)
{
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

QString trimmedOf(const QString& text, QStringView extra)
{
    const QString trimmed = text.trimmed();
    qsizetype start = 0;
    qsizetype end = trimmed.size();
    while (start < end && extra.contains(trimmed.at(start)))
        ++start;
    while (end > start && extra.contains(trimmed.at(end - 1)))
        --end;
    return trimmed.mid(start, end - start);
}

QString joinLines(std::initializer_list<const char16_t*> lines)
{
    QString out;
    bool first = true;
    for (const char16_t* line : lines) {
        if (!first)
            out += u'\n';
        first = false;
        out += QString::fromUtf16(line);
    }
    return out;
}

} // namespace pinwharf::operation_text
