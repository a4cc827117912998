/*
 * Tests the plain conversion functions behind the service, without a store or a clock. One group
 * covers the checklist text kept inside a reminder's notes: building it, swapping it in existing
 * notes and choosing notes for a step. The other covers reading a stored reminder back into a
 * summary, with its early offset, colour and fallback values. Most tests walk a table of inputs
 * and expected results.
 */
#include "reminders/ReminderChecklist.h"
#include "reminders/ReminderConversions.h"
#include "reminders/ReminderTestSupport.h"

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

ReminderSubtask subtask(const QString& title, bool done = false)
{
    ReminderSubtask s;
    s.title = title;
    s.isCompleted = done;
    return s;
}

// The text is a heading line followed by one line per subtask, with a ticked or an empty box.
// Titles are trimmed first, and one that is blank after that gets no line. With no line left the
// result is no value at all, not a lone heading.
TEST(ReminderChecklistText, OneLinePerTitledSubtaskAndNoneWhenNothingIsLeft)
{
    EXPECT_EQ(subtaskChecklist({subtask(QStringLiteral("买牛奶")), subtask(QStringLiteral("  订票\n"), true)}),
              QStringLiteral("子任务：\n☐ 买牛奶\n☑ 订票"));
    EXPECT_EQ(subtaskChecklist({subtask(QString()), subtask(QStringLiteral("写提纲")), subtask(QStringLiteral(" \t"))}),
              QStringLiteral("子任务：\n☐ 写提纲"));
    EXPECT_EQ(subtaskChecklist({subtask(QStringLiteral(" ")), subtask(QString())}), std::nullopt);
    EXPECT_EQ(subtaskChecklist({}), std::nullopt);
}

// The block is the heading plus the box lines right below it. Replacing it swaps those lines, and
// passing no checklist removes them along with one separating blank line.
TEST(ReminderChecklistText, ReplacingTheBlockKeepsWhatTheUserWrote)
{
    const QString block = QStringLiteral("子任务：\n☐ a");
    const QString done = QStringLiteral("子任务：\n☑ a");
    // Stands for three things depending on the column: no notes yet, a request to remove the
    // block, or notes that end up unset.
    const std::optional<QString> none;
    struct Case {
        std::optional<QString> notes;
        std::optional<QString> checklist;
        std::optional<QString> expected;
    };
    // Take "前\n子任务：\n☐ a\n\n后\n" with no checklist: heading, box line and the blank line below go,
    // so 前 and 后 become neighbours. When the block is last, as after 开头, the blank line above it
    // goes instead. New checklists are passed with plain LF, yet notes that use CR LF get CR LF
    // throughout, including the separator put in front of existing notes.
    const Case cases[] = {
        // The block alone behaves as a plain overwrite.
        {block, done, done},
        {block, none, none},
        {none, done, done},
        {QString(), none, none},
        // Text after, before and around the block stays where it was.
        {QStringLiteral("子任务：\n☐ a\n\n我的备注"), done, QStringLiteral("子任务：\n☑ a\n\n我的备注")},
        {QStringLiteral("子任务：\n☐ a\n\n我的备注"), none, QStringLiteral("我的备注")},
        {QStringLiteral("开头\n\n子任务：\n☐ a\n☐ b"), done, QStringLiteral("开头\n\n子任务：\n☑ a")},
        {QStringLiteral("开头\n\n子任务：\n☐ a"), none, QStringLiteral("开头")},
        {QStringLiteral("前\n子任务：\n☐ a\n\n后\n"), none, QStringLiteral("前\n后\n")},
        // Only one blank line goes with the block; further ones are the user's.
        {QStringLiteral("子任务：\n☐ a\n\n\n备注"), none, QStringLiteral("\n备注")},
        // Notes without a block get it first.
        {QStringLiteral("我的备注"), block, QStringLiteral("子任务：\n☐ a\n\n我的备注")},
        {QStringLiteral("我的备注"), none, QStringLiteral("我的备注")},
        // A box line after the user's text is not part of the block.
        {QStringLiteral("子任务：\n☐ a\n备注\n☐ 我的"), none, QStringLiteral("备注\n☐ 我的")},
        // Notes with CR LF line ends (written by another client): the block is found and keeps their line ends.
        {QStringLiteral("子任务：\r\n☐ a\r\n\r\n我的备注"), done, QStringLiteral("子任务：\r\n☑ a\r\n\r\n我的备注")},
        {QStringLiteral("子任务：\r\n☐ a\r\n☐ b"), done, QStringLiteral("子任务：\r\n☑ a")},
        {QStringLiteral("子任务：\r\n☐ a\r\n\r\n我的备注"), none, QStringLiteral("我的备注")},
        {QStringLiteral("前\r\n子任务：\r\n☐ a\r\n\r\n后\r\n"), none, QStringLiteral("前\r\n后\r\n")},
        {QStringLiteral("开头\r\n\r\n子任务：\r\n☐ a"), none, QStringLiteral("开头")},
        {QStringLiteral("子任务：\r\n☐ a\r\n"), none, none},
        {QStringLiteral("我的\r\n备注"), block, QStringLiteral("子任务：\r\n☐ a\r\n\r\n我的\r\n备注")},
    };
    // The rows share one assertion, so the failure message prints both inputs to show which row
    // broke.
    for (const Case& c : cases)
        EXPECT_EQ(replacingChecklist(c.notes, c.checklist), c.expected)
            << c.notes.value_or(QStringLiteral("<none>")).toStdString() << " + "
            << c.checklist.value_or(QStringLiteral("<none>")).toStdString();
}

