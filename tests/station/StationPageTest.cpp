/*
 * Tests the whole clipboard page against a real history service that stores under an isolated
 * home: day sections, search, selection, deletion, drops and motion. The fixture sets up clock,
 * service and toolbar, and open() builds the page on top of them, so most tests store items, open
 * the page and then act on either side. Service work runs on its own queue and comes back through
 * the event loop, so a deletion or drop is followed by a queue sync, a waitUntil or both before
 * its result is read. Motion tests move the manual clock to a point inside a motion and then past
 * its end.
 */
#include "capture/CaptureDropImporter.h"
#include "capture/ClipboardHistoryService.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/design/WharfPillSegmentedControl.h"
#include "ui/station/ClipboardImagePreview.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FadeMotion.h"
#include "ui/station/ClipboardItemCard.h"
#include "ui/station/ClipboardStationView.h"
#include "ui/root/SidebarSearchField.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtTest/QTest>

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

using Filter = ClipboardStationView::Filter;

// QDateTime reads the day and hour in the machine's own time zone. The page divides days the same
// way, so the oldest section below has to begin at localTime(older, 0).
Date localTime(QDate day, int hour)
{
    return Date::fromDateTime(QDateTime(day, QTime(hour, 0)));
}

const QDate kToday(2026, 12, 16); // a Wednesday

// Members are destroyed in reverse order of declaration: the page goes first, then the toolbar,
// service and clock it holds pointers to, and the isolated home last. A new member that the page
// uses belongs above it.
class StationPageTest : public ::testing::Test {
protected:
    IsolatedHome home;
    // Noon leaves room for earlier hours of the same day and keeps the few seconds a test advances
    // clear of midnight.
    ManualClock clock{localTime(kToday, 12)};
    std::unique_ptr<ClipboardHistoryService> service = std::make_unique<ClipboardHistoryService>(
        clock, home.dataHome() + QStringLiteral("/station"), home.cacheHome() + QStringLiteral("/exports"));
    QWidget toolbar;
    std::unique_ptr<ClipboardStationView> page;

    void SetUp() override
    {
        new QHBoxLayout(&toolbar);
        // Syncing an empty job waits for the jobs queued ahead of it, and processEvents then runs
        // what they posted back to this thread, so each test starts from a settled service.
        service->queue().sync([] {});
        QCoreApplication::processEvents();
    }

    // Blocks until the insert coroutine is done and hands the item back, so that a test can look
    // up its card by id. EXPECT is used because ASSERT works only in functions returning void.
    ClipboardHistoryItem add(ClipboardHistoryItem item)
    {
        EXPECT_TRUE(QCoro::waitFor(service->insert(item)));
        return item;
    }
    ClipboardHistoryItem addText(const QString& text, Date at)
    {
        // The kind keeps its default, which the Filter::text rows further down show to be text.
        ClipboardHistoryItem item;
        item.text = text;
        item.createdAt = at;
        return add(item);
    }
    ClipboardHistoryItem addImage(Date at, std::optional<QString> name = std::nullopt)
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        ClipboardHistoryItem item;
        item.kind = ClipboardPayloadKind::image;
        item.imageData = bytes;
        item.fileName = std::move(name);
        item.fileContentType = QStringLiteral("image/png");
        item.createdAt = at;
        return add(item);
    }
    QString writeFile(const QString& name)
    {
        const QString path = home.root() + u'/' + name;
        // The qualifier is needed: this method hides the free function of the same name, and an
        // unqualified call would find only the one-parameter member and not compile.
        test::writeFile(path, "content of " + name.toUtf8());
        return path;
    }
    ClipboardHistoryItem addFile(const QString& name, Date at, const QString& type)
    {
        ClipboardHistoryItem item;
        item.kind = ClipboardPayloadKind::file;
        item.filePath = writeFile(name);
        item.fileName = name;
        item.fileContentType = type;
        item.createdAt = at;
        return add(item);
    }

    // Builds the page over the fixture's service, clock and toolbar. On a second call the
    // assignment constructs the new page before it deletes the old one, so both would share the
    // toolbar for a moment; a test that opens twice calls page.reset() first.
    ClipboardStationView& open(ClipboardStationView::Importer importer = {})
    {
        page = std::make_unique<ClipboardStationView>(ClipboardStationView::Environment{
            .history = service.get(), .clock = &clock, .toolbarArea = &toolbar, .importer = std::move(importer)});
        page->resize(1000, 900);
        page->show();
        // Builds the cards right away, so that a test can ask for card(id) straight after open().
        page->buildAllCards();
        return *page;
    }
    QStringList itemTexts() const
    {
        QStringList texts;
        for (const ClipboardHistoryItem& item : service->items())
            texts.append(item.text.value_or(item.fileName.value_or(QString())));
        return texts;
    }
};

