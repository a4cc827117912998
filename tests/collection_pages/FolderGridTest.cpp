/*
 * Checks the folder grid's search, tints, subtitles and column layout, then the points of the
 * folder outline. The grid tests open the note store before building a grid over it and a handoff
 * store, hand over a collection list, and read the resulting cards back straight away. Column
 * counts and the outline come from static functions and are checked without a store.
 */
#include "collection_pages/CollectionPagesFixture.h"

#include "collections/CollectionHandoffStore.h"
#include "ui/collections/CollectionFolderCard.h"
#include "ui/collections/CollectionFolderShape.h"
#include "ui/collections/TopicCollectionFolderGrid.h"
#include "ui/design/EmptyStateView.h"

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

// Builds a collection with the fields the grid tests vary; the date is fixed at 0, and without
// note IDs the card counts zero notes.
DailyTopicCollection named(const QString& id, const QString& title, std::optional<QString> preview = std::nullopt,
                           QSet<QUuid> noteIDs = {})
{
    return DailyTopicCollection{id, title, std::move(noteIDs), {}, std::move(preview), Date(0)};
}

QStringList cardTitles(const TopicCollectionFolderGrid& grid)
{
    QStringList out;
    for (const CollectionFolderCard* card : grid.cards())
        out << card->title();
    return out;
}

// The handoff store stays empty, so a subtitle cannot come from it unless a test passes a store of
// its own.
class FolderGrid : public NoteStoreFixture {
protected:
    CollectionHandoffStore noHandoffs;
};

TEST_F(FolderGrid, SearchesTitlesAndShowsTheRightEmptyState)
{
    open();
    TopicCollectionFolderGrid grid(*store, noHandoffs);
    grid.resize(760, 600);
    ASSERT_NE(grid.emptyState(), nullptr);
    EXPECT_EQ(grid.emptyState()->symbolName(), "folder");
    EXPECT_EQ(grid.emptyState()->title(), "暂无合集");

    grid.setCollections({named("a", "Café 计划"), named("b", "ＡＩ 读书"), named("c", "旅行")});
    struct Case {
        QString query;
        QStringList titles;
    };
    // Queries are trimmed and matched loosely: "cafe" finds "Café" despite case and accent, and
    // "ai" finds the full-width "ＡＩ". A query of whitespace alone counts as no search and shows
    // all three cards, not the empty state.
    for (const Case& c : {Case{" \n\t ", {"Café 计划", "ＡＩ 读书", "旅行"}}, Case{"  cafe\n", {"Café 计划"}},
                          Case{"ai", {"ＡＩ 读书"}}, Case{"读书", {"ＡＩ 读书"}}, Case{"", {"Café 计划", "ＡＩ 读书", "旅行"}}}) {
        SCOPED_TRACE(c.query.toStdString());
        grid.setSearchText(c.query);
        EXPECT_EQ(cardTitles(grid), c.titles);
        EXPECT_EQ(grid.emptyState(), nullptr);
    }

    // With collections present but no match, the empty state switches from the folder to the
    // magnifying glass. Its title quotes the trimmed query, without the spaces typed around it.
    grid.setSearchText(" 预算 ");
    EXPECT_TRUE(grid.cards().isEmpty());
    ASSERT_NE(grid.emptyState(), nullptr);
    EXPECT_EQ(grid.emptyState()->symbolName(), "magnifyingglass");
    EXPECT_EQ(grid.emptyState()->title(), "无“预算”的结果");
    EXPECT_EQ(grid.emptyState()->description(), "请检查拼写或尝试新的搜索。");
}

TEST_F(FolderGrid, CardsKeepTheTintOfTheirPlaceInTheWholeList)
{
    open();
    TopicCollectionFolderGrid grid(*store, noHandoffs);
    // Five collections are needed to see the tints repeat: the fifth, at index 4, gets the same
    // accent as the first.
    grid.setCollections({named("1", "一"), named("2", "二"), named("3", "三"), named("4", "四"), named("5", "五")});
    const ColorScheme scheme = colorSchemeOf(&grid);
    ASSERT_EQ(grid.cards().size(), 5);
    EXPECT_EQ(grid.cards()[0]->tint(), AppColor::appAccent());
    EXPECT_EQ(grid.cards()[1]->tint(), schemeColors(scheme).indigo);
    EXPECT_EQ(grid.cards()[4]->tint(), grid.cards()[0]->tint());

    grid.setSearchText("五");
    ASSERT_EQ(grid.cards().size(), 1);
    EXPECT_EQ(grid.cards()[0]->tint(), AppColor::appAccent());
    // This search tells the two possible rules apart. "三" is now the only card, so a tint by
    // visible position would be the accent; it stays orange because its index in the whole list is
    // 2. "五" alone would not show this, as index 4 and index 0 share a tint.
    grid.setSearchText("三");
    ASSERT_EQ(grid.cards().size(), 1);
    EXPECT_EQ(grid.cards()[0]->tint(), schemeColors(scheme).orange);
}

