/*
 * Builds the Today page, its timelines and its note rows as real widgets and checks layout,
 * clicks, keyboard, accessibility and motion. For page tests, openWith fills the stores,
 * pageEnvironment hands them to a TodayView, and waitForDay holds the test until loading is over
 * and the rows are in place; tests of a single row or timeline build that widget directly. Two
 * kinds of time are in play: the manual clock, which drives ages, running sessions and motion and
 * moves when a test advances it, and real time, spent waiting for other threads and the window
 * system.
 */
#include "TodayTestSupport.h"

#include "app/HomeWeatherService.h"
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "reminders/ReminderTimerStore.h"
#include "storage/NoteStoreFixture.h"
#include "support/MotionProbe.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PresenceMotion.h"
#include "ui/design/ProfileServices.h"
#include "ui/today/DailyPlanView.h"
#include "ui/today/TodayAudioPlayer.h"
#include "ui/today/TodayContentLoader.h"
#include "ui/today/TodayText.h"
#include "ui/today/TodayThumbnail.h"
#include "ui/today/TodayTimeline.h"
#include "ui/today/TodayView.h"

#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QCursor>
#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QEnterEvent>
#include <QtWidgets/QAbstractButton>
#include <QtTest/QTest>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// A Tuesday afternoon: the greeting and date line expected in the container test follow from this
// moment.
const Date kPageNow = shanghaiAt(2026, 3, 10, 15, 0);

// Reports fixed weather whose shown and spoken texts differ, so a test can tell which of the two
// was used.
class FakeWeather final : public HomeWeatherService {
public:
    void setEnabled(bool) override {}
    bool isLocationAccessDenied() const override { return false; }
    std::optional<QString> errorMessage() const override { return std::nullopt; }
    void openLocationSettings() override {}
    std::optional<QString> summary() const override { return QStringLiteral("晴 21°"); }
    std::optional<QString> accessibilitySummary() const override { return QStringLiteral("晴，21 度"); }
    void refresh(bool force) override { refreshes.push_back(force); }
    // One entry per refresh() call, holding its `force` argument.
    QList<bool> refreshes;
};

// Carries neither bytes nor a stored path, so nothing can be decoded and a cell keeps its
// placeholder size. Ids from 700 up stay clear of the note ids used here.
NoteAttachment imageAttachment(int n)
{
    NoteAttachment attachment;
    attachment.id = numberedID(700 + n);
    attachment.contentType = QStringLiteral("image/jpeg");
    return attachment;
}

// findChildren follows the order of the child lists, so the tests can address the cells by their
// place in the strip.
QList<TodayThumbnail*> cellsOf(const TodayNoteRow& row)
{
    return row.findChildren<TodayThumbnail*>();
}

// Adds to the note store fixture what the page needs besides notes. The stores held here point at
// the inherited clock and, being members of the derived class, are destroyed before it.
class TodayPageTest : public NoteStoreFixture {
protected:
    void SetUp() override
    {
        // Saved before each test because the expected texts are Chinese, and because the time
        // column test leaves English behind.
        AppLanguage::save(QStringLiteral("zh-Hans"));
        clock.setNow(kPageNow);
    }

    // Call this before pageEnvironment(): until then `relationships` and `timers` are null, and
    // the page would be handed null pointers. The notes file is written before open() so that the
    // store starts out with these notes.
    void openWith(const QList<NoteRecord>& notes)
    {
        writeNotesFile(notes);
        open();
        advance(0.2, 0.05);
        NoteRelationshipStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        env.defaults = &defaults;
        relationships = std::make_unique<NoteRelationshipStore>(std::move(env));
        timers = std::make_unique<ReminderTimerStore>(
            ReminderTimerStore::Environment{.clock = &clock, .dataFolder = dataFolder(), .calendar = shanghai()});
    }

