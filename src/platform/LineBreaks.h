#pragma once

#include <QtCore/QChar>
#include <QtCore/QString>

namespace pinwharf {

/// Unicode's line terminators: LF, VT, FF, CR, NEL, LS and PS.
[[nodiscard]] inline bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

/// The first line of `text` that is not blank, trimmed; empty when there is none.
[[nodiscard]] inline QString firstNonEmptyLine(const QString& text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        const QString line = text.mid(start, i - start).trimmed();
        if (!line.isEmpty())
            return line;
        start = i + 1;
    }
    return {};
}

} // namespace pinwharf
