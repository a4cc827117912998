#pragma once
#include "platform/Characters.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <initializer_list>

namespace pinwharf::operation_text {

using pinwharf::characterCount;
using pinwharf::firstCharacters;
/// Trims white space and line breaks, then the characters of `extra` at both ends (white space uncovered by
/// the second trim stays). ("：买牛奶。", "：。") → "买牛奶"; (" ： 买 ", "：") → " 买".
[[nodiscard]] QString trimmedOf(const QString& text, QStringView extra);
/// Joins prompt lines with single line feeds (none after the last).
[[nodiscard]] QString joinLines(std::initializer_list<const char16_t*> lines);
template <std::size_t N>
[[nodiscard]] QString joinLines(const char16_t* const (&lines)[N])
{
    QString out;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0)
            out += u'\n';
        out += QString::fromUtf16(lines[i]);
    }
    return out;
}

} // namespace pinwharf::operation_text
