/*
 * Drives a whole settings view the way a user does: clicks a row, presses Escape, picks a
 * language, then checks the sheet, texts and colours that result. Content reaches the window
 * through registration functions whose effect outlasts a test, so they are called before a window
 * or view is built and undone with an empty function afterwards. Settings flow through a shared
 * store: a write in this process shows in the open views at once, while one made through a second
 * store on the same file has to be waited for.
 */
#include "SettingsTestSupport.h"
#include "ui/design/AppearanceController.h"
#include "ui/root/SettingsWindow.h"
#include "ui/settings/SettingsDetailSheet.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsLanguageRow.h"
#include "ui/settings/SettingsNavigationRow.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsView.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

const QString kLanguageKey = QStringLiteral("Pinwharf.appLanguage");

QStringList pickerTexts(const QComboBox* picker)
{
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i)
        texts.append(picker->itemText(i));
    return texts;
}

// A section without a header label yields "-" rather than being skipped, so list positions match
// section positions and at(1) means the second section.
QStringList sectionHeaders(const SettingsView& view)
{
    QStringList headers;
    for (SettingsFormSection* section : view.form()->sections())
        headers.append(section->headerLabel() ? section->headerLabel()->text() : QStringLiteral("-"));
    return headers;
}

/// The settings window with a settings view as its content, as the app builds it.
class SettingsWindowTest : public SettingsTest {
protected:
    // The factory has to be in place before a test body creates its SettingsWindow, which the
    // fixture's constructor guarantees.
    SettingsWindowTest()
    {
        registerSettingsWindowContent([](const SettingsWindowContext&) -> QWidget* { return new SettingsView; });
    }
    // The registration is global, so an empty function removes it for the tests that follow.
    ~SettingsWindowTest() override { registerSettingsWindowContent({}); }

    // Requires the window's content to be a SettingsView: the cast yields null for anything else
    // and is dereferenced unchecked.
    SettingsView& viewOf(SettingsWindow& window) { return *qobject_cast<SettingsView*>(window.content()); }
};

TEST_F(SettingsWindowTest, RootListSectionsInOrderAndTheWholeNavigationRowOpensItsPage)
{
    SettingsWindow window;
    window.show();
    SettingsView& view = viewOf(window);
    QCoreApplication::processEvents();
    EXPECT_EQ(sectionHeaders(view),
              QStringList({"-", QStringLiteral("个性化"), QStringLiteral("常用功能"), QStringLiteral("服务"),
                           QStringLiteral("关于")}));

    auto* row = view.findChild<SettingsNavigationRow*>(QStringLiteral("settingsRow.feedback"));
    ASSERT_TRUE(row);
    // The row may lie below the visible part of the form, where childAt could not find it.
    view.form()->ensureWidgetVisible(row);
    QCoreApplication::processEvents();
    // Between the title's end and the chevron: nothing but the row itself takes the click.
    const QPoint middle(row->chevron()->x() - 40, row->height() / 2);
    // Checks the premise of the click: the point must be right of the title text, or a hit on the
    // row would prove nothing about the empty stretch.
    ASSERT_GT(middle.x(), row->findChild<SettingsRowLabel*>()->titleLabel()->sizeHint().width() + 33);
    // childAt gives the deepest widget that takes mouse input there, so getting the row itself
    // means no label or inner container intercepts the click.
    QWidget* hit = window.childAt(row->mapTo(&window, middle));
    EXPECT_EQ(hit, row);
    QTest::mouseClick(hit, Qt::LeftButton, {}, middle);
    EXPECT_EQ(view.presentedDetail(), SettingsDetail::feedback);
    ASSERT_TRUE(view.sheet());
    EXPECT_EQ(view.sheet()->detail(), SettingsDetail::feedback);
    EXPECT_EQ(row->accessibleName(), QStringLiteral("反馈与建议"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row->chevron())->state().invisible);
    QAccessibleInterface* title = QAccessible::queryAccessibleInterface(view.sheet()->titleLabel());
    EXPECT_EQ(title->role(), QAccessible::Heading);
    EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("反馈与建议"));
    QAccessibleInterface* header =
        QAccessible::queryAccessibleInterface(view.form()->sections().at(1)->headerLabel());
    EXPECT_EQ(header->role(), QAccessible::Heading);
}

