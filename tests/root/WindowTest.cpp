/*
 * Drives a real main window, shown on screen where layout or focus matters, and checks sidebar
 * folding, keyboard focus, titles, language changes and menu commands. Tests resize the window,
 * send keys or trigger actions, let pending events run, and then read the root view or the
 * fixture's fakes. Folding depends on two things together: the width of the root view and the
 * fixture's manual clock, which must pass half a second first. The language tests also write the
 * process-wide defaults and have to put them back.
 */
#include "RootTestSupport.h"

#include "platform/AppLanguage.h"
#include "ui/root/RootPages.h"
#include "ui/root/SidebarSearchField.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

class Window : public ::testing::Test {
protected:
    RootFixture f;
};

/// Shows the window at `width` wide; the root view gets the whole content width.
void showAt(MainWindow& window, int width)
{
    window.resize(width, 700);
    window.show();
    QCoreApplication::processEvents();
}

// Aims at the width of the root view, not of the window: the current difference between the two is
// added on top. It needs a window already laid out by showAt(). A failed ASSERT leaves only this
// helper, and the calling test carries on.
void resizeTo(MainWindow& window, int width)
{
    window.resize(width + (window.width() - window.rootView()->width()), 700);
    QCoreApplication::processEvents();
    ASSERT_EQ(window.rootView()->width(), width);
}

// Two separate widths are at work. Once the wait is over, 900 folds the sidebar, but 1000 and 1079
// do not bring it back; 1080 does. The gap keeps the sidebar from flickering while a window is
// dragged around one limit.
TEST_F(Window, SidebarFoldsByWidthOnlyAfterTheFirstHalfSecond)
{
    auto window = f.makeWindow();
    RootView* root = window->rootView();
    showAt(*window, 900);
    resizeTo(*window, 901);
    EXPECT_TRUE(root->isSidebarVisible()) << "first layout passes never fold the sidebar";

    // The wait is measured on the manual clock, so the real time spent in processEvents() does not
    // count.
    f.clock.advance(0.49);
    EXPECT_FALSE(root->hasCompletedInitialSidebarLayout()) << "the wait is half a second";
    resizeTo(*window, 902);
    EXPECT_TRUE(root->isSidebarVisible());
    f.clock.advance(0.01);
    EXPECT_TRUE(root->hasCompletedInitialSidebarLayout());
    // The end of the wait does not fold anything by itself, even at 902; the next change of width
    // does.
    EXPECT_TRUE(root->isSidebarVisible());
    resizeTo(*window, 900);
    EXPECT_FALSE(root->isSidebarVisible());
    EXPECT_TRUE(root->sidebarWasAutomaticallyCollapsed());
    resizeTo(*window, 1000);
    EXPECT_FALSE(root->isSidebarVisible());
    resizeTo(*window, 1079);
    EXPECT_FALSE(root->isSidebarVisible());
    resizeTo(*window, 1080);
    EXPECT_TRUE(root->isSidebarVisible());
    // The automatic mark is cleared on reopening, so the sidebar is back in its ordinary state.
    EXPECT_FALSE(root->sidebarWasAutomaticallyCollapsed());
}

TEST_F(Window, SidebarTheUserOpensOrClosesStaysSo)
{
    auto window = f.makeWindow();
    RootView* root = window->rootView();
    showAt(*window, 1200);
    f.clock.advance(0.5);

    // Closed by hand in a wide window: never reopened by width.
    window->toggleSidebarAction()->trigger();
    EXPECT_FALSE(root->isSidebarVisible());
    // Narrow and then wide again: had the width rule taken over the closed sidebar at 900, it
    // would reopen at 1300.
    resizeTo(*window, 900);
    resizeTo(*window, 1300);
    EXPECT_FALSE(root->isSidebarVisible());

    // Folded by width, then opened by hand at 1000: it stays, and widening changes nothing.
    window->toggleSidebarAction()->trigger();
    // The toggle has just opened the sidebar at 1300, so this fold comes from the width and not
    // from the user.
    resizeTo(*window, 930);
    EXPECT_FALSE(root->isSidebarVisible());
    resizeTo(*window, 1000);
    window->toggleSidebarAction()->trigger();
    EXPECT_TRUE(root->isSidebarVisible());
    // Opening by hand takes the sidebar out of the automatic state, although 1000 is below the
    // width that reopens it.
    EXPECT_FALSE(root->sidebarWasAutomaticallyCollapsed());
    resizeTo(*window, 1200);
    EXPECT_TRUE(root->isSidebarVisible());
    // A sidebar opened by hand is still folded once the window gets narrow again.
    resizeTo(*window, 930);
    EXPECT_FALSE(root->isSidebarVisible());
}

TEST_F(Window, TypingRightAfterStartOrRaisingStaysOutOfSearch)
{
    auto window = f.makeWindow();
    RootView* root = window->rootView();
    showAt(*window, 1200);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QLineEdit* edit = root->sidebar()->searchField()->lineEdit();
    // Keys go to whatever has the focus, as real typing would, and to the window itself when
    // nothing has it. Sending them to a chosen widget would hide a wrong focus.
    const auto type = [&](const QString& text) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClicks(focused ? focused : window.get(), text);
    };
    EXPECT_FALSE(edit->hasFocus());
    type(QStringLiteral("a"));
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(root->currentTab(), AppTab::today);

    // Raised again after another window had the keys.
    QWidget other;
    other.show();
    other.activateWindow();
    // The other window must really be active first, or raising the main window again would test
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_FALSE(edit->hasFocus());
    type(QStringLiteral("b"));
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(root->currentTab(), AppTab::today);
}

