/*
 * Drives the recently deleted page with a real note store, a manual clock and a trash file on
 * disk. A test normally writes the trash file, opens the store, which loads it, and only then
 * builds the page, which keeps a plain pointer to that store. The store's own trash upkeep is
 * switched off, so a shrinking trash can be put down to the page. Clicks and keys go to the list
 * widget at the places it reports, and results are read from the rows, the store, the toasts and
 * the file.
 */
#include "storage/NoteStoreFixture.h"

#include "app/StatusToastCenter.h"
#include "platform/UserDefaults.h"
#include "storage/RichTextSupport.h"
#include "ui/deleted/RecentlyDeletedListView.h"
#include "ui/deleted/RecentlyDeletedNotesView.h"
#include "ui/design/PageBackground.h"

#include <QtCore/QDir>
#include <QtTest/QTest>

namespace pinwharf::test {
namespace {

// Reference time in seconds; the deletion dates below are offsets from it.
constexpr double kNow = 700000000;
constexpr double kDay = 86400;

/// The store leaves its trash alone after a load, so what the page purges is seen.
struct IdleTrash : NoteTrashMaintenance {
    // Doing nothing here keeps an expired item in the store after loading, so a test can watch the
    // page remove it.
    void purgeExpiredTrash(NoteStore&, bool, Date) override {}
    // No timer is started either, so a timer found pending on the clock is not the store's expiry
    // timer.
    void scheduleTrashExpiration(NoteStore&) override {}
};

class PageTest : public NoteStoreFixture {
protected:
    PageTest()
    {
        // The expected labels are the Chinese ones, so the language has to be set before a page
        // builds its texts.
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans"));
    }
    // Runs before the toasts and the base fixture's members are destroyed, which the page still
    // points to. A test whose page belongs to a parent widget must reset the pointer to null, or
    // the page would be deleted twice.
    ~PageTest() override { delete page; }

    QString trashPath() const { return dataFolder() + QStringLiteral("/trash-notes.json"); }

    // Call it before openStore, because the store reads the file while loading. A failed ASSERT
    // leaves only this helper, not the calling test.
    void writeTrashFile(const QList<NoteTrashItem>& items)
    {
        ASSERT_TRUE(makePrivateDirectories(dataFolder()));
        ASSERT_TRUE(writeFileAtomically(trashPath(), encodeJson(items)));
    }
    // A missing file and one that does not decode both give an empty list, so only a comparison
    // with a non-empty list proves that something was written.
    [[nodiscard]] QList<NoteTrashItem> trashOnDisk() const
    {
        auto bytes = readWholeFile(trashPath());
        auto items = bytes ? decodeJson<QList<NoteTrashItem>>(*bytes) : Decoded<QList<NoteTrashItem>>{};
        return bytes && items ? *items : QList<NoteTrashItem>{};
    }

    // With load false the store stays in its not-yet-loaded state. Opening again destroys the
    // previous store, so a page built on that one has to be deleted first.
    NoteStore& openStore(bool load = true)
    {
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        env.notesFileWriter = writes.writer();
        env.neighbours.trashMaintenance = std::make_shared<IdleTrash>();
        env.startLoad = load;
        store = std::make_unique<NoteStore>(std::move(env));
        if (load) {
            // EXPECT and not ASSERT, because a fatal GoogleTest assertion cannot be used in a
            // function that returns a value.
            EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        }
        return *store;
    }

    // Overwrites the page pointer without deleting an earlier page; that is up to the caller. With
    // show false the page is built and filled but gets no show event, which is what triggers the
    // purge.
    RecentlyDeletedNotesView& makePage(QSize size = {900, 600}, bool show = true)
    {
        page = new RecentlyDeletedNotesView({.noteStore = store.get(), .toasts = &toasts, .clock = &clock});
        // Has to be set before show(): the widget then gets its show and layout events without a
        // window appearing.
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->resize(size);
        if (show)
            page->show();
        // Delivers posted layout and resize events, so that geometry read afterwards is current.
        QCoreApplication::processEvents();
        return *page;
    }

