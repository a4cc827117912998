/*
 * Checks when relationship generation runs, what it sends to the AI and what it leaves behind
 * after success or failure. The tests prepare a scripted gate and sometimes an archive, open the
 * store, refresh, and compare the gate's recorded chunks with the store's status and archive.
 * Because the gate is scripted and the clock moves by hand, chunk sizes, retries and waits can be
 * stated as exact numbers. Chunks hold up to twelve notes, so 30 notes go out as 12, 12 and 6.
 */
#include "GenerationFixture.h"

namespace pinwharf::test {
namespace {

using Status = NoteRelationshipGenerationStatus;

// Adds up notes per request, not distinct notes: a chunk retried in halves would be counted again.
qsizetype analysedNotes(const ScriptedRelationshipGate& gate)
{
    qsizetype n = 0;
    for (const auto& chunk : gate.analyses)
        n += chunk.size();
    return n;
}

TEST_F(GenerationTest, MilestonesDecideWhetherAndWhatIsAnalysed)
{
    struct Case {
        const char* name;
        int liveNotes;
        qint64 milestoneBefore;
        int profiledBefore; // the first notes already profiled with their current content
        qsizetype analysed;
        qint64 milestoneAfter;
    };
    // The expected milestones equal the live notes divided by 30, rounded down: 29 gives 0, 30 and
    // 59 give 1, 60 gives 2. At 59 the milestone has not moved, so just the 59 - 54 = 5 unprofiled
    // notes are sent. At 60 it moves from 1 to 2, and notes go out although none is pending.
    const Case cases[] = {
        {"29 notes: nothing", 29, 0, 0, 0, 0},
        {"30 notes, first milestone: every pending note", 30, 0, 0, 30, 1},
        {"59 notes at milestone 1: only the notes added since", 59, 1, 54, 5, 1},
        {"60 notes, all profiled: the 30 latest again", 60, 1, 60, 30, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<NoteRelationshipInput> inputs = generationInputs(c.liveNotes);
        // The archive has to be on disk before startStore loads it. A fresh gate restarts the
        // counts, and ops is rebuilt because it holds on to the gate it was given.
        profileAll(inputs.mid(0, c.profiledBefore), c.milestoneBefore);
        gate = std::make_shared<ScriptedRelationshipGate>();
        ops = AIOperations(gate, &clock);
        startStore();
        refresh(inputs);
        EXPECT_EQ(analysedNotes(*gate), c.analysed);
        EXPECT_EQ(store->archive().processedMilestone, c.milestoneAfter);
        if (c.liveNotes == 60) {
            // The latest 30 by update date: notes 31…60, newest first.
            EXPECT_EQ(gate->analyses.first().first(), numberedID(60));
            // Notes 60 down to 31 fill the chunks, so note 30 is the first one left out.
            EXPECT_FALSE(gate->analyses.last().contains(numberedID(30)));
        }
        if (c.analysed > 0) {
            EXPECT_EQ(store->status(), Status::ready());
            // Saving runs on a queue, so the file is read after that has been drained.
            settle();
            ASSERT_TRUE(archiveOnDisk());
            EXPECT_EQ(archiveOnDisk()->processedMilestone, c.milestoneAfter);
        }
    }
}

TEST_F(GenerationTest, ChunksOfTwelvePublishProgressAndHalveIncompleteAnswers)
{
    startStore();
    QList<Status> seen;
    // Connected after the load, so the list holds the status changes of this run alone.
    QObject::connect(store.get(), &NoteRelationshipStore::statusChanged, [&] { seen.append(store->status()); });
    // The first twelve come back with only ten profiles: retried as six and six.
    gate->profileCount = [](const QList<QUuid>& ids) { return ids.size() == 12 && ids.first() == numberedID(1) ? 10 : ids.size(); };
    // The shortfall needs both a size of 12 and note 1 in front, so the retried six that starts
    // with note 1 is answered in full.
    refresh(generationInputs(45));

    QList<qsizetype> sizes;
    for (const auto& chunk : gate->analyses)
        sizes.append(chunk.size());
    // Notes 1 to 12 appear twice, as the incomplete 12 and as two sixes; the other 33 go out as
    // 12, 12 and 9. Progress counts finished notes, so the incomplete chunk adds no step and the
    // first advance is to 6.
    EXPECT_EQ(sizes, (QList<qsizetype>{12, 6, 6, 12, 12, 9}));
    EXPECT_EQ(seen, (QList<Status>{Status::generating(0, 45), Status::generating(6, 45), Status::generating(12, 45),
                                   Status::generating(24, 45), Status::generating(36, 45), Status::generating(45, 45),
                                   Status::ready()}));
    EXPECT_EQ(store->archive().profiles.size(), 45);
    EXPECT_FALSE(store->isGenerating());
}

TEST_F(GenerationTest, ChunksAreComparedWithTheNotesAlreadyProfiled)
{
    startStore();
    gate->linkCompared = true;
    refresh(generationInputs(30));
    // The first chunk meets an empty archive; the next ones meet the notes profiled before them.
    ASSERT_EQ(gate->comparisons.size(), 2);
    // Three chunks make two comparisons. The second chunk meets 12 profiles and the third 24,
    // which shows that a chunk's profiles are in place before the next one is compared.
    EXPECT_EQ(gate->comparisons[0].second.size(), 12);
    EXPECT_EQ(gate->comparisons[1].second.size(), 24);
    // The gate links the first notes of both blocks, and note 13 opens the second chunk.
    const QString id = NoteRelationship::makeID(numberedID(13), gate->comparisons[0].second.first());
    EXPECT_TRUE(std::any_of(store->archive().relationships.cbegin(), store->archive().relationships.cend(),
                            [&](const NoteRelationship& r) { return r.id == id; }));
}

TEST_F(GenerationTest, ASingleNoteThatKeepsFailingEndsTheRunAndKeepsEarlierChunks)
{
    startStore();
    // A chunk of whatever size fails while it holds note 13, so splitting cannot get past it. That
    // note opens the second chunk, so nothing after note 12 is stored.
    gate->failAnalysis = [](const QList<QUuid>& ids) -> std::optional<AIError> {
        if (ids.contains(numberedID(13)))
            return AIError(AIServiceError::invalidRelationshipJSON);
        return std::nullopt;
    };
    const QList<NoteRelationshipInput> inputs = generationInputs(30);
    refresh(inputs);
    EXPECT_EQ(store->status(), Status::failed(AIError(AIServiceError::invalidRelationshipJSON).message()));
    EXPECT_EQ(store->archive().profiles.size(), 12);
    // Twelve profiles are kept, but a run that stopped early must not claim the milestone.
    EXPECT_EQ(store->archive().processedMilestone, 0);
    EXPECT_FALSE(store->isGenerating());

    // After the wait the next run starts where this one stopped.
    gate->failAnalysis = {};
    gate->analyses.clear();
    // 300 seconds is the wait after a first failure. With the records cleared, the count below
    // covers the second run alone: 30 - 12 = 18 notes.
    clock.advance(300);
    refresh(inputs);
    EXPECT_EQ(analysedNotes(*gate), 18);
    EXPECT_FALSE(gate->analyses.first().contains(numberedID(1)));
    EXPECT_EQ(store->archive().processedMilestone, 1);
}

TEST_F(GenerationTest, FailedRunsWaitFiveMinutesThenAnHourThenSixHours)
{
    startStore();
    // This error costs one request per run, without halving, so the number of recorded chunks
    // equals the number of runs let through.
    gate->failAnalysis = [](const QList<QUuid>&) -> std::optional<AIError> { return AIError(AIServiceError::emptyResponse); };
    const QList<NoteRelationshipInput> inputs = generationInputs(30);
    const auto attempts = [&] { return gate->analyses.size(); };

    struct Step {
        double advance;
        qsizetype attemptsAfter;
    };
    // 10:00 fails; 10:04:59 waits; 10:05 fails; 11:04:59 waits; 11:05 fails; six hours from then.
    const Step steps[] = {{0, 1}, {299, 1}, {1, 2}, {3599, 2}, {1, 3}, {21599, 3}, {1, 4}, {21600, 5}};
    // refresh makes two store calls, yet attempts rises by at most one per step: the profile
    // refresh adds no request of its own after a failure.
    for (const Step& step : steps) {
        clock.advance(step.advance);
        refresh(inputs);
        EXPECT_EQ(attempts(), step.attemptsAfter) << "after " << step.advance;
    }
    EXPECT_EQ(defaults.integerValue(QString::fromLatin1(NoteRelationshipStore::failureCountKey)), 5);

    // A settings change forgets the failures; the next refresh runs at once.
    store->resetGenerationBackoff();
    refresh(inputs);
    EXPECT_EQ(attempts(), 6);

    // A success removes both keys, so the next failure waits five minutes again.
    gate->failAnalysis = {};
    // Five minutes are enough because the reset took the count back; on the old count of five the
    // wait would be six hours.
    clock.advance(300);
    refresh(inputs);
    EXPECT_FALSE(defaults.integerValue(QString::fromLatin1(NoteRelationshipStore::failureCountKey)));
    EXPECT_FALSE(defaults.dateValue(QString::fromLatin1(NoteRelationshipStore::lastFailureDateKey)));
    EXPECT_EQ(store->archive().processedMilestone, 1);
}

TEST_F(GenerationTest, ASecondRefreshDuringARunReturnsAtOnceAndAMergedMilestoneIsNotLowered)
{
    startStore();
    gate->held = true;
    const QList<NoteRelationshipInput> inputs = generationInputs(30);
    const QSet<QUuid> live = idsOf(inputs);
    // Shared and passed by value, like the inputs and ids, because the coroutine stays suspended
    // while the test goes on.
    auto running = std::make_shared<bool>(true);
    auto runner = [](NoteRelationshipStore* s, QList<NoteRelationshipInput> in, QSet<QUuid> ids, AIOperations o,
                     std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await s->generateRelationshipsIfNeeded(in, ids.size(), ids, o);
        *flag = false;
    };
    runner(store.get(), inputs, live, ops, running);
    // Makes sure that the first run is parked inside its request before the other calls are tried.
    ASSERT_TRUE(waitUntil([&] { return gate->waiting == 1; }));
    EXPECT_TRUE(store->isGenerating());

    // The gate is still held, so a call that joined the run or asked the AI itself would not end
    // within 200 ms.
    EXPECT_TRUE(finishTask(store->generateRelationshipsIfNeeded(inputs, live.size(), live, ops), 200));
    EXPECT_TRUE(finishTask(store->refreshChangedProfiles(inputs, live.size(), live, ops), 200));
    EXPECT_EQ(gate->analyses.size(), 0);

    // A cloud merge raises the milestone while the chunk is at the AI.
    NoteRelationshipArchive merged = store->archive();
    // Thirty notes reach milestone 1 by themselves, so 4 survives only if the finishing run keeps
    // the larger value.
    merged.processedMilestone = 4;
    store->setArchive(merged);

    // Cleared before the release, so the second and third chunks pass straight through instead of
    // stopping at the hold.
    gate->held = false;
    gate->release.set();
    ASSERT_TRUE(waitUntil([&] { return !*running; }));
    EXPECT_EQ(gate->analyses.size(), 3);
    EXPECT_EQ(store->archive().processedMilestone, 4);
    EXPECT_EQ(store->archive().profiles.size(), 30);
}

} // namespace
} // namespace pinwharf::test