TEST_F(Window, CtrlKShowsTheSidebarAndFocusesSearch)
{
    auto window = f.makeWindow();
    RootView* root = window->rootView();
    showAt(*window, 1200);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Hidden in code, so that only the shortcut can be what shows it again.
    root->setSidebarVisible(false);

    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(root->isSidebarVisible());
    // The request is a counter, so a second Ctrl+K can be seen even when the field already has the
    // focus.
    EXPECT_EQ(root->searchFocusRequest(), 1);
    QLineEdit* edit = root->sidebar()->searchField()->lineEdit();
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(root->currentTab(), AppTab::today);

    // A lone space is blank and leaves the tab alone; the "a" that follows makes the text " a" and
    // switches to notes.
    QTest::keyClicks(edit, QStringLiteral(" "));
    EXPECT_EQ(root->currentTab(), AppTab::today);
    QTest::keyClicks(edit, QStringLiteral("a"));
    EXPECT_EQ(root->currentTab(), AppTab::notes);

    // From inside a text field too.
    edit->setCursorPosition(0);
    // QLineEdit has a Ctrl+K of its own that deletes to the end of the line. With the cursor at 0
    // it would erase both characters, so the unchanged text shows that the window's shortcut won.
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(root->searchFocusRequest(), 2);
    EXPECT_EQ(edit->text(), QStringLiteral(" a"));
}

TEST_F(Window, TitleFollowsTabCollectionAndLanguage)
{
    f.collections->list = {collection(QStringLiteral("x"))};
    auto window = f.makeWindow();
    RootView* root = window->rootView();
    for (AppTab tab : allAppTabs()) {
        root->selectTab(tab);
        // The graph tab is the one with an empty window title.
        EXPECT_EQ(window->windowTitle(), tab == AppTab::graph ? QString() : title(tab)) << qPrintable(rawValue(tab));
    }
    root->openCollection(QStringLiteral("x"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("合集 x"));
    // An id that no collection has falls back to the title of the whole library.
    root->setSelection(QStringLiteral("collection:gone"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("全部合集"));
    root->selectTab(AppTab::notes);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("随手记"));

    // The window follows the standard defaults the settings write.
    UserDefaults& standard = UserDefaults::standard();
    // The language goes into both stores, since the fixture's view reads its own defaults while
    // the window follows the standard ones.
    standard.setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("en"));
    f.defaults.setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("en"));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quick Notes"));
    EXPECT_EQ(root->sidebar()->settingsButton()->accessibleName(), QStringLiteral("Settings"));
    // The standard defaults are shared by the process, so a key left here would change the
    // language for later tests.
    standard.removeValue(QStringLiteral("Pinwharf.appLanguage"));
}

TEST_F(Window, ALanguageChangeBuildsTheCurrentPageAnewInTheNewLanguage)
{
    QStringList builtWith;
    // The factory notes the translation in force at the moment of each build. It captures a local
    // by reference, so it must be unregistered before the test ends.
    registerRootPage(AppTab::reminders, [&builtWith](const RootPageContext&) -> QWidget* {
        builtWith.append(L(QStringLiteral("设置")));
        return new QWidget;
    });
    auto window = f.makeWindow();
    RootView* root = window->rootView();
    root->selectTab(AppTab::reminders);
    ASSERT_EQ(builtWith, QStringList{QStringLiteral("设置")});

    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("ja"));
    f.defaults.setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("ja"));
    QCoreApplication::processEvents();
    // Exactly one new build, although the language was written to two stores.
    EXPECT_EQ(builtWith, (QStringList{QStringLiteral("设置"), QStringLiteral("設定")}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("リマインダー"));

    UserDefaults::standard().removeValue(QStringLiteral("Pinwharf.appLanguage"));
    // Replaces the factory that refers to builtWith, which dies with this test.
    registerRootPage(AppTab::reminders, {});
}

TEST_F(Window, CheckForUpdatesCommandToasts)
{
    auto window = f.makeWindow();
    // The fake hands out whatever result is set when the check runs, so each case sets it before
    // triggering the action.
    f.updates->result = {AppUpdateService::CheckResultKind::current, std::nullopt};
    window->checkForUpdatesAction()->trigger();
    QCoreApplication::processEvents();
    // The true is the force flag: the menu command asks for a forced check.
    EXPECT_EQ(f.updates->checks, QList<bool>{true});
    EXPECT_EQ(f.toasts.currentMessage(), QStringLiteral("已是最新版本"));

    f.updates->result = {AppUpdateService::CheckResultKind::unavailable, std::nullopt};
    window->checkForUpdatesAction()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.toasts.currentMessage(), QStringLiteral("暂时无法检查更新"));

    AppUpdate update{QStringLiteral("2.0"), std::nullopt, std::nullopt, QUrl(QStringLiteral("https://example.com/")), false};
    f.updates->result = {AppUpdateService::CheckResultKind::available, update};
    window->checkForUpdatesAction()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.updates->prompt(), update) << "a forced check prompts even for an unimportant update";
}

TEST_F(Window, CaptureAndFloatingWindowCommandsShowThePanelWithoutAPoint)
{
    auto window = f.makeWindow();
    EXPECT_EQ(window->showCapturePanelAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    window->showCapturePanelAction()->trigger();
    window->openFloatingWindowAction()->trigger();
    // The count proves that both commands reached the service; the point is empty from the start
    // and would prove nothing alone.
    EXPECT_EQ(f.capture->panelShows, 2);
    EXPECT_FALSE(f.capture->lastPanelPoint.has_value());
}

} // namespace
} // namespace pinwharf::test
