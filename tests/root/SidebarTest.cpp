/*
 * Checks which collections the sidebar lists as recent, and how its rows, badges, tints, bottom
 * bar and search field behave. The first group calls the ordering and view-date functions directly
 * with plain values; the second drives a real root view over the shared fixture and reads its rows
 * back. Opening a collection records a view date in the defaults, and those dates decide the order
 * at the next moment the list is not frozen. The clock is manual, so visits get the same date
 * unless a test advances it.
 */
#include "RootTestSupport.h"

#include "ui/design/DesignSystem.h"
#include "ui/root/SidebarSearchField.h"

#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

QStringList ids(const QList<DailyTopicCollection>& list)
{
    QStringList out;
    for (const auto& c : list)
        out.append(c.id);
    return out;
}

// The prefix "collection:" is 11 characters long, so mid(11) leaves the bare id. The "collections"
// row does not match, having an "s" where the colon would be.
QStringList collectionRowTags(const QList<SidebarRow>& rows)
{
    QStringList out;
    for (const auto& row : rows)
        if (row.tag.startsWith(QStringLiteral("collection:")))
            out.append(row.tag.mid(11));
    return out;
}

// The inputs are given in this order: the frozen ids if there are any, the view dates, then the
// legacy comma-separated ids.
struct RecentCase {
    const char* name;
    RecentCollectionInputs inputs;
    QStringList expected;
};