TEST_F(FolderGrid, SubtitleIsTheNextStepElseThePreview)
{
    NoteRecord withNext = collectionNote(1, 10, {{"m", "M"}});
    withNext.projectHandoff = ProjectHandoff{"做完了", "", "写提纲", Date(5), std::nullopt};
    NoteRecord withoutNext = collectionNote(2, 10, {{"n", "N"}});
    // An empty next step counts as none, even though the handoff has other text, so this
    // collection falls back to its preview.
    withoutNext.projectHandoff = ProjectHandoff{"做完了", "", "", Date(5), std::nullopt};
    writeNotesFile({withNext, withoutNext});
    open();
    // This next step belongs to the collection ID "s", not to a note. Its case cites note 9, which
    // was not written to the store, so the text can only come from here.
    const CollectionHandoffStore stored({{"s", ProjectHandoff{"", "", "存储的下一步", Date(1), std::nullopt}}});
    TopicCollectionFolderGrid grid(*store, stored);

    struct Case {
        DailyTopicCollection collection;
        std::optional<QString> subtitle;
    };
    // In order: the next step of a member note beats the preview, an empty one yields to the
    // preview, a stored handoff supplies the next step, and a collection with none of these has no
    // subtitle.
    const Case cases[] = {
        {named("m", "M", "预览", {numberedID(1)}), "下一步 · 写提纲"},
        {named("n", "N", "预览", {numberedID(2)}), "预览"},
        {named("s", "S", std::nullopt, {numberedID(9)}), "下一步 · 存储的下一步"},
        {named("o", "O"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collection.id.toStdString());
        EXPECT_EQ(grid.cardSubtitle(c.collection), c.subtitle);
    }
    grid.setCollections({cases[0].collection, cases[3].collection});
    ASSERT_EQ(grid.cards().size(), 2);
    // The footer counts the collection's note IDs. The accessible name joins title, subtitle and
    // footer, and leaves the subtitle out when there is none, as for "O".
    EXPECT_EQ(grid.cards()[0]->footerText(), "1 条随手记");
    EXPECT_EQ(grid.cards()[0]->accessibleName(), "M, 下一步 · 写提纲, 1 条随手记");
    EXPECT_EQ(grid.cards()[1]->accessibleName(), "O, 0 条随手记");
}

TEST_F(FolderGrid, CardsFillEqualColumns)
{
    struct Case {
        int width;
        int columns;
    };
    // Columns are at least 220 wide with gaps of 16. Two need 2 * 220 + 16 = 456, so 455 still
    // gives one; three need 3 * 220 + 2 * 16 = 692. Five would need 1164, so 1160 stays at four.
    // Width 0 still gives one column.
    for (const Case& c : {Case{0, 1}, Case{455, 1}, Case{456, 2}, Case{692, 3}, Case{1160, 4}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(TopicCollectionFolderGrid::columnCount(c.width), c.columns);
    }
    open();
    TopicCollectionFolderGrid grid(*store, noHandoffs);
    grid.setCollections({named("1", "一"), named("2", "二"), named("3", "三"), named("4", "四")});
    grid.resize(692, grid.heightForWidth(692));
    grid.show();
    const int height = CollectionFolderCard::cardHeight();
    // Four cards in three columns make two rows with one gap between them. The third card starts
    // at 2 * (220 + 16) = 472, and the fourth wraps to the left edge.
    EXPECT_EQ(grid.heightForWidth(692), 2 * height + 16);
    EXPECT_EQ(grid.cards()[0]->geometry(), QRect(0, 0, 220, height));
    EXPECT_EQ(grid.cards()[2]->geometry(), QRect(472, 0, 220, height));
    EXPECT_EQ(grid.cards()[3]->geometry(), QRect(0, height + 16, 220, height));
}

/// The outline's corner and curve end points, in order.
QList<QPointF> outlinePoints(const QPainterPath& path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // QPainterPath stores a cubic curve as one CurveToElement and two CurveToDataElements. The
        // first two are control points and only the last is the end point, so a data element
        // counts only when no other data element follows it.
        const bool endsSegment = e.type == QPainterPath::MoveToElement || e.type == QPainterPath::LineToElement
                                 || (e.type == QPainterPath::CurveToDataElement
                                     && (i + 1 == path.elementCount()
                                         || path.elementAt(i + 1).type != QPainterPath::CurveToDataElement));
        // Drops a point equal to the one just before it, such as a zero-length line. The closing
        // point still appears, since it repeats the first point and not its neighbour.
        if (endsSegment && (points.isEmpty() || points.back() != QPointF(e)))
            points << QPointF(e);
    }
    return points;
}

TEST(CollectionFolderOutline, TabWidthAndPoints)
{
    // The tab's share of the width is not constant: 66 is 30% of 220, while 57.6 is 48% of 120.
    for (const auto& [width, tab] : {std::pair{220.0, 66.0}, std::pair{120.0, 57.6}}) {
        SCOPED_TRACE(width);
        EXPECT_DOUBLE_EQ(CollectionFolderShape::tabWidth(width), tab);
        const qreal w = width;
        const qreal h = 150;
        // Clockwise from the tab's top left, ending where it began. The body's top edge lies 12
        // below the tab's, so with corners of 16 the right side starts at 12 + 16 = 28, while the
        // left side, under the tab, starts at 16.
        const QList<QPointF> expected{{16, 0},      {tab - 9, 0},  {tab - 2, 4}, {tab + 2, 9},  {tab + 9, 12},
                                      {w - 16, 12}, {w, 28},       {w, h - 16},  {w - 16, h},   {16, h},
                                      {0, h - 16},  {0, 16},       {16, 0}};
        const QList<QPointF> actual = outlinePoints(CollectionFolderShape::path(QSizeF(w, h)));
        // Must stop the test on a mismatch, because the loop indexes both lists by the actual
        // size.
        ASSERT_EQ(actual.size(), expected.size());
        for (qsizetype i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-9) << i;
            EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-9) << i;
        }
    }
}

} // namespace
} // namespace pinwharf::test
