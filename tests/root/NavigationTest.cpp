/*
 * Checks navigation, which hangs on one selection string: the tab, the open collection, the marked
 * sidebar row and the page title are all derived from it. The first tests call the deriving
 * functions directly. The others drive a root view through its methods, its sidebar and the note
 * store, and check that page, sidebar and string agree. The string is kept in the defaults, so a
 * later view starts from it.
 */
#include "RootTestSupport.h"

#include "ui/root/RootPages.h"

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

// One selection string and what each of the four deriving functions must return for it.
struct SelectionCase {
    const char* selection;
    AppTab tab;
    std::optional<QString> collectionID;
    QString sidebar;
    QString title;
};

TEST(SelectionString, DerivedNavigationValues)
{
    const QList<DailyTopicCollection> all{collection(QStringLiteral("a")), collection(QStringLiteral("b"))};
    // Empty or unknown strings, wrong capitals included, fall back to today. After the prefix
    // `collection:` the rest is the id, whether or not such a collection exists: `collection:gone`
    // yields the id gone and keeps its sidebar string, but takes the library's title. With nothing
    // after the prefix the id is empty, which differs from having no id.
    const SelectionCase cases[] = {
        {"", AppTab::today, std::nullopt, QStringLiteral("today"), QStringLiteral("今日")},
        {"notes", AppTab::notes, std::nullopt, QStringLiteral("notes"), QStringLiteral("随手记")},
        {"Notes", AppTab::today, std::nullopt, QStringLiteral("today"), QStringLiteral("今日")},
        {"graph", AppTab::graph, std::nullopt, QStringLiteral("graph"), QStringLiteral("星图")},
        {"recentlyDeleted", AppTab::recentlyDeleted, std::nullopt, QStringLiteral("recentlyDeleted"),
         QStringLiteral("最近删除")},
        {"collections", AppTab::collections, std::nullopt, QStringLiteral("collections"), QStringLiteral("全部合集")},
        {"collection:b", AppTab::collections, QStringLiteral("b"), QStringLiteral("collection:b"),
         QStringLiteral("合集 b")},
        {"collection:gone", AppTab::collections, QStringLiteral("gone"), QStringLiteral("collection:gone"),
         QStringLiteral("全部合集")},
        {"collection:", AppTab::collections, QString(), QStringLiteral("collection:"), QStringLiteral("全部合集")},
        {"Collection:a", AppTab::today, std::nullopt, QStringLiteral("today"), QStringLiteral("今日")},
    };
    for (const auto& c : cases) {
        const QString selection = QString::fromUtf8(c.selection);
        SCOPED_TRACE(c.selection);
        EXPECT_EQ(currentTab(selection), c.tab);
        EXPECT_EQ(selectedCollectionID(selection), c.collectionID);
        EXPECT_EQ(sidebarSelection(selection), c.sidebar);
        EXPECT_EQ(pageTitle(selection, all), c.title);
    }
}

TEST(SelectionString, TabRawValuesAreExact)
{
    for (AppTab tab : allAppTabs()) {
        EXPECT_EQ(appTabFromRawValue(rawValue(tab)), tab);
        // Upper-casing has to change each name for this to hold, so a new tab's raw value needs at
        // least one lower-case letter.
        EXPECT_FALSE(appTabFromRawValue(rawValue(tab).toUpper()).has_value()) << qPrintable(rawValue(tab));
    }
    // The empty string is no tab here; falling back to today is left to currentTab().
    EXPECT_FALSE(appTabFromRawValue(u"").has_value());
}

class RootNavigation : public ::testing::Test {
protected:
    RootFixture f;
};

TEST_F(RootNavigation, UnknownCollectionShowsTheLibraryAndKeepsTheSidebarString)
{
    f.collections->list = {collection(QStringLiteral("a"))};
    // Must be stored before the view is made, which starts from the saved selection.
    f.defaults.setValue(QString::fromLatin1(kSelectedTabKey), QStringLiteral("collection:missing"));
    auto view = f.makeView();
    EXPECT_EQ(view->currentTab(), AppTab::collections);
    EXPECT_FALSE(view->selectedCollection());
    EXPECT_EQ(view->pageTitle(), QStringLiteral("全部合集"));
    auto* page = qobject_cast<PlaceholderPage*>(view->currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), QStringLiteral("全部合集"));
    // No row carries that string, so none is marked.
    EXPECT_EQ(view->sidebar()->selectedTag(), QString());
}

TEST_F(RootNavigation, FreshWindowShowsTodayMarked)
{
    auto view = f.makeView();
    // Nothing has been chosen yet and the string stays empty; that today is marked comes from
    // deriving, not from a stored value.
    EXPECT_EQ(view->selection(), QString());
    EXPECT_EQ(view->currentTab(), AppTab::today);
    EXPECT_EQ(view->sidebar()->selectedTag(), QStringLiteral("today"));
}

