#include "ui/design/DesignFonts.h"

#include "platform/AppLanguage.h"

#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QApplication>

namespace pinwharf {

QString designCJKFamily()
{
    switch (AppLanguage::current().resolved().value()) {
    case AppLanguage::traditionalChinese: return QStringLiteral("Noto Sans CJK TC");
    case AppLanguage::japanese: return QStringLiteral("Noto Sans CJK JP");
    case AppLanguage::korean: return QStringLiteral("Noto Sans CJK KR");
    default: return QStringLiteral("Noto Sans CJK SC");
    }
}

void installDesignFontFamilies()
{
    if (!qApp)
        return;
    QFont font = QApplication::font();
    // A generic name ("Sans Serif") is no family of the font database: a list starting with it would skip
    // to the CJK face for Latin text too.
    const QString interfaceFamily = QFontInfo(font).family();
    const QString cjk = designCJKFamily();
    font.setFamilies(interfaceFamily == cjk ? QStringList{cjk} : QStringList{interfaceFamily, cjk});
    QApplication::setFont(font);
}

void preloadDesignFonts()
{
    if (!qApp)
        return;
    // Latin and Chinese text, so that both faces of the family list are opened (a raw literal: never shown).
    const QString sample = QStringLiteral(R"(Aa 文珞)");
    for (QFont::Weight weight : {QFont::Normal, QFont::DemiBold}) {
        QFont font = QApplication::font();
        font.setWeight(weight);
        (void)QFontMetricsF(font).horizontalAdvance(sample);
    }
}

} // namespace pinwharf