    // The note's own date lies ten days back, beyond the seven days of the trash, so a row can
    // only survive if the deletion date is what counts.
    static NoteRecord trashedNote(const QString& title, const QString& body)
    {
        NoteRecord note = makeNote(title, kNow - 10 * kDay);
        note.richTextData = richTextData(AttributedText(body));
        return note;
    }

    // One string per row as title|preview|days left; an empty preview shows up as two bars in a
    // row.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (const RecentlyDeletedRowContent& row : page->rows())
            texts << row.title + QLatin1Char('|') + row.preview + QLatin1Char('|') + row.daysLeft;
        return texts;
    }

    /// Clicks the row's "恢复" where the list drew it.
    void clickRestore(const QUuid& noteID)
    {
        // The rectangle is in viewport coordinates, so the click is sent to the viewport and not
        // to the list itself.
        const QRect button = page->list()->geometryOfNote(noteID).button;
        ASSERT_FALSE(button.isEmpty());
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, button.center());
    }

    StatusToastCenter toasts{clock};
    RecentlyDeletedNotesView* page = nullptr;
};

TEST_F(PageTest, ShownPagePurgesExpiredItemsAndListsTheRestInStoreOrder)
{
    const NoteRecord fresh = trashedNote(QStringLiteral("周会"), QStringLiteral("周会\n议程：预算"));
    const NoteRecord older = trashedNote(QStringLiteral(" "), QStringLiteral("没有标题的想法"));
    const NoteRecord expired = trashedNote(QStringLiteral("过期"), QStringLiteral("早就删了"));
    // The second item was deleted 6 days and 1 hour ago. The 23 hours it has left are rounded up
    // to 1 day, while the third is a day past its end.
    writeTrashFile({{fresh, Date(kNow)}, {older, Date(kNow - 6 * kDay - 3600)}, {expired, Date(kNow - 8 * kDay)}});
    NoteStore& s = openStore();
    // All three must still be there after loading, otherwise the drop to two below would not show
    // that the page did the purge.
    ASSERT_EQ(s.trashItems().size(), 3);

    makePage();
    EXPECT_EQ(s.trashItems().size(), 2);
    EXPECT_FALSE(page->isShowingEmptyPlaceholder());
    // The first preview omits the body line that repeats the title, and the blank title of the
    // second note is replaced by the placeholder name.
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("周会|议程：预算|剩余 7 天"),
                                       QStringLiteral("空白随手记|没有标题的想法|剩余 1 天")}));
    // The purge wrote the trash file; the expiry timer now aims at the older item's end.
    advance(0.5);
    EXPECT_EQ(trashOnDisk(), s.trashItems());
    EXPECT_EQ(clock.nextDueIn().has_value(), true);
}

TEST_F(PageTest, ListFollowsTheClockEvenBeforeTheStorePurges)
{
    const NoteRecord ending = trashedNote(QStringLiteral("快到期"), QString());
    const NoteRecord day = trashedNote(QStringLiteral("还剩两天"), QString());
    // The first item has one day and 30 seconds left, counted from kNow, and rounds up to 2 days;
    // the second has 30 seconds and still counts as 1 day.
    writeTrashFile({{day, Date(kNow - 6 * kDay + 30)}, {ending, Date(kNow - 7 * kDay + 30)}});
    NoteStore& s = openStore();
    // Built but never shown: nothing asks the store to purge.
    makePage({900, 600}, false);
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("还剩两天||剩余 2 天"), QStringLiteral("快到期||剩余 1 天")}));
    const RecentlyDeletedRowGeometry first = page->list()->geometryOfNote(day.id);
    // A note without a body takes up no preview space at all, not one empty line.
    EXPECT_TRUE(first.previewLines.isEmpty());
    EXPECT_TRUE(first.preview.isEmpty());

    // The rows are still unchanged after 59 seconds and change at 60, so the two advances pin the
    // moment of the refresh.
    clock.advance(59);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->rows().size(), 2);

    clock.advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("还剩两天||剩余 1 天")}));
    // The store still holds both items: the row vanished because the list filters by time, not
    // because something was purged.
    EXPECT_EQ(s.trashItems().size(), 2);

    // Moves past the end of the remaining item as well, so the placeholder appears while the trash
    // itself is not empty.
    clock.advance(kDay);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->isShowingEmptyPlaceholder());
}