TEST_F(StationPageTest, AnEmptyStationShowsThePanelOnly)
{
    ClipboardStationView& view = open();
    // isVisibleTo asks whether the widget is hidden within the page, whatever the state of the
    // window around it.
    EXPECT_FALSE(view.countLabel()->isVisibleTo(&view));
    EXPECT_TRUE(view.emptyPanel()->isVisibleTo(&view));
    EXPECT_FALSE(view.filterRow()->isVisibleTo(&view));
    EXPECT_FALSE(view.noResultsView()->isVisibleTo(&view));
    ASSERT_TRUE(view.selectButton());
    EXPECT_FALSE(view.selectButton()->isEnabled());
    EXPECT_EQ(view.selectButton()->text(), QStringLiteral("选择"));
    ASSERT_TRUE(view.searchField());
    EXPECT_TRUE(view.searchField()->isEnabled());
    EXPECT_EQ(view.searchField()->lineEdit()->placeholderText(), QStringLiteral("搜索中转站"));

    addText(QStringLiteral("now there is one"), clock.now());
    clock.advance(1); // the count moves with the list
    EXPECT_TRUE(view.countLabel()->isVisibleTo(&view));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("1 项"));
    EXPECT_FALSE(view.emptyPanel()->isVisibleTo(&view));
    EXPECT_TRUE(view.selectButton()->isEnabled());
}

