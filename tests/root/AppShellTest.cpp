/*
 * Checks what surrounds the root view's pages: the dock and tray menus, capture links, the
 * swapping of pages with their toolbar items, the settings window, and the local socket over which
 * a second launch hands its arguments to the first. Page builders, settings content and the
 * language in the standard defaults are shared by the whole process, so a test that sets one
 * clears it again at its end.
 */
#include "RootTestSupport.h"

#include "app/AppModel.h"
#include "platform/SingleInstance.h"
#include "ui/design/DesignSystem.h"
#include "ui/root/ApplicationDelegate.h"
#include "ui/root/RootPages.h"
#include "ui/root/SettingsWindow.h"

#include <QtCore/QFile>
#include <QtGui/QAction>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

/// The fixture's stores under a real app model with do-nothing services.
struct ModelFixture : RootFixture {
    std::unique_ptr<AppModel> model;

    // The base class is complete when this body runs, so the pointers to its stores are valid. As
    // a member of the derived class, the model is also destroyed before those stores. The lambda
    // captures `this`, which ties the model to this one fixture object.
    ModelFixture()
    {
        AppModel::Environment env;
        env.clock = &clock;
        env.noteStore = store.get();
        env.defaults = &defaults;
        env.groupDefaults = [this] { return &group; };
        env.toasts = &toasts;
        model = std::make_unique<AppModel>(std::move(env));
    }
};

TEST(DockMenu, TwoItemsThatShowThePanelOnceTheWindowHasShownItsContent)
{
    ModelFixture f;
    ApplicationDelegate delegate(f.capture);
    std::unique_ptr<QMenu> menu(delegate.dockMenu());
    const QList<QAction*> actions = menu->actions();
    // The two commands plus the separator between them.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("新建文字记录"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("打开中转站"));

    actions[0]->trigger();
    actions[2]->trigger();
    EXPECT_EQ(f.capture->panelShows, 0) << "nothing before the main window has shown its content";

    delegate.setAppModel(f.model.get());
    actions[0]->trigger();
    actions[2]->trigger();
    // These are the same actions that did nothing before, so they look up the app model when
    // triggered and not when the menu is built. Each of the two triggers adds one show.
    EXPECT_EQ(f.capture->panelShows, 2);
    // The menu gives the panel no position, unlike a capture link, which passes a point.
    EXPECT_FALSE(f.capture->lastPanelPoint.has_value());

    // Rebuilt on every request, always in the same order.
    std::unique_ptr<QMenu> again(delegate.dockMenu());
    EXPECT_EQ(again->actions().size(), 3);
    EXPECT_EQ(again->actions()[0]->text(), QStringLiteral("新建文字记录"));
}

TEST(TrayMenu, OpenAndQuitAreInTheAppLanguageAndFollowAChange)
{
    ModelFixture f;
    ApplicationDelegate delegate(f.capture);
    const QString languageKey = QStringLiteral("Pinwharf.appLanguage");
    UserDefaults::standard().setValue(languageKey, QStringLiteral("ja"));
    int shows = 0;
    std::unique_ptr<QMenu> menu(delegate.trayMenu([&shows] { ++shows; }));
    const QList<QAction*> actions = menu->actions();
    // The three dock entries come first, then a separator, then open and quit.
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("新建文字记录")) << "the dock items keep their plain titles";
    EXPECT_EQ(actions[2]->text(), QStringLiteral("打开中转站"));
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->text(), QStringLiteral("文珞を開く"));
    EXPECT_EQ(actions[5]->text(), QStringLiteral("文珞を終了"));

    UserDefaults::standard().setValue(languageKey, QStringLiteral("ko"));
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers the event before it returns. The menu renames its existing actions, so
    // the pointers in `actions` stay usable for the checks and the trigger below.
    QCoreApplication::sendEvent(menu.get(), &change);
    EXPECT_EQ(actions[4]->text(), QStringLiteral("文珞 열기"));
    EXPECT_EQ(actions[5]->text(), QStringLiteral("文珞 종료"));

    actions[4]->trigger();
    EXPECT_EQ(shows, 1);
    UserDefaults::standard().removeValue(languageKey);
}

TEST(CaptureLink, TextFillsTheComposerAndThePanelAndAnEmptyValueLeavesThemAlone)
{
    ModelFixture f;
    RootView::Environment env = f.environment();
    env.appModel = f.model.get();
    RootView view(std::move(env));
    f.model->setCaptureText(QStringLiteral("earlier"));

    // An empty value counts as no text: the earlier draft stays and the panel gets no draft, yet
    // the panel still opens.
    view.handleOpenURL(QStringLiteral("pinwharf://capture?text="));
    EXPECT_EQ(f.model->captureText(), QStringLiteral("earlier"));
    EXPECT_TRUE(f.capture->draftTexts.isEmpty());
    EXPECT_EQ(f.capture->panelShows, 1);

    // The escapes are the UTF-8 bytes of the three characters expected below. The text goes to the
    // model and to the panel, and the second show brings the count to 2.
    view.handleOpenURL(QStringLiteral("pinwharf://capture?text=%E4%B9%B0%E7%89%9B%E5%A5%B6&mode=text"));
    EXPECT_EQ(f.model->captureText(), QStringLiteral("买牛奶"));
    EXPECT_EQ(f.capture->draftTexts, QStringList{QStringLiteral("买牛奶")});
    EXPECT_EQ(f.capture->panelShows, 2);
    EXPECT_EQ(f.capture->lastPanelPoint, QPoint(40, 50));
    EXPECT_EQ(view.currentTab(), AppTab::notes);
}

