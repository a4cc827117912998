/*
 * Checks what the Today page is going to show, without building any widget. makeDayContent sorts
 * notes into today, earlier days and tagged collections; TodayContentLoader runs such a
 * computation on another thread and publishes the result only while its key is still current; the
 * timeline and reminder functions turn notes, sessions and reminders into the lists to draw. Notes
 * and sessions are placed by offsets from one fixed moment, so the outcome does not depend on the
 * day of the run. The loader tests block a computation on a semaphore while the key changes under
 * it.
 */
#include "TodayTestSupport.h"

#include "reminders/ReminderTimerStore.h"
#include "ui/today/TodayContentLoader.h"
#include "ui/today/TodayDayContent.h"
#include "ui/today/composer/TodayRemindersSection.h"

#include <gtest/gtest.h>

#include <QtCore/QSemaphore>

#include <algorithm>
#include <atomic>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Offsets are in seconds: kNow - 86400 is 15:00 on 9 March, and anything up to 54,000 seconds back
// is still 10 March.
const Date kNow = shanghaiAt(2026, 3, 10, 15, 0);

// Sets the day alone. The `notes` and `review` counters keep their defaults, and the loader tests
// change them to make a key out of date.
ContentKey keyAt(Date now)
{
    return {.day = *shanghai().startOfDay(shanghai().day(now))};
}

// Runs the computation with the page's usual limit and no cancellation. One tint is enough for the
// tests that do not look at colours.
DayContent contentOf(const QList<NoteRecord>& notes, const QList<QColor>& tints = {Qt::red})
{
    return makeDayContent(notes, idsOf(notes), shanghai(), keyAt(kNow), kTodayNoteLimit, {}, false, tints);
}

// The history map is ordered by the start of each day, oldest first, so it is walked backwards to
// list the newest day first. Within a day the order is the one makeDayContent chose.
QList<QUuid> historyIDs(const DayContent& content)
{
    QList<QUuid> ids;
    for (auto it = content.history.rbegin(); it != content.history.rend(); ++it)
        ids += idsOf(it->second);
    return ids;
}

// Replaces the memberships of its copy of the note. Collection 1 gets the key
// "manual-collection:00000501-0000-4000-8000-000000000000" and the title "合集 1"; starting at 500
// keeps collection ids apart from the note ids used here.
NoteRecord inCollection(NoteRecord note, const QList<int>& collections)
{
    QMap<QString, QString> memberships;
    for (int c : collections)
        memberships.insert(QStringLiteral("manual-collection:") + numberedID(500 + c).toString(QUuid::WithoutBraces),
                           QStringLiteral("合集 %1").arg(c));
    note.collectionMemberships = memberships;
    return note;
}

} // namespace

TEST(TodayDayContent, TodayFillsTheRoomAndOlderNotesGroupNewestDayFirst)
{
    // Eight notes today leave no room for earlier days.
    QList<NoteRecord> many;
    // Nine notes, from 14:59 back to 14:51. All nine are expected below, so today's own notes are
    // not cut at the limit; only the room for earlier days is.
    for (int i = 0; i < 9; ++i)
        many.push_back(todayNote(i, kNow - 60.0 * (i + 1)));
    many.push_back(todayNote(50, kNow - 86400));
    const DayContent full = contentOf(many);
    EXPECT_EQ(full.today.size(), 9);
    EXPECT_TRUE(full.history.empty());

    // Three today, ten older over four days: the five newest older notes, by day.
    QList<NoteRecord> notes{todayNote(1, kNow - 60), todayNote(2, kNow - 120), todayNote(3, kNow - 180)};
    const Date days[] = {kNow - 86400, kNow - 2 * 86400, kNow - 3 * 86400, kNow - 5 * 86400};
    int n = 10;
    // Gives ids 10 to 12 to 9 March, 13 to 15 to 8 March, 16 to 18 to 7 March and 19 to 5 March,
    // with the notes of one day ten minutes apart.
    for (int d = 0; d < 4; ++d)
        for (int k = 0; k < (d == 3 ? 1 : 3); ++k)
            notes.push_back(todayNote(n++, days[d] - 600.0 * k));
    // Listed out of order on purpose: the history is sorted by creation.
    std::reverse(notes.begin() + 3, notes.end());
    const DayContent content = contentOf(notes);
    EXPECT_EQ(idsOf(content.today), (QList<QUuid>{numberedID(1), numberedID(2), numberedID(3)}));
    ASSERT_EQ(content.history.size(), 2u);
    // Three notes today leave five places: 10, 11 and 12 fill three, 13 and 14 the other two. The
    // limit cuts through 8 March, whose note 15 is left out.
    EXPECT_EQ(historyIDs(content),
              (QList<QUuid>{numberedID(10), numberedID(11), numberedID(12), numberedID(13), numberedID(14)}));
    EXPECT_EQ(content.history.rbegin()->first, *shanghai().startOfDay(QDate(2026, 3, 9)));
}