TEST(RecentCollections, Rule)
{
    // Newest modified first would be f, e, d, c, b, a.
    const QList<DailyTopicCollection> all{collection("a", 10), collection("b", 20), collection("c", 30),
                                            collection("d", 40), collection("e", 50), collection("f", 60)};
    // Four of the six are expected each time. With a viewed at 100, it beats f, modified at 60.
    // The legacy text "b,,c,zzz" yields b and c, and f and e fill up by modification. A view date
    // for the unknown zzz adds no row but still switches the legacy ids off. In the frozen case
    // "gone" is dropped, a and b stay in front, and the free places go to c, viewed at 500, and
    // then f.
    const RecentCase cases[] = {
        {"by modification", {}, {"f", "e", "d", "c"}},
        {"view date beats an old modification", {std::nullopt, {{"a", Date(100)}}, {}}, {"a", "f", "e", "d"}},
        {"legacy ids lead, empty pieces and unknown ids skipped",
         {std::nullopt, {}, QStringLiteral("b,,c,zzz")},
         {"b", "c", "f", "e"}},
        {"view dates make the legacy ids count for nothing",
         {std::nullopt, {{"zzz", Date(1)}}, QStringLiteral("a,b")},
         {"f", "e", "d", "c"}},
        {"frozen order with a deleted collection",
         {QStringList{"a", "gone", "b"}, {{"c", Date(500)}}, {}},
         {"a", "b", "c", "f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(recentCollections(all, c.inputs)), c.expected);
    }
}

TEST(RecentCollections, EqualRecencyKeepsListOrder)
{
    const QList<DailyTopicCollection> all{collection("x", 5), collection("y", 5), collection("z", 9)};
    // z leads with 9; x and y tie at 5 and stay in the order of the list.
    EXPECT_EQ(ids(recentCollections(all, {})), (QStringList{"z", "x", "y"}));
}

TEST(RecentCollections, ViewDatesKeepTheTwelveNewest)
{
    CollectionViewDates dates;
    // The dates run from 1000 to 1012, so the thirteenth view pushes out "0", the oldest.
    for (int i = 0; i < 13; ++i)
        dates = recordCollectionView(dates, QString::number(i), Date(1000 + i));
    EXPECT_EQ(dates.size(), 12);
    EXPECT_FALSE(dates.contains(QStringLiteral("0")));
    // Viewing a known id again replaces its date instead of adding an entry, so nothing is pushed
    // out.
    dates = recordCollectionView(dates, QStringLiteral("5"), Date(5000));
    EXPECT_EQ(dates.size(), 12);
    EXPECT_EQ(dates.value(QStringLiteral("5")), Date(5000));
}

TEST(RecentCollections, ViewDateDecoding)
{
    EXPECT_TRUE(decodeCollectionViewDates("not json").isEmpty());
    EXPECT_TRUE(decodeCollectionViewDates("[1,2]").isEmpty());
    // One value that is not a number empties the whole result; the valid "a" is not kept on its
    // own.
    EXPECT_TRUE(decodeCollectionViewDates(R"({"a": 1, "b": "x"})").isEmpty());
    const auto dates = decodeCollectionViewDates(R"({"a": 12.5})");
    EXPECT_EQ(dates.value(QStringLiteral("a")), Date(12.5));
    EXPECT_EQ(decodeCollectionViewDates(encodeCollectionViewDates(dates)), dates);
}

class Sidebar : public ::testing::Test {
protected:
    RootFixture f;
    // Reads the defaults instead of asking the view, so it shows what was really stored. A missing
    // key is decoded as empty bytes.
    [[nodiscard]] CollectionViewDates storedDates()
    {
        return decodeCollectionViewDates(
            f.defaults.dataValue(QString::fromLatin1(kRecentCollectionViewDatesKey)).value_or(QByteArray()));
    }
};

TEST_F(Sidebar, SectionsAndBadges)
{
    f.collections->list = {collection("a", 1, 2)};
    f.collections->list[0].inferredNoteIDs = {QUuid::createUuid()};
    auto view = f.makeView();
    const auto rows = view->sidebarRows();
    QStringList tags;
    for (const auto& row : rows)
        tags.append(row.isHeader ? QStringLiteral("|") + row.title : row.tag);
    EXPECT_EQ(tags, (QStringList{"today", "notes", "graph", "memory", "|工具", "schedule", "reminders", "clipboard",
                                 "recentlyDeleted", "|合集", "collections", "collection:a"}));
    EXPECT_EQ(rows[10].badge, 1);  // one collection
    EXPECT_EQ(rows[11].badge, 2);  // placed notes only, not inferred ones
}

TEST_F(Sidebar, NoCollectionsLeavesOnlyTheAllRowWithoutBadge)
{
    auto view = f.makeView();
    const auto rows = view->sidebarRows();
    EXPECT_EQ(rows.last().tag, QStringLiteral("collections"));
    EXPECT_EQ(rows.last().badge, 0);
}

TEST_F(Sidebar, RecentRowTintFollowsTheListPosition)
{
    QList<DailyTopicCollection> all;
    // Collection 5 comes first among the recent rows and 0 second, while in the list they stand
    // last and first. Tints taken from the row order would give them 0 and 1; the expected values
    // are the other way round.
    for (int i = 0; i < 6; ++i)
        all.append(collection(QString::number(i), i == 5 ? 100 : i == 0 ? 90 : 0));
    f.collections->list = all;
    auto view = f.makeView();
    const ColorScheme scheme = colorSchemeOf(view.get());
    QHash<QString, QColor> tints;
    for (const auto& row : view->sidebarRows())
        if (row.tint)
            tints.insert(row.tag, *row.tint);
    // value() gives an invalid color for a missing tag, so presence is checked first.
    ASSERT_TRUE(tints.contains(QStringLiteral("collection:5")));
    EXPECT_EQ(tints.value(QStringLiteral("collection:5")), collectionTint(1, scheme));
    EXPECT_EQ(tints.value(QStringLiteral("collection:0")), collectionTint(0, scheme));
    // Without two different tints the checks above could not tell the two orders apart.
    EXPECT_NE(collectionTint(1, scheme), collectionTint(0, scheme));
}

TEST_F(Sidebar, VisitsAreStoredAndTheListStaysFrozenInsideTheCollectionsArea)
{
    // Only four rows are shown, so e, the oldest by modification, starts outside the list.
    f.collections->list = {collection("a", 40), collection("b", 30), collection("c", 20), collection("d", 10),
                           collection("e", 5)};
    auto view = f.makeView();
    EXPECT_EQ(collectionRowTags(view->sidebarRows()), (QStringList{"a", "b", "c", "d"}));

    // The visit gets a date 60 seconds after the start, far later than the small modification
    // dates above.
    f.clock.advance(60);
    view->openCollection(QStringLiteral("e"));
    const QStringList frozen{"a", "b", "c", "d"};
    EXPECT_EQ(view->displayedRecentCollectionIDs(), frozen);
    EXPECT_EQ(collectionRowTags(view->sidebarRows()), frozen);
    EXPECT_EQ(storedDates().value(QStringLiteral("e")), f.clock.now());

    // Library and back: still frozen, though "e" is now the most recently opened.
    view->selectTab(AppTab::collections);
    view->openCollection(QStringLiteral("d"));
    EXPECT_EQ(collectionRowTags(view->sidebarRows()), frozen);

    view->selectTab(AppTab::notes);
    EXPECT_FALSE(view->displayedRecentCollectionIDs());
    // The clock did not move between opening e and d, so both have the same view date and list
    // order puts d first. Unvisited a and b follow by modification, 40 before 30, and c falls off
    // the end.
    EXPECT_EQ(collectionRowTags(view->sidebarRows()), (QStringList{"d", "e", "a", "b"}));
}

TEST_F(Sidebar, ThirteenVisitsKeepTwelveAndACorruptValueIsReplaced)
{
    QList<DailyTopicCollection> all;
    for (int i = 0; i < 13; ++i)
        all.append(collection(QStringLiteral("c%1").arg(i)));
    f.collections->list = all;
    f.defaults.setValue(QString::fromLatin1(kRecentCollectionViewDatesKey), QByteArray("{broken"));
    auto view = f.makeView();
    for (int i = 0; i < 13; ++i) {
        // One second between visits gives each its own date, so c0 is clearly the oldest and is
        // the one dropped.
        f.clock.advance(1);
        view->openCollection(QStringLiteral("c%1").arg(i));
    }
    const auto dates = storedDates();
    EXPECT_EQ(dates.size(), 12);
    EXPECT_FALSE(dates.contains(QStringLiteral("c0")));
    EXPECT_TRUE(dates.contains(QStringLiteral("c12")));
}

TEST_F(Sidebar, BottomBarShowsTheUpdateButtonOnlyWhileAnUpdateIsAvailable)
{
    auto view = f.makeView();
    RootSidebar* sidebar = view->sidebar();
    EXPECT_EQ(sidebar->bottomBarItems().size(), 2);
    EXPECT_FALSE(sidebar->updateButton());

    // The button appears even though the last field of this update is false.
    f.updates->setAvailable(AppUpdate{QStringLiteral("3.0"), std::nullopt, std::nullopt,
                                      QUrl(QStringLiteral("https://example.com/")), false});
    const QList<QWidget*> items = sidebar->bottomBarItems();
    ASSERT_EQ(items.size(), 3);
    // The update button goes between the existing items, and settings stays last.
    EXPECT_EQ(items[1], sidebar->updateButton());
    EXPECT_EQ(items[2], sidebar->settingsButton());

    f.updates->setAvailable(std::nullopt);
    EXPECT_EQ(sidebar->bottomBarItems().size(), 2);
}

TEST_F(Sidebar, TypingInTheSearchFieldSwitchesToNotesOnlyForNonBlankText)
{
    auto view = f.makeView();
    QLineEdit* edit = view->sidebar()->searchField()->lineEdit();
    edit->setText(QStringLiteral("   \n"));
    EXPECT_EQ(view->currentTab(), AppTab::today);
    edit->setText(QStringLiteral("  会议 "));
    EXPECT_EQ(view->currentTab(), AppTab::notes);
    // Trimming only decides whether the text counts as blank; the search text keeps its spaces.
    EXPECT_EQ(view->searchText(), QStringLiteral("  会议 "));
}

} // namespace
} // namespace pinwharf::test
