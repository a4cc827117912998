// Today's reminders over the real app model and reminder service on the fake event store: the two-second undo
// window, the writes when the section goes away or the app quits, and what each row says.

#include "today_composer/TodayComposerFixture.h"

#include "model/DateTexts.h"
#include "support/MotionProbe.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ListPresence.h"
#include "ui/design/PresenceMotion.h"
#include "ui/today/composer/TodayRemindersSection.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QEnterEvent>
#include <QtWidgets/QBoxLayout>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

namespace pinwharf::test {
namespace {

// Runs the section against the model on a manual clock, ticking reminders and stepping time to see
// when a completion reaches the store. make() opens the model, adds two reminders, refreshes and
// hosts the section; row() and open_() then find the current row or summary by the reminder's id.
// Writes are judged in two ways: completed() reads the stored item, and the event store's commit
// count shows that nothing extra was written. The motion tests use the same clock to stop
// animations midway and at their end.
class TodayRemindersSectionTest : public TodayComposerFixture {
protected:
    TodayRemindersSection* section = nullptr;
    ReminderItem report;
    ReminderItem standup;

    /// Two open reminders today (an overdue one first) and the section over them.
    TodayRemindersSection& make()
    {
        AppModel& m = open();
        standup = addReminder(u"早会"_qs, wallTime("2024-01-01", 9, 0));
        report = addReminder(u"交报告"_qs, wallTime("2024-01-01", 17, 0));
        // The model learns of the two new reminders through this refresh, so it comes before the
        // section is made.
        run(m.refreshReminders(true));
        section = &host(new TodayRemindersSection({.appModel = &m, .clock = &clock, .calendar = [] { return kPageZone; }}),
                        320);
        return *section;
    }
    // Turns a stored item into the summary that toggleCompletion() takes. An item that is not open
    // today fails the test without stopping it, and the caller goes on with an empty summary.
    [[nodiscard]] ReminderSummary open_(const ReminderItem& item) const
    {
        for (const ReminderSummary& r : model->todayReminders())
            if (r.id == item.localId)
                return r;
        ADD_FAILURE() << "not open: " << item.localId.toStdString();
        return {};
    }
    [[nodiscard]] bool completed(const ReminderItem& item) const { return stored(item.localId)->isCompleted; }
    // Searches the rows afresh on each call, because a refresh or a tick may change them. Gives
    // null when the item has no current row, which includes a row that is still animating out.
    [[nodiscard]] TodayReminderRow* row(const ReminderItem& item) const
    {
        for (TodayReminderRow* r : section->rows())
            if (r->reminder().id == item.localId)
                return r;
        return nullptr;
    }
};

TEST_F(TodayRemindersSectionTest, ASecondTickInsideTheWindowTakesItBackWithoutWriting)
{
    TodayRemindersSection& s = make();
    // The baseline is taken after setup, so later counts are differences and do not depend on what
    // make() committed.
    const int commits = events->commitCount();
    static_cast<QAbstractButton*>(row(report)->circle())->click();
    settle();
    ASSERT_TRUE(s.isPendingCompletion(report.localId));
    EXPECT_TRUE(row(report)->isDone());
    EXPECT_EQ(row(report)->subtitle()->text, u"已完成 · 点击圆圈可撤销"_qs);
    EXPECT_EQ(row(report)->circleHelp(), u"点击撤销完成"_qs);

    // Still inside the two-second window, so the second click takes the tick back.
    advance(1.5);
    static_cast<QAbstractButton*>(row(report)->circle())->click();
    settle();
    EXPECT_FALSE(s.isPendingCompletion(report.localId));
    EXPECT_FALSE(row(report)->isDone());
    // This brings the time since the first tick to 4.5 s, so a write left scheduled for 2.0 would
    // have shown up by now.
    advance(3);
    EXPECT_EQ(events->commitCount(), commits);
    EXPECT_FALSE(completed(report));
    EXPECT_EQ(s.reminders().size(), 2);
}

TEST_F(TodayRemindersSectionTest, ATickIsWrittenOnceWhenItsOwnWindowEnds)
{
    TodayRemindersSection& s = make();
    const int commits = events->commitCount();
    s.toggleCompletion(open_(report));
    advance(1);
    s.toggleCompletion(open_(standup));
    // 1.75 s after report's tick and 0.75 s after standup's, so neither window has ended.
    advance(0.75);
    EXPECT_FALSE(completed(report));
    advance(0.5); // report's window ends at 2.0, standup's at 3.0
    EXPECT_TRUE(completed(report));
    EXPECT_FALSE(completed(standup));
    EXPECT_EQ(events->commitCount(), commits + 1);
    EXPECT_EQ(toastMessage(), u"已完成：交报告"_qs);
    // Now at 3.25 s, past the end of standup's window, which makes the second commit.
    advance(1);
    EXPECT_TRUE(completed(standup));
    EXPECT_EQ(events->commitCount(), commits + 2);
    EXPECT_TRUE(s.reminders().isEmpty());
    // Both now show below as completed today.
    ASSERT_EQ(s.completed().size(), 2);
    EXPECT_EQ(s.rows().size(), 2);
    // The count covers open reminders only: two completed rows are listed, yet the text is empty.
    EXPECT_EQ(s.countText(), QString());
}

TEST_F(TodayRemindersSectionTest, TicksStillWaitingAreWrittenAtOnceWhenTheSectionGoes)
{
    TodayRemindersSection& s = make();
    s.toggleCompletion(open_(standup));
    s.toggleCompletion(open_(report));
    // Taking the window off the list keeps the teardown from deleting it twice. The section goes
    // with its window, so from here on its pointer must not be used; completed() reads the store
    // and runningWrites() is static.
    delete windows.takeFirst(); // the page is left
    settle();
    EXPECT_TRUE(completed(standup));
    EXPECT_TRUE(completed(report));
    EXPECT_EQ(TodayRemindersSection::runningWrites(), 0);
}

TEST_F(TodayRemindersSectionTest, ATickWaitingWhenTheAppQuitsIsWrittenBeforeTheQuitEnds)
{
    TodayRemindersSection& s = make();
    // The manual clock is not advanced in this test, so the undo window cannot end by itself and
    // only the quit can cause the write.
    s.toggleCompletion(open_(report));
    // The write can only finish if the quit lets events run: its commit is released by a posted event.
    events->holdCommits();
    // The zero timer fires inside exec(). Calling exit() before the loop runs would do nothing,
    // and exec() would then not return.
    QTimer::singleShot(0, qApp, [this] {
        QMetaObject::invokeMethod(qApp, [this] { events->releaseCommits(); }, Qt::QueuedConnection);
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    // Checked before any further event runs.
    EXPECT_TRUE(completed(report));
    EXPECT_FALSE(s.isPendingCompletion(report.localId));
    EXPECT_EQ(TodayRemindersSection::runningWrites(), 0);
}

TEST_F(TodayRemindersSectionTest, RowsSayWhatIsDueAndWhatIsDone)
{
    TodayRemindersSection& s = make();
    EXPECT_EQ(s.countText(), u"2"_qs);
    EXPECT_FALSE(s.showsEmptyState());
    ASSERT_EQ(s.rows().size(), 2);
    EXPECT_EQ(s.rows()[0]->reminder().title, u"早会"_qs);
    EXPECT_EQ(s.rows()[0]->circleHelp(), u"标记为已完成"_qs);

    const Date now = clock.now();
    ReminderSummary plain;
    plain.title = u"x"_qs;
    ReminderSummary overdue = plain;
    overdue.dueDate = now + -3600.0;
    ReminderSummary later = plain;
    later.dueDate = now + 3600.0;
    ReminderSummary done = later;
    done.isCompleted = true;
    // The cases also fix which state wins. "completed" still has a due time an hour ahead, and
    // "ticked" is an hour overdue, but both show only the done text with the flag off. The flag is
    // on just for a due time that has passed.
    const struct {
        const char* name;
        ReminderSummary reminder;
        bool pending;
        std::optional<TodayReminderSubtitle> want;
    } cases[] = {
        {"overdue", overdue, false, TodayReminderSubtitle{formatShortTime(now + -3600.0) + u"，已过时间"_qs, true}},
        {"later today", later, false, TodayReminderSubtitle{formatShortTime(now + 3600.0), false}},
        {"no due date", plain, false, std::nullopt},
        {"completed", done, false, TodayReminderSubtitle{u"已完成"_qs, false}},
        {"ticked", overdue, true, TodayReminderSubtitle{u"已完成 · 点击圆圈可撤销"_qs, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(todayReminderSubtitle(c.reminder, c.pending, now), c.want) << c.name;
    // The live rows must agree with the function: 9:00 has passed on the test clock and 17:00 has
    // not.
    EXPECT_EQ(s.rows()[0]->subtitle(),
              (TodayReminderSubtitle{formatShortTime(wallTime("2024-01-01", 9, 0)) + u"，已过时间"_qs, true}));
    EXPECT_EQ(s.rows()[1]->subtitle(), (TodayReminderSubtitle{formatShortTime(wallTime("2024-01-01", 17, 0)), false}));
}

TEST_F(TodayRemindersSectionTest, CompletedTodayShowsThreeNotRepeatingOpenOnes)
{
    const Date now = clock.now();
    auto done = [&](const QString& id, Date at) {
        ReminderSummary r;
        r.id = id;
        r.title = id;
        r.isCompleted = true;
        r.completionDate = at;
        return r;
    };
    ReminderSummary stillOpen;
    stillOpen.id = u"open"_qs;
    // "open" is dropped because an open reminder has the same id, and "yesterday" because it was
    // completed a day earlier. That leaves a, b, c and d, of which the first three are shown.
    // Filtering has to come before the limit: cutting to three first would leave only a.
    const QList<ReminderSummary> completed{done(u"open"_qs, now + -60.0), done(u"a"_qs, now + -120.0),
                                           done(u"yesterday"_qs, now + -86400.0), done(u"b"_qs, now + -180.0),
                                           done(u"c"_qs, now + -240.0), done(u"d"_qs, now + -300.0)};
    QStringList shown;
    for (const ReminderSummary& r : todayCompletedReminders(completed, {stillOpen}, now, kPageZone))
        shown << r.id;
    EXPECT_EQ(shown, (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
}

TEST_F(TodayRemindersSectionTest, NothingDueShowsTheEmptyStateWithoutACount)
{
    AppModel& m = open();
    // No reminder was added, so this refresh finishes with an empty list before the section is
    // built.
    run(m.refreshReminders(true));
    TodayRemindersSection& s =
        host(new TodayRemindersSection({.appModel = &m, .clock = &clock, .calendar = [] { return kPageZone; }}), 320);
    EXPECT_TRUE(s.showsEmptyState());
    EXPECT_TRUE(s.rows().isEmpty());
    EXPECT_EQ(s.countText(), QString());
}

// ---- Motion, on the manual clock, with and without reduce motion ---------------------------------------

TEST_F(TodayRemindersSectionTest, TheCircleTurnsWhileItsWriteRuns)
{
    ReminderSummary reminder;
    reminder.id = u"x"_qs;
    reminder.title = u"x"_qs;
    // The indicator turns once every 0.9 s, with reduce motion too.
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "normal");
        DesignEnvironment::setReduceMotion(reduceMotion);
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        // The row is built directly, with no section or real write behind it, in the state of a
        // running write. The window on the stack owns it, so each pass starts with a new row at
        // angle zero.
        auto* row = new TodayReminderRow(reminder, false, true, clock.now(), clock, &window);
        window.show();
        ASSERT_TRUE(row->isUpdating());
        clock.advance(0.3);
        const double turned = row->progressAngle();
        EXPECT_TRUE(strictlyBetween(turned, 0, 360)) << turned;
        // 0.3 s of a 0.9 s turn is a third of 360 degrees, so 120; another 0.3 s gives 240.
        EXPECT_NEAR(turned, 120, 3);
        clock.advance(0.3);
        EXPECT_NEAR(row->progressAngle(), 240, 3);
    }
    // The setting is shared by the whole process, so it is put back for the tests that follow.
    DesignEnvironment::setReduceMotion(false);
}

TEST_F(TodayRemindersSectionTest, RemindersOfTheFirstFetchAfterTheSectionShowsComeInPlace)
{
    AppModel& m = open();
    // The window is put together by hand so that it can stay hidden until the section has settled.
    // It still joins windows for the teardown, and section is set because row() reads it.
    auto* window = new QWidget;
    windows.push_back(window);
    auto* layout = new QVBoxLayout(window);
    section = new TodayRemindersSection({.appModel = &m, .clock = &clock, .calendar = [] { return kPageZone; }});
    layout->addWidget(section);
    settle(); // built while the page is not shown yet
    standup = addReminder(u"早会"_qs, wallTime("2024-01-01", 9, 0));
    window->resize(320, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    run(m.refreshReminders(true));
    settle();
    ASSERT_TRUE(row(standup));
    // No motion object on the row means that it was put in place at once instead of animating in.
    EXPECT_FALSE(PresenceMotion::of(row(standup)));
}

TEST_F(TodayRemindersSectionTest, RowsComeAndGoWithTheListMotionTheCircleSwapsAndRowsHover)
{
    TodayRemindersSection& s = make();
    settle();
    ASSERT_EQ(s.rows().size(), 2);
    int n = 0;
    for (const MotionProbe& t : kListMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        // The counter gives each pass its own title, so a row left from the pass before cannot be
        // confused with this one.
        const ReminderItem added = addReminder(u"新提醒 %1"_qs.arg(++n), wallTime("2024-01-01", 12, 0));
        run(model->refreshReminders(true));
        settle();
        TodayReminderRow* in = row(added);
        ASSERT_TRUE(in);
        ASSERT_TRUE(PresenceMotion::of(in));
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(PresenceMotion::of(in)->drawnOpacity(), 0, 1));
        // The clock already stands at t.mid, so only the remainder is added to land on t.end.
        clock.advance(t.end - t.mid);
        EXPECT_EQ(PresenceMotion::of(in)->drawnOpacity(), 1);

        run(events->removeReminder(added.localId, true));
        run(model->refreshReminders(true));
        settle();
        // row() no longer finds the reminder, but its widget lives on until the leaving motion
        // ends, so the test keeps using the pointer it took before.
        ASSERT_FALSE(row(added));
        ASSERT_TRUE(ListPresence::isLeaving(in));
        // The divider above it goes with it.
        QBoxLayout* list = nullptr;
        // The row sits in a wrapper widget, and it is the wrapper that the list's layout holds.
        // The search therefore asks each layout under the wrapper's parent whether it contains the
        // wrapper.
        for (QBoxLayout* layout : in->parentWidget()->parentWidget()->findChildren<QBoxLayout*>())
            if (layout->indexOf(in->parentWidget()) >= 0)
                list = layout;
        ASSERT_TRUE(list);
        EXPECT_EQ(ListPresence::leaving(*list).size(), 2);
        // A QPointer turns null when its widget is destroyed, so it can be tested after the row is
        // gone, when the raw pointer can't.
        QPointer<QWidget> leaving = in;
        clock.advance(t.mid);
        expectLeavingMidway(in);
        clock.advance(t.end - t.mid);
        // Deferred deletes wait for the event loop, so they are delivered by hand before the
        // check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(leaving);
    }

    // A tick swaps the circle for the check mark, and a second tick swaps it back.
    for (const MotionProbe& t : kPressMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        // Each pass clicks once on the same reminder, so the passes alternate between ticking and
        // taking back. The time spent in a pass has to stay under two seconds, or the tick would
        // be written before the next click could undo it.
        static_cast<QAbstractButton*>(row(report)->circle())->click();
        settle();
        auto* circle = static_cast<TodaySymbolButton*>(row(report)->circle());
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(circle->symbolSwapProgress(), 0, 1)) << circle->symbolSwapProgress();
        clock.advance(t.end - t.mid);
        // Progress belongs to the swap under way, not to the ticked state, so it ends at 1 in both
        // directions.
        EXPECT_EQ(circle->symbolSwapProgress(), 1);
    }
    // Holds only after an even number of clicks, so adding a probe to kPressMotion would change
    // the result.
    EXPECT_FALSE(s.isPendingCompletion(report.localId));

    TodayReminderRow* hovered = row(standup);
    test::expectHoverInAndOut(hovered, clock, [&] { return hovered->hoverAmount(); }, 0, 1);
}

} // namespace
} // namespace pinwharf::test
