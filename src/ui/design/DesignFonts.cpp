#include "ui/design/DesignFonts.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"

#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QApplication>

namespace pinwharf {

namespace {

/// Latin and Chinese text, so that both faces of the family list are opened.
QString preloadSample() { return QStringLiteral("Aa 文珞"); }

} // namespace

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
    for (QFont::Weight weight : {QFont::Normal, QFont::DemiBold}) {
        QFont font = QApplication::font();
        font.setWeight(weight);
        (void)QFontMetricsF(font).horizontalAdvance(preloadSample());
    }
}

void preloadDesignFontSizes()
{
    if (!qApp)
        return;
    for (TextStyle style : {TextStyle::largeTitle, TextStyle::title2, TextStyle::title3, TextStyle::body,
                            TextStyle::subheadline, TextStyle::caption, TextStyle::caption2})
        for (QFont::Weight weight : {QFont::Normal, QFont::DemiBold})
            (void)QFontMetricsF(designFont(style, weight)).horizontalAdvance(preloadSample());
}

} // namespace pinwharf