// filterItems is static, so the rows run on hand-made items that are never inserted. The numbers
// in found are positions in items, and their order is checked too.
TEST_F(StationPageTest, SearchLooksInTextAndFileNameOnly)
{
    ClipboardHistoryItem pdf;
    pdf.kind = ClipboardPayloadKind::file;
    pdf.fileName = QStringLiteral("x.pdf");
    pdf.filePath = QStringLiteral("/tmp/somewhere/report/x.pdf");
    pdf.fileContentType = QStringLiteral("application/pdf");
    ClipboardHistoryItem spaced;
    spaced.text = QStringLiteral("two words");
    ClipboardHistoryItem cafe;
    cafe.text = QStringLiteral("cafe\u0301 au lait"); // decomposed é
    ClipboardHistoryItem nameless;
    nameless.kind = ClipboardPayloadKind::image;
    const QList<ClipboardHistoryItem> items{pdf, spaced, cafe, nameless};

    struct Case {
        QString search;
        Filter filter;
        QList<qsizetype> found;
    };
    // A single space finds 1 and 2, which both have one between words, while two in a row occur
    // nowhere. "cafe " finds nothing because the letter e is followed by a combining accent, not
    // by the space. The nameless image has neither text nor file name, so it turns up only when
    // the search is empty.
    const Case cases[] = {
        {QString(), Filter::all, {0, 1, 2, 3}},
        {QStringLiteral("PDF"), Filter::all, {0}},
        {QStringLiteral("application"), Filter::all, {}},  // content type
        {QStringLiteral("somewhere"), Filter::all, {}},    // path
        {QStringLiteral(" "), Filter::all, {1, 2}},         // spaces are searched as typed
        {QStringLiteral("  "), Filter::all, {}},
        {QStringLiteral("words "), Filter::all, {}},        // no trimming
        {QStringLiteral("CAFÉ"), Filter::all, {2}},         // case ignored across normal forms
        {QStringLiteral("cafe "), Filter::all, {}},         // diacritics count
        {QStringLiteral("ＰＤＦ"), Filter::all, {}},          // widths count
        {QString(), Filter::text, {1, 2}},
        {QString(), Filter::image, {3}},
        {QStringLiteral("x"), Filter::file, {0}},
        {QStringLiteral("x"), Filter::text, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString() + " / " + std::to_string(int(c.filter)));
        const QList<ClipboardHistoryItem> kept = ClipboardStationView::filterItems(items, c.filter, c.search);
        QList<qsizetype> found;
        for (const ClipboardHistoryItem& item : kept)
            found.append(items.indexOf(item));
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(StationPageTest, ANoMatchShowsTheNoResultViewAndStillCountsEverything)
{
    addText(QStringLiteral("alpha"), clock.now());
    addFile(QStringLiteral("x.pdf"), clock.now(), QStringLiteral("application/pdf"));
    ClipboardStationView& view = open();
    view.searchField()->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(view.noResultsView()->isVisibleTo(&view));
    EXPECT_TRUE(view.filterRow()->isVisibleTo(&view));
    // The label counts what is stored, not what matches: still 2 with no card left to show.
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("2 项"));
    EXPECT_EQ(view.noResultsView()->findChild<QLabel*>(QStringLiteral("noResultsTitle"))->text(),
              QStringLiteral("没有找到内容"));
    view.searchField()->setText(QStringLiteral("PDF"));
    EXPECT_FALSE(view.noResultsView()->isVisibleTo(&view));
    ASSERT_EQ(view.filteredItems().size(), 1);
    EXPECT_EQ(view.filteredItems().front().fileName, QStringLiteral("x.pdf"));
}

TEST_F(StationPageTest, DaysAreTitledAndOrderedNewestFirst)
{
    const QDate older = kToday.addDays(-6); // Thursday 10 December
    addText(QStringLiteral("old"), localTime(older, 9));
    addText(QStringLiteral("yesterday"), localTime(kToday.addDays(-1), 23));
    addText(QStringLiteral("morning"), localTime(kToday, 8));
    addText(QStringLiteral("tie first"), localTime(kToday, 10));
    addText(QStringLiteral("tie second"), localTime(kToday, 10));
    // Inserted last but dated on the oldest day, so sections taken in insertion order would put
    // that day first and fail the titles below.
    addImage(localTime(older, 10));
    ClipboardStationView& view = open();

    struct Case {
        const char* language;
        QStringList titles;
    };
    const Case cases[] = {
        {"zh-Hans", {QStringLiteral("今天"), QStringLiteral("昨天"), QStringLiteral("12月10日星期四")}},
        {"en", {QStringLiteral("Today"), QStringLiteral("Yesterday"), QStringLiteral("Thursday, December 10")}},
    };
    // The language changes while the page is open, and daySections() makes its titles afresh on
    // each call, so one view serves both rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QString::fromLatin1(c.language));
        const auto sections = view.daySections();
        QStringList titles;
        for (const auto& section : sections)
            titles.append(section.title);
        EXPECT_EQ(titles, c.titles);
    }
    const auto sections = view.daySections();
    QStringList today;
    for (const ClipboardHistoryItem& item : sections.front().items)
        today.append(item.text.value_or(QString()));
    // Equal times keep the service's order (newest insert first).
    EXPECT_EQ(today, (QStringList{QStringLiteral("tie second"), QStringLiteral("tie first"), QStringLiteral("morning")}));
    EXPECT_EQ(sections.back().day, localTime(older, 0));

    view.setFilter(Filter::image);
    // Days without a matching item lose their section, so today and yesterday go and only the
    // oldest day stays.
    EXPECT_EQ(view.sectionTitles().size(), 1);
    EXPECT_EQ(view.daySections().front().items.size(), 1);
    EXPECT_EQ(view.daySections().front().items.front().kind, ClipboardPayloadKind::image);
}