TEST_F(PageTest, RestoringTheLastItemShowsTheToastAndTheEmptyPage)
{
    const NoteRecord note = trashedNote(QStringLiteral("周会"), QStringLiteral("议程"));
    writeTrashFile({{note, Date(kNow - kDay)}});
    NoteStore& s = openStore();
    makePage();
    ASSERT_EQ(page->rows().size(), 1);

    // A press that slides off the button does nothing.
    const QRect button = page->list()->geometryOfNote(note.id).button;
    QTest::mousePress(page->list()->viewport(), Qt::LeftButton, {}, button.center());
    // The release lands 20 pixels beyond the button's corner, so press and release do not form a
    // click on it.
    QTest::mouseRelease(page->list()->viewport(), Qt::LeftButton, {}, button.bottomRight() + QPoint(20, 20));
    EXPECT_FALSE(toasts.toast().has_value());
    EXPECT_EQ(page->rows().size(), 1);

    clickRestore(note.id);
    ASSERT_TRUE(toasts.toast().has_value());
    EXPECT_EQ(toasts.toast()->message, QStringLiteral("已恢复随手记"));
    EXPECT_FALSE(toasts.toast()->undo);
    EXPECT_TRUE(page->isShowingEmptyPlaceholder());
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_TRUE(s.noteByID(note.id).has_value());
    // Restoring also selects the note, so it is the current one in the store afterwards.
    EXPECT_EQ(s.selectedNoteID(), note.id);
}

TEST_F(PageTest, NoPurgeAndNoToastWhileTheStoreCannotChange)
{
    const NoteRecord live = trashedNote(QStringLiteral("还在"), QString());
    const NoteRecord expired = trashedNote(QStringLiteral("过期"), QString());
    const QList<NoteTrashItem> items{{live, Date(kNow - kDay)}, {expired, Date(kNow - 9 * kDay)}};

    struct Case {
        const char* name;
        bool corrupted;
    };
    for (const Case c : {Case{"not loaded yet", false}, Case{"recovery mode", true}}) {
        SCOPED_TRACE(c.name);
        // The page goes before the store it points to. On the first pass both are null and nothing
        // happens.
        delete page;
        page = nullptr;
        store.reset();
        if (c.corrupted) {
            ASSERT_TRUE(makePrivateDirectories(dataFolder()));
            // A lone brace is not valid JSON, so the load finishes with the store in recovery
            // mode.
            writeFile(notesPath(), QByteArray("{"));
        }
        NoteStore& s = openStore(c.corrupted);
        // Set in memory after opening, because one of the two stores never loads. The expired item
        // would be purged if the page were allowed to change the store.
        s.setTrashItems(items);
        makePage();
        EXPECT_EQ(s.trashItems(), items);
        // Both items stay in the store but only the live one is listed, so filtering does not
        // depend on the purge.
        ASSERT_EQ(page->rows().size(), 1);
        EXPECT_EQ(page->rows().first().noteID, live.id);

        clickRestore(live.id);
        EXPECT_FALSE(toasts.toast().has_value());
        EXPECT_EQ(page->rows().size(), 1);
    }
}

