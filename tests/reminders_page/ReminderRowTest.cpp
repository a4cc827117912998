// One row in each of its states, on its own: a manual clock, a pinned zone and the Chinese language.

#include "model/DateTexts.h"
#include "reminders/ReminderTestSupport.h"

#include "platform/AppLanguage.h"
#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FadeMotion.h"
#include "ui/reminders/ReminderRow.h"
#include "ui/reminders/ReminderWidgets.h"

#include <gtest/gtest.h>

#include <QtGui/QEnterEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

namespace pinwharf::test {
namespace {

// Shows a single row without page, model or store, and checks what each state makes visible,
// clickable and readable. A test fills the shared actions if it needs callbacks, passes a state to
// make(), and then changes the live row through setState(), hover() or the manual clock. Since the
// actions go to the row's constructor, they have to be set before make(); later changes go through
// setActions(). The static text and colour helpers are checked directly with tables.
class ReminderRowTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the language is saved with the isolated home already in
    // place.
    ReminderRowTest() { AppLanguage::save(QStringLiteral("zh-Hans")); }

    // The calendar is pinned to Shanghai so that due texts don't depend on the machine's zone. The
    // row is shown because isVisible() is false for children of a hidden parent.
    ReminderRow& make(ReminderRowState state)
    {
        row = std::make_unique<ReminderRow>(std::move(state), actions,
                                            ReminderRow::Environment{.clock = &clock, .calendar = ZonedCalendar(kShanghai)});
        row->resize(600, 120);
        row->show();
        return *row;
    }
    // Both ids derive from the title, so two calls with the same title describe the same reminder.
    // Tests rely on this when they pass a fresh summary to setState().
    static ReminderSummary reminder(const QString& title, std::optional<Date> due = std::nullopt, int priority = 0)
    {
        ReminderSummary r;
        r.id = u"r-"_qs + title;
        r.syncID = u"s-"_qs + title;
        r.title = title;
        r.priority = priority;
        if (due)
            r.dueDate = *due;
        return r;
    }
    // Sends the enter event straight to the row, so the real pointer plays no part, and then ends
    // the fades so that visibility is checked in its final state.
    void hover()
    {
        const QPointF at(5, 5);
        QEnterEvent enter(at, at, row->mapToGlobal(at));
        QApplication::sendEvent(row.get(), &enter);
        finishAnimations(row.get());
    }