TEST_F(StationPageTest, SelectAllActsOnTheVisibleItemsAndHiddenSelectionsAreDeletedToo)
{
    const ClipboardHistoryItem apple = addText(QStringLiteral("apple"), clock.now());
    const ClipboardHistoryItem apricot = addText(QStringLiteral("apricot"), clock.now());
    const ClipboardHistoryItem banana = addText(QStringLiteral("banana"), clock.now());
    const ClipboardHistoryItem cherry = addText(QStringLiteral("cherry"), clock.now());
    ClipboardStationView& view = open();
    view.selectButton()->click();
    ASSERT_TRUE(view.isSelectingItems());
    EXPECT_TRUE(view.selectionBar()->isVisibleTo(&view));
    EXPECT_EQ(view.selectButton()->text(), QStringLiteral("完成"));
    EXPECT_FALSE(view.deleteSelectedButton()->isEnabled());

    // cherry is selected before the search for "ap" hides it. Select all then adds only the
    // visible apple and apricot, giving three; the next click takes just those two out and leaves
    // cherry; the third click brings the set back to three. The button's text follows the visible
    // items alone.
    view.toggleSelection(cherry.id);
    view.setSearchText(QStringLiteral("ap"));
    EXPECT_EQ(view.selectAllButton()->text(), QStringLiteral("全选"));
    view.selectAllButton()->click();
    EXPECT_EQ(view.selectedItemIDs(), (QSet<QUuid>{apple.id, apricot.id, cherry.id}));
    EXPECT_EQ(view.selectAllButton()->text(), QStringLiteral("取消全选"));
    view.selectAllButton()->click();
    EXPECT_EQ(view.selectedItemIDs(), QSet<QUuid>{cherry.id});
    view.selectAllButton()->click();
    clock.advance(1); // the count moves with the selection
    EXPECT_EQ(view.selectedCountLabel()->text(), QStringLiteral("已选择 3 项"));

    view.deleteSelectedButton()->click();
    ASSERT_TRUE(view.batchDeleteAlert());
    // The question counts the hidden cherry too, so the number matches what will really be
    // deleted.
    EXPECT_EQ(view.batchDeleteAlert()->text(), QStringLiteral("删除所选的 3 项？"));
    EXPECT_EQ(view.batchDeleteAlert()->informativeText(), QStringLiteral("该操作不可撤销"));
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* button : view.batchDeleteAlert()->buttons())
        if (button->text() == QStringLiteral("删除"))
            remove = button;
    ASSERT_TRUE(remove);
    remove->click();
    // The sync waits for the deletion started by the click, and waitUntil lets the change reach
    // items(). Only banana may remain, because cherry goes although the search hides it.
    service->queue().sync([] {});
    ASSERT_TRUE(waitUntil([&] { return service->items().size() == 1; }));
    EXPECT_EQ(itemTexts(), QStringList{QStringLiteral("banana")});
    EXPECT_FALSE(view.isSelectingItems());
    EXPECT_TRUE(view.selectedItemIDs().isEmpty());
    // The clock has not moved since the deletion, so a swap that has just begun is still below its
    // resting value of 1.
    EXPECT_LT(view.selectSymbolSwap(), 1) << "the toolbar symbol swaps back as when leaving by hand";
}

