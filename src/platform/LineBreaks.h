#pragma once

#include <QtCore/QChar>

namespace pinwharf {

/// Unicode's line terminators: LF, VT, FF, CR, NEL, LS and PS.
[[nodiscard]] inline bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace pinwharf
