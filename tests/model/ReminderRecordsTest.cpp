/*
 * Checks how reminder and note-analysis records decode from JSON, encode back, compare, hash and
 * merge. One helper builds a valid step object that the failure rows spoil one key at a time; the
 * other builds a dated group with a single subtask for the merge table. Longer sets of cases sit
 * in tables walked by a loop, and most loops add the row's key, name or input to the failure
 * message.
 */
#include "ModelTestSupport.h"

#include "model/NoteAnalysis.h"
#include "model/ReminderArchives.h"
#include "model/ReminderRecords.h"

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

constexpr const char* kStepId = "6F1D2A3B-0C4D-4E5F-8A9B-0C1D2E3F4A5B";

// Has no dueDate, which the decoding test uses to show that an absent optional stays absent. The
// values must stay valid, or a failure row could report a different key from the one it changed.
QJsonObject stepJson()
{
    return QJsonObject{{QStringLiteral("id"), QLatin1String(kStepId)}, {QStringLiteral("title"), QStringLiteral("t")},
                       {QStringLiteral("notes"), QString()}, {QStringLiteral("priority"), 5},
                       {QStringLiteral("earlyReminder"), 900}, {QStringLiteral("isSelected"), true}};
}

// The subtask title shows which side won when two groups share a reminder and a date.
ReminderSubtaskGroup group(const char* reminder, double updatedAt, const char* subtaskTitle = "s")
{
    ReminderSubtask s;
    s.title = QString::fromUtf8(subtaskTitle);
    return ReminderSubtaskGroup{QString::fromUtf8(reminder), {s}, Date(updatedAt)};
}

} // namespace

TEST(ReminderRecords, RawValues)
{
    EXPECT_EQ(reminderPriorityFromRaw(5), ReminderPriority::medium);
    EXPECT_EQ(reminderPriorityFromRaw(1), ReminderPriority::high);
    EXPECT_FALSE(reminderPriorityFromRaw(3));
    EXPECT_FALSE(reminderPriorityFromRaw(-1));
    // The raw value counts seconds: 900 / 60 = 15 minutes. 600 would be ten minutes, which has no
    // enumerator.
    EXPECT_EQ(reminderEarlyOffsetFromRaw(900), ReminderEarlyOffset::fifteenMinutes);
    EXPECT_FALSE(reminderEarlyOffsetFromRaw(600));
    EXPECT_EQ(title(ReminderEarlyOffset::oneHour), QStringLiteral("提前 1 小时"));
}

TEST(ReminderStep, Decoding)
{
    auto s = ReminderStep::fromJson(stepJson(), QString());
    ASSERT_TRUE(s) << describe(s);
    EXPECT_EQ(s->earlyReminder, ReminderEarlyOffset::fifteenMinutes);
    EXPECT_FALSE(s->dueDate);
    EXPECT_FALSE(s->toJson().toObject().contains(QStringLiteral("dueDate")));

    struct Failure {
        const char* key;
        QJsonValue value;
    };
    // In order: a number with no enumerator, a number given as text, a fraction for an integer,
    // null for a flag, a missing key and a malformed id. Decoding must refuse them instead of
    // coercing or filling in a default.
    const Failure failures[] = {
        {"earlyReminder", 600}, {"earlyReminder", QStringLiteral("900")}, {"priority", 1.5},
        {"isSelected", QJsonValue::Null}, {"notes", QJsonValue::Undefined}, {"id", QStringLiteral("x")},
    };
    for (const Failure& f : failures) {
        QJsonObject o = stepJson();
        if (f.value.isUndefined())
            o.remove(QLatin1String(f.key));
        else
            o.insert(QLatin1String(f.key), f.value);
        auto bad = ReminderStep::fromJson(o, QStringLiteral("steps[1]"));
        // Fatal, since error() may only be read once decoding has failed. The path joins the
        // caller's prefix and the key, giving "steps[1].priority" for the third row.
        ASSERT_FALSE(bad) << f.key;
        EXPECT_EQ(bad.error().path, QStringLiteral("steps[1].") + QLatin1String(f.key));
    }
}