TEST(PageHost, TheOldPageIsHiddenAtOnceAndThePagesToolbarItemsGoWithIt)
{
    RootFixture f;
    // The builder puts its item into the toolbar area, outside the page it returns. Deleting the
    // page would not delete that item, so the host has to clear both.
    registerRootPage(AppTab::schedule, [](const RootPageContext& context) {
        auto* item = new QWidget;
        item->setObjectName(QStringLiteral("scheduleItem"));
        context.toolbarArea->layout()->addWidget(item);
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("schedulePage"));
        return page;
    });
    auto view = f.makeView();
    view->show();
    view->selectTab(AppTab::schedule);
    // QPointer becomes null when its widget is destroyed, so it can be tested below without
    // touching a deleted object.
    QPointer<QWidget> page = view->currentPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->objectName(), QStringLiteral("schedulePage"));
    QPointer<QWidget> item = view->pageToolbarArea()->findChild<QWidget*>(QStringLiteral("scheduleItem"));
    ASSERT_TRUE(item);

    view->selectTab(AppTab::today);
    // Both widgets are hidden but still alive here, because their deletion is deferred.
    EXPECT_TRUE(page && page->isHidden());
    EXPECT_TRUE(item && item->isHidden());
    // Deferred deletions are flushed by name, since processEvents() does not carry them out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page);
    EXPECT_FALSE(item);
    registerRootPage(AppTab::schedule, {});
}

TEST(PageHost, SidebarRowsAreReadInTheSidebarsColourScheme)
{
    RootFixture f;
    auto view = f.makeView();
    // A transparent list palette would read as the dark scheme and paint light text on the light sidebar.
    EXPECT_EQ(colorSchemeOf(view->sidebar()->list()), colorSchemeOf(view->sidebar()));
}

TEST(SettingsScene, RegisteredContentOrThePlaceholderAtTheSceneSize)
{
    {
        // The placeholder is checked on a window of its own, which is gone before any content is
        // registered.
        SettingsWindow window;
        EXPECT_EQ(window.minimumSize(), QSize(560, 600));
        EXPECT_EQ(window.size(), QSize(620, 720));
        EXPECT_TRUE(qobject_cast<PlaceholderPage*>(window.content()));
    }
    registerSettingsWindowContent([](const SettingsWindowContext&) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("settingsPage"));
        return page;
    });
    SettingsWindow window;
    EXPECT_EQ(window.content()->objectName(), QStringLiteral("settingsPage"));
    // The builder returns a widget without a parent; the window becomes its parent and thereby its
    // owner.
    EXPECT_EQ(window.content()->parentWidget(), &window);
    registerSettingsWindowContent({});
}

// GoogleTest makes a new fixture object for each test, so each one gets its own `home` before its
// body runs.
class SingleInstanceSocket : public ::testing::Test {
protected:
    IsolatedHome home;
};

TEST_F(SingleInstanceSocket, OneListenerPerDataLocationAndArgumentsArriveIntact)
{
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    SingleInstance second;
    EXPECT_FALSE(second.listen()) << "a live instance is never replaced";

    QSignalSpy spy(&first, &SingleInstance::argumentsReceived);
    // Percent escapes, spaces and quotation marks must arrive as they were sent: neither decoded
    // nor split into more arguments.
    const QStringList arguments{QStringLiteral("pinwharf://capture?text=%E4%BD%A0"), QStringLiteral("空 格 \"引号\"")};
    ASSERT_TRUE(SingleInstance::sendToRunningInstance(arguments));
    ASSERT_TRUE(waitUntil([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.at(0).at(0).toStringList(), arguments);
}

TEST_F(SingleInstanceSocket, MalformedMessagesAreDropped)
{
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    QSignalSpy spy(&instance, &SingleInstance::argumentsReceived);
    // Three ways to be wrong: no JSON at all, an array whose elements are not strings, and a
    // string where the array belongs.
    for (const QByteArray& message : {QByteArray("not json"), QByteArray(R"({"arguments": [1, 2]})"),
                                      QByteArray(R"({"arguments": "x"})")}) {
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(message);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
    }
    // A valid message sent last serves as a marker: once it has arrived, the listener is shown to
    // have outlived the bad ones.
    ASSERT_TRUE(SingleInstance::sendToRunningInstance({QStringLiteral("after")}));
    ASSERT_TRUE(waitUntil([&] { return spy.count() >= 1; }));
    // One more turn gives a late signal from a malformed message the chance to show up before the
    // exact count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toStringList(), QStringList{QStringLiteral("after")});
}

TEST_F(SingleInstanceSocket, AStaleSocketFileIsReplaced)
{
    const QString path = SingleInstance::socketPath();
    ASSERT_FALSE(path.isEmpty());
    {
        // A plain file at the socket's path plays the leftover of an instance that is gone. The
        // block closes it before the path is used again.
        QFile leftover(path);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    // The file exists but nobody listens behind it, so sending must report failure; listen() must
    // then still be able to take the path.
    EXPECT_FALSE(SingleInstance::sendToRunningInstance({QStringLiteral("x")}, 500));
    SingleInstance instance;
    EXPECT_TRUE(instance.listen());
}

} // namespace
} // namespace pinwharf::test
