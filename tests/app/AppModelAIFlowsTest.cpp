#include "AppModelFixture.h"

#include "ai/RecordingGate.h"
#include "app/HomeFollowUp.h"
#include "storage/RichTextSupport.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace pinwharf::test {
namespace {

/// The model's own derived-content pass, AI search and follow-up over a recording gate.
class AppModelAIFlows : public AppModelFixture {
protected:
    AppModelAIFlows()
    {
        realWorkflows = true;
        ai->operations = [this] { return AIOperations(gate, &clock, ZonedCalendar(QByteArrayLiteral("Asia/Shanghai"))); };
    }

    /// `count` notes updated during the last hours, with titles long enough to be asked about.
    AppModel& openWithNotes(int count)
    {
        QList<NoteRecord> notes;
        for (int n = 1; n <= count; ++n) {
            NoteRecord note;
            note.id = numberedID(n);
            note.title = u"这件事情我还没有想清楚应该怎么办 %1"_qs.arg(n);
            note.richTextData = richTextData(AttributedText(u"要不要换一个方向？"_qs));
            note.createdAt = clock.now() + (-3600.0 * n);
            note.syncUpdatedAt = note.createdAt;
            notes.append(note);
        }
        EXPECT_TRUE(makePrivateDirectories(home.root() + u"/Pinwharf"_qs));
        EXPECT_TRUE(writeFileAtomically(home.root() + u"/Pinwharf/notes.json"_qs, encodeJson(notes)));
        return makeModel();
    }

    /// Runs `task` to its end while virtual time moves on (the review snapshot is built on the clock).
    void runToEnd(QCoro::Task<void> task)
    {
        const auto finished = start(std::move(task));
        for (int i = 0; i < 400 && !*finished; ++i)
            advance(0.05, 0.05);
        // The snapshot and the candidate selection run on worker threads: on a loaded machine they may still be
        // running once the virtual time has passed.
        EXPECT_TRUE(QTest::qWaitFor([&] { settle(); return *finished; }, 60000));
    }