TEST(ReminderSnapshots, EqualityAndHash)
{
    CalendarEventSummary a{QStringLiteral("e"), QStringLiteral("t"), QString(), Date(1), Date(2), false,
                           QStringLiteral("c"), QStringLiteral("Cal"), {0.0, 0.5, 1.0}};
    CalendarEventSummary b = a;
    // 0.0 and -0.0 compare equal but differ in the sign bit, so a hash over the raw bytes would
    // break the rule that equal records hash alike.
    b.colorComponents[0] = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.colorComponents[1] = 0.25;
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));

    ReminderSummary r{QStringLiteral("id"), QStringLiteral("sync"), QStringLiteral("t")};
    ReminderSummary done = r;
    done.completionDate = Date(10);
    EXPECT_NE(r, done);
}

TEST(MemoryAnalysis, EntityIdsAndOptionalEntities)
{
    MemoryEntity ann{MemoryEntityKind::person, QStringLiteral("Ann"), std::nullopt};
    EXPECT_EQ(ann.id(), QStringLiteral("person:Ann:0.0"));
    ann.date = Date(12.5);
    EXPECT_EQ(ann.id(), QStringLiteral("person:Ann:12.5"));
    ann.date = Date(100);
    EXPECT_EQ(ann.id(), QStringLiteral("person:Ann:100.0"));
    EXPECT_NE((MemoryEntity{MemoryEntityKind::time, QStringLiteral("Ann"), std::nullopt}).id(),
              (MemoryEntity{MemoryEntityKind::person, QStringLiteral("Ann"), std::nullopt}).id());

    struct Case {
        double value;
        const char* text;
    };
    // Whole values keep ".0" until the exponent form takes over, as at 1e16. A one-digit exponent
    // is padded, giving 5e-05 and not 5e-5.
    const Case decimals[] = {{0.1, "0.1"}, {-3.0, "-3.0"}, {732000000.25, "732000000.25"}, {1e16, "1e+16"}, {5e-05, "5e-05"}};
    for (const Case& c : decimals)
        EXPECT_EQ(shortestDecimal(c.value), QLatin1String(c.text));

    // Absent and empty entities are different values: the first decodes to an unset optional and
    // is omitted again, the second stays an empty array.
    auto without = decodeText<MemoryAnalysis>(R"({"state":"complete","summary":"","facts":[],"steps":[],"linkedReminderIDs":[]})");
    ASSERT_TRUE(without) << describe(without);
    EXPECT_FALSE(without->entities);
    EXPECT_FALSE(without->toJson().toObject().contains(QStringLiteral("entities")));
    auto with = decodeText<MemoryAnalysis>(R"({"state":"complete","summary":"","facts":[],"entities":[],"steps":[],"linkedReminderIDs":[]})");
    ASSERT_TRUE(with);
    EXPECT_EQ(with->entities, std::optional<QList<MemoryEntity>>(QList<MemoryEntity>()));
    EXPECT_EQ(with->toJson().toObject().value(QStringLiteral("entities")), QJsonValue(QJsonArray()));
    EXPECT_NE(*with, *without);

    for (const char* json : {R"({"state":"complete","summary":"","facts":[],"steps":[]})",
                             R"({"state":"complete","summary":"","steps":[],"linkedReminderIDs":[]})",
                             R"({"state":"done","summary":"","facts":[],"steps":[],"linkedReminderIDs":[]})"})
        EXPECT_FALSE(decodeText<MemoryAnalysis>(json)) << json;
}

TEST(ReminderSubtaskArchive, DecodingDefaultsDeletions)
{
    // deletions may be missing and then reads as empty, but it is written back as {}. groups has
    // no such default.
    auto a = decodeText<ReminderSubtaskArchive>(R"({"updatedAt":5,"groups":[]})");
    ASSERT_TRUE(a) << describe(a);
    EXPECT_TRUE(a->deletions.isEmpty());
    EXPECT_EQ(a->toJson().toObject().value(QStringLiteral("deletions")), QJsonValue(QJsonObject()));
    EXPECT_FALSE(decodeText<ReminderSubtaskArchive>(R"({"updatedAt":5})"));

    auto t = decodeText<ReminderTimerArchive>(R"({"updatedAt":5,"completedSessions":[]})");
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->activeSession);
    EXPECT_FALSE(decodeText<ReminderTimerArchive>(R"({"updatedAt":5})"));
    // A merge takes the later updatedAt, so an empty archive dated this far back leaves the other
    // side's date standing, as in the merge row that expects 7.
    EXPECT_EQ(Date(ReminderSubtaskArchive::empty().updatedAt), kDistantPast);
    EXPECT_EQ(Date(ReminderTimerArchive::empty().updatedAt), kDistantPast);
}