    /// Waits in real time until the page shows the stores as they are (the loader and the store's review
    /// snapshot work on other threads), then renders: nothing arrives later to rebuild the rows under a test.
    /// The clock moves only to start a waiting review snapshot, before any row of the change exists.
    [[nodiscard]] bool waitForDay(TodayView& view)
    {
        // A pending snapshot waits on the manual clock, so no amount of real waiting would start
        // it.
        if (store->isReviewRebuildPending())
            clock.advance(NoteStore::reviewSnapshotDelaySeconds);
        // Both have to hold at the same moment: the content key includes a review counter, so
        // content loaded before the snapshot finished can be out of date after it.
        if (!waitUntil([&] { return !store->isReviewRebuildPending() && view.loader().isCurrent(); }, 20000))
            return false;
        QCoreApplication::processEvents();
        view.renderNow();
        // The rows take their places (a click lands where they are drawn) and the swapped ones go.
        for (int i = 0; i < 4; ++i) {
            // Handling one layout request can post another for the parent widget, so nested
            // layouts need several rounds to settle.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // Asked for by type, since processEvents() called straight from a test body leaves
            // deferred deletions in the queue.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    // Hands out raw pointers to the fixture's members, so a view must be gone before the fixture
    // is; the tests keep it as a local variable. Tab changes are recorded in `openedTabs`.
    TodayView::Environment pageEnvironment()
    {
        return {.noteStore = store.get(),
                .timerStore = timers.get(),
                .relationshipStore = relationships.get(),
                .defaults = &defaults,
                .clock = &clock,
                .player = &player,
                .calendar = [] { return shanghai(); },
                .onOpenTab = [this](AppTab tab) { openedTabs.push_back(tab); },
                .components = TodayPageComponents{}};
    }

    UserDefaults defaults{home.configHome() + QStringLiteral("/today-defaults.json")};
    std::unique_ptr<NoteRelationshipStore> relationships;
    std::unique_ptr<ReminderTimerStore> timers;
    // The factory yields no player. The rows just need the object to exist, as no test here
    // toggles a recording.
    TodayAudioPlayer player{[] { return std::unique_ptr<AudioPlayer>(); }};
    QList<AppTab> openedTabs;
};

} // namespace

TEST_F(TodayPageTest, TimelinesForTodayAndEarlierDaysOpenNotesThroughTheStore)
{
    // The notes fall on 10, 9 and 7 March, the first at 14:50; the session below ran from 14:00 to
    // 14:30 today.
    openWith({todayNote(1, kPageNow - 600, QStringLiteral("今天的第一条")), todayNote(2, kPageNow - 86400),
              todayNote(3, kPageNow - 3 * 86400)});
    timers->setCompletedSessions({focusSession(1, kPageNow - 3600, kPageNow - 1800)});
    TodayView view(pageEnvironment());
    view.resize(1180, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(waitForDay(view));
    ASSERT_EQ(view.content().today.size(), 1);

    const QList<TodayTimeline*> timelines = view.findChildren<TodayTimeline*>();
    // One for today and one for each earlier day that has notes; 8 March, which has none, is
    // skipped.
    ASSERT_EQ(timelines.size(), 3);
    EXPECT_EQ(timelines[0]->itemIDs().size(), 2); // the note and the focus session
    // Today has two items to join with a line, 9 March only one.
    EXPECT_TRUE(timelines[0]->drawsLine());
    EXPECT_FALSE(timelines[1]->drawsLine());
    QStringList headings;
    for (TodayText* text : view.findChildren<TodayText*>())
        headings.push_back(text->text());
    EXPECT_TRUE(headings.contains(QStringLiteral("昨天")));

    // The day the page opens with is in place at once, though its notes came after the focus session.
    auto* row = timelines[0]->findChild<TodayNoteRow*>();
    ASSERT_TRUE(row);
    EXPECT_FALSE(PresenceMotion::of(row));
    QTest::mouseClick(row, Qt::LeftButton);
    // The row leaves its request in the store, together with where it came from, and does not ask
    // for a tab itself.
    EXPECT_EQ(store->pendingOpenNoteID(), numberedID(1));
    EXPECT_EQ(store->pendingOpenOrigin(), NoteOpenOrigin::today);
    EXPECT_TRUE(openedTabs.isEmpty());

    auto* link = view.findChild<QAbstractButton*>(QStringLiteral("todayShowAllNotes"));
    ASSERT_TRUE(link);
    link->click();
    EXPECT_EQ(openedTabs, QList<AppTab>{AppTab::notes});

    // A note written while the page was away is in place when it shows again.
    view.hide();
    store->insertNote(todayNote(4, kPageNow - 60, QStringLiteral("离开时记下的")));
    view.show();
    ASSERT_TRUE(waitForDay(view));
    // Looked up by id because a reload may swap the rows, while today's timeline widget is
    // expected to be the same one as before.
    TodayNoteRow* written = nullptr;
    for (TodayNoteRow* r : timelines[0]->findChildren<TodayNoteRow*>())
        if (r->content().note.id == numberedID(4))
            written = r;
    ASSERT_TRUE(written);
    EXPECT_FALSE(PresenceMotion::of(written));
}

TEST_F(TodayPageTest, OnlySessionsTodayStillShowTheTimelineAndNoEarlierDaysMeansNoLink)
{
    openWith({});
    timers->setActiveSession(focusSession(1, kPageNow - 300, std::nullopt));
    TodayView view(pageEnvironment());
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.loader().contentKey().has_value(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(view.findChildren<TodayTimeline*>().size(), 1);
    // A load that lands late (a loaded machine) may rebuild the rows: the row is looked up each time.
    const auto shownTexts = [&] {
        QStringList texts;
        if (auto* focus = view.findChild<TodayFocusRow*>())
            for (TodayText* text : focus->findChildren<TodayText*>())
                texts.push_back(text->text());
        return texts;
    };
    // The session began 300 seconds before the clock's present moment. The manual clock stands
    // still while the page loads, so a slow machine still reads exactly 5:00.
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("5:00")));
    // The running time counts on the clock's one-second tick.
    clock.advance(2);
    EXPECT_TRUE(waitUntil([&] { return shownTexts().contains(QStringLiteral("5:02")); })) << shownTexts().join(u' ').toStdString();
    EXPECT_FALSE(view.findChild<QAbstractButton*>(QStringLiteral("todayShowAllNotes")));
}

TEST_F(TodayPageTest, WidthDecidesTheColumnsAndKeepsTheSameChildren)
{
    openWith({});
    TodayView view(pageEnvironment());
    // Shown before it is resized, because a hidden widget gets its resize event only when it is
    // shown, and the checks below follow each resize directly.
    view.show();
    QWidget* side = view.sideColumn();
    // 779 is the last width with the narrow layout, 780 the first with the wide one.
    view.resize(779, 800);
    EXPECT_FALSE(view.isWide());
    view.resize(780, 800);
    EXPECT_TRUE(view.isWide());
    // The same widget has to serve both layouts: a rebuilt column would lose the state its
    // children hold.
    EXPECT_EQ(view.sideColumn(), side);
    EXPECT_EQ(side->width(), TodayView::kSideColumnWidth);
}

TEST_F(TodayPageTest, ImageStripCellsBoundsAndBadge)
{
    // Builds a row on its own, with no page or store behind it, for a note with the given number
    // of images.
    const auto rowWith = [this](int images) {
        TodayNoteRow::Content content;
        content.note = todayNote(1, kPageNow);
        for (int i = 0; i < images; ++i)
            content.note.attachments.push_back(imageAttachment(i));
        return std::make_unique<TodayNoteRow>(content, player, clock, [] {});
    };
    const auto five = rowWith(5);
    ASSERT_EQ(cellsOf(*five).size(), 3);
    EXPECT_EQ(cellsOf(*five)[0]->previewBounds(), QSizeF(176, 156));
    // Three cells stand for five images, so the last one announces the 5 - 3 = 2 that have no
    // cell.
    EXPECT_EQ(cellsOf(*five)[2]->badge(), QStringLiteral("+2"));
    EXPECT_TRUE(cellsOf(*five)[1]->badge().isEmpty());
    const auto one = rowWith(1);
    // An image alone in its row may be wider than one in a strip, 216 against 176, at the same
    // height.
    EXPECT_EQ(cellsOf(*one)[0]->previewBounds(), QSizeF(216, 156));
    EXPECT_EQ(cellsOf(*one)[0]->size(), QSize(176, 116)); // nothing decodable: the placeholder size
    // Three images fill the strip exactly; a badge here would announce hidden images that do not
    // exist.
    const auto three = rowWith(3);
    for (TodayThumbnail* cell : cellsOf(*three))
        EXPECT_TRUE(cell->badge().isEmpty());
}

TEST_F(TodayPageTest, ContainerComposesGreetingAndDateLineWithTheWeather)
{
    openWith({});
    FakeWeather weather;
    InMemoryProfileAvatarStore profile;
    // The spaces around the nickname must not reach the greeting.
    profile.updateNickname(QStringLiteral(" 小林 "));
    DailyPlanView container({.noteStore = store.get(),
                             .timerStore = timers.get(),
                             .relationshipStore = relationships.get(),
                             .profile = &profile,
                             .weather = &weather,
                             .defaults = &defaults,
                             .clock = &clock,
                             .calendar = [] { return shanghai(); }});
    container.show();
    EXPECT_EQ(container.page()->greeting(), QStringLiteral("下午好，小林"));
    EXPECT_EQ(container.page()->dateLine(), QStringLiteral("3月10日星期二 · 晴 21°"));
    // The spoken label is put together separately: commas replace the dot, and the weather comes
    // from accessibilitySummary().
    EXPECT_EQ(container.dateAccessibilityLabel(), QStringLiteral("3月10日星期二，晴，21 度"));
    // Building and showing the page asks for the weather once, without forcing it.
    EXPECT_EQ(weather.refreshes, QList<bool>{false});

    // The container has to follow the setting directly, as no events are processed before the
    // checks. Both texts lose the weather part, and switching it off must not cause another
    // refresh.
    defaults.setValue(QStringLiteral("Pinwharf.homeWeather.enabled"), false);
    EXPECT_EQ(container.page()->dateLine(), QStringLiteral("3月10日星期二"));
    EXPECT_EQ(container.dateAccessibilityLabel(), QStringLiteral("3月10日星期二"));
    EXPECT_EQ(weather.refreshes.size(), 1);
}

TEST_F(TodayPageTest, CommandNRaisesTheComposerFocusRequest)
{
    openWith({});
    TodayView view(pageEnvironment());
    view.show();
    view.activateWindow();
    // Qt matches shortcuts against the active window, so the key press would go unnoticed before
    // the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    int seen = 0;
    QObject::connect(&view, &TodayView::composeFocusRequestChanged, [&](int request) { seen = request; });
    QTest::keyClick(&view, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(view.composeFocusRequest(), 1);
    EXPECT_EQ(seen, 1);
}

TEST_F(TodayPageTest, RowTextsThatWrapGetTheHeightOfAllTheirLines)
{
    TodayNoteRow::Content content;
    content.note = todayNote(1, kPageNow, QStringLiteral("A title long enough to need a second line in a narrow column"));
    content.preview = QStringLiteral("Weekly note about project planning and reading that runs past one line #topic2 #work");
    TodayNoteRow row(content, player, clock, [] {});
    // The wrapping changes with the width, so the same row is measured again at each one, at the
    // height it asks for itself.
    for (const int width : {420, 520, 700}) {
        SCOPED_TRACE(width);
        row.resize(width, row.heightForWidth(width));
        row.show();
        QCoreApplication::processEvents();
        for (const TodayText* text : row.findChildren<TodayText*>()) {
            // Only texts whose height depends on their width can wrap. One given less than
            // heightForWidth() would have its last line cut off.
            if (text->hasHeightForWidth()) {
                EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
            }
        }
    }
}

TEST_F(TodayPageTest, TimeColumnFitsEveryClockTextAndTheLineStaysOnTheNodes)
{
    for (const QString& language : {QStringLiteral("zh-Hans"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        // Saved before the timeline is built, so that its rows and formatShortTime() below write
        // the time in the same language.
        AppLanguage::save(language);
        QList<TodayTimelineItem> items;
        // One note at minute 58 of each hour, so every hour's text is measured and not just a
        // typical one.
        for (int hour = 0; hour < 24; ++hour)
            items.append(TodayTimelineItem::makeNote(
                todayNote(hour + 1, Date::fromDateTime(QDateTime(QDate(2026, 3, 10), QTime(hour, 58))))));
        TodayTimeline timeline(items, {}, {.clock = &clock, .player = &player});
        timeline.resize(700, timeline.sizeHint().height());
        timeline.show();
        QCoreApplication::processEvents();

        int checked = 0;
        for (const TodayNoteRow* row : timeline.findChildren<TodayNoteRow*>()) {
            const QString time = formatShortTime(row->content().note.createdAt);
            for (const TodayText* text : row->findChildren<TodayText*>()) {
                // A row holds other texts too, so the time is recognised by its wording.
                if (text->text() != time)
                    continue;
                ++checked;
                EXPECT_LE(text->sizeHint().width(), text->width()) << time.toStdString();
            }
            const auto* node = row->findChild<TodayTimelineNode*>();
            ASSERT_TRUE(node);
            // The node sits deep inside the row, so its middle is converted to the timeline's
            // coordinates, the ones lineInset() is compared in.
            const qreal nodeMiddle = node->mapTo(&timeline, QPointF(node->width() / 2.0, 0)).x();
            // The line's middle is taken as half a pixel right of lineInset() and must fall
            // exactly on the node's middle in every row.
            EXPECT_DOUBLE_EQ(TodayTimeline::lineInset() + 0.5, nodeMiddle);
        }
        // One match per row. Without this count the width check would pass even if no time text
        // had been found.
        EXPECT_EQ(checked, 24);
    }
    // Indent and column width may change together, but the difference between them has to stay 54.
    EXPECT_EQ(TodayTimeline::contentIndent() - TodayTimeline::timeColumnWidth(), 96 - 42);
}

TEST_F(TodayPageTest, NoteRowsOpenFromTheKeyboard)
{
    QList<QUuid> opened;
    const QList<TodayTimelineItem> items{TodayTimelineItem::makeNote(todayNote(1, kPageNow - 600)),
                                         TodayTimelineItem::makeNote(todayNote(2, kPageNow - 1200))};
    TodayTimeline timeline(items, {}, {.clock = &clock, .player = &player, .onOpen = [&](const QUuid& id) {
                                           opened.append(id);
                                       }});
    timeline.show();
    timeline.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&timeline));
    const QList<TodayNoteRow*> rows = timeline.findChildren<TodayNoteRow*>();
    ASSERT_EQ(rows.size(), 2);
    // Reached with Tab but not focused by a click.
    EXPECT_EQ(rows[0]->focusPolicy(), Qt::TabFocus);
    rows[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[0], Qt::Key_Return);
    QTest::keyClick(rows[0], Qt::Key_Tab);
    ASSERT_TRUE(rows[1]->hasFocus());
    QTest::keyClick(rows[1], Qt::Key_Space);
    // Return opened the first note and Space the second; the Tab between them moved the focus and
    // opened nothing.
    EXPECT_EQ(opened, (QList<QUuid>{numberedID(1), numberedID(2)}));
}

TEST_F(TodayPageTest, NoteRowsAreButtonsThatOpenTheirNoteToAssistiveTechnology)
{
    QList<QUuid> opened;
    TodayTimeline timeline({TodayTimelineItem::makeNote(todayNote(1, kPageNow - 600))}, {},
                           {.clock = &clock, .player = &player, .onOpen = [&](const QUuid& id) { opened.append(id); }});
    auto* row = timeline.findChild<TodayNoteRow*>();
    ASSERT_TRUE(row);
    // The row is never shown here: the accessible interface is requested directly and works
    // without a visible window.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->role(), QAccessible::Button);
    QAccessibleActionInterface* actions = button->actionInterface();
    ASSERT_TRUE(actions);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(actions->localizedActionName(QAccessibleActionInterface::pressAction()), QStringLiteral("打开随手记"));
    // Pressing through the accessible interface has to end in the same onOpen callback as a key
    // press.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened, QList<QUuid>{numberedID(1)});
}

// ---- Motion, on the manual clock, with and without reduce motion ---------------------------------------

TEST_F(TodayPageTest, TodaysRowsComeInAndLeaveWithTheListMotionAndRowsHover)
{
    openWith({todayNote(1, kPageNow - 600, QStringLiteral("第一条"))});
    // The pointer is kept off the page: rows moving under it would get enter and leave events of their own.
    QCursor::setPos(QPoint(-4000, -4000));
    TodayView view(pageEnvironment());
    view.resize(1180, 900);
    view.show();
    ASSERT_TRUE(waitForDay(view));
    auto* timeline = view.findChild<TodayTimeline*>();
    ASSERT_TRUE(timeline);
    // Each round adds a note with a new id, because the one from the round before has been moved
    // to the trash.
    int next = 2;
    for (const MotionProbe& t : kListMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        // A few seconds after 14:55, so it is newer than the first note from 14:50 and its row
        // comes in above that one.
        const NoteRecord added = todayNote(next, kPageNow - 300 + next, QStringLiteral("新的一条"));
        ++next;
        store->insertNote(added);
        // Searches again at each call instead of keeping a pointer, since a rebuild may replace
        // the row.
        const auto rowOf = [&] {
            TodayNoteRow* row = nullptr;
            for (TodayNoteRow* r : timeline->findChildren<TodayNoteRow*>())
                if (r->content().note.id == added.id)
                    row = r;
            return row;
        };
        // The row's motion starts with the row, and carries on through the rebuilds that follow it.
        ASSERT_TRUE(waitForDay(view));
        TodayNoteRow* row = rowOf();
        ASSERT_TRUE(row);
        // Unlike the rows a page opens with, one that arrives while the page is showing has to
        // have an entrance motion.
        PresenceMotion* presence = PresenceMotion::of(row);
        ASSERT_TRUE(presence);
        // The clock has not moved since the row appeared, so t.mid counts from the start of its
        // motion, however long the real wait took.
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(presence->drawnOpacity(), 0, 1)) << presence->drawnOpacity();
        EXPECT_LT(presence->drawnOffset().y(), 0); // from above
        // Advances by the remainder, so the motion stands at t.end and not at t.mid + t.end.
        clock.advance(t.end - t.mid);
        EXPECT_EQ(presence->drawnOpacity(), 1);
        EXPECT_EQ(presence->drawnOffset(), QPointF());

        store->trashNotes({added.id});
        ASSERT_TRUE(waitForDay(view));
        ASSERT_EQ(timeline->leavingRows().size(), 1);
        // The row is deleted once it has left; the guarded pointer turns null then, where a plain
        // one would dangle.
        QPointer<QWidget> leaving = timeline->leavingRows().front();
        clock.advance(t.mid);
        expectLeavingMidway(leaving);
        clock.advance(t.end - t.mid);
        // The end of the motion only schedules the deletion, so it is carried out here before the
        // pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(leaving);
        EXPECT_TRUE(timeline->leavingRows().isEmpty());
    }

    ASSERT_TRUE(waitForDay(view));
    auto* row = timeline->findChild<TodayNoteRow*>();
    ASSERT_TRUE(row);
    // The pointer may have rested over the row while it came in: start from a row it has left.
    QEvent left(QEvent::Leave);
    QCoreApplication::sendEvent(row, &left);
    // Lets a hover that was still fading out reach zero, the value the helper below is told to
    // start from.
    clock.advance(1);
    ASSERT_EQ(row->hoverAmount(), 0);
    test::expectHoverInAndOut(row, clock, [&] { return row->hoverAmount(); }, 0, 1);
}