TEST(TodayDayContent, TutorialAndFutureNotesTakeNoPart)
{
    QList<NoteRecord> notes;
    // As many tutorial notes as the page has places. If they were counted, no room would be left
    // for yesterday's note 3.
    for (int i = 0; i < 8; ++i) {
        NoteRecord tutorial = todayNote(100 + i, kNow - 60.0 * (i + 1));
        tutorial.isTutorialDemo = true;
        notes.push_back(tutorial);
    }
    notes.push_back(todayNote(1, kNow - 30));
    notes.push_back(todayNote(2, kNow + 86400)); // tomorrow
    notes.push_back(todayNote(3, kNow - 86400));
    const DayContent content = contentOf(notes);
    EXPECT_EQ(idsOf(content.today), QList<QUuid>{numberedID(1)});
    EXPECT_EQ(historyIDs(content), QList<QUuid>{numberedID(3)});
}

TEST(TodayDayContent, FirstThreeCollectionsPassedAndEveryNoteLabelledByItsFirst)
{
    // Five manual collections of one note each, listed newest first.
    QList<NoteRecord> notes;
    // Collection c holds one note from c hours ago, 14:00 for the first and 10:00 for the fifth,
    // so sorting by newest note gives the order of the numbers.
    for (int c = 1; c <= 5; ++c)
        notes.push_back(inCollection(todayNote(c, kNow - 3600.0 * c), {c}));
    const QList<QColor> tints{Qt::red, Qt::green, Qt::blue};
    const DayContent content = contentOf(notes, tints);
    ASSERT_EQ(content.collections.size(), 3);
    EXPECT_EQ(content.collections[0].title, QStringLiteral("合集 1"));
    // The cut to three applies to the collections passed on, not to the tags: notes of the fourth
    // and fifth still get theirs.
    EXPECT_EQ(content.tags.size(), 5);
    EXPECT_EQ(content.tags.value(numberedID(1)), (TodayCollectionTag{QStringLiteral("合集 1"), Qt::red}));
    // The fourth and fifth collections take the first and second tint again.
    EXPECT_EQ(content.tags.value(numberedID(4)), (TodayCollectionTag{QStringLiteral("合集 4"), Qt::red}));
    EXPECT_EQ(content.tags.value(numberedID(5)), (TodayCollectionTag{QStringLiteral("合集 5"), Qt::green}));
}

TEST(TodayDayContent, CancelledComputationGivesEmptyContent)
{
    CancellationToken token;
    // Cancelled before the call, so the result does not hang on timing. Without the token this
    // note would be listed under today.
    token.cancel();
    const QList<NoteRecord> notes{todayNote(1, kNow - 60)};
    const DayContent content =
        makeDayContent(notes, idsOf(notes), shanghai(), keyAt(kNow), kTodayNoteLimit, {}, false, {Qt::red}, token);
    EXPECT_TRUE(content.today.isEmpty());
}