TEST(ReminderSubtaskArchive, Merge)
{
    struct Case {
        const char* name;
        ReminderSubtaskArchive local;
        ReminderSubtaskArchive remote;
        QList<ReminderSubtaskGroup> groups;
        QMap<QString, FiniteDate> deletions;
        double updatedAt;
    };
    // For one reminder the later group wins and a tie goes to local. A tombstone removes the group
    // if its date is the same or later: 12 beats 11, while 10 loses to 11 and is itself dropped. A
    // tombstone with no group, such as "zz", is kept. In the empty-remote row, c falls to its
    // tombstone at 2 and the first of the two b groups dated 5 stays, leaving a and b in id order.
    const Case cases[] = {
        {"equal dates keep the local group",
         {Date(1), {group("r", 10, "local")}, {}}, {Date(2), {group("r", 10, "remote")}, {}},
         {group("r", 10, "local")}, {}, 2},
        {"a newer remote group replaces the local one",
         {Date(3), {group("r", 10, "local")}, {}}, {Date(2), {group("r", 11, "remote")}, {}},
         {group("r", 11, "remote")}, {}, 3},
        {"a tombstone at the group's date removes it",
         {Date(1), {group("r", 10)}, {}}, {Date(1), {}, {{QStringLiteral("r"), Date(10)}}},
         {}, {{QStringLiteral("r"), Date(10)}}, 1},
        {"a group changed after its deletion survives and drops the tombstone",
         {Date(1), {group("r", 11)}, {}}, {Date(1), {}, {{QStringLiteral("r"), Date(10)}}},
         {group("r", 11)}, {}, 1},
        {"the later of two tombstones wins",
         {Date(1), {group("r", 11)}, {{QStringLiteral("r"), Date(12)}}}, {Date(1), {}, {{QStringLiteral("r"), Date(9)}}},
         {}, {{QStringLiteral("r"), Date(12)}}, 1},
        {"empty remote: duplicates reduced, sorted, tombstones applied",
         {Date(7), {group("b", 5, "first"), group("a", 1), group("b", 5, "second"), group("c", 2)},
          {{QStringLiteral("c"), Date(2)}, {QStringLiteral("zz"), Date(1)}}},
         ReminderSubtaskArchive::empty(),
         {group("a", 1), group("b", 5, "first")}, {{QStringLiteral("c"), Date(2)}, {QStringLiteral("zz"), Date(1)}}, 7},
        {"a remote group of the distant past is not taken",
         {Date(1), {}, {}}, {Date(1), {ReminderSubtaskGroup{QStringLiteral("r"), {}, kDistantPast}}, {}},
         {}, {}, 1},
    };
    for (const Case& c : cases) {
        const ReminderSubtaskArchive merged = c.local.merge(c.remote);
        // Fatal, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(merged.groups.size(), c.groups.size()) << c.name;
        for (qsizetype i = 0; i < c.groups.size(); ++i) {
            EXPECT_EQ(merged.groups[i].reminderID, c.groups[i].reminderID) << c.name;
            EXPECT_EQ(Date(merged.groups[i].updatedAt), Date(c.groups[i].updatedAt)) << c.name;
            EXPECT_EQ(merged.groups[i].subtasks.first().title, c.groups[i].subtasks.first().title) << c.name;
        }
        EXPECT_EQ(merged.deletions, c.deletions) << c.name;
        EXPECT_EQ(merged.updatedAt->referenceSeconds(), c.updatedAt) << c.name;
    }
}

TEST(ReminderTimerSession, MinimumDuration)
{
    struct Case {
        std::optional<double> end;
        bool meets;
    };
    // With the start at 0, the end equals the length in seconds. The limit of 180 is inclusive, a
    // session without an end does not qualify, and neither does one that ends before it starts.
    const Case cases[] = {{std::nullopt, false}, {179.9, false}, {180.0, true}, {-500.0, false}, {4000.0, true}};
    for (const Case& c : cases) {
        ReminderTimerSession s;
        s.startDate = Date(0);
        if (c.end)
            s.endDate = Date(*c.end);
        EXPECT_EQ(s.meetsMinimumDuration(), c.meets) << c.end.value_or(-1);
    }
}