TEST_F(StationPageTest, CancelKeepsTheSelectionAndEscapeLeavesOnlySelectionMode)
{
    const ClipboardHistoryItem kept = addText(QStringLiteral("kept"), clock.now());
    ClipboardStationView& view = open();

    QTest::keyClick(&view, Qt::Key_Escape); // outside selection mode: nothing
    EXPECT_FALSE(view.isSelectingItems());

    view.setSelecting(true);
    view.toggleSelection(kept.id);
    view.confirmBatchDelete();
    ASSERT_TRUE(view.batchDeleteAlert());
    for (QAbstractButton* button : view.batchDeleteAlert()->buttons())
        if (button->text() == QStringLiteral("取消"))
            button->click();
    EXPECT_TRUE(view.isSelectingItems());
    EXPECT_EQ(view.selectedItemIDs(), QSet<QUuid>{kept.id});
    EXPECT_EQ(service->items().size(), 1);

    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isSelectingItems());
    EXPECT_TRUE(view.selectedItemIDs().isEmpty());
    // Entering the mode again starts from an empty selection, so nothing picked earlier can slip
    // into the next deletion.
    view.setSelecting(true);
    EXPECT_TRUE(view.selectedItemIDs().isEmpty());
}

TEST_F(StationPageTest, CardsPreviewOnlyImagesDeleteWithoutAskingAndKeepTheirOwnState)
{
    const ClipboardHistoryItem text = addText(QStringLiteral("plain"), clock.now());
    const ClipboardHistoryItem image = addImage(clock.now(), QStringLiteral("pic.png"));
    ClipboardStationView& view = open();
    ClipboardItemCard* textCard = view.card(text.id);
    ClipboardItemCard* imageCard = view.card(image.id);
    ASSERT_TRUE(textCard && imageCard);

    // A card reports a double click whatever its kind; the page is what turns it into a preview
    // for images alone.
    QTest::mouseDClick(textCard, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_FALSE(view.preview());
    QTest::mouseDClick(imageCard, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(view.preview());
    EXPECT_EQ(view.preview()->item().id, image.id);
    view.preview()->closeButton()->click();
    // The closed preview is deleted later, through a posted event. The test runs outside an event
    // loop that would deliver it, so it is sent by hand before preview() is asked again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.preview());

    // The check mark of one card survives another item's arrival: the same card stays.
    textCard->copyWithFeedback();
    const ClipboardHistoryItem newcomer = addText(QStringLiteral("newcomer"), clock.now());
    EXPECT_EQ(view.card(text.id), textCard);
    EXPECT_TRUE(textCard->didCopy());

    // Only the added card makes an entrance, from 0.97 and transparent; the cards of the first build do not.
    ClipboardItemCard* newcomerCard = view.card(newcomer.id);
    ASSERT_TRUE(newcomerCard);
    EXPECT_DOUBLE_EQ(textCard->currentScale(), 1.0);
    EXPECT_DOUBLE_EQ(textCard->currentOpacity(), 1.0);
    // The clock has not moved since the insert, so the card is at or near the start of its
    // entrance and must not be at full scale or opacity yet.
    EXPECT_GE(newcomerCard->currentScale(), ClipboardItemCard::kEntranceScale);
    EXPECT_LT(newcomerCard->currentScale(), 1.0);
    EXPECT_LT(newcomerCard->currentOpacity(), 1.0);
    finishAnimations(&view);
    EXPECT_DOUBLE_EQ(newcomerCard->currentScale(), 1.0);
    EXPECT_DOUBLE_EQ(newcomerCard->currentOpacity(), 1.0);

    // Cards drag out only outside selection mode.
    EXPECT_TRUE(textCard->isDragEnabled());
    view.setSelecting(true);
    EXPECT_FALSE(textCard->isDragEnabled());
    view.setSelecting(false);
    EXPECT_TRUE(textCard->isDragEnabled());

    textCard->deleteButton()->click();
    // Unlike the batch deletion, the button on a card acts at once and raises no question.
    EXPECT_FALSE(view.batchDeleteAlert());
    ASSERT_TRUE(waitUntil([&] { return service->items().size() == 2; }));
    EXPECT_FALSE(view.card(text.id));
    EXPECT_EQ(view.card(image.id), imageCard);
}

TEST_F(StationPageTest, DropsImportWhatCanBeImportedEvenAfterThePageIsGone)
{
    ClipboardStationView& view = open();
    QMimeData unknown;
    unknown.setData(QStringLiteral("application/x-nothing-we-know"), "zz");
    // The refusal comes back at once from handleDrop. The sync and the event round after it give
    // an import started by mistake the time to show up in items().
    EXPECT_FALSE(view.handleDrop(ItemProvider::fromDrop(unknown)));
    service->queue().sync([] {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(service->items().isEmpty());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(writeFile(QStringLiteral("one.txt"))),
                   QUrl::fromLocalFile(writeFile(QStringLiteral("two.txt")))});
    EXPECT_TRUE(view.handleDrop(ItemProvider::fromDrop(files)));
    ASSERT_TRUE(waitUntil([&] { return service->items().size() == 2; }));

    // An import held back until the clock moves on, with the page destroyed meanwhile (a switch of tab).
    ClipboardHistoryService* history = service.get();
    Clock* heldClock = &clock;
    page.reset();
    // The importer is a coroutine, and destroying the page may destroy this lambda with its
    // captures while the coroutine is suspended. So heldClock may be read only before the first
    // co_await. What is used afterwards does not depend on the lambda: providers is a by-value
    // parameter kept in the coroutine frame, and target refers to the service, which outlives the
    // page.
    ClipboardStationView& held = open([heldClock](QList<ItemProvider> providers, ClipboardHistoryService& target)
                                          -> QCoro::Task<int> {
        QCoro::Task<bool> waiting = heldClock->sleep(5);
        co_await std::move(waiting);
        QCoro::Task<int> importing = CaptureDropImporter::importToClipboardHistory(std::move(providers), target);
        const int count = co_await std::move(importing);
        co_return count;
    });
    QMimeData late;
    late.setText(QStringLiteral("dropped before the switch"));
    EXPECT_TRUE(held.handleDrop(ItemProvider::fromDrop(late)));
    // The import is now asleep with no page left. Advancing by 5 wakes it, and its item joins the
    // two files to make three.
    page.reset();
    clock.advance(5);
    ASSERT_TRUE(waitUntil([&] { return history->items().size() == 3; }));
    EXPECT_EQ(history->items().front().text, QStringLiteral("dropped before the switch"));
}

// MARK: motion, on the manual clock, with and without reduce motion

/// A motion's probe times: `mid` lands inside it, `end` after it.
struct Timing {
    bool reduceMotion;
    // Seconds from the start of the motion. Tests advance by mid, look, and then advance by end -
    // mid.
    double mid;
    // Final values are mostly compared exactly, so a spring gets far more than its nominal time to
    // settle, as with 1.5 for 0.36 s, while a timed curve needs only a little more, as with 0.17
    // for 0.16 s.
    double end;
};
// The list spring of 0.36 s, or an ease-in-out of 0.16 s.
constexpr Timing kList[] = {{false, 0.08, 1.5}, {true, 0.08, 0.17}};
// The selection-mode spring of 0.28 s, or an ease-out of 0.12 s.
constexpr Timing kSelectionMode[] = {{false, 0.06, 1.5}, {true, 0.06, 0.13}};
// The selection, copy and drop spring of 0.2 s, or a linear 0.08 s.
constexpr Timing kSelection[] = {{false, 0.04, 1.0}, {true, 0.04, 0.09}};

// Both ends are excluded, so a motion that has not started fails, and so does one that jumped to
// its end. The bounds may come in either order, which lets counts that go down use it too; equal
// bounds accept nothing.
bool strictlyBetween(double value, double a, double b)
{
    return value > std::min(a, b) && value < std::max(a, b);
}

// The reset of the shared motion setting sits in the destructor so that it also runs when a failed
// ASSERT leaves a test early.
class StationMotionTest : public StationPageTest {
protected:
    ~StationMotionTest() override { DesignEnvironment::setReduceMotion(false); }
};

TEST_F(StationMotionTest, TheItemCountCountsThroughTheNumbersBetweenAndARemovedCardShrinksAway)
{
    addText(QStringLiteral("first"), clock.now());
    ClipboardStationView& view = open();
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("1 项"));
    // The number expected at rest. It is updated by hand after each insertion and deletion, so the
    // second round starts from 1 again.
    double count = 1;
    for (const Timing& t : kList) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        const ClipboardHistoryItem added = addText(QStringLiteral("more"), clock.now());
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(view.drawnCount(), count, count + 1)) << view.drawnCount();
        clock.advance(t.end - t.mid);
        count += 1;
        EXPECT_EQ(view.drawnCount(), count);
        EXPECT_EQ(view.countLabel()->text(), ClipboardStationView::countText(QStringLiteral("%lld 项"), qsizetype(count)));

        page->buildAllCards();
        ClipboardItemCard* card = view.card(added.id);
        ASSERT_TRUE(card);
        card->deleteButton()->click();
        service->queue().sync([] {});
        // The card leaves card(id) as soon as the item is gone, but lives on in leavingCards()
        // while it shrinks. The motion must therefore be probed there, and count is already the
        // lower number it runs towards.
        ASSERT_TRUE(waitUntil([&] { return !view.card(added.id); }));
        count -= 1;
        ASSERT_EQ(view.leavingCards().size(), 1);
        clock.advance(t.mid);
        // The default of -1 lies outside the range, so an empty list fails the check instead of
        // reading past its end.
        EXPECT_TRUE(strictlyBetween(view.leavingCards().value(0, -1), 0, 1));
        EXPECT_TRUE(strictlyBetween(view.drawnCount(), count, count + 1));
        clock.advance(t.end - t.mid);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(view.leavingCards().isEmpty());
        EXPECT_EQ(view.drawnCount(), count);
    }
}

