/*
 * Writes a timer archive and a subtask archive through their stores, then has a separate Python
 * process parse both files and check keys, ids, dates and text. Both stores share one temporary
 * folder and one manual clock, so each expected date is an offset from the same start. Data goes
 * from load through edits and a flush to disk, and only then to the script. The script prints "ok"
 * after its last assertion, and that word is what the test looks for.
 */
#include "ReminderStoreTestSupport.h"
#include "ReminderTestSupport.h"
#include "reminders/ReminderSubtaskStore.h"
#include "reminders/ReminderTimerStore.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace pinwharf::test {
namespace {

// Both files must be plain JSON that another reader takes as the documented keys, dates as seconds since 2001.
TEST(ReminderArchiveFiles, ReadWithAnIndependentParserHoldTheDocumentedKeys)
{
    // Without an interpreter the test is skipped, not failed, so machines lacking Python still
    // pass the suite.
    const QString python = test::python3Executable();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not available";
    const Date start = wednesdayMorning();
    ManualClock clock(start);
    // Declared before the stores, so it is destroyed after them and the folder outlives both.
    QTemporaryDir folder;

    ReminderTimerStore timers({.clock = &clock, .dataFolder = folder.path(), .cloud = {}, .calendar = {}, .fileReader = {}});
    ReminderSubtaskStore subtasks({.clock = &clock, .dataFolder = folder.path(), .cloud = {}, .fileReader = {}});
    finish(timers.loadFromDiskIfNeeded());
    finish(subtasks.loadFromDiskIfNeeded());
    ReminderTimerSession done{numberedID(1), u"r1"_qs, u"读书"_qs, FiniteDate(start + -900), FiniteDate(start + -300), true};
    ReminderTimerSession running{numberedID(2), u"r2"_qs, u"写作"_qs, FiniteDate(start + -60), std::nullopt, false};
    timers.setCompletedSessions({done});
    timers.setActiveSession(running);
    // The clock hasn't moved since start, which is why the script can demand that updatedAt equals
    // that exact time.
    timers.saveChanges();
    subtasks.setGroup(ReminderSubtaskGroup{u"sync-1"_qs, {ReminderSubtask{numberedID(3), u"第一步"_qs, true}},
                                           FiniteDate(start + -5)});
    subtasks.setDeletion(u"gone"_qs, start + -7);
    subtasks.markChanged(start);
    // Both stores are flushed first, so the files are complete on disk before another process
    // opens them.
    timers.persistence().flush();
    subtasks.persistence().flush();

    // Key sets are compared for equality, so an extra key fails as well as a missing one. The
    // running session must have no endDate key at all, not a null. Booleans are ruled out in
    // date() because Python counts bool as an int.
    const char* script = R"(
import json, sys
def date(v):
    assert isinstance(v, (int, float)) and not isinstance(v, bool), v
    return v
t = json.load(open(sys.argv[1], encoding="utf-8"))
s = json.load(open(sys.argv[2], encoding="utf-8"))
now = float(sys.argv[3])
assert set(t) == {"updatedAt", "activeSession", "completedSessions"}, t.keys()
assert date(t["updatedAt"]) == now
a = t["activeSession"]
assert set(a) == {"id", "reminderID", "title", "startDate", "completedReminder"}, a.keys()
assert a["id"] == "00000002-0000-4000-8000-000000000000" and date(a["startDate"]) == now - 60
c = t["completedSessions"][0]
assert set(c) == {"id", "reminderID", "title", "startDate", "endDate", "completedReminder"}, c.keys()
assert c["title"] == "读书" and c["completedReminder"] is True and date(c["endDate"]) == now - 300
assert set(s) == {"updatedAt", "groups", "deletions"}, s.keys()
assert date(s["updatedAt"]) == now and date(s["deletions"]["gone"]) == now - 7
g = s["groups"][0]
assert set(g) == {"reminderID", "subtasks", "updatedAt"} and date(g["updatedAt"]) == now - 5
assert g["subtasks"] == [{"id": "00000003-0000-4000-8000-000000000000", "title": "第一步", "isCompleted": True}]
print("ok")
)";
    QProcess process;
    // Fixed notation with three decimals keeps the full number of seconds. The default format has
    // six significant digits and would round a time of this size, breaking the exact comparisons
    // in the script.
    process.start(python, {u"-c"_qs, QString::fromUtf8(script), timers.persistence().filePath(),
                           subtasks.persistence().filePath(), QString::number(start.referenceSeconds(), 'f', 3)});
    ASSERT_TRUE(process.waitForFinished(30000));
    // On a failed assertion Python writes its traceback to standard error, which is shown here as
    // the reason.
    EXPECT_EQ(process.readAllStandardOutput().trimmed(), "ok") << process.readAllStandardError().toStdString();
}

} // namespace
} // namespace pinwharf::test
