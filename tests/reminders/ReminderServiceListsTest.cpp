/*
 * Checks how the service sorts stored reminders into the lists for open, today, upcoming and
 * completed, and in what order. Tests put reminders straight into the fake store, call fetch() and
 * compare titles with an expected list, so a wrong order fails as well as a missing entry. The
 * manual clock stands at Wednesday 2025-03-05 10:00 in Shanghai, and the day limits used here
 * follow from that moment.
 */
#include "reminders/ReminderServiceTestSupport.h"

#include <gmock/gmock.h>

namespace pinwharf::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Keeps the order of the input, which lets callers check sorting and membership in one comparison.
QStringList titlesOf(const QList<ReminderSummary>& reminders)
{
    QStringList titles;
    for (const ReminderSummary& reminder : reminders)
        titles.append(reminder.title);
    return titles;
}

class ReminderListsTest : public ReminderServiceFixture {
protected:
    // Reports a failed fetch without ending the test, then falls back to empty lists so that the
    // caller's own comparisons still run.
    FetchedReminderLists fetch()
    {
        const ReminderServiceResult<FetchedReminderLists> lists = awaitTask(service.fetchReminderLists());
        EXPECT_TRUE(lists.has_value());
        return lists.value_or(FetchedReminderLists());
    }

    // Goes past the service, which stamps completions with the clock. That way a test can choose a
    // completion date in the past or future, or leave it out.
    void addCompleted(const QString& title, std::optional<Date> completedAt)
    {
        ReminderItem item;
        item.calendarId = QStringLiteral("inbox");
        item.title = title;
        item.isCompleted = true;
        item.completionDate = completedAt;
        store.addReminder(item);
    }
};

// Today runs from midnight to midnight, so 08:00 counts although it is already past at 10:00. The
// three-day list takes in today: it covers Wednesday, Thursday and Friday and ends before Saturday
// 00:00. Overdue and undated reminders appear in the list of open ones but in neither window.
TEST_F(ReminderListsTest, DueDatesPlaceOpenRemindersInTodayAndTheNextThreeDays)
{
    struct Case {
        const char* title;
        std::optional<Date> due;
        bool today;
        bool upcoming;
    };
    // Now is Wednesday 2025-03-05 10:00 in Shanghai.
    const Case cases[] = {
        {"yesterday", wallTime("2025-03-04", 10, 0), false, false},
        {"start of today", wallTime("2025-03-05", 0, 0), true, true},
        {"earlier today", wallTime("2025-03-05", 8, 0), true, true},
        {"tonight", wallTime("2025-03-05", 23, 59), true, true},
        {"start of tomorrow", wallTime("2025-03-06", 0, 0), false, true},
        {"last minute of Friday", wallTime("2025-03-07", 23, 59), false, true},
        {"start of Saturday", wallTime("2025-03-08", 0, 0), false, false},
        {"undated", std::nullopt, false, false},
    };
    QStringList today;
    QStringList upcoming;
    QStringList all;
    // Builds the expected lists from the same table, so a new row needs no further change apart
    // from the total count below.
    for (const Case& c : cases) {
        addReminder(QString::fromUtf8(c.title), c.due);
        all.append(QString::fromUtf8(c.title));
        if (c.today)
            today.append(QString::fromUtf8(c.title));
        if (c.upcoming)
            upcoming.append(QString::fromUtf8(c.title));
    }
    // A completed reminder must stay out of the open list compared below, yet still count towards
    // the total.
    addCompleted(QStringLiteral("done"), clock.now());
    const FetchedReminderLists lists = fetch();
    // The cases are listed in the open order already.
    EXPECT_EQ(titlesOf(lists.allReminders), all);
    EXPECT_EQ(titlesOf(lists.todayReminders), today);
    EXPECT_EQ(titlesOf(lists.upcomingThreeDayReminders), upcoming);
    EXPECT_EQ(titlesOf(lists.completedReminders), QStringList{QStringLiteral("done")});
    // Eight open cases plus the completed one.
    EXPECT_EQ(lists.cumulativeReminderCount, 9);
}