TEST(TodayContentLoader, ResultForAnOutdatedRevisionIsDroppedAndTheNewerOneShown)
{
    ContentKey key = keyAt(kNow);
    key.notes = 1;
    // Holds the computation for revision 1 until the test lets go, so the key is sure to change
    // while it runs.
    QSemaphore firstMayFinish;
    // Counted on the computing threads and read on this one, hence atomic.
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    TodayContentLoader loader({.currentKey = [&] { return key; },
                               .readInputs = [] { return TodayContentLoader::Inputs{}; },
                               .compute =
                                   [&](const TodayContentLoader::Inputs&, const ContentKey& k, const CancellationToken&) {
                                       ++started;
                                       // `k` is the key this run was started with, not the test's
                                       // changing `key`, so a run for revision 2 goes straight
                                       // through.
                                       if (k.notes == 1)
                                           firstMayFinish.acquire();
                                       DayContent content;
                                       // The note's number is the revision, so the published
                                       // content tells which run made it.
                                       content.today.push_back(todayNote(int(k.notes), kNow));
                                       ++finished;
                                       return content;
                                   }});
    int published = 0;
    QObject::connect(&loader, &TodayContentLoader::contentChanged, [&] { ++published; });
    loader.reload();
    ASSERT_TRUE(waitUntil([&] { return started == 1; }));

    // The notes change while the first computation runs; the page renders and reloads with the new key.
    key.notes = 2;
    loader.reload();
    // Released only after the second reload, so the old result arrives when its key is already out
    // of date.
    firstMayFinish.release();
    ASSERT_TRUE(waitUntil([&] { return published > 0; }));
    // Gives a second publication the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(idsOf(loader.content().today), QList<QUuid>{numberedID(2)});

    // The same key again computes nothing.
    loader.reload();
    QCoreApplication::processEvents();
    EXPECT_EQ(started, 2);
    // The outdated computation may still be on its way out of the semaphore this test owns.
    EXPECT_TRUE(waitUntil([&] { return finished == started; }));
}

TEST(TodayContentLoader, ResultIsDroppedWhenTheStoresMovedOnWithoutANewReload)
{
    ContentKey key = keyAt(kNow);
    QSemaphore mayFinish;
    TodayContentLoader loader({.currentKey = [&] { return key; },
                               .readInputs = [] { return TodayContentLoader::Inputs{}; },
                               .compute =
                                   [&](const TodayContentLoader::Inputs&, const ContentKey& k, const CancellationToken&) {
                                       if (k.review == 0)
                                           mayFinish.acquire();
                                       DayContent content;
                                       content.today.push_back(todayNote(int(10 + k.review), kNow));
                                       return content;
                                   }});
    loader.reload();
    // No reload follows this change. When the held result comes in, the loader itself has to
    // notice that the key has moved on and compute again.
    key.review = 1;
    mayFinish.release();
    ASSERT_TRUE(waitUntil([&] { return !loader.content().today.isEmpty(); }));
    // The wait above ends on content from either run: note 10 would mean that the outdated result
    // was shown, note 11 comes from the run for review 1.
    EXPECT_EQ(idsOf(loader.content().today), QList<QUuid>{numberedID(11)});
}

// ---- Timelines ----------------------------------------------------------------------------------------

TEST(TodayTimeline, NewestFirstWithTheNoteBeforeASessionOfTheSameInstant)
{
    // 14:00, shared by note 1 and the start of the session. Note 2 is from 14:59 and note 3 from
    // 13:00, so the tie sits in the middle of the list.
    const Date at = kNow - 3600;
    const QList<NoteRecord> notes{todayNote(1, at), todayNote(2, kNow - 60), todayNote(3, kNow - 7200)};
    const QList<ReminderTimerSession> sessions{focusSession(1, at, at + 600)};
    const QList<TodayTimelineItem> items = timelineItems(notes, sessions, std::nullopt, kNow, shanghai());
    QStringList ids;
    for (const TodayTimelineItem& item : items)
        ids.push_back(item.id());
    // The prefix tells the two kinds of item apart, and focusSession(1) carries the id numbered
    // 1001.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("note-00000002-0000-4000-8000-000000000000"),
                                QStringLiteral("note-00000001-0000-4000-8000-000000000000"),
                                QStringLiteral("focus-00001001-0000-4000-8000-000000000000"),
                                QStringLiteral("note-00000003-0000-4000-8000-000000000000")}));
}