TEST_F(StationMotionTest, TheCardsAfterARemovedOneMoveToTheirNewCells)
{
    // Newest come first, so each round has the order new, old, older. Removing the new card moves
    // older from the third cell to the second.
    const ClipboardHistoryItem older = addText(QStringLiteral("older"), clock.now());
    addText(QStringLiteral("old"), clock.now());
    ClipboardStationView& view = open();
    for (const Timing& t : kList) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        const ClipboardHistoryItem added = addText(QStringLiteral("new"), clock.now());
        // The insertion has to come to rest first, or before would hold a position in the middle
        // of that motion.
        clock.advance(t.end);
        page->buildAllCards();
        ClipboardItemCard* moving = view.card(older.id);
        ASSERT_TRUE(moving);
        const QPoint before = moving->pos();
        view.card(added.id)->deleteButton()->click();
        service->queue().sync([] {});
        ASSERT_TRUE(waitUntil([&] { return !view.card(added.id); }));
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(view.cardMoveShare(older.id), 0, 1)) << view.cardMoveShare(older.id);
        const QPoint midway = moving->pos();
        clock.advance(t.end - t.mid);
        const QPoint after = moving->pos();
        ASSERT_NE(before, after) << "the card has a new cell";
        // The new cell can differ in column, in row or in both. One axis that really changes is
        // enough, so x is used when it differs and y otherwise.
        EXPECT_TRUE(before.x() != after.x() ? strictlyBetween(midway.x(), before.x(), after.x())
                                            : strictlyBetween(midway.y(), before.y(), after.y()))
            << midway.x() << "," << midway.y();
    }
}