// Two limits apply: the completion date must lie between the cut-off and now, and at most fifty
// entries remain, newest first. The total counts reminders that either limit leaves out.
TEST_F(ReminderListsTest, CompletedListHoldsTheFiftyNewestOfTheLastNinetyDaysUpToNow)
{
    // 90 calendar days before Wednesday 2025-03-05 10:00 is Thursday 2024-12-05 10:00.
    addCompleted(QStringLiteral("one minute too early"), wallTime("2024-12-05", 9, 59));
    // The cut-off itself is inside the range. It keeps the time of day, so 10:00 is in while 09:59
    // on the same date is out.
    addCompleted(QStringLiteral("at the cut-off"), wallTime("2024-12-05", 10, 0));
    addCompleted(QStringLiteral("89 days ago at midnight"), wallTime("2024-12-06", 0, 0));
    // One minute ahead of the clock is already too late for the list.
    addCompleted(QStringLiteral("in the future"), clock.now() + 60);
    addCompleted(QStringLiteral("without a date"), std::nullopt);
    const FetchedReminderLists few = fetch();
    EXPECT_THAT(titlesOf(few.completedReminders), ElementsAre(QStringLiteral("89 days ago at midnight"), QStringLiteral("at the cut-off")));
    // Only two of the five stored reminders are listed; the other three still count.
    EXPECT_EQ(few.cumulativeReminderCount, 5);

    QStringList newest;
    // Completion times run from 51 hours ago (i = 0) to one hour ago (i = 50), so a higher number
    // is newer. Leaving out i = 0 gives the fifty expected titles, and prepending puts "done 50"
    // first and "done 1" last.
    for (int i = 0; i < 51; ++i) {
        const QString title = QStringLiteral("done %1").arg(i);
        addCompleted(title, clock.now() + -3600.0 * (51 - i));
        if (i > 0)
            newest.prepend(title);
    }
    const FetchedReminderLists many = fetch();
    // "done 0" and the two older entries seen in the first fetch have been pushed out by the limit
    // of fifty.
    EXPECT_EQ(titlesOf(many.completedReminders), newest);
    // The five from before plus 51 new ones.
    EXPECT_EQ(many.cumulativeReminderCount, 56);
    EXPECT_TRUE(many.allReminders.isEmpty());
}

// Undated reminders come after dated ones and are ordered by title among themselves. Digits
// compare as numbers, so 任务2 stands before 任务10 although it was added later.
TEST_F(ReminderListsTest, OpenOrderIsDueDateThenTitleByValueAndCaseWithTiesInStoreOrder)
{
    // Titles are compared in the desktop's collation, which orders scripts its own way (a Chinese desktop puts
    // Han before Latin): no two scripts share a due date here.
    const Date noon = wallTime("2025-03-06", 12, 0);
    const Date afternoon = wallTime("2025-03-06", 15, 0);
    addReminder(QStringLiteral("Zulu"));
    addReminder(QStringLiteral("任务10"), afternoon);
    addReminder(QStringLiteral("Zebra"), wallTime("2025-03-06", 9, 0));
    addReminder(QStringLiteral("任务2"), afternoon);
    // The two "Apple" entries surround "apple" in the store. If case decided the order, the twins
    // would end up side by side; staying apart shows that the three compare as equal and keep
    // their store order.
    const QString firstTwin = addReminder(QStringLiteral("Apple"), noon).localId;
    addReminder(QStringLiteral("apple"), noon);
    const QString secondTwin = addReminder(QStringLiteral("Apple"), noon).localId;
    addReminder(QStringLiteral("Älter"));
    const FetchedReminderLists lists = fetch();
    EXPECT_THAT(titlesOf(lists.allReminders),
                ElementsAre(QStringLiteral("Zebra"), QStringLiteral("Apple"), QStringLiteral("apple"), QStringLiteral("Apple"),
                            QStringLiteral("任务2"), QStringLiteral("任务10"), QStringLiteral("Älter"), QStringLiteral("Zulu")));
    // The twins have the same title, so their ids are needed to tell which one came first.
    EXPECT_EQ(lists.allReminders[1].id, firstTwin);
    EXPECT_EQ(lists.allReminders[3].id, secondTwin);
}

// A fetch that yields nothing counts as success with empty lists, not as an error: fetch() also
// expects a value.
TEST_F(ReminderListsTest, AFetchWithoutResultIsAnEmptyStore)
{
    addReminder(QStringLiteral("hidden"));
    store.setFetchAnswersNothing(true);
    EXPECT_EQ(fetch(), FetchedReminderLists());
}

// The title is left unset on purpose, which brings up the placeholder title.
TEST_F(ReminderListsTest, ConvertedFieldsCarryTheStoredValues)
{
    ReminderItem item;
    item.calendarId = QStringLiteral("inbox");
    item.notes = QStringLiteral("备注");
    item.priority = 7;
    const Date due = wallTime("2025-03-05", 14, 30);
    item.due = DueComponents::at(due, ZonedCalendar(kShanghai));
    // The alarm at the due moment has no lead; the one 300 seconds earlier is what reads back as
    // five minutes.
    item.alarms = {ReminderAlarm::absolute(due), ReminderAlarm::absolute(due + -300.0)};
    // The returned copy carries the identifiers that the summary is compared with.
    const ReminderItem stored = store.addReminder(item);
    const FetchedReminderLists lists = fetch();
    ASSERT_EQ(lists.allReminders.size(), 1);
    const ReminderSummary& summary = lists.allReminders[0];
    EXPECT_EQ(summary.id, stored.localId);
    EXPECT_EQ(summary.syncID, stored.externalId);
    EXPECT_EQ(summary.title, QStringLiteral("未命名提醒"));
    EXPECT_EQ(summary.notes, QStringLiteral("备注"));
    EXPECT_EQ(summary.dueDate, FiniteDate(due));
    EXPECT_EQ(summary.priority, 7);
    EXPECT_EQ(summary.earlyReminder, ReminderEarlyOffset::fiveMinutes);
    EXPECT_FALSE(summary.isCompleted);
}

} // namespace
} // namespace pinwharf::test