TEST(TodayTimeline, RunningSessionOnlyWhenItStartedThatDay)
{
    // Neither session has an end. One started at 14:50 today, the other at 15:00 the day before,
    // and the start alone decides whether a running session is listed.
    const ReminderTimerSession today = focusSession(1, kNow - 600, std::nullopt);
    const ReminderTimerSession yesterday = focusSession(2, kNow - 86400, std::nullopt);
    const auto with = [](const ReminderTimerSession& running) {
        return timelineItems({}, {}, running, kNow, shanghai());
    };
    ASSERT_EQ(with(today).size(), 1);
    EXPECT_TRUE(with(today).first().isActive);
    EXPECT_TRUE(with(yesterday).isEmpty());
}

TEST(TodayTimeline, SessionsComeFromTheTimerStoreAndEarlierDaysOnlyFromNotes)
{
    IsolatedHome home;
    ManualClock clock(kNow);
    ReminderTimerStore timers({.clock = &clock, .dataFolder = home.dataHome(), .calendar = shanghai()});
    // Across midnight, ended today: today's, placed by its start. One two days ago on a day without notes.
    const Date midnight = *shanghai().startOfDay(QDate(2026, 3, 10));
    // Session 1 runs from 23:40 on 9 March to 00:20 on 10 March, session 2 from 15:00 to 15:30 on
    // 8 March.
    timers.setCompletedSessions({focusSession(1, midnight - 1200, midnight + 1200),
                                 focusSession(2, kNow - 2 * 86400, kNow - 2 * 86400 + 1800)});
    timers.setActiveSession(focusSession(3, kNow - 86400, std::nullopt)); // started yesterday, still running

    const QList<TodayTimelineItem> today = timelineItems({}, kNow, true, timers, shanghai());
    ASSERT_EQ(today.size(), 1);
    // Only session 1 qualifies: session 2 ended two days ago, and session 3 is running but did not
    // start today.
    EXPECT_EQ(today.first().session.id, numberedID(1001));
    EXPECT_FALSE(today.first().isActive);

    DayContent content;
    content.history[*shanghai().startOfDay(QDate(2026, 3, 9))] = {todayNote(7, kNow - 86400)};
    const QList<TodayDay> days = pastDays(content, kNow, timers, shanghai());
    // 9 March is listed for its note, and its one item shows that session 1, begun that evening,
    // is not added. 8 March has nothing but session 2 and so gets no day.
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days.first().items.size(), 1);
}

TEST(TodayReminders, CompletedListKeepsThreeOfTodayNotAlreadyListed)
{
    // A reminder counts as completed exactly when a completion time is given, so the two fields
    // cannot disagree.
    const auto reminder = [](const char* id, std::optional<Date> completed) {
        ReminderSummary r;
        r.id = QString::fromLatin1(id);
        r.isCompleted = completed.has_value();
        if (completed)
            r.completionDate = *completed;
        return r;
    };
    const QList<ReminderSummary> today{reminder("a", std::nullopt), reminder("b", kNow - 60)};
    const QList<ReminderSummary> completed{reminder("b", kNow - 60),         reminder("y", kNow - 86400),
                                           reminder("c", kNow - 120),        reminder("d", kNow - 180),
                                           reminder("e", kNow - 240),        reminder("f", kNow - 300)};
    QStringList ids;
    for (const ReminderSummary& r : todayCompletedReminders(completed, today, kNow, shanghai()))
        ids.push_back(r.id);
    // b is already in today's list and y was completed the day before. Of the four left, c, d and
    // e are the newest and fill the three places; f drops out.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}));
}