TEST_F(SettingsWindowTest, EachPageOpensASheetOfItsSizeThatEscapeAndDoneClose)
{
    SettingsWindow window;
    window.resize(620, 600);
    window.show();
    SettingsView& view = viewOf(window);
    QCoreApplication::processEvents();
    QScrollBar* scroll = view.form()->verticalScrollBar();
    scroll->setValue(scroll->maximum() / 2);
    const int scrolled = scroll->value();

    // Indexed by the enum's integer value, so the order must follow SettingsDetail and a new
    // detail needs its height added here.
    const QList<int> heights{400, 310, 440, 550, 550, 310, 490, 550, 550};
    for (SettingsDetail detail : allSettingsDetails()) {
        SCOPED_TRACE(identifier(detail).toStdString());
        for (bool escape : {true, false}) {
            view.setPresentedDetail(detail);
            // A QPointer turns null when the sheet is destroyed, which lets the last check of the
            // round tell destruction from mere hiding.
            QPointer<SettingsDetailSheet> sheet = view.sheet();
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->size(), QSize(560, heights[int(detail)]));
            EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
            EXPECT_EQ(sheet->titleLabel()->text(), rawValue(detail));
            // No page of its own yet: the placeholder names the page.
            auto* placeholder = qobject_cast<SettingsPlaceholderPage*>(sheet->page());
            ASSERT_TRUE(placeholder);
            EXPECT_EQ(placeholder->title(), rawValue(detail));
            if (escape)
                QTest::keyClick(sheet, Qt::Key_Escape);
            else
                QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
            EXPECT_EQ(view.presentedDetail(), std::nullopt);
            EXPECT_FALSE(view.sheet());
            // The view lets go of its sheet at once, but deletion is deferred and no event loop
            // runs here to carry it out, so those events are sent by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(sheet);
        }
    }
    EXPECT_EQ(scroll->value(), scrolled);
    EXPECT_EQ(view.form()->sections().size(), 5);
}

TEST_F(SettingsWindowTest, RegisteredPagesRowsAndShownHooksPlugIn)
{
    // Captured by reference in the hook below, so the hook has to be removed before this function
    // returns.
    int shown = 0;
    registerSettingsDetailPage(SettingsDetail::privacy, [](SettingsView&) -> QWidget* {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("privacyPage"));
        return page;
    });
    registerSettingsRootRows(SettingsRootSlot::services, [](SettingsView&, SettingsFormSection& section) {
        section.addRow(new QLabel(QStringLiteral("服务行")));
    });
    registerSettingsRootShownHook(QStringLiteral("count"), [&shown](SettingsView&) { ++shown; });
    {
        SettingsWindow window;
        SettingsView& view = viewOf(window);
        window.show();
        // The hook runs per showing, not per view: the first show gives 1, and hiding and showing
        // the same view again gives 2.
        EXPECT_EQ(shown, 1);
        window.hide();
        window.show();
        EXPECT_EQ(shown, 2);
        // Rows registered for a slot take the place of the built-in ones, so the ai row is gone.
        EXPECT_FALSE(view.findChild<SettingsNavigationRow*>(QStringLiteral("settingsRow.ai")));
        view.setPresentedDetail(SettingsDetail::privacy);
        ASSERT_TRUE(view.sheet());
        EXPECT_EQ(view.sheet()->page()->objectName(), QStringLiteral("privacyPage"));
        // The page stretches below the header.
        EXPECT_EQ(view.sheet()->page()->width(), 560);
    }
    registerSettingsDetailPage(SettingsDetail::privacy, {});
    registerSettingsRootRows(SettingsRootSlot::services, {});
    registerSettingsRootShownHook(QStringLiteral("count"), {});
}

TEST_F(SettingsWindowTest, TwoLiveViewsShareSettingsButNotTheirPresentedPage)
{
    // Runs for each view as it is built, so it must be registered before both; each call makes its
    // own switch, bound to that view's store.
    registerSettingsRootRows(SettingsRootSlot::services, [](SettingsView& view, SettingsFormSection& section) {
        auto* row = new SettingsSwitchRow(new SettingsRowLabel(QStringLiteral("icloud"), QStringLiteral("随手记同步")));
        row->setObjectName(QStringLiteral("noteSync"));
        bindSwitchToSetting(*row->toggle(), view.defaults(), QStringLiteral("Pinwharf.sync.notes.enabled"));
        section.addRow(row);
    });
    SettingsWindow window;
    SettingsView tab; // the main window's settings tab
    window.show();
    tab.show();
    SettingsView& inWindow = viewOf(window);
    auto toggleOf = [](SettingsView& view) {
        return view.findChild<SettingsSwitchRow*>(QStringLiteral("noteSync"))->toggle();
    };
    ASSERT_TRUE(toggleOf(inWindow)->isChecked());
    QTest::mouseClick(toggleOf(inWindow), Qt::LeftButton);
    // The two switches do not know each other; the click writes the setting, and the other switch
    // follows the setting.
    EXPECT_FALSE(toggleOf(tab)->isChecked());
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Pinwharf.sync.notes.enabled")), false);

    // Written by another process: both follow without a reload.
    UserDefaults otherProcess(UserDefaults::standardFilePath());
    otherProcess.setValue(QStringLiteral("Pinwharf.sync.notes.enabled"), true);
    // This change arrives through the file and so takes a while, unlike the click above.
    EXPECT_TRUE(waitUntil([&] { return toggleOf(inWindow)->isChecked() && toggleOf(tab)->isChecked(); }));

    inWindow.setPresentedDetail(SettingsDetail::ai);
    tab.setPresentedDetail(SettingsDetail::releaseNotes);
    EXPECT_EQ(inWindow.presentedDetail(), SettingsDetail::ai);
    EXPECT_EQ(tab.presentedDetail(), SettingsDetail::releaseNotes);
    tab.setPresentedDetail(std::nullopt);
    EXPECT_EQ(inWindow.presentedDetail(), SettingsDetail::ai);
    EXPECT_TRUE(inWindow.sheet());
    registerSettingsRootRows(SettingsRootSlot::services, {});
}

