/*
 * Checks when a personal insight pass sends a request to the AI client, when it stops early, and
 * which status line it leaves for the user. Each test sets the fixture's fakes for the AI, the
 * memory profile and the notes, builds a model, runs generatePersonalMemory and then reads the
 * recorded requests and the message. The fakes outlive a model, so tests that loop over cases
 * clear the recorded requests before each pass. Forced passes stand for the user asking, and
 * unforced ones for the automatic path that the hourly loop takes.
 */
#include "AppModelFixture.h"

#include "model/DateTexts.h"

namespace pinwharf::test {
namespace {

const Date k14h = Date::fromUnixSeconds(1704088800); // 2024-01-01 14:00 at UTC+8
const Date k23h = Date::fromUnixSeconds(1704121200); // 2024-01-01 23:00 at UTC+8

// Starts every test from a state in which a pass has something to analyse and the stored profile
// is of the current schema, so a test changes only the condition it is about.
class AppModelInsightsTest : public AppModelFixture {
protected:
    AppModelInsightsTest()
    {
        // Without note text a pass would need preferences instead, or it would stop before any
        // request.
        workflows->notesText = QStringLiteral("今天读了一本书\n记录时间：…");
        // An older schema alone is enough to make a pass send, as the schema 7 case below shows,
        // and would hide the other conditions.
        memory->storedProfile.insightSchemaVersion = 8;
    }

    // Sets only the update time, which is what the change check compares with the last generation
    // date.
    static NoteRecord noteUpdatedAt(Date date)
    {
        NoteRecord note;
        note.syncUpdatedAt = date;
        return note;
    }

    /// Runs one pass to its end.
    void generate(AppModel& appModel, bool force)
    {
        // The flag behind done turns true when the task ends, so it has to be read again on each
        // poll.
        auto done = start(appModel.generatePersonalMemory(force));
        ASSERT_TRUE(waitUntil([&] { return *done; }));
    }

