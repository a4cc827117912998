/*
 * Swaps the Qt translator installed by the previous call: the old one is removed and deleted
 * first, then a new one is loaded for the resolved language.
 */
#include "platform/QtTranslations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QPointer>
#include <QtCore/QTranslator>

namespace pinwharf {

void applyQtTranslations(AppLanguage language)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The translator is a child of the application; this pointer turns null when the application
    // deletes it, so a later call does not delete it twice.
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed.data();
    }
    const AppLanguage resolved = language.resolved();
    if (resolved == AppLanguage::english)
        return;
    auto* translator = new QTranslator(app);
    if (translator->load(resolved.locale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

} // namespace pinwharf
