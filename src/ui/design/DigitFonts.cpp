/*
 * Puts the system's fixed-pitch families ahead of the font's own without repeating a shared one,
 * so a character missing from the first is looked up in the next.
 */
#include "ui/design/DigitFonts.h"

#include <QtGui/QFontDatabase>

namespace pinwharf {

QFont equalWidthDigits(QFont font)
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QStringList families = fixed.families().isEmpty() ? QStringList{fixed.family()} : fixed.families();
    const QStringList own = font.families().isEmpty() ? QStringList{font.family()} : font.families();
    for (const QString& family : own)
        if (!families.contains(family))
            families.append(family);
    font.setFamilies(families);
    return font;
}

} // namespace pinwharf