    // Counts since the last clear of memoryRequests, not per pass.
    [[nodiscard]] size_t requestsSent() const { return ai->client->memoryRequests.size(); }
};

TEST_F(AppModelInsightsTest, OfficialServiceRunsAutomaticPassesOnlyOvernightAndMarksThem)
{
    ai->official = true;
    struct Case {
        Date now;
        bool force;
        bool sends;
        // Compared only when the case sends, because otherwise no flag is recorded.
        bool overnight;
    };
    // At 14:00 an automatic pass sends nothing, at 23:00 it sends and is marked overnight, and a
    // forced pass at 14:00 sends without the mark.
    for (const Case c : {Case{k14h, false, false, false}, Case{k23h, false, true, true}, Case{k14h, true, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.now.unixSeconds() << " force " << c.force);
        // The previous case's model goes before the clock moves, and the new one starts without
        // its message.
        model.reset();
        ai->overnightFlags.clear();
        ai->client->memoryRequests.clear();
        clock.setNow(c.now);
        AppModel& appModel = makeModel();
        generate(appModel, c.force);
        EXPECT_EQ(requestsSent(), c.sends ? 1u : 0u);
        if (c.sends) {
            ASSERT_EQ(ai->overnightFlags.size(), 1u);
            EXPECT_EQ(ai->overnightFlags[0], c.overnight);
            EXPECT_EQ(appModel.personalMemoryMessage(), QStringLiteral("洞察已更新"));
        } else {
            EXPECT_EQ(appModel.personalMemoryMessage(), QStringLiteral("尚未生成洞察"));
        }
    }
}

TEST_F(AppModelInsightsTest, NotDueShowsTheLastGenerationDate)
{
    memory->due = false;
    AppModel& appModel = makeModel();
    generate(appModel, false);
    // With no generation date stored there is nothing to show, so the line says that no insight
    // exists yet.
    EXPECT_EQ(appModel.personalMemoryMessage(), QStringLiteral("尚未生成洞察"));

    const Date generatedAt = clock.now().addingSeconds(-3600);
    // The same model picks this up, since a pass reads the stored profile afresh.
    memory->storedProfile.generatedAt = generatedAt;
    generate(appModel, false);
    EXPECT_EQ(appModel.personalMemoryMessage(),
              QStringLiteral("上次洞察：") + formatLongDateTime(generatedAt));
    EXPECT_EQ(requestsSent(), 0u);
}

TEST_F(AppModelInsightsTest, ChangeCheckNeedsANewSignatureAndThreeChangedNotes)
{
    // Two days back leaves room for notes changed after the generation but still in the past: the
    // fifth one is only 300 seconds later.
    const Date generatedAt = clock.now().addingSeconds(-2 * 86400);
    struct Case {
        const char* name;
        qint64 schema;
        std::optional<QString> lastSignature;
        int changedNotes;
        bool sends;
    };
    // The current signature is "sig". Five changed notes don't help when it matches the stored
    // one, and a new signature with two changed notes falls one short of the limit. Schema 7 sends
    // despite a matching signature and no changed notes.
    for (const Case& c : {Case{"same notes", 8, QStringLiteral("sig"), 5, false},
                          Case{"two changed", 8, QStringLiteral("old"), 2, false},
                          Case{"three changed", 8, QStringLiteral("old"), 3, true},
                          Case{"old schema", 7, QStringLiteral("sig"), 0, true}}) {
        SCOPED_TRACE(c.name);
        model.reset();
        ai->client->memoryRequests.clear();
        memory->storedProfile.insightSchemaVersion = c.schema;
        memory->storedProfile.generatedAt = generatedAt;
        memory->storedProfile.lastDigestSignature = c.lastSignature;
        workflows->sourceNotes.clear();
        for (int i = 0; i < c.changedNotes; ++i)
            workflows->sourceNotes.append(noteUpdatedAt(generatedAt.addingSeconds(60.0 * (i + 1))));
        // This note and the next are in every case and must not count. In "two changed" the list
        // holds four notes, and counting either extra would reach three and send a request.
        workflows->sourceNotes.append(noteUpdatedAt(generatedAt.addingSeconds(-60)));
        workflows->sourceNotes.append(noteUpdatedAt(generatedAt)); // not later: unchanged
        AppModel& appModel = makeModel();
        generate(appModel, false);
        EXPECT_EQ(requestsSent(), c.sends ? 1u : 0u);
    }
}

TEST_F(AppModelInsightsTest, NothingToAnalyseAsksForNotesEvenWhenForced)
{
    workflows->notesText.clear();
    // Whitespace must count as no preferences, or the pass would go on with nothing to work from.
    memory->storedProfile.preferences = QStringLiteral(" \n\t");
    AppModel& appModel = makeModel();
    for (bool force : {false, true}) {
        generate(appModel, force);
        EXPECT_EQ(appModel.personalMemoryMessage(), QStringLiteral("先写一些随手记或补充个人偏好，再生成洞察。"));
    }
    EXPECT_EQ(requestsSent(), 0u);

    // Preferences alone are enough, as the note text is still empty here.
    memory->storedProfile.preferences = QStringLiteral("喜欢早起");
    generate(appModel, true);
    ASSERT_EQ(requestsSent(), 1u);
    EXPECT_EQ(ai->client->memoryRequests[0].preferences, QStringLiteral("喜欢早起"));
    EXPECT_EQ(ai->client->memoryRequests[0].context, QStringLiteral("上下文"));
}

TEST_F(AppModelInsightsTest, UnconfiguredAIIsReportedOnlyToTheUser)
{
    ai->configured = false;
    AppModel& appModel = makeModel();
    generate(appModel, false);
    // An automatic pass leaves the line as it was, while the forced one below tells the user to
    // configure the AI.
    EXPECT_EQ(appModel.personalMemoryMessage(), QStringLiteral("尚未生成洞察"));
    generate(appModel, true);
    EXPECT_EQ(appModel.personalMemoryMessage(), QStringLiteral("请先在设置中配置 AI。"));
    EXPECT_FALSE(appModel.isGeneratingPersonalMemory());
    // The configuration check comes before a service is made, for both kinds of pass.
    EXPECT_EQ(countInLog(QStringLiteral("ai.makeService")), 0);
}

TEST_F(AppModelInsightsTest, OutcomeIsAppliedOrReported)
{
    ai->client->memoryResult.summary = QStringLiteral("总结");
    AppModel& appModel = makeModel();
    generate(appModel, true);
    EXPECT_EQ(appModel.personalMemoryMessage(), QStringLiteral("洞察已更新"));
    ASSERT_EQ(memory->applied.size(), 1u);
    EXPECT_EQ(memory->applied[0].summary, QStringLiteral("总结"));
    EXPECT_EQ(memory->signatures, std::vector<QString>{QStringLiteral("sig")});

    // The two errors arise at different stages: emptyResponse from the client's request,
    // notConfigured from making the service. Both must end in the same form of message with the
    // generating state cleared.
    for (const AIError& error : {AIError(AIServiceError::emptyResponse), AIError(AIServiceError::notConfigured)}) {
        const bool serviceFails = error.is(AIServiceError::notConfigured);
        // Each round sets one failure and clears the other, so the second error can't be masked by
        // the first.
        ai->serviceFailure = serviceFails ? std::optional<AIError>(error) : std::nullopt;
        ai->client->failure = serviceFails ? std::nullopt : std::optional<AIError>(error);
        generate(appModel, true);
        EXPECT_EQ(appModel.personalMemoryMessage(), QStringLiteral("洞察失败：") + error.message());
        EXPECT_FALSE(appModel.isGeneratingPersonalMemory());
    }
    // Still the one result from the successful pass, so neither failure wrote to the memory.
    EXPECT_EQ(memory->applied.size(), 1u);
}

TEST_F(AppModelInsightsTest, TwoCallersTogetherRunOnePass)
{
    AppModel& appModel = makeModel();
    // Holds the first pass inside its request, so that the second call arrives while it is
    // running.
    ai->client->gate.closed = true;
    auto first = start(appModel.generatePersonalMemory(false));
    auto second = start(appModel.generatePersonalMemory(false));
    settle();
    EXPECT_TRUE(appModel.isGeneratingPersonalMemory());
    EXPECT_EQ(appModel.personalMemoryMessage(), QStringLiteral("AI 正在整理你的长期偏好…"));
    // The second caller returns at once instead of waiting for the first, which is still held at
    // the gate.
    EXPECT_TRUE(*second);
    ai->client->gate.open();
    ASSERT_TRUE(waitUntil([&] { return *first; }));
    EXPECT_EQ(requestsSent(), 1u);
}

TEST_F(AppModelInsightsTest, PlayfulInsightNeedsFiveEligibleNotes)
{
    AppModel& appModel = makeModel();
    // Counts through the store with the note's own eligibility rule, so the test doesn't assume
    // that a created note qualifies immediately.
    const auto eligibleCount = [&] {
        qsizetype count = 0;
        store->forEachReviewableNote([&](const NoteRecord& n) { count += n.isPersonalInferenceEligible() ? 1 : 0; });
        return count;
    };
    // The store is kept between rounds: the first fills it up to four notes, the second adds one
    // to reach five.
    for (int wanted : {4, 5}) {
        SCOPED_TRACE(wanted);
        while (eligibleCount() < wanted) {
            const qsizetype before = eligibleCount();
            ASSERT_TRUE(store->createNote(QStringLiteral("笔记"), QStringLiteral("正文内容")));
            ASSERT_TRUE(waitUntil([&] {
                // The clock has to move while polling, because work that waits on it would
                // otherwise never finish.
                clock.advance(0.1);
                return eligibleCount() > before;
            }));
        }
        // Guards the boundary: a store already holding more than wanted would skip the loop and
        // test the wrong count.
        ASSERT_EQ(eligibleCount(), wanted);
        ai->client->memoryRequests.clear();
        generate(appModel, true);
        ASSERT_EQ(requestsSent(), 1u);
        EXPECT_EQ(ai->client->memoryRequests[0].includesPlayful, wanted >= 5);
    }
}

TEST_F(AppModelInsightsTest, HourlyLoopRunsAnAutomaticPassEveryHour)
{
    AppModel& appModel = makeModel();
    appModel.startPersonalMemoryScheduler();
    appModel.startPersonalMemoryScheduler(); // a second start changes nothing
    // Counts passes by their read of the source notes, which shows a pass even if it sends no
    // request.
    const auto passes = [&] { return countInLog(QStringLiteral("workflows.insightSourceNotes")); };
    // One second short of the hour, so a loop that ran a pass on starting would fail here.
    advance(3599, 100);
    EXPECT_EQ(passes(), 0);
    // Completes 3600 seconds. A second loop left by the double start would make this two.
    advance(1, 0.5);
    EXPECT_EQ(passes(), 1);
    advance(3600, 100);
    EXPECT_EQ(passes(), 2);
    // Three more hours add three passes to the two already counted.
    advance(3 * 3600, 100);
    EXPECT_EQ(passes(), 5);
}

} // namespace
} // namespace pinwharf::test