TEST_F(RootNavigation, TheNotesBackButtonReturnsToTodayOrMemory)
{
    auto view = f.makeView();
    view->selectTab(AppTab::notes);
    // The request goes to the note store and not to the view, so this also covers the connection
    // between them.
    f.store->requestReturnToToday();
    EXPECT_EQ(view->currentTab(), AppTab::today);
    view->selectTab(AppTab::notes);
    f.store->requestReturnToMemory();
    EXPECT_EQ(view->currentTab(), AppTab::memory);
}

TEST_F(RootNavigation, PageIsRebuiltOnlyWhenThePageChanges)
{
    f.collections->list = {collection(QStringLiteral("a")), collection(QStringLiteral("b"))};
    auto view = f.makeView();
    QPointer<QWidget> today = view->currentPage();
    // An id without a collection leads to the library page, so the step to `collections` below
    // changes the string but not the page.
    view->setSelection(QStringLiteral("collection:nope"));
    QPointer<QWidget> library = view->currentPage();
    EXPECT_NE(library, today);
    view->setSelection(QStringLiteral("collections")); // still the library
    EXPECT_EQ(view->currentPage(), library);
    view->openCollection(QStringLiteral("a"));
    QPointer<QWidget> a = view->currentPage();
    EXPECT_NE(a, library);
    EXPECT_EQ(qobject_cast<PlaceholderPage*>(a.data())->title(), QStringLiteral("合集 a"));
    view->openCollection(QStringLiteral("b"));
    // Both are collection pages, yet another id is another page. Should the old page already be
    // deleted, `a` is null and still differs from the new one.
    EXPECT_NE(view->currentPage(), a);
    EXPECT_EQ(view->sidebar()->selectedTag(), QStringLiteral("collection:b"));
}

// The app's start builds the first page a turn after the window: once, for the selection of that moment.
TEST_F(RootNavigation, TheFirstPageCanWaitForTheNextTurnOfTheLoop)
{
    f.collections->list = {collection(QStringLiteral("a"))};
    RootView::Environment environment = f.environment();
    environment.firstPageOnNextTurn = true;
    RootView view(std::move(environment));
    int pages = 0;
    // Connected before the event loop turns, so the count includes the first page.
    QObject::connect(&view, &RootView::pageChanged, [&pages] { ++pages; });
    EXPECT_EQ(view.currentPage(), nullptr);
    view.openCollection(QStringLiteral("a")); // a link handled before that turn
    EXPECT_EQ(view.currentPage(), nullptr);
    // Selection and title change at once; only the building of the page waits.
    EXPECT_EQ(view.pageTitle(), QStringLiteral("合集 a"));

    QCoreApplication::processEvents();
    auto* page = qobject_cast<PlaceholderPage*>(view.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("合集 a"));
    // A single change shows that no page for today was built first and then thrown away.
    EXPECT_EQ(pages, 1);
}

TEST_F(RootNavigation, TabSelectionClosesACollectionAndIsRemembered)
{
    f.collections->list = {collection(QStringLiteral("a"))};
    {
        // The first view is destroyed at the end of this block, so the second can learn the tab
        // only from the fixture's defaults.
        auto view = f.makeView();
        view->openCollection(QStringLiteral("a"));
        view->selectTab(AppTab::reminders);
        EXPECT_EQ(view->selection(), QStringLiteral("reminders"));
        view->setSidebarSelection(std::nullopt); // "no selection" is ignored
        EXPECT_EQ(view->selection(), QStringLiteral("reminders"));
    }
    auto reopened = f.makeView();
    EXPECT_EQ(reopened->currentTab(), AppTab::reminders);
}

TEST_F(RootNavigation, SidebarRowAndSettingsButtonWriteTheSelection)
{
    auto view = f.makeView();
    // Emitting the signal stands in for a click on the row; the view has to write the row's tag
    // into the selection.
    Q_EMIT view->sidebar()->rowChosen(QStringLiteral("graph"));
    EXPECT_EQ(view->selection(), QStringLiteral("graph"));
    view->sidebar()->settingsButton()->click();
    EXPECT_EQ(view->currentTab(), AppTab::settings);
    EXPECT_TRUE(view->sidebar()->settingsButton()->isSelectedPage());
    EXPECT_EQ(view->sidebar()->selectedTag(), QString()); // settings has no row
}

TEST_F(RootNavigation, PendingOpenNoteSelectsNotesButItsClearingDoesNot)
{
    auto view = f.makeView();
    const QUuid id = QUuid::createUuid();
    // The view leaves the note's id in the store as a pending request and selects notes.
    view->openNote(id);
    EXPECT_EQ(view->selection(), QStringLiteral("notes"));
    EXPECT_EQ(f.store->pendingOpenNoteID(), id);
    // The view leaves notes first and the request is taken afterwards. Taking it changes the
    // pending id as well, and a view that reacted to each change would jump back to notes.
    view->selectTab(AppTab::today);
    (void)f.store->takePendingOpenRequest();
    EXPECT_EQ(view->selection(), QStringLiteral("today"));
}

} // namespace
} // namespace pinwharf::test