TEST_F(SettingsWindowTest, LanguageRowNamesChoosesAndRetranslatesTheOpenWindow)
{
    const QStringList names{QStringLiteral("简体中文"), QStringLiteral("繁體中文"), QStringLiteral("English"),
                            QStringLiteral("日本語"), QStringLiteral("한국어")};
    SettingsWindow window;
    window.show();
    SettingsView& view = viewOf(window);
    QComboBox* picker = view.languageRow()->picker();
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(pickerTexts(picker), QStringList{QStringLiteral("跟随系统")} + names);

    // Another process chooses English: the open window follows at once, without a reload.
    UserDefaults otherProcess(UserDefaults::standardFilePath());
    otherProcess.setValue(kLanguageKey, QStringLiteral("en"));
    ASSERT_TRUE(waitUntil([&] { return picker->currentText() == QStringLiteral("English"); }));
    // Only the first entry is translated; each language keeps its own name whatever the app
    // language.
    EXPECT_EQ(pickerTexts(picker), QStringList{QStringLiteral("Follow System")} + names);
    EXPECT_EQ(sectionHeaders(view).at(1), QStringLiteral("Personalization"));
    EXPECT_EQ(view.languageRow()->label()->title(), QStringLiteral("App Language"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Settings"));

    // Choosing in the picker writes the raw value at once; an open sheet follows too.
    view.setPresentedDetail(SettingsDetail::releaseNotes);
    // Setting the index from code does not make a QComboBox emit activated, which it keeps for
    // user choices, so the test emits it. Index 0 is the follow-system entry, which puts the
    // fourth name, 日本語, at 4.
    picker->setCurrentIndex(4);
    Q_EMIT picker->activated(4);
    EXPECT_EQ(defaults.stringValue(kLanguageKey), QStringLiteral("ja"));
    EXPECT_EQ(pickerTexts(picker).mid(1), names);
    EXPECT_EQ(view.sheet()->titleLabel()->text(), QStringLiteral("更新履歴"));
    EXPECT_EQ(view.sheet()->doneButton()->text(), QStringLiteral("完了"));

    // A value of no option selects nothing while the texts follow the desktop language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // This value is stored but not listed: the picker goes to index -1, and the texts come out in
    // the default locale set just above, English.
    defaults.setValue(kLanguageKey, QStringLiteral("tlh"));
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_EQ(sectionHeaders(view).at(1), QStringLiteral("Personalization"));
    // The default locale is process-wide, so it is put back before later code reads it.
    QLocale::setDefault(QLocale::system());
    defaults.setValue(kLanguageKey, QStringLiteral("zh-Hans"));
    EXPECT_EQ(sectionHeaders(view).at(1), QStringLiteral("个性化"));
}

TEST_F(SettingsWindowTest, ForcedSchemesHoldOverTheDesktopInTheWindowAndItsSheet)
{
    AppearanceController appearance(defaults);
    SettingsWindow window;
    window.show();
    SettingsView& view = viewOf(window);
    view.setPresentedDetail(SettingsDetail::privacy);
    QCoreApplication::processEvents();
    // Both points must lie inside the grabbed images, so the window has to be taller than 700
    // pixels and the sheet taller than 540.
    const QPoint corner(4, 700);
    const QPoint sheetCorner(4, 540);
    auto windowLightness = [&] { return lightnessAt(window.grab().toImage(), corner); };
    auto sheetLightness = [&] { return lightnessAt(view.sheet()->grab().toImage(), sheetCorner); };

    struct Case {
        const char* stored;
        ColorScheme desktop;
        bool dark;
    };
    // Stored values are matched exactly: "Dark" with a capital is no known value and follows the
    // desktop as "system" does, giving dark over dark and light over light.
    for (const Case& c : {Case{"dark", ColorScheme::light, true}, Case{"light", ColorScheme::dark, false},
                          Case{"Dark", ColorScheme::dark, true}, Case{"Dark", ColorScheme::light, false},
                          Case{"system", ColorScheme::dark, true}}) {
        SCOPED_TRACE(std::string(c.stored) + (c.desktop == ColorScheme::dark ? " over dark" : " over light"));
        defaults.setValue(QStringLiteral("Pinwharf.appearance"), QString::fromLatin1(c.stored));
        appearance.setDesktopScheme(c.desktop);
        QCoreApplication::processEvents();
        EXPECT_EQ(windowLightness() < 0.5, c.dark);
        EXPECT_EQ(sheetLightness() < 0.5, c.dark);
    }
}

} // namespace