    IsolatedHome home;
    ManualClock clock{wednesdayMorning()};
    ReminderRow::Actions actions;
    // Declared last and so destroyed first: the row holds a pointer to the clock above.
    std::unique_ptr<ReminderRow> row;
};

TEST_F(ReminderRowTest, ACompletedReminderShowsTheFilledCheckAStruckTitleAndOnlyTheEditButton)
{
    ReminderSummary done = reminder(u"交报告"_qs, wednesdayMorning() + 3600, 1);
    done.isCompleted = true;
    ReminderRow& r = make({.reminder = done});
    // With a due date and the pointer inside, the calendar and timer buttons would have their
    // chance to show; their absence below comes from completion alone.
    hover();
    EXPECT_TRUE(r.toggleButton()->showsCheck());
    EXPECT_EQ(r.toggleButton()->accessibleName(), u"标记为未完成"_qs);
    // The priority colour stays when completed.
    EXPECT_EQ(r.toggleButton()->color(), schemeColors(&r).red);
    EXPECT_TRUE(r.titleLabel()->font().strikeOut());
    EXPECT_FALSE(r.calendarButton()->isVisible());
    EXPECT_FALSE(r.timerButton()->isVisible());
    EXPECT_TRUE(r.editButton()->isVisible());
}

TEST_F(ReminderRowTest, WhileUpdatingTheToggleSpinsAndTakesNoClicks)
{
    int toggles = 0;
    actions.onToggle = [&] { ++toggles; };
    ReminderRow& r = make({.reminder = reminder(u"交报告"_qs), .isUpdating = true});
    EXPECT_TRUE(r.toggleButton()->showsProgress());
    EXPECT_FALSE(r.toggleButton()->isEnabled());
    // Qt's click() does nothing on a disabled button, so the count stays 0 until the state without
    // isUpdating arrives. The same callback then counts the next click, which shows that
    // setState() keeps the actions.
    r.toggleButton()->click();
    EXPECT_EQ(toggles, 0);
    r.setState({.reminder = reminder(u"交报告"_qs)});
    EXPECT_EQ(r.toggleButton()->accessibleName(), u"标记为已完成"_qs);
    r.toggleButton()->click();
    EXPECT_EQ(toggles, 1);
}

TEST_F(ReminderRowTest, SubtasksHideTheNotesAndCountTheDoneOnes)
{
    ReminderSummary withNotes = reminder(u"交报告"_qs);
    withNotes.notes = u"记得带附件"_qs;
    ReminderRow& r = make({.reminder = withNotes});
    EXPECT_TRUE(r.notesLabel()->isVisible());
    EXPECT_FALSE(r.subtaskBlock()->isVisible());

    std::optional<ReminderSubtask> pressed;
    r.setActions({.onToggleSubtask = [&](const ReminderSubtask& s) { pressed = s; }});
    // One of three is done, which gives "1/3". The done one comes first, so its button offers to
    // unmark it while the second offers to mark.
    const QList<ReminderSubtask> subtasks{{QUuid::createUuid(), u"写提纲"_qs, true},
                                          {QUuid::createUuid(), u"写正文"_qs, false},
                                          {QUuid::createUuid(), u"检查"_qs, false}};
    r.setState({.reminder = withNotes, .subtasks = subtasks});
    EXPECT_FALSE(r.notesLabel()->isVisible());
    ASSERT_TRUE(r.subtaskBlock()->isVisible());
    EXPECT_EQ(r.subtaskCounter()->text(), u"子任务 1/3"_qs);
    ASSERT_EQ(r.subtaskButtons().size(), 3);
    EXPECT_EQ(r.subtaskButtons()[0]->accessibleName(), u"标记未完成：写提纲"_qs);
    EXPECT_EQ(r.subtaskButtons()[1]->accessibleName(), u"标记完成：写正文"_qs);
    EXPECT_TRUE(r.subtaskButtons()[0]->titleLabel()->font().strikeOut());
    // The id, not the title, proves that the second button reports the second subtask, so buttons
    // must keep the order of the list.
    r.subtaskButtons()[1]->click();
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ(pressed->id, subtasks[1].id);
}

TEST_F(ReminderRowTest, WithoutADueDateThereIsNoDueLineAndNoCalendarButtonButTheTimerStillShowsOnHover)
{
    ReminderRow& r = make({.reminder = reminder(u"买牛奶"_qs)});
    EXPECT_FALSE(r.dueLine()->isVisible());
    EXPECT_FALSE(r.timerButton()->isVisible());
    // The button's left edge while hidden. It must be the same after hover, so the space is
    // reserved and the row doesn't shift under the pointer.
    const int widthBefore = r.timerButton()->x();
    hover();
    EXPECT_FALSE(r.calendarButton()->isVisible());
    EXPECT_TRUE(r.timerButton()->isVisible());
    EXPECT_EQ(r.timerButton()->x(), widthBefore);
}

TEST_F(ReminderRowTest, HoverOnlyButtonsKeepTheirPlaceAndTakeNoClicksWhenHidden)
{
    int calendars = 0;
    actions.onCalendar = [&] { ++calendars; };
    ReminderRow& r = make({.reminder = reminder(u"交报告"_qs, wednesdayMorning() + 3600)});
    QApplication::processEvents();
    // The offscreen pointer may rest on the new window: start from outside the row.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&r, &leave);
    finishAnimations(&r);
    const QRect before = r.editButton()->geometry();
    EXPECT_FALSE(r.calendarButton()->isVisible());
    // Being faded out isn't enough: the mouse must pass through the hidden button. The attribute
    // is checked directly because click() bypasses mouse delivery and would not notice it.
    EXPECT_TRUE(r.calendarButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    hover();
    QApplication::processEvents();
    EXPECT_TRUE(r.calendarButton()->isVisible());
    EXPECT_FALSE(r.calendarButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(r.editButton()->geometry(), before);
    r.calendarButton()->click();
    EXPECT_EQ(calendars, 1);
}

TEST_F(ReminderRowTest, DueTextsLeaveOutTheYearOnlyWithinTheCurrentYear)
{
    const ZonedCalendar zone(kShanghai);
    const Date now = wednesdayMorning();
    const QString thisYear = ReminderRow::dueText(wallTime("2025-12-31", 23, 30), now, zone, u"zh-Hans"_qs);
    const QString nextYear = ReminderRow::dueText(wallTime("2026-01-02", 9, 5), now, zone, u"zh-Hans"_qs);
    EXPECT_FALSE(thisYear.contains(u"2025"_qs)) << thisYear.toStdString();
    EXPECT_TRUE(thisYear.contains(u"12月31日"_qs)) << thisYear.toStdString();
    EXPECT_TRUE(thisYear.contains(u"23:30"_qs)) << thisYear.toStdString();
    EXPECT_TRUE(nextYear.contains(u"2026"_qs)) << nextYear.toStdString();
    // The zone's own calendar year: 2025-12-31 20:00 UTC is already 2026 in Shanghai.
    const Date newYearInShanghai = wallTime("2026-01-01", 4, 0);
    EXPECT_TRUE(ReminderRow::dueText(newYearInShanghai, now, zone, u"zh-Hans"_qs).contains(u"2026"_qs));
    // The English time has a narrow no-break space (U+202F) before PM; an ordinary space would
    // fail the comparison.
    EXPECT_EQ(ReminderRow::dueText(wallTime("2025-03-05", 14, 30), now, zone, u"en"_qs), u"Mar 5, 2:30\u202fPM"_qs);

    ReminderRow& r = make({.reminder = reminder(u"年后"_qs, wallTime("2026-01-02", 9, 5))});
    EXPECT_TRUE(r.dueLine()->isVisible());
    // Ties the row to the static function: it must use its own clock, zone and the app language to
    // reach the same text.
    EXPECT_EQ(r.dueLabel()->text(), nextYear);
}

TEST_F(ReminderRowTest, PriorityColoursFollowTheRawRange)
{
    QWidget probe;
    const SchemeColors& c = schemeColors(&probe);
    // Raw values are coloured by range without being folded first: 1 to 4 red, 5 orange, 6 to 9
    // blue. The table sits on the edges, so 10 and -1 fall back to the accent just as 0 does.
    const std::vector<std::pair<int, QColor>> table{
        {0, AppColor::scheduleAccent()}, {1, c.red},    {4, c.red},  {5, c.orange}, {6, c.blue},
        {9, c.blue},                     {10, AppColor::scheduleAccent()}, {-1, AppColor::scheduleAccent()}};
    for (const auto& [priority, colour] : table)
        EXPECT_EQ(reminderPriorityColor(priority, &probe), colour) << priority;
}

TEST_F(ReminderRowTest, TheTimingRowTicksItsElapsedTimeOnTheClockWhileVisible)
{
    ReminderTimerSession session;
    const ReminderSummary timed = reminder(u"交报告"_qs);
    session.reminderID = timed.id;
    session.title = timed.title;
    // Half a second short of a minute, to show that fractions are cut and not rounded: 59.5 reads
    // 0:59. Adding 0.5 gives 60 and 1:00, and another 3600 gives 3660 and 1:01:00.
    session.startDate = clock.now() + -59.5;
    ReminderRow& r = make({.reminder = timed, .activeTimer = session});
    EXPECT_EQ(r.timerButton()->elapsedText(), u"0:59"_qs);
    EXPECT_EQ(r.timerToolTip(), u"结束计时"_qs);
    EXPECT_TRUE(r.timerButton()->isVisible());
    clock.advance(0.5);
    EXPECT_EQ(r.timerButton()->elapsedText(), u"1:00"_qs);
    clock.advance(3600);
    EXPECT_EQ(r.timerButton()->elapsedText(), u"1:01:00"_qs);
    r.hide();
    // A hidden row must leave nothing waiting on the clock, and showing it again must schedule
    // exactly one tick, or repeated hiding and showing would pile them up.
    EXPECT_EQ(clock.pendingCount(), 0);
    r.show();
    EXPECT_EQ(clock.pendingCount(), 1);
}

TEST(ReminderRowTexts, ElapsedTimesUseMinutesThenHours)
{
    // Negative times clamp to zero and fractions are dropped. Hours appear from 3600 on, and only
    // then are minutes padded: 75 is 1:15, but 3725 is 3600 + 120 + 5 and reads 1:02:05.
    const std::vector<std::pair<double, const char*>> table{
        {-5, "0:00"}, {0, "0:00"}, {9.9, "0:09"}, {75, "1:15"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"},
        {36000 + 61, "10:01:01"}};
    for (const auto& [seconds, text] : table)
        EXPECT_EQ(formatElapsedTime(seconds), QString::fromLatin1(text)) << seconds;
}

} // namespace
} // namespace pinwharf::test
