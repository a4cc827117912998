/*
 * Checks how agent usage records travel from a JSON file to the figures and sentences shown for
 * them. The first group writes files into a temporary folder and loads them through the store,
 * covering decoding, ordering, change signals and waiting for a writer. The later groups skip the
 * file and hand entries built in memory to the functions that name agents, word actions and times,
 * cut the recent window, build and measure the chart, rank notes and group by day. Where days
 * matter, the moment and the zone are passed in, so expected dates do not move with the machine's
 * clock or time zone.
 */
#include "platform/FileCoordinator.h"
#include "support/TestSupport.h"
#include "ui/memory/hub/AgentContextUsage.h"
#include "ui/memory/hub/AgentContextUsageStore.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <thread>

namespace pinwharf {
namespace usage_model_test {

// A fixed zone keeps day boundaries the same on whatever machine runs the tests.
const QTimeZone kShanghai(QByteArrayLiteral("Asia/Shanghai"));

// The default hour is noon, well away from both ends of the day, so tests that care about a
// boundary have to spell out the time.
Date at(int y, int m, int d, int h = 12, int min = 0, const QTimeZone& zone = kShanghai)
{
    return Date::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), zone));
}

// The braces are stripped because that is the form the store accepts inside noteIDs; the "braced
// id" case below shows the other form being dropped.
QString idText(int n)
{
    return test::numberedID(n).toString(QUuid::WithoutBraces);
}

// Builds one JSON object with the required fields. The text in extra is pasted in unescaped before
// the closing brace, with the comma added here, so it must be a complete member such as
// "noteCount":3. createdAt is written as a number with three decimals, which the ISO date case
// depends on for contrast.
QByteArray record(const QString& id, double createdAt, const QString& extra = {})
{
    return QStringLiteral(R"({"id":"%1","agent":"codex","tool":"search_objects","kind":"read","createdAt":%2%3})")
        .arg(id)
        .arg(createdAt, 0, 'f', 3)
        .arg(extra.isEmpty() ? QString() : QStringLiteral(",") + extra)
        .toUtf8();
}

// Gives each entry a random id and leaves noteIDs, noteCount, purpose and projectID at their
// defaults. Tests that need those fields set them on the returned copy.
AgentContextUsageEntry entry(const QString& agent, Date createdAt, const QString& kind = QStringLiteral("read"))
{
    AgentContextUsageEntry e;
    e.id = QUuid::createUuid().toString();
    e.agent = agent;
    e.tool = QStringLiteral("search_objects");
    e.kind = kind;
    e.createdAt = createdAt;
    return e;
}

class UsageStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return QDir(dir.path()).filePath(QStringLiteral("agent-context-usage.json")); }
    // Passing null writes nothing, so the store meets whatever is already in the folder. The wait
    // uses EXPECT because gtest's ASSERT macros need a function returning void. The list is
    // returned by value, since the store is destroyed on return.
    QList<AgentContextUsageEntry> loadFile(const QByteArray* bytes)
    {
        if (bytes)
            test::writeFile(file(), *bytes);
        AgentContextUsageStore store(dir.path());
        QFuture<void> done = store.load();
        EXPECT_TRUE(test::waitUntil([&] { return done.isFinished(); }, 5000));
        return store.entries();
    }
};