TEST_F(StationMotionTest, SelectionModeSwapsTheToolbarSymbolAndTheSelectedCountCounts)
{
    const ClipboardHistoryItem item = addText(QStringLiteral("one"), clock.now());
    ClipboardStationView& view = open();
    EXPECT_EQ(view.selectSymbolSwap(), 1);
    // Each round clicks once: the first enters selection mode with the spring, the second leaves
    // it with reduced motion. That is why the mode is off after the loop.
    for (const Timing& t : kSelectionMode) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        view.selectButton()->click();
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(view.selectSymbolSwap(), 0, 1)) << view.selectSymbolSwap();
        clock.advance(t.end - t.mid);
        EXPECT_EQ(view.selectSymbolSwap(), 1);
    }
    ASSERT_FALSE(view.isSelectingItems());
    view.setSelecting(true);
    clock.advance(2);
    ClipboardItemCard* card = view.card(item.id);
    ASSERT_TRUE(card);
    for (const Timing& t : kSelection) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        // Read on both sides of the toggle, because the direction changes: the first round goes
        // from 0 to 1 and the second from 1 back to 0.
        const double from = double(view.selectedItemIDs().size());
        view.toggleSelection(item.id);
        const double to = double(view.selectedItemIDs().size());
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(view.drawnSelectedCount(), from, to)) << view.drawnSelectedCount();
        EXPECT_TRUE(strictlyBetween(card->badgeSymbolSwap(), 0, 1)) << card->badgeSymbolSwap();
        clock.advance(t.end - t.mid);
        EXPECT_EQ(view.drawnSelectedCount(), to);
        EXPECT_EQ(card->badgeSymbolSwap(), 1);
        EXPECT_EQ(view.selectedCountLabel()->text(),
                  ClipboardStationView::countText(QStringLiteral("已选择 %lld 项"), qsizetype(to)));
    }
}

