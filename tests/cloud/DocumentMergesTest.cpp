/*
 * Checks how two computers' copies of a whole document, a memory profile or a timer archive,
 * become one. Small builders fill in dates as plain seconds, and tables of cases run local and
 * remote through the merge. The update date picks the side that counts as newer, while parts
 * inside, such as review summaries and completed sessions, are matched by key or id and compared
 * by their own dates.
 */
#include "cloud/DocumentMerges.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

using test::numberedID;

MemoryReviewSummarySnapshot reviewSummary(const QString& text, double generatedAt)
{
    MemoryReviewSummarySnapshot s;
    s.text = text;
    s.generatedAt = Date(generatedAt);
    return s;
}

PersonalMemoryProfile memoryProfile(const QString& preferences, double updatedAt,
                              QMap<QString, MemoryReviewSummarySnapshot> summaries = {})
{
    PersonalMemoryProfile p;
    p.preferences = preferences;
    p.updatedAt = Date(updatedAt);
    p.reviewSummaries = std::move(summaries);
    return p;
}

TEST(DocumentMergesTest, TheNewerProfileIsTheBaseAndReviewSummariesMergeByKey)
{
    struct Case {
        const char* name;
        PersonalMemoryProfile local;
        PersonalMemoryProfile remote;
        QString preferences;
        QMap<QString, QString> summaries;
    };
    // On equal dates the remote profile is the base, yet a review summary of equal age is kept
    // from the local side. In the first case both profiles are dated 10, so the preferences are
    // the remote's; week ties at 5 and stays local, and month goes to the remote because 6 is
    // later than 5.
    const Case cases[] = {
        {"equal dates: remote base, local snapshot on equal generatedAt",
         memoryProfile("local", 10, {{"week", reviewSummary("local week", 5)}, {"month", reviewSummary("local month", 5)}}),
         memoryProfile("remote", 10, {{"week", reviewSummary("remote week", 5)}, {"month", reviewSummary("remote month", 6)}}),
         "remote", {{"week", "local week"}, {"month", "remote month"}}},
        {"newer local keeps itself and gains the remote's own key",
         memoryProfile("local", 20, {{"week", reviewSummary("local week", 9)}}),
         memoryProfile("remote", 10, {{"week", reviewSummary("remote week", 8)}, {"year", reviewSummary("remote year", 1)}}),
         "local", {{"week", "local week"}, {"year", "remote year"}}},
        {"newer remote wins whole", memoryProfile("local", 10), memoryProfile("remote", 11), "remote", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PersonalMemoryProfile merged = mergePersonalMemoryProfiles(c.local, c.remote);
        EXPECT_EQ(merged.preferences, c.preferences);
        QMap<QString, QString> texts;
        for (auto it = merged.reviewSummaries.cbegin(); it != merged.reviewSummaries.cend(); ++it)
            texts.insert(it.key(), it->text);
        EXPECT_EQ(texts, c.summaries);
        EXPECT_EQ(merged.updatedAt.value(), std::max(c.local.updatedAt.value(), c.remote.updatedAt.value()));
    }
}

// Memory items are not joined one by one: they come whole from the newer profile, so with 10
// against 11 the local item disappears.
TEST(DocumentMergesTest, MemoriesOnlyTheOlderProfileHoldsAreLost)
{
    PersonalMemoryProfile local = memoryProfile("local", 10);
    PersonalMemoryItem item;
    item.statement = QStringLiteral("只在这台电脑上");
    local.memoryItems = {item};
    EXPECT_TRUE(mergePersonalMemoryProfiles(local, memoryProfile("remote", 11)).memoryItems.isEmpty());
}

ReminderTimerSession timerSession(int n, double start, std::optional<double> end, const QString& title = {})
{
    ReminderTimerSession s;
    s.id = numberedID(n);
    s.title = title;
    s.startDate = Date(start);
    if (end)
        s.endDate = Date(*end);
    return s;
}

ReminderTimerArchive timerArchive(double updatedAt, QList<ReminderTimerSession> completed,
                             std::optional<ReminderTimerSession> active = std::nullopt)
{
    ReminderTimerArchive a;
    a.updatedAt = Date(updatedAt);
    a.completedSessions = std::move(completed);
    a.activeSession = std::move(active);
    return a;
}

// Keeps the list's order, so a comparison checks sorting too. The id's first eight digits are read
// as a decimal number, which suits the single-digit ids used here: session 2 without a title
// becomes "2:".
QStringList sessionLabels(const QList<ReminderTimerSession>& sessions)
{
    QStringList out;
    for (const ReminderTimerSession& s : sessions)
        out.append(QStringLiteral("%1:%2").arg(s.id.toString(QUuid::WithoutBraces).left(8).toInt()).arg(s.title));
    return out;
}

TEST(DocumentMergesTest, TimerSessionsMergeByIdAndDuration)
{
    struct Case {
        const char* name;
        ReminderTimerArchive local;
        ReminderTimerArchive remote;
        QStringList completed;
        std::optional<int> active;
    };
    // A completed session needs an end and at least 180 seconds, so 179 is dropped. One id on both
    // sides keeps the later end, the local one on a tie, and with equal starts the result runs
    // from the latest end to the earliest: 900, 600, 300. The active session comes from the
    // archive updated later, the local one on a tie, even if that means none; it is dropped when
    // its id is completed, as session 5 is in the older archive.
    const Case cases[] = {
        {"179 s dropped, 180 s kept, no end dropped, negative dropped",
         timerArchive(1, {timerSession(1, 0, 179), timerSession(2, 0, 180), timerSession(3, 0, std::nullopt), timerSession(4, 500, 100)}),
         ReminderTimerArchive::empty(), {"2:"}, std::nullopt},
        {"the later end wins; equal ends keep local",
         timerArchive(1, {timerSession(1, 0, 300, "local"), timerSession(2, 0, 300, "local")}),
         timerArchive(2, {timerSession(1, 0, 400, "remote"), timerSession(2, 0, 300, "remote")}), {"1:remote", "2:local"},
         std::nullopt},
        {"newest first across both sides",
         timerArchive(1, {timerSession(1, 0, 300)}), timerArchive(2, {timerSession(2, 0, 900), timerSession(3, 0, 600)}),
         {"2:", "3:", "1:"}, std::nullopt},
        {"the later archive has no active session: none",
         timerArchive(1, {}, timerSession(8, 0, std::nullopt)), timerArchive(2, {}), {}, std::nullopt},
        {"equal dates keep the local active session",
         timerArchive(2, {}, timerSession(8, 0, std::nullopt)), timerArchive(2, {}, timerSession(9, 0, std::nullopt)), {}, 8},
        {"an active session completed on either side is dropped",
         timerArchive(3, {}, timerSession(5, 0, std::nullopt)), timerArchive(2, {timerSession(5, 0, 200)}), {"5:"}, std::nullopt},
        {"merging with the empty archive keeps the local running session",
         timerArchive(4, {timerSession(1, 0, 100)}, timerSession(7, 0, std::nullopt)), ReminderTimerArchive::empty(), {}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReminderTimerArchive merged = mergeReminderTimerArchives(c.local, c.remote);
        EXPECT_EQ(sessionLabels(merged.completedSessions), c.completed);
        // Compared as optional ids, so that no active session on both sides also counts as equal.
        EXPECT_EQ(merged.activeSession ? std::optional<QUuid>(merged.activeSession->id) : std::nullopt,
                  c.active ? std::optional<QUuid>(numberedID(*c.active)) : std::nullopt);
        // The result takes the later date of the two, whichever side its parts came from.
        EXPECT_EQ(merged.updatedAt.value(), std::max(c.local.updatedAt.value(), c.remote.updatedAt.value()));
    }
}

} // namespace
} // namespace pinwharf