TEST_F(PageTest, ListIsAtMost640WideCentredWith16AroundIt)
{
    const NoteRecord note = trashedNote(QStringLiteral("周会"), QStringLiteral("议程"));
    writeTrashFile({{note, Date(kNow)}});
    openStore();
    // At 1200 the column stops at 640 and starts at 280. At 500 and 300 it is the width minus 16
    // on each side, giving 468 and 268.
    for (const auto& [width, columnWidth] : {std::pair{1200, 640}, std::pair{500, 468}, std::pair{300, 268}}) {
        SCOPED_TRACE(width);
        if (!page)
            makePage({width, 600});
        page->resize(width, 600);
        QCoreApplication::processEvents();
        const int viewport = page->list()->viewport()->width();
        ASSERT_EQ(viewport, width);
        const RecentlyDeletedRowGeometry row = page->list()->geometryOfNote(note.id);
        EXPECT_EQ(row.card.width(), columnWidth);
        EXPECT_EQ(row.card.left(), (viewport - columnWidth) / 2);
        EXPECT_GE(row.card.left(), 16);
        // The explanation 16 from the top, the card 12 under it; text and button inside the card's padding.
        const RecentlyDeletedRowGeometry explanation =
            page->list()->rowGeometry(page->list()->listModel().index(0), 0, viewport);
        EXPECT_EQ(explanation.explanation.top(), 16);
        // QRect::bottom() is the last row of pixels inside the rectangle, so the 1 steps to its
        // outer edge before the 12 pixel gap is added.
        EXPECT_EQ(row.card.top(), explanation.explanation.bottom() + 1 + 12);
        EXPECT_EQ(row.title.left(), row.card.left() + 14);
        EXPECT_EQ(row.button.right(), row.card.right() - 14);
        EXPECT_EQ(row.preview.top(), row.title.bottom() + 1 + 5);
        EXPECT_EQ(row.daysLeft.top(), row.preview.bottom() + 1 + 5);
    }
}

TEST_F(PageTest, ReturnOnTheCurrentRowRestoresIt)
{
    const NoteRecord first = trashedNote(QStringLiteral("一"), QString());
    const NoteRecord second = trashedNote(QStringLiteral("二"), QString());
    writeTrashFile({{first, Date(kNow - 10)}, {second, Date(kNow - 20)}});
    NoteStore& s = openStore();
    makePage();
    // Picks the second row, so a handler that always restored the first one would fail the checks
    // below.
    page->list()->setCurrentIndex(page->list()->listModel().indexOfNote(second.id));
    QTest::keyClick(page->list(), Qt::Key_Return);
    EXPECT_TRUE(s.noteByID(second.id).has_value());
    EXPECT_FALSE(s.noteByID(first.id).has_value());
    EXPECT_EQ(page->rows().size(), 1);
}

// Pictures for people to look at: the page over the page background, with items and empty.
TEST_F(PageTest, Pictures)
{
    const QString dir = QStringLiteral(PINWHARF_PICTURE_DIR);
    QDir().mkpath(dir);
    // One row of each shape: title with body, blank title, and title without body, with 7, 5 and 1
    // days left.
    writeTrashFile({
        {trashedNote(QStringLiteral("周会"), QStringLiteral("周会\n议程：确认第三季度预算，排期评审放到周五下午，会后把结论同步给设计和运营。")),
         Date(kNow - 60)},
        {trashedNote(QStringLiteral(""), QStringLiteral("想到一个点子：周末把阳台整理一下，种点薄荷。")),
         Date(kNow - 2 * kDay - 5 * 3600)},
        {trashedNote(QStringLiteral("读书笔记：《置身事内》"), QString()), Date(kNow - 6 * kDay - 3600)},
    });
    NoteStore& s = openStore();

    QWidget stage;
    stage.setAttribute(Qt::WA_DontShowOnScreen);
    stage.setPalette(designPalette(ColorScheme::light));
    stage.resize(900, 600);
    // Created before the page, because later siblings are stacked on top and the page has to lie
    // over the background.
    auto* background = new PageBackground(&stage);
    background->resize(stage.size());
    page = new RecentlyDeletedNotesView({.noteStore = &s, .toasts = &toasts, .clock = &clock}, &stage);
    page->resize(stage.size());
    stage.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(page->rows().size(), 3);
    EXPECT_TRUE(stage.grab().save(dir + QStringLiteral("/recently-deleted.png")));

    // Restores through the store and not by clicking, so the page must notice the change by
    // itself. The three ids are read before the call empties the rows.
    s.restoreFromTrash({page->rows().at(0).noteID, page->rows().at(1).noteID, page->rows().at(2).noteID});
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->isShowingEmptyPlaceholder());
    EXPECT_TRUE(stage.grab().save(dir + QStringLiteral("/recently-deleted-empty.png")));
    page = nullptr; // owned by the stage
}

} // namespace
} // namespace pinwharf::test