TEST_F(StationMotionTest, TheCopyCheckSwapsInAndOutAndADragOverTheEmptyPanelBouncesTheTray)
{
    const ClipboardHistoryItem item = addText(QStringLiteral("one"), clock.now());
    ClipboardStationView& view = open();
    ClipboardItemCard* card = view.card(item.id);
    ASSERT_TRUE(card);
    for (const Timing& t : kSelection) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        card->copyWithFeedback();
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(card->copySymbolSwap(), 0, 1));
        clock.advance(t.end - t.mid);
        EXPECT_EQ(card->copySymbolSwap(), 1);
        // The copy is t.end old at this point, so this step brings its age to 1.201 s, just past
        // the 1.2 s for which the mark stays. That takes 0.201 s more in the spring round and
        // 1.111 s in the other.
        clock.advance(1.2 - t.end + 0.001); // the check mark goes back
        EXPECT_FALSE(card->didCopy());
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(card->copySymbolSwap(), 0, 1));
        clock.advance(t.end);
        EXPECT_EQ(card->copySymbolSwap(), 1);
    }

    service->remove(item.id);
    service->queue().sync([] {});
    ASSERT_TRUE(waitUntil([&] { return service->items().isEmpty(); }));
    ASSERT_TRUE(view.emptyPanel()->isVisibleTo(&view));
    for (const Timing& t : kSelection) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        // Each round needs the tray at rest, which the full t.end at the bottom of the loop
        // provides.
        EXPECT_EQ(view.trayScale(), 1);
        QMimeData mime;
        mime.setText(QStringLiteral("dragged"));
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&view, &enter);
        ASSERT_TRUE(view.isDropTargeted());
        clock.advance(t.mid);
        // A bounce returns to the size it started from, so there are no two ends to lie between
        // and a scale above 1 is what shows it midway. Entering and leaving each set off one.
        EXPECT_GT(view.trayScale(), 1);
        clock.advance(t.end - t.mid);
        EXPECT_NEAR(view.trayScale(), 1, 1e-9);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&view, &leave);
        ASSERT_FALSE(view.isDropTargeted());
        clock.advance(t.mid);
        EXPECT_GT(view.trayScale(), 1);
        clock.advance(t.end);
    }
}

} // namespace