TEST_F(UsageStoreTest, DecodesEachRecordOnItsOwnAndDropsOnlyTheBadOnes)
{
    const QString a = idText(1), b = idText(2);
    struct Case {
        const char* name;
        // Keeps "there is no file" apart from a file with some content; an empty byte array could
        // not say which was meant.
        std::optional<QByteArray> file;
        qsizetype records;
        qsizetype ids = 0;
        qint64 count = 0;
    };
    // Two kinds of damage are told apart. A missing tool, a text date, a numeric actor, or a
    // noteCount that is text or 2.5 loses the whole record, while a null field counts as absent.
    // Bad note ids cost less: of three ids with "nope" among them two stay, and the absent count
    // becomes 2. A number inside the list empties the list but keeps the record. An explicit count
    // of 0 beside two ids is kept as 0 and not recomputed.
    const Case cases[] = {
        {"no file", std::nullopt, 0},
        {"an object", QByteArray("{}"), 0},
        {"plain text", QByteArray("agents were here"), 0},
        {"ISO date beside a good one",
         "[" + record(QStringLiteral("x"), 1000) + R"(,{"id":"y","agent":"codex","tool":"t","kind":"read","createdAt":"2026-01-01T00:00:00Z"}])",
         1},
        {"no noteIDs", "[" + record(QStringLiteral("x"), 1000) + "]", 1, 0, 0},
        {"three ids, one invalid, no count",
         "[" + record(QStringLiteral("x"), 1000, QStringLiteral(R"("noteIDs":["%1","nope","%2"])").arg(a, b)) + "]", 1, 2, 2},
        {"count as text", "[" + record(QStringLiteral("x"), 1000, QStringLiteral(R"("noteCount":"3")")) + "]", 0},
        {"count 2.5", "[" + record(QStringLiteral("x"), 1000, QStringLiteral(R"("noteCount":2.5)")) + "]", 0},
        {"count 0 with two ids",
         "[" + record(QStringLiteral("x"), 1000, QStringLiteral(R"("noteIDs":["%1","%2"],"noteCount":0)").arg(a, b)) + "]", 1, 2, 0},
        {"braced id",
         "[" + record(QStringLiteral("x"), 1000, QStringLiteral(R"("noteIDs":["{%1}","%2"])").arg(a, b)) + "]", 1, 1, 1},
        {"ids holding a number",
         "[" + record(QStringLiteral("x"), 1000, QStringLiteral(R"("noteIDs":["%1",7],"noteCount":null)").arg(a)) + "]", 1, 0, 0},
        {"null actor and purpose", "[" + record(QStringLiteral("x"), 1000, QStringLiteral(R"("actor":null,"purpose":null)")) + "]", 1},
        {"numeric actor", "[" + record(QStringLiteral("x"), 1000, QStringLiteral(R"("actor":3)")) + "]", 0},
        {"missing tool", R"([{"id":"x","agent":"codex","kind":"read","createdAt":1}])", 0},
        {"not an object", "[3, \"x\", null]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // loadFile(nullptr) leaves the folder alone, so without this a "no file" case placed later
        // in the table would read the bytes of the case before it.
        QFile::remove(file());
        const QByteArray bytes = c.file.value_or(QByteArray());
        const auto entries = loadFile(c.file ? &bytes : nullptr);
        // Must be an ASSERT: the checks below index entries[0], which does not exist if a record
        // was wrongly dropped.
        ASSERT_EQ(entries.size(), c.records);
        if (c.records == 1) {
            EXPECT_EQ(entries[0].noteIDs.size(), c.ids);
            EXPECT_EQ(entries[0].noteCount, c.count);
        }
    }
}

TEST_F(UsageStoreTest, OrdersNewestFirstKeepingFileOrderForEqualDatesAndPublishesOnlyChanges)
{
    // The two records dated 50 stand apart in the file, with the newest between them, so their
    // final order shows that ties keep file order and are not merely left where they were.
    test::writeFile(file(), "[" + record(QStringLiteral("old"), 10) + "," + record(QStringLiteral("tie-a"), 50) + ","
                                + record(QStringLiteral("new"), 90) + "," + record(QStringLiteral("tie-b"), 50) + "]");
    AgentContextUsageStore store(dir.path());
    // Attached before the first load so that its signal is counted too.
    QSignalSpy published(&store, &AgentContextUsageStore::entriesChanged);
    QFuture<void> first = store.load();
    ASSERT_TRUE(test::waitUntil([&] { return first.isFinished(); }, 5000));
    QStringList ids;
    for (const auto& e : store.entries())
        ids.append(e.id);
    // Dates 90, 50, 50, 10: the sort has to be stable for tie-a to stay ahead of tie-b.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("new"), QStringLiteral("tie-a"), QStringLiteral("tie-b"), QStringLiteral("old")}));
    QFuture<void> second = store.load();
    ASSERT_TRUE(test::waitUntil([&] { return second.isFinished(); }, 5000));
    // The second load read an unchanged file, so the count is still 1 from the first. A signal on
    // every load would make listeners refresh for nothing.
    EXPECT_EQ(published.count(), 1);

    // Losing the file is a change like any other: the entries empty out and the signal count goes
    // from 1 to 2.
    QFile::remove(file());
    QFuture<void> third = store.load();
    ASSERT_TRUE(test::waitUntil([&] { return third.isFinished(); }, 5000));
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(published.count(), 2);
}

TEST_F(UsageStoreTest, WaitsWhileAWriterHoldsTheFile)
{
    test::writeFile(file(), "[]");
    // The two flags form a handshake between the threads: locked tells the test that the writer is
    // inside its exclusive section, and release tells the writer that it may leave.
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread writer([&] {
        (void)FileCoordinator::coordinate(file(), FileCoordinator::Access::exclusive, [&] {
            // The new content is on disk before locked is set, so the final check for "written"
            // cannot tell a waiting load from a hasty one. The 200 ms check further down is what
            // does that.
            test::writeFile(file(), "[" + record(QStringLiteral("written"), 5) + "]");
            locked = true;
            while (!release)
                std::this_thread::yield();
        });
    });
    // Starting the load before the writer has the lock would let it finish early with the empty
    // list, and the test would prove nothing.
    while (!locked)
        std::this_thread::yield();
    AgentContextUsageStore store(dir.path());
    QFuture<void> done = store.load();
    // Given the chance, a load that ignored the lock would finish here.
    EXPECT_FALSE(test::waitUntil([&] { return done.isFinished(); }, 200));
    // Release has to come before the join, as the writer spins until it is set. The check above is
    // an EXPECT for a related reason: an ASSERT failing there would leave the test with the thread
    // still joinable, and destroying such a std::thread ends the process.
    release = true;
    writer.join();
    ASSERT_TRUE(test::waitUntil([&] { return done.isFinished(); }, 5000));
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_EQ(store.entries()[0].id, QStringLiteral("written"));
}

TEST(AgentIdentityTest, MapsAgentStringsAndConnectionNames)
{
    struct Case {
        QString agent;
        QString key, name, initial;
        int slot;
    };
    // Several agent strings can share one key, as codex and codex-local do, and so share a colour
    // and a bar. Matching respects case: "Codex" is not the known agent, keeps its own text as key
    // and lands in slot 3. Slot 3 is shared by agents without a reserved slot, so it cannot
    // identify one. Their initial is normally the first letter in upper case, é giving É, but
    // Cursor has its own two letters, and an empty string yields empty fields.
    const Case cases[] = {
        {QStringLiteral("codex"), QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("C"), 0},
        {QStringLiteral("codex-local"), QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("C"), 0},
        {QStringLiteral("claude-code"), QStringLiteral("claude-code"), QStringLiteral("Claude Code"), QStringLiteral("A"), 1},
        {QStringLiteral("penrill"), QStringLiteral("penrill"), QStringLiteral("文珞 AI"), QStringLiteral("文"), 2},
        {QStringLiteral("kelvo-macos"), QStringLiteral("penrill"), QStringLiteral("文珞 AI"), QStringLiteral("文"), 2},
        {QStringLiteral("cursor"), QStringLiteral("cursor"), QStringLiteral("Cursor"), QStringLiteral("Cu"), 3},
        {QStringLiteral("Codex"), QStringLiteral("Codex"), QStringLiteral("Codex"), QStringLiteral("C"), 3},
        {QStringLiteral("éclair"), QStringLiteral("éclair"), QStringLiteral("éclair"), QStringLiteral("É"), 3},
        {QString(), QString(), QString(), QString(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent.toStdString());
        const AgentIdentity id = AgentIdentity::fromAgent(c.agent);
        EXPECT_EQ(id, (AgentIdentity{c.key, c.name, c.initial, c.slot}));
    }
    // Connection names are free text, so a known agent is found inside a longer name. When both
    // Codex and Claude occur, Claude wins although it stands second. A name with neither becomes
    // its own key and name in slot 3.
    EXPECT_EQ(AgentIdentity::fromConnectionName(QStringLiteral("My Claude Desktop")).key, QStringLiteral("claude-code"));
    EXPECT_EQ(AgentIdentity::fromConnectionName(QStringLiteral("Codex and Claude")).key, QStringLiteral("claude-code"));
    EXPECT_EQ(AgentIdentity::fromConnectionName(QStringLiteral("Work Mac")),
              (AgentIdentity{QStringLiteral("Work Mac"), QStringLiteral("Work Mac"), QStringLiteral("W"), 3}));

    // Reserved slots have fixed colours, which may differ by scheme; slot 3 falls back to the
    // theme's secondary text colour.
    EXPECT_EQ(AgentIdentity::fromAgent(QStringLiteral("codex")).color(ColorScheme::light), QColor(0, 150, 140));
    EXPECT_EQ(AgentIdentity::fromAgent(QStringLiteral("claude-code")).color(ColorScheme::dark), QColor(125, 111, 220));
    EXPECT_EQ(AgentIdentity::fromAgent(QStringLiteral("x")).color(ColorScheme::dark), AppColor::appSecondaryText(ColorScheme::dark));

    // Given in the reverse of the expected order. Claude Code leads by its slot. Cursor and cline
    // share slot 3 and fall back to the name compared with case, where "C" precedes "c"; ignoring
    // case would put cline first.
    QList<AgentIdentity> ids{AgentIdentity::fromAgent(QStringLiteral("cline")), AgentIdentity::fromAgent(QStringLiteral("cursor")),
                             AgentIdentity::fromAgent(QStringLiteral("claude-code"))};
    sortAgentIdentities(ids);
    EXPECT_EQ(ids[0].name, QStringLiteral("Claude Code"));
    EXPECT_EQ(ids[1].name, QStringLiteral("Cursor"));
    EXPECT_EQ(ids[2].name, QStringLiteral("cline"));
}

TEST(UsageWordingTest, ActionTextsByToolKindCountAndPurpose)
{
    struct Case {
        QString tool, kind;
        qint64 count;
        bool project;
        QString purpose;
        QString expected;
    };
    // A count of 0 is worded as 1 when searching or browsing. Saving a note and proposing a memory
    // ignore the count altogether, and the latter picks its sentence by whether a projectID is
    // set. For other tools the exact kind "write" decides, so "Write" and an empty kind both read
    // as reading. The purpose is trimmed before use: "  写周报\n" goes in without its spaces, and one
    // of blanks alone adds no prefix.
    const Case cases[] = {
        {QStringLiteral("search_objects"), QStringLiteral("read"), 0, false, {}, QStringLiteral("搜索时用到了 1 条随手记")},
        {QStringLiteral("search_objects"), QStringLiteral("read"), 12, false, {}, QStringLiteral("搜索时用到了 12 条随手记")},
        {QStringLiteral("list_notes"), QStringLiteral("read"), 0, false, {}, QStringLiteral("浏览了 1 条随手记")},
        {QStringLiteral("save_note"), QStringLiteral("write"), 9, false, {}, QStringLiteral("存了一条新随手记")},
        {QStringLiteral("propose_memory"), QStringLiteral("write"), 4, true, {}, QStringLiteral("记下了一条项目进度")},
        {QStringLiteral("propose_memory"), QStringLiteral("write"), 4, false, {}, QStringLiteral("提了一条关于你的记忆")},
        {QStringLiteral("other"), QStringLiteral("write"), 3, false, {}, QStringLiteral("写回了 3 条随手记")},
        {QStringLiteral("other"), QStringLiteral("Write"), 3, false, {}, QStringLiteral("读了 3 条随手记")},
        {QStringLiteral("other"), QString(), 1, false, {}, QStringLiteral("读了 1 条随手记")},
        {QStringLiteral("list_notes"), QStringLiteral("read"), 2, false, QStringLiteral(" \n "), QStringLiteral("浏览了 2 条随手记")},
        {QStringLiteral("list_notes"), QStringLiteral("read"), 2, false, QStringLiteral("  写周报\n"),
         QStringLiteral("为「写周报」浏览了 2 条随手记")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        AgentContextUsageEntry e = entry(QStringLiteral("codex"), Date(0), c.kind);
        e.tool = c.tool;
        e.noteCount = c.count;
        e.purpose = c.purpose;
        if (c.project)
            e.projectID = QStringLiteral("p");
        EXPECT_EQ(usageActionWithPurpose(e), c.expected);
    }
    // Pins down the case-sensitive test that the wording of "Write" above rests on.
    EXPECT_FALSE(entry(QStringLiteral("codex"), Date(0), QStringLiteral("Write")).isWrite());
}

TEST(UsageWordingTest, TimeTextIsTodayWithTimeElseMonthAndDay)
{
    const Date now = at(2026, 3, 20, 15, 0);
    EXPECT_TRUE(usageTimeText(at(2026, 3, 20, 9, 5), now, kShanghai).startsWith(QStringLiteral("今天 ")));
    // Matching the part "9:05" accepts both 9:05 and 09:05, so the test does not fix the padding
    // of the hour.
    EXPECT_TRUE(usageTimeText(at(2026, 3, 20, 9, 5), now, kShanghai).contains(QStringLiteral("9:05")));
    // The day is decided by the calendar in the given zone. An entry of the previous day loses the
    // word for today and shows its day number, without the year.
    const QString yesterday = usageTimeText(at(2026, 3, 19, 9, 5), now, kShanghai);
    EXPECT_FALSE(yesterday.contains(QStringLiteral("今天")));
    EXPECT_TRUE(yesterday.contains(QStringLiteral("19"))) << yesterday.toStdString();
    EXPECT_FALSE(yesterday.contains(QStringLiteral("2026")));
}

TEST(UsageWindowTest, FourteenCalendarDaysFromMidnightThirteenDaysAgo)
{
    const Date now = at(2026, 3, 20, 15, 0);
    // Today counts as one of the fourteen days, so the window opens 13 days back: 20 − 13 gives 7
    // March at 00:00. The entry at that instant is kept and the one a second earlier is dropped,
    // leaving 2 of 3.
    const Date start = Date::fromDateTime(QDate(2026, 3, 7).startOfDay(kShanghai));
    const QList<AgentContextUsageEntry> all{entry(QStringLiteral("codex"), now), entry(QStringLiteral("codex"), start),
                                            entry(QStringLiteral("codex"), start + -1)};
    EXPECT_EQ(recentUsageEntries(all, now, kShanghai).size(), 2);
}

TEST(UsageChartModelTest, DaysAgentsScaleAndFigures)
{
    const Date now = at(2026, 3, 20, 15, 0);
    const Date todayStart = Date::fromDateTime(QDate(2026, 3, 20).startOfDay(kShanghai));

    // With no entries the chart still has its 14 days, today last at index 13, and a scale of 4,
    // so code that divides by the scale does not meet zero.
    const UsageChartModel empty = UsageChartModel::make({}, now, kShanghai);
    ASSERT_EQ(empty.days.size(), 14);
    EXPECT_EQ(empty.days.last().date, todayStart);
    EXPECT_TRUE(empty.agents.isEmpty());
    EXPECT_EQ(empty.scaleMax, 4);
    EXPECT_EQ(empty.reads + empty.writes, 0);
    EXPECT_EQ(UsageChartGeometry::daySummary(empty, 13, kShanghai), QStringLiteral("今天，共 0 次"));

    // 6 March is one day before the first column. Together with the entry 86400 seconds after now,
    // it puts one record just outside each end of the chart.
    const Date fourteenBefore = Date::fromDateTime(QDate(2026, 3, 6).startOfDay(kShanghai));
    const UsageChartModel edges = UsageChartModel::make(
        {entry(QStringLiteral("codex"), todayStart), entry(QStringLiteral("codex"), fourteenBefore, QStringLiteral("write")),
         entry(QStringLiteral("codex"), now + 86400)},
        now, kShanghai);
    EXPECT_EQ(edges.days.last().total(), 1);
    int drawn = 0;
    for (const auto& d : edges.days)
        drawn += d.total();
    // Outside records must not be folded into the nearest column. The reads and writes below still
    // count them, 2 and 1, because those figures cover the whole list passed in; a caller that
    // wants fourteen-day figures has to filter first.
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(edges.reads, 2);
    EXPECT_EQ(edges.writes, 1);

    const UsageChartModel merged = UsageChartModel::make(
        {entry(QStringLiteral("codex"), now), entry(QStringLiteral("codex-local"), now), entry(QStringLiteral("zeta"), now),
         entry(QStringLiteral("alpha"), now), entry(QStringLiteral("claude-code"), now)},
        now, kShanghai);
    // codex and codex-local meet under one key, so their counts add up to 2 in one bar segment.
    EXPECT_EQ(merged.days.last().counts.value(QStringLiteral("codex")), 2);
    QStringList order;
    for (const auto& a : merged.agents)
        order.append(a.name);
    // Reserved slots come first, then the rest by name, whatever order the entries had. Colours
    // and stacking follow this list, so it must not change with the data's order.
    EXPECT_EQ(order, (QStringList{QStringLiteral("Codex"), QStringLiteral("Claude Code"), QStringLiteral("alpha"), QStringLiteral("zeta")}));

    // The scale is the peak rounded up to a multiple of four and at least 4: a peak of 5 gives 8,
    // and 9 gives 12.
    for (const auto& [peak, scale] : {std::pair{0, 4}, {3, 4}, {4, 4}, {5, 8}, {9, 12}}) {
        QList<AgentContextUsageEntry> entries;
        for (int i = 0; i < peak; ++i)
            entries.append(entry(QStringLiteral("codex"), now));
        EXPECT_EQ(UsageChartModel::make(entries, now, kShanghai).scaleMax, scale) << peak;
    }
}

TEST(UsageChartModelTest, WindowOverADaylightSavingChangeStartsEachDayAtLocalMidnight)
{
    // New York skipped an hour on 9 March 2025, inside this window. Stepping back from 15 March in
    // blocks of 86400 seconds would put the start of 9 March at 23:00 on the 8th. Days have to be
    // stepped by calendar date and turned into local midnights, which the loop checks for all 14.
    const QTimeZone newYork(QByteArrayLiteral("America/New_York"));
    const Date now = Date::fromDateTime(QDateTime(QDate(2025, 3, 15), QTime(10, 0), newYork));
    const UsageChartModel model = UsageChartModel::make({}, now, newYork);
    ASSERT_EQ(model.days.size(), 14);
    for (const auto& day : model.days)
        EXPECT_EQ(day.date.toDateTime(newYork).time(), QTime(0, 0));
    EXPECT_EQ(model.days.first().date.toDateTime(newYork).date(), QDate(2025, 3, 2));
}

TEST(UsageChartGeometryTest, SegmentsTooltipAndSummaries)
{
    const Date now = at(2026, 3, 20, 15, 0);
    // Two agents share today's column to form a stack; the third entry falls a day earlier and
    // gives column 12 a summary of its own.
    const UsageChartModel model = UsageChartModel::make(
        {entry(QStringLiteral("codex"), now), entry(QStringLiteral("claude-code"), now), entry(QStringLiteral("codex"), now + -(86400))},
        now, kShanghai);
    ASSERT_EQ(model.scaleMax, 4);
    const auto segments = UsageChartGeometry::segments(model, 13, 560);
    ASSERT_EQ(segments.size(), 2);
    // Codex (first agent) at the bottom, 2 shorter; Claude Code on top with the full 33 and the rounded top.
    EXPECT_EQ(segments[0].agentKey, QStringLiteral("codex"));
    EXPECT_DOUBLE_EQ(segments[0].height, 31);
    // The plot is 132 high and the scale is 4, so one use is worth 33. The lower segment runs from
    // 101 to 132 and the upper one from 66 to 99, which leaves the gap of 2 between them.
    EXPECT_DOUBLE_EQ(segments[0].y + segments[0].height, 132);
    EXPECT_FALSE(segments[0].roundedTop);
    EXPECT_DOUBLE_EQ(segments[1].height, 33);
    EXPECT_DOUBLE_EQ(segments[0].y - (segments[1].y + segments[1].height), 2);
    EXPECT_TRUE(segments[1].roundedTop);
    EXPECT_DOUBLE_EQ(segments[1].width, 20); // min(40 / 2, 22)

    // The tooltip is 170 wide and centred on its column, then held inside the chart. Column 0 has
    // its centre at 20, and 20 − 85 would be −65, so it becomes 0. Column 13 would start at 455
    // and is pulled back to 390. Column 6 needs no correction: 260 − 85 = 175.
    EXPECT_DOUBLE_EQ(UsageChartGeometry::tooltipX(560, 14, 0), 0);
    EXPECT_DOUBLE_EQ(UsageChartGeometry::tooltipX(560, 14, 13), 560 - 170);
    EXPECT_DOUBLE_EQ(UsageChartGeometry::tooltipX(560, 14, 6), 40 * 6.5 - 85);

    EXPECT_EQ(UsageChartGeometry::daySummary(model, 13, kShanghai), QStringLiteral("今天，共 2 次，Codex 1 次，Claude Code 1 次"));
    EXPECT_TRUE(UsageChartGeometry::daySummary(model, 12, kShanghai).endsWith(QStringLiteral("，共 1 次，Codex 1 次")));

    const QStringList labels = UsageChartGeometry::dateLabels(model, kShanghai);
    ASSERT_EQ(labels.size(), 14);
    EXPECT_EQ(labels[13], QStringLiteral("今天"));
    // A column without a visible label holds a single space, not an empty string, so the list
    // keeps one label per day and indexes match the days.
    EXPECT_EQ(labels[0], QStringLiteral(" "));
    EXPECT_TRUE(labels[1].contains(QStringLiteral("3")) && labels[1].contains(QStringLiteral("8"))) << labels[1].toStdString();
}

TEST(NoteUsageCountTest, MostUsedCountsEveryOccurrenceDropsDeletedAndBreaksTiesByDisplayDate)
{
    QHash<QUuid, NoteRecord> notes;
    // Display dates rise with the number, 1001 to 1008, so among equally used notes the higher
    // number comes first unless a preserved date says otherwise.
    for (int i = 1; i <= 8; ++i) {
        NoteRecord n;
        n.id = test::numberedID(i);
        n.title = QStringLiteral("note %1").arg(i);
        n.syncUpdatedAt = Date(1000 + i);
        notes.insert(n.id, n);
    }
    // Note 2 is preserved at an old date although synced later: note 3 wins the tie.
    notes[test::numberedID(2)].preservedUpdatedAt = Date(10);
    notes[test::numberedID(2)].syncUpdatedAt = Date(5000);
    notes.remove(test::numberedID(8)); // deleted since
    // Returning nullopt stands for a note that is gone; the ranking has to drop it.
    auto lookup = [&](const QUuid& id) -> std::optional<NoteRecord> {
        if (!notes.contains(id))
            return std::nullopt;
        return notes.value(id);
    };
    // Fills noteIDs and leaves noteCount alone, because the ranking counts the ids themselves,
    // repeats included.
    auto uses = [](std::initializer_list<int> ids) {
        AgentContextUsageEntry e = entry(QStringLiteral("codex"), Date(0));
        for (int i : ids)
            e.noteIDs.append(test::numberedID(i));
        return e;
    };
    // Note 1 occurs twice in the first entry and once in the last, so it counts 3. Note 8 also
    // reaches 3, but it was removed above and must not take a place.
    const QList<AgentContextUsageEntry> entries{uses({1, 1, 2, 3}), uses({8, 8, 8, 4}), uses({5, 6, 7, 1})};
    const auto top = mostUsedNotes(entries, lookup);
    // The default limit is five, although seven notes remain.
    ASSERT_EQ(top.size(), 5);
    EXPECT_EQ(top[0].note.id, test::numberedID(1));
    EXPECT_EQ(top[0].count, 3);
    // All others used once: by display date, latest first (7, 6, 5, 4, then 3 before 2).
    EXPECT_EQ(top[1].note.id, test::numberedID(7));
    EXPECT_EQ(top[4].note.id, test::numberedID(4));
    // A limit above the number of notes returns them all. Note 3, dated 1003, precedes note 2,
    // whose preserved date of 10 outranks its sync date of 5000.
    const auto all = mostUsedNotes(entries, lookup, 10);
    ASSERT_EQ(all.size(), 7);
    EXPECT_EQ(all[5].note.id, test::numberedID(3));
    EXPECT_EQ(all[6].note.id, test::numberedID(2));
}

TEST(UsageHistoryGroupsTest, DaysNewestFirstEntriesKeepTheirOrder)
{
    const Date now = at(2026, 3, 20, 15, 0);
    // The entry for the 17th sits between two of the 20th, so grouping has to gather by day and
    // not just cut the list where the day changes.
    const QList<AgentContextUsageEntry> entries{entry(QStringLiteral("a"), at(2026, 3, 20, 23, 59)),
                                                entry(QStringLiteral("b"), at(2026, 3, 17, 8, 0)),
                                                entry(QStringLiteral("c"), at(2026, 3, 20, 8, 0))};
    const auto groups = groupUsageByDay(entries, kShanghai);
    ASSERT_EQ(groups.size(), 2);
    // A group is keyed by local midnight of its day, not by the time of its first entry.
    EXPECT_EQ(groups[0].day, usageDayStart(now, kShanghai));
    ASSERT_EQ(groups[0].entries.size(), 2);
    EXPECT_EQ(groups[0].entries[0].agent, QStringLiteral("a"));
    EXPECT_EQ(groups[0].entries[1].agent, QStringLiteral("c"));
}

} // namespace usage_model_test
} // namespace pinwharf
