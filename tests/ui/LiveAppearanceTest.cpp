// An appearance chosen while the window is open reaches the text typed into every field at once, as it does at
// start: no field keeps the text colour of the appearance before (dark text on a dark field).
//
// The file sorts after the design widget tests on purpose: making the app sets the app-wide style and fonts,
// which those tests measure without (the language test makes the app too, and sorts after them as well).

#include "app/AppModel.h"
#include "app/SettingKey.h"
#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"
#include "ui/RegisterPages.h"
#include "ui/design/AppearanceController.h"
#include "ui/design/DesignSystem.h"
#include "ui/root/MainWindow.h"
#include "ui/root/PinwharfApplication.h"
#include "ui/root/RootView.h"
#include "ui/root/SidebarSearchField.h"
#include "ui/settings/SettingsDetailSheet.h"
#include "ui/settings/SettingsView.h"

#include "support/TestSupport.h"
#include "ui/AppWindowSupport.h"

#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace pinwharf::appearance_switch_test {
namespace {

using namespace pinwharf::test;

/// The text fields under `root` (itself included) whose typed text would be drawn dark in the dark appearance or
/// light in the light one. Fields may choose their own shade; the side of the scale is the scheme's.
QStringList fieldsOutOfScheme(const QWidget& root, ColorScheme scheme)
{
    const bool wantsLight = scheme == ColorScheme::dark;
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>())
        widgets.append(child);
    QStringList found;
    for (const QWidget* w : widgets) {
        const bool isField = qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w)
            || qobject_cast<const QTextEdit*>(w);
        if (!isField)
            continue;
        if (const QColor text = w->palette().color(QPalette::Text); (text.lightnessF() > 0.5) != wantsLight)
            found.append(QStringLiteral("%1 (%2, %3)")
                             .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(),
                                  text.name(), w->styleSheet().isEmpty() ? QStringLiteral("no sheet") : w->styleSheet()));
    }
    return found;
}

TEST(AppearanceSwitchTest, TypedTextFollowsALiveSwitchOnEveryPage)
{
    IsolatedHome home;
    registerAllPages();
    AppLanguage::save(QStringLiteral("zh-Hans"));
    UserDefaults& defaults = UserDefaults::standard();
    const QString appearanceKey = QString::fromLatin1(SettingKeys::appearance);
    defaults.setValue(appearanceKey, QStringLiteral("light"));

    PinwharfApplication app(PinwharfApplication::Options{.tray = false});
    MainWindow* window = openAppWindow(app);
    ASSERT_TRUE(window);
    RootView* root = window->rootView();
    root->sidebar()->findChild<SidebarSearchField*>()->setText(QStringLiteral("周报"));
    settleWindows();

    for (const AppTab tab : allAppTabs()) {
        SCOPED_TRACE(rawValue(tab).toStdString());
        root->selectTab(tab);
        settleWindows();
        auto* settings = qobject_cast<SettingsView*>(root->currentPage());
        // Each switch on a page left open; the last goes back to where it began.
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            defaults.setValue(appearanceKey, scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
            settleWindows();
            EXPECT_EQ(fieldsOutOfScheme(*window, scheme).join(u'\n').toStdString(), "");
        }
        if (!settings)
            continue;
        for (const SettingsDetail detail : allSettingsDetails()) {
            SCOPED_TRACE(rawValue(detail).toStdString());
            settings->setPresentedDetail(detail);
            settleWindows();
            ASSERT_TRUE(settings->sheet());
            for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
                defaults.setValue(appearanceKey, scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
                settleWindows();
                EXPECT_EQ(fieldsOutOfScheme(*settings->sheet(), scheme).join(u'\n').toStdString(), "");
            }
        }
        settings->setPresentedDetail(std::nullopt);
        settleWindows();
    }
    defaults.removeValue(appearanceKey);
}

TEST(AppearanceSwitchTest, TheDesktopsOwnSwitchReachesTypedTextToo)
{
    IsolatedHome home;
    UserDefaults defaults(home.root() + QStringLiteral("/defaults.json"));
    AppearanceController appearance(defaults); // "system": the desktop's preference
    QWidget window;
    auto* field = new SidebarSearchField(&window);
    window.setAttribute(Qt::WA_DontShowOnScreen, true);
    window.show();
    field->setText(QStringLiteral("周报"));
    settleWindows();
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        appearance.setDesktopScheme(scheme);
        settleWindows();
        EXPECT_EQ(fieldsOutOfScheme(window, scheme).join(u'\n').toStdString(), "");
    }
}

} // namespace
} // namespace pinwharf::appearance_switch_test