    std::shared_ptr<RecordingGate> gate = std::make_shared<RecordingGate>();
};

TEST_F(AppModelAIFlows, DerivedRefreshBuildsAServiceFromThirtyLiveNotes)
{
    for (const int count : {29, 30}) {
        SCOPED_TRACE(count);
        model.reset();
        store.reset();
        log->clear();
        AppModel& appModel = openWithNotes(count);
        runToEnd(appModel.requestDerivedContentRefresh(false));
        EXPECT_TRUE(log->contains(u"relationships.refreshArchive %1"_qs.arg(count)));
        EXPECT_EQ(countInLog(u"ai.makeOperations"_qs), count >= 30 ? 1 : 0);
        EXPECT_EQ(log->contains(u"relationships.generate 30/30"_qs), count >= 30);
        EXPECT_TRUE(gate->requests().isEmpty());
    }
}

TEST_F(AppModelAIFlows, DerivedRefreshWaitsForThePendingReviewSnapshot)
{
    AppModel& appModel = openWithNotes(30);
    advance(0.25);
    // An edit schedules a rebuild of the review texts; the pass reads the notes only after it.
    ASSERT_TRUE(store->updateNoteContent(numberedID(1), u"改过"_qs, AttributedText(u"新的内容"_qs),
                                         NoteContentEditor::makeUserEditor(clock.now())));
    ASSERT_TRUE(store->isReviewRebuildPending());
    const auto finished = start(appModel.requestDerivedContentRefresh(false));
    settle();
    EXPECT_FALSE(*finished);
    EXPECT_FALSE(log->contains(u"relationships.refreshArchive 30"_qs));
    for (int i = 0; i < 40 && !*finished; ++i)
        advance(0.05, 0.05);
    // The snapshot and the pass's collection of sources run on worker threads: on a loaded machine they may
    // still be running once the virtual time has passed.
    EXPECT_TRUE(QTest::qWaitFor([&] { settle(); return *finished; }, 60000));
    EXPECT_TRUE(log->contains(u"relationships.refreshArchive 30"_qs));
}

TEST_F(AppModelAIFlows, SearchSendsProfilesOnlyAndABlankQueryNothing)
{
    AppModel& appModel = openWithNotes(3);
    for (int n = 1; n <= 3; ++n)
        relationships->stored.profiles.append({numberedID(n), u"sig"_qs, u"换工作的犹豫"_qs, {u"职业"_qs}, Date(n)});

    const auto blank = runTask(appModel.searchNotesWithAI(u" \n "_qs));
    ASSERT_TRUE(blank.has_value() && blank->has_value());
    EXPECT_TRUE((*blank)->isEmpty());
    EXPECT_TRUE(gate->requests().isEmpty());
    EXPECT_EQ(countInLog(u"ai.makeOperations"_qs), 0);

    gate->reply(u"{\"results\":[{\"noteID\":\"%1\",\"score\":0.8,\"reason\":\"相关\"}]}"_qs.arg(uuidString(numberedID(2))));
    const auto found = runTask(appModel.searchNotesWithAI(u"工作"_qs));
    ASSERT_TRUE(found.has_value() && found->has_value());
    ASSERT_EQ((*found)->size(), 1);
    EXPECT_EQ((*found)->at(0).noteID, numberedID(2));
    ASSERT_EQ(gate->requests().size(), 1);
    EXPECT_FALSE(gate->last().userMessage.contains(u"这件事情"_qs)); // titles never leave

    ai->operations = nullptr;
    const auto failed = runTask(appModel.searchNotesWithAI(u"工作"_qs));
    ASSERT_TRUE(failed.has_value() && !failed->has_value());
    EXPECT_TRUE(failed->error().is(AIServiceError::notConfigured));
}

TEST_F(AppModelAIFlows, FollowUpIsPublishedOnceAndADismissalHidesItForTheDay)
{
    AppModel& appModel = openWithNotes(3);
    gate->reply(u"{\"shouldAsk\":true,\"sourceNoteID\":\"%1\",\"question\":\"后来决定了吗？\",\"reason\":\"未完\"}"_qs.arg(
        uuidString(numberedID(1))));
    QSignalSpy changes(&appModel, &AppModel::stateChanged);
    // The today page asks before the start-up has run: nothing then, and the question once the start-up is done.
    runToEnd(appModel.evaluateHomeFollowUp(false));
    EXPECT_TRUE(gate->requests().isEmpty());
    runToEnd(appModel.bootstrapOnce());
    for (int i = 0; i < 400 && appModel.isPreparingHomeFollowUp(); ++i)
        advance(0.05, 0.05);
    EXPECT_TRUE(QTest::qWaitFor([&] { settle(); return !appModel.isPreparingHomeFollowUp(); }, 60000));
    ASSERT_EQ(gate->requests().size(), 1);
    ASSERT_TRUE(appModel.homeFollowUpSuggestion().has_value());
    EXPECT_EQ(appModel.homeFollowUpSuggestion()->sourceNoteID, numberedID(1));
    EXPECT_FALSE(appModel.isEvaluatingHomeFollowUp());
    EXPECT_GE(changes.count(), 3); // cleared, evaluating, the question
    EXPECT_FALSE(appModel.isPreparingHomeFollowUp());

    // Within a minute nothing is evaluated again; a settled AI-settings change lets the next one past the guard,
    // which shows the day's question again without a request.
    runToEnd(appModel.evaluateHomeFollowUp(false));
    EXPECT_EQ(gate->requests().size(), 1);
    Q_EMIT ai->endpointChanged();
    advance(1.25);
    EXPECT_FALSE(appModel.lastHomeFollowUpAttempt().has_value());
    appModel.setHomeFollowUpSuggestion(std::nullopt);
    runToEnd(appModel.evaluateHomeFollowUp(false));
    EXPECT_EQ(gate->requests().size(), 1);
    EXPECT_TRUE(appModel.homeFollowUpSuggestion().has_value());

    appModel.dismissHomeFollowUp();
    EXPECT_FALSE(appModel.homeFollowUpSuggestion().has_value());
    runToEnd(appModel.evaluateHomeFollowUp(true));
    EXPECT_FALSE(appModel.homeFollowUpSuggestion().has_value());
    EXPECT_EQ(gate->requests().size(), 1);
    const auto cache = appModel.homeFollowUp().readStoredCache();
    ASSERT_TRUE(cache.has_value());
    EXPECT_TRUE(cache->isHidden);
    EXPECT_EQ(cache->evaluationCount, 1);
}

} // namespace
} // namespace pinwharf::test
