/*
 * Drives the library page as a user would: type in the search field it puts in the toolbar, click
 * a folder, then change the collections underneath it. A small in-memory source stands in for the
 * store-backed one, so the test decides the list and when the change signal fires.
 */
#include "collection_pages/CollectionPagesFixture.h"

#include "collections/CollectionHandoffStore.h"
#include "ui/collections/CollectionFolderCard.h"
#include "ui/collections/CollectionLibraryPage.h"
#include "ui/collections/TopicCollectionFolderGrid.h"
#include "ui/root/SidebarSearchField.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>

namespace pinwharf::test {
namespace {

class ListedCollections : public TopicCollectionSource {
public:
    QList<DailyTopicCollection> list;
    QList<DailyTopicCollection> currentCollections() const override { return list; }
    void set(QList<DailyTopicCollection> collections)
    {
        // The list is replaced before the signal, so a listener that calls currentCollections() in
        // its slot reads the new one.
        list = std::move(collections);
        Q_EMIT collectionsChanged();
    }
};

DailyTopicCollection listed(const QString& id, const QString& title)
{
    return DailyTopicCollection{id, title, {}, {}, std::nullopt, Date(0)};
}

class LibraryPage : public NoteStoreFixture {};

TEST_F(LibraryPage, SearchesFromTheToolbarAndOpensTheChosenCollection)
{
    open();
    auto collections = std::make_shared<ListedCollections>();
    collections->list = {listed("a", "读书"), listed("b", "旅行")};
    // The toolbar, handoffs and opened list are declared before the page, which holds pointers or
    // references to them, so they outlive it.
    QWidget toolbar;
    new QHBoxLayout(&toolbar);
    CollectionHandoffStore handoffs;
    QStringList opened;
    CollectionLibraryPage page({.noteStore = store.get(),
                                .collections = collections,
                                .handoffs = &handoffs,
                                .toolbarArea = &toolbar,
                                .onOpenCollection = [&](const DailyTopicCollection& c) { opened << c.id; }});
    page.resize(900, 600);
    page.show();
    ASSERT_NE(page.searchField(), nullptr);
    EXPECT_EQ(page.searchField()->parentWidget(), &toolbar);
    EXPECT_EQ(page.searchField()->lineEdit()->placeholderText(), "搜索合集");
    EXPECT_EQ(page.grid()->cards().size(), 2);

    page.searchField()->setText("旅");
    ASSERT_EQ(page.grid()->cards().size(), 1);
    QTest::mouseClick(page.grid()->cards()[0], Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({"b"}));

    // The search for "旅" stays in force when the source changes: of three collections, only "旅行"
    // and "旅居" match.
    collections->set({listed("a", "读书"), listed("b", "旅行"), listed("c", "旅居")});
    EXPECT_EQ(page.grid()->cards().size(), 2);
    // The grid is at most 1160 wide, centred in the padded page.
    page.resize(1400, 600);
    // Lets the pending layout work run before the width is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.grid()->width(), 1160);
}

} // namespace
} // namespace pinwharf::test
