/*
 * Builds and cleans short prompt texts without changing its arguments; joinLines reads each piece
 * up to its terminating zero.
 */
#include "ai/operations/OperationText.h"


namespace pinwharf::operation_text {

QString trimmedOf(const QString& text, QStringView extra)
{
    const QString trimmed = text.trimmed();
    qsizetype start = 0;
    qsizetype end = trimmed.size();
    // The start < end test also stops text made up entirely of extra characters, which then yields
    // an empty string.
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