// A step's own notes win once trimmed. If they are blank, the trimmed source text is used, unless
// it equals the trimmed title and would only repeat it. A blank source gives no notes.
TEST(ReminderChecklistText, StepNotesFallBackToTheSourceTextWhenItSaysMore)
{
    struct Case {
        QString notes;
        QString title;
        QString source;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("交报告"), QStringLiteral(" 明天下午三点交报告\n"), QStringLiteral("明天下午三点交报告")},
        {QString(), QStringLiteral(" 交报告 "), QStringLiteral("交报告"), std::nullopt},
        {QStringLiteral("  带上 U 盘 "), QStringLiteral("交报告"), QStringLiteral("明天交报告"), QStringLiteral("带上 U 盘")},
        {QStringLiteral(" \n"), QStringLiteral("交报告"), QStringLiteral("  "), std::nullopt},
    };
    for (const Case& c : cases) {
        ReminderStep step;
        step.title = c.title;
        step.notes = c.notes;
        EXPECT_EQ(stepNotes(step, c.source), c.expected) << c.source.toStdString();
    }
}

// The lead is the due moment minus the alarm's date, and it must equal one of the known offsets.
// The first match in list order wins, whether or not it is the longest or shortest.
TEST(ReminderReadBack, EarlyOffsetIsTheFirstAlarmExactlyOneOffsetBeforeTheDueMinute)
{
    const Date due = wallTime("2025-03-05", 9, 0);
    // Counts backwards from the due moment: at(300) is 08:55, and a negative argument gives an
    // alarm after 09:00.
    const auto at = [due](double secondsBefore) { return ReminderAlarm::absolute(due + -secondsBefore); };
    // Has no absolute date, so there is no lead to compare; the search must pass over it.
    const ReminderAlarm relative{std::nullopt, 0};
    struct Case {
        QList<ReminderAlarm> alarms;
        ReminderEarlyOffset expected;
    };
    // In the third row the search skips the relative alarm and the 20 minutes (1200 s), stops at
    // 86400 s and never reaches the 300 s entry. A lead of 899.5 s rounds to 900 and matches,
    // 3599.4 s rounds to 3599 and does not. 855 s is 45 s short of a quarter of an hour, and there
    // is no tolerance for that.
    const Case cases[] = {
        {{at(0), at(1800)}, ReminderEarlyOffset::thirtyMinutes},
        {{at(1200)}, ReminderEarlyOffset::none},
        {{relative, at(1200), at(86400), at(300)}, ReminderEarlyOffset::oneDay},
        // Rounded to the second, halves away from zero.
        {{at(899.5)}, ReminderEarlyOffset::fifteenMinutes},
        {{at(3599.4)}, ReminderEarlyOffset::none},
        // An alarm after the due moment gives a negative lead and is skipped.
        {{at(-300), at(3600)}, ReminderEarlyOffset::oneHour},
        {{at(855)}, ReminderEarlyOffset::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(earlyReminderOffset(due, c.alarms), c.expected);
    // The same alarm would match five minutes if there were a due date to measure from.
    EXPECT_EQ(earlyReminderOffset(std::nullopt, {at(300)}), ReminderEarlyOffset::none);
}

// One or two components are read as grey: the first is repeated three times and the second
// dropped, so {0.5, 1.0} becomes {0.5, 0.5, 0.5}. A fourth component is dropped too, and an empty
// list stays empty.
TEST(ReminderReadBack, ColourComponentsAreAlwaysRedGreenBlueOrNone)
{
    struct Case {
        QList<double> components;
        QList<FiniteDouble> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{0.5, 1.0}, {0.5, 0.5, 0.5}},
        {{0.25}, {0.25, 0.25, 0.25}},
        {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}},
        {{0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colorComponents(c.components), c.expected);
}

// Covers the fallbacks by converting the same item twice, first with most fields filled in, then
// with blank ones.
TEST(ReminderReadBack, SummaryFieldsFromAStoredReminder)
{
    const ZonedCalendar calendar(kShanghai);
    ReminderItem item;
    item.localId = QStringLiteral("inbox/1.ics");
    // The padding must be gone from syncID.
    item.externalId = QStringLiteral("  UID-1\n");
    item.due = DueComponents{QDate(2025, 3, 5), QTime(14, 30)};
    item.priority = 5;
    item.isCompleted = true;
    item.completionDate = wallTime("2025-03-04", 8, 0);
    const ReminderSummary summary = reminderSummary(item, calendar);
    EXPECT_EQ(summary.id, item.localId);
    EXPECT_EQ(summary.syncID, QStringLiteral("UID-1"));
    // The title was never set, which is where the placeholder applies; compare the empty title
    // further down.
    EXPECT_EQ(summary.title, QStringLiteral("未命名提醒"));
    EXPECT_EQ(summary.notes, QString());
    EXPECT_EQ(summary.dueDate, FiniteDate(wallTime("2025-03-05", 14, 30)));
    EXPECT_EQ(summary.priority, 5);
    EXPECT_TRUE(summary.isCompleted);
    EXPECT_EQ(summary.completionDate, FiniteDate(wallTime("2025-03-04", 8, 0)));

    // Consists of whitespace alone, with an ideographic space among it. Trimming leaves nothing,
    // so syncID falls back to the local id.
    item.externalId = QStringLiteral(" \n\u3000");
    // Set but empty, which differs from unset: it stays empty and gets no placeholder.
    item.title = QString();
    item.due = DueComponents{QDate(2025, 3, 6), std::nullopt};
    const ReminderSummary blank = reminderSummary(item, calendar);
    EXPECT_EQ(blank.syncID, item.localId);
    EXPECT_EQ(blank.title, QString());
    // A date-only due from another tool is the start of its day.
    EXPECT_EQ(blank.dueDate, FiniteDate(wallTime("2025-03-06", 0, 0)));
}

} // namespace
} // namespace pinwharf::test
