/*
 * Drives review summaries from a section's entries to the stored snapshot, with a loopback server
 * answering as the AI service and a fake memory store recording each save. Apart from the last,
 * the tests build a section over hand-made entries, run it, and compare the requests received, the
 * text shown and the snapshot kept. Reply, status, clock and stored profile are fixture state that
 * a test may change between runs. The last test puts a real NoteStore and MemoryReviewModel in
 * place of the hand-made section, to show that saving a summary does not set off another request.
 */
#include "MemoryReviewTestSupport.h"

#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/KeyedTask.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"
#include "ui/memory/review/MemoryReviewModel.h"
#include "ui/memory/review/MemoryReviewSummaryInputs.h"

#include <QtTest/QSignalSpy>

namespace pinwharf::test {
namespace {

// Snapshots are seeded under this key, and the prompt test checks that a save uses exactly the
// same text. If the two drift apart, the seeded summaries are no longer found.
const QString kWeekKey = u"ios-citations-v3-agent-projects-sevenDays"_qs;
const QString kNothingToSummarize = u"这段时间没有适合用于生成总结的内容。"_qs;

/// Sections of the review on the manual clock (Wednesday 10:00, Shanghai), asking a loopback chat service.
class MemoryReviewGenerationTest : public ::testing::Test {
protected:
    MemoryReviewGenerationTest()
    {
        // Code that asks for the shared clock gets the same time as code handed &clock. The
        // destructor clears the pointer because the clock dies with the fixture.
        Clock::setShared(&clock);
        // The expected messages and prompts are in Chinese, so the language is set before a
        // section exists.
        AppLanguage::save(QStringLiteral("zh-Hans"));
        server.setHandler([this](const RecordedRequest& request) {
            // The hook is moved out before it runs, so it serves one request and may install a new
            // hook without destroying itself.
            if (duringRequest)
                std::exchange(duringRequest, {})(request);
            // Read after the hook and anew for each request, so a test can switch between failure
            // and success on the same server, even from inside the hook.
            if (replyStatus != 200)
                return LoopbackServer::raw(replyStatus, QByteArrayLiteral("{\"error\":\"busy\"}"));
            return LoopbackServer::chatAnswer(reply);
        });
    }
    ~MemoryReviewGenerationTest() override { Clock::setShared(nullptr); }

    // The section keeps pointers to fixture members, so it must not outlive the test. Its notes
    // are derived from the same entries, which keeps both inputs in step.
    std::unique_ptr<MemoryReviewSectionState> sectionOver(const QList<MemoryReviewEntry>& entries,
                                                          MemoryReviewRange range = MemoryReviewRange::sevenDays)
    {
        auto section = std::make_unique<MemoryReviewSectionState>(
            range, MemoryReviewSectionState::Environment{&memories, &ai, &clock, shanghaiCalendar()});
        section->setInputs(true, entries, notesOf(entries));
        return section;
    }

    // The result says that the task ended, not that it made a summary: a run that meets a 503 also
    // returns true. Check the message or the text for the outcome.
    bool generate(MemoryReviewSectionState& section, bool force = false, CancellationToken token = {})
    {
        return runToEnd(section.generateSummary(force, std::move(token)));
    }

    // Writes straight into the profile, so memories.calls does not grow. The signature is a fixed
    // word, not one computed from the entries, so a reuse in these tests cannot rest on matching
    // content.
    void storeWeekSummary(Date generatedAt, std::optional<QList<MemoryReviewCitationSnapshot>> citations,
                          const QString& text = u"上周的总结[1]"_qs)
    {
        MemoryReviewSummarySnapshot snapshot;
        snapshot.text = text;
        snapshot.contentSignature = u"older"_qs;
        snapshot.generatedAt = generatedAt;
        snapshot.citations = std::move(citations);
        memories.storedProfile.reviewSummaries.insert(kWeekKey, snapshot);
    }

    // The user text is the second element of the messages array. at() needs an existing index, so
    // callers assert the request count first; a missing JSON field gives an empty string.
    [[nodiscard]] QString userMessage(qsizetype index) const
    {
        return server.requests().at(index).json().value(u"messages").toArray().at(1).toObject().value(u"content").toString();
    }

    // Declaration order matters below: ai is built from server, and memories from clock.
    IsolatedHome home;
    ManualClock clock{wednesday()};
    LoopbackServer server;
    LoopbackAISettings ai{server};
    FakeMemoryStore memories{clock};
    QString reply = u"这一周在推进发布[1]，也记下了散步[2]。"_qs;
    int replyStatus = 200;
    std::function<void(const RecordedRequest&)> duringRequest;
};

/// `count` eligible notes made after `after`, then one older note, newest first.
QList<MemoryReviewEntry> weekWithNewNotes(int count, Date after, int sensitive = 0)
{
    QList<MemoryReviewEntry> entries;
    for (int i = 0; i < sensitive; ++i)
        entries.append(noteEntry(200 + i, after + 100 + i, u"密码"_qs, u"新的"_qs));
    for (int i = 0; i < count; ++i)
        entries.append(noteEntry(i + 1, after + 50 - i));
    entries.append(noteEntry(100, after - 60));
    return entries;
}

TEST_F(MemoryReviewGenerationTest, AStoredWeekSummaryToleratesTenNewEligibleNotes)
{
    const Date storedAt = wednesday() - 3600;
    // Tests both sides of the limit: with 10 new notes the stored text is shown without a request,
    // with 11 one request goes out. Counting the three sensitive notes would make 13 in the first
    // pass, so that pass also shows they are left out.
    for (const int added : {10, 11}) {
        SCOPED_TRACE(added);
        storeWeekSummary(storedAt, QList<MemoryReviewCitationSnapshot>{});
        // The server keeps its requests across passes, so each pass compares with its own starting
        // count.
        const qsizetype before = server.requests().size();
        // Sensitive notes added since do not count.
        const auto section = sectionOver(weekWithNewNotes(added, storedAt, 3));
        ASSERT_TRUE(generate(*section));
        if (added == 10) {
            EXPECT_EQ(server.requests().size(), before);
            EXPECT_EQ(section->generatedSummary(), u"上周的总结[1]"_qs);
            // The text still says [1], but the stored list is empty, so there is no entry for that
            // number to lead to.
            EXPECT_TRUE(section->summaryCitationEntries().isEmpty());
            EXPECT_FALSE(section->isGeneratingSummary());
        } else {
            EXPECT_EQ(server.requests().size(), before + 1);
            EXPECT_EQ(section->generatedSummary(), reply);
        }
    }
}

TEST_F(MemoryReviewGenerationTest, OnlyACurrentNonBlankSnapshotWithACitationListIsReused)
{
    MemoryReviewCitationSnapshot first;
    first.number = 1;
    first.noteID = numberedID(1);
    first.title = u"先写的"_qs;
    MemoryReviewCitationSnapshot repeated = first;
    // Copied from the first, so both keep number 1; the differing title tells later which of them
    // was taken.
    repeated.noteID = numberedID(2);
    repeated.title = u"重复的"_qs;

    struct Case {
        const char* name;
        Date generatedAt;
        std::optional<QList<MemoryReviewCitationSnapshot>> citations;
        QString text;
        bool force;
        bool reused;
    };
    // Each case that is not reused departs from the first one in a single field: the list, the
    // date, the text or the force flag. An empty list still counts as a list, while nullopt does
    // not.
    const Case cases[] = {
        {"empty list", wednesday() - 60, QList<MemoryReviewCitationSnapshot>{}, u"旧总结"_qs, false, true},
        {"repeated number", wednesday() - 60, QList{first, repeated}, u"旧总结[1]"_qs, false, true},
        {"no list", wednesday() - 60, std::nullopt, u"旧总结"_qs, false, false},
        {"from the future", wednesday() + 60, QList<MemoryReviewCitationSnapshot>{}, u"旧总结"_qs, false, false},
        {"blank", wednesday() - 60, QList<MemoryReviewCitationSnapshot>{}, u" \n "_qs, false, false},
        {"forced", wednesday() - 60, QList<MemoryReviewCitationSnapshot>{}, u"旧总结"_qs, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded anew for each case, because a case that generates overwrites the snapshot.
        storeWeekSummary(c.generatedAt, c.citations, c.text);
        const qsizetype before = server.requests().size();
        // At most one of these notes is newer than the snapshot, well within the ten tolerated, so
        // new notes do not decide any case.
        const auto section = sectionOver({noteEntry(1, wednesday() - 30), noteEntry(2, wednesday() - 3000)});
        ASSERT_TRUE(generate(*section, c.force));
        EXPECT_EQ(server.requests().size(), before + (c.reused ? 0 : 1));
        EXPECT_EQ(section->generatedSummary(), c.reused ? c.text : reply);
        if (!c.reused) {
            EXPECT_EQ(memories.profile().reviewSummaries.value(kWeekKey).text, reply) << "stored, force or not";
        }
    }
    // Of the repeated number, the first citation wins.
    storeWeekSummary(wednesday() - 60, QList{first, repeated});
    const auto section = sectionOver({noteEntry(1, wednesday() - 30)});
    ASSERT_TRUE(generate(*section));
    ASSERT_EQ(section->summaryCitationEntries().keys(), QList<qint64>{1});
    EXPECT_EQ(section->summaryCitationEntries().value(1).title, u"先写的"_qs);
}

TEST_F(MemoryReviewGenerationTest, ARangeOfSensitiveNotesOnlyHasNothingToSummarize)
{
    // Health and verification-code texts are both treated as sensitive, which leaves no entry for
    // the prompt although the section is not empty.
    const auto section = sectionOver({noteEntry(1, wednesday() - 30, u"复诊"_qs, u"化验单"_qs),
                                      noteEntry(2, wednesday() - 60, u"账号"_qs, u"验证码 482913"_qs)});
    ASSERT_TRUE(generate(*section));
    EXPECT_TRUE(server.requests().isEmpty());
    // The run ends before anything is built from the AI settings, not merely before sending.
    EXPECT_EQ(ai.buildCount, 0);
    EXPECT_EQ(section->summaryMessage(), kNothingToSummarize);
    EXPECT_FALSE(section->isGeneratingSummary());

    // Locked, or empty: nothing at all.
    const auto empty = sectionOver({});
    // Even when forced, a section without entries stays silent, whereas the filtered one above
    // explains itself.
    ASSERT_TRUE(generate(*empty, true));
    EXPECT_FALSE(empty->summaryMessage().has_value());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(MemoryReviewGenerationTest, FailuresShowTheirMessageAndKeepWhatWasShown)
{
    // A first success puts a summary on display, so the failures below have something they could
    // wrongly wipe.
    const auto section = sectionOver({noteEntry(1, wednesday() - 30)});
    ASSERT_TRUE(generate(*section, true));
    ASSERT_EQ(section->generatedSummary(), reply);

    // The failing runs are forced; otherwise the summary just stored would be reused and the
    // failure never reached.
    replyStatus = 503;
    ASSERT_TRUE(generate(*section, true));
    EXPECT_EQ(section->summaryMessage(), u"AI 服务暂时不可用，请稍后再试。"_qs);
    EXPECT_EQ(section->generatedSummary(), reply);
    EXPECT_FALSE(section->isGeneratingSummary());

    ai.configured = false;
    ASSERT_TRUE(generate(*section, true));
    EXPECT_EQ(section->summaryMessage(), u"请先在设置中保存 AI 的地址、模型和 API Key。"_qs);
    // The one call is from the first success; neither failure tried to save.
    EXPECT_EQ(memories.calls.size(), 1);

    // A store in recovery mode: the summary is shown, not kept, and asked for again next time.
    ai.configured = true;
    replyStatus = 200;
    // Without this the unforced run below would reuse the summary stored at the start.
    memories.storedProfile.reviewSummaries.clear();
    memories.refuses = true;
    reply = u"新的一周[1]"_qs;
    ASSERT_TRUE(generate(*section));
    EXPECT_EQ(section->generatedSummary(), reply);
    EXPECT_FALSE(section->summaryMessage().has_value());
    // The fake records the refused save as a call, while the profile stays empty.
    EXPECT_EQ(memories.calls.size(), 2);
    EXPECT_TRUE(memories.profile().reviewSummaries.isEmpty());
    const qsizetype sent = server.requests().size();
    ASSERT_TRUE(generate(*section));
    EXPECT_EQ(server.requests().size(), sent + 1);
}

TEST_F(MemoryReviewGenerationTest, ARunCancelledDuringItsRequestOnlyStopsTheSpinner)
{
    const auto section = sectionOver({noteEntry(1, wednesday() - 30)});
    CancellationToken token;
    bool generatingDuringRequest = false;
    // The hook runs while the section waits for its answer, which is the moment to see the spinner
    // on and to cancel. The run got a copy of the token, and cancelling this one reaches it
    // because copies share their state.
    duringRequest = [&](const RecordedRequest&) {
        generatingDuringRequest = section->isGeneratingSummary();
        token.cancel();
    };
    ASSERT_TRUE(generate(*section, false, token));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(generatingDuringRequest);
    EXPECT_FALSE(section->isGeneratingSummary());
    // The handler still answers with a full reply, so the empty text shows that a cancelled run
    // does not use it. It leaves no error message and no save either.
    EXPECT_TRUE(section->generatedSummary().isEmpty());
    EXPECT_FALSE(section->summaryMessage().has_value());
    EXPECT_TRUE(memories.calls.isEmpty());
}

TEST_F(MemoryReviewGenerationTest, ARunAndARegeneratePressBothWriteTheLaterLast)
{
    const auto section = sectionOver({noteEntry(1, wednesday() - 30)});
    QStringList replies{u"第一次[1]"_qs, u"第二次[1]"_qs};
    // Replies go out in order of arrival. There are two, so a third request would call takeFirst()
    // on an empty list.
    server.setHandler([&](const RecordedRequest&) { return LoopbackServer::chatAnswer(replies.takeFirst()); });
    auto running = std::make_shared<int>(0);
    const auto start = [&](bool force) {
        // Raised before the run is started, because an eager task that finished at once would
        // otherwise lower the counter first.
        ++*running;
        // Captures nothing and takes the task and the counter as parameters. A coroutine frame
        // keeps its parameters, while captures would be gone with the lambda object when start
        // returns.
        auto runner = [](QCoro::Task<void> task, std::shared_ptr<int> left) -> QCoro::Task<void> {
            co_await std::move(task);
            --*left;
        };
        detach(runner(section->generateSummary(force), running));
    };
    // No events are processed between the two calls, so the second run starts while the first
    // still waits for its answer.
    start(false);
    start(true);
    ASSERT_TRUE(waitUntil([&] { return *running == 0; }, 15000));
    EXPECT_EQ(server.requests().size(), 2);
    // Neither run cancels the other, so both save. The forced one saves last, and its text is what
    // remains on display and in the profile.
    ASSERT_EQ(memories.calls.size(), 2);
    EXPECT_EQ(memories.calls.at(0).text, u"第一次[1]"_qs);
    EXPECT_EQ(section->generatedSummary(), u"第二次[1]"_qs);
    EXPECT_EQ(memories.profile().reviewSummaries.value(kWeekKey).text, u"第二次[1]"_qs);
    EXPECT_FALSE(section->isGeneratingSummary());
}

TEST_F(MemoryReviewGenerationTest, EveryNumberedNoteOfThePromptIsCitedAndStored)
{
    // The thumbs-up with its skin tone is two code points and four UTF-16 units but one visible
    // character. 1199 + 1 makes 1200, so the cut must fall right after the whole emoji and drop
    // 多余.
    const QString longDetail = QString(1199, u'长') + u"👍🏽多余"_qs;
    const QList<MemoryReviewEntry> entries{
        noteEntry(1, wednesday() - 30, u"发布"_qs, u"推进发布"_qs),
        memoryEntry(2, wednesday() - 40, u"在准备作品集"_qs),
        noteEntry(3, wednesday() - 50, u"复诊"_qs, u"化验单"_qs),
        noteEntry(4, wednesday() - 70, u"散步"_qs, longDetail),
    };
    const auto section = sectionOver(entries);
    ASSERT_TRUE(generate(*section));

    ASSERT_EQ(server.requests().size(), 1);
    // Compared with the section's own digest, so the wrapping is checked here without repeating
    // how entries are worded.
    EXPECT_EQ(userMessage(0), u"回顾范围：过去 7 天\n<review_entries>\n"_qs + section->preparedSummaryDigest() +
                                  u"\n</review_entries>"_qs);
    ASSERT_EQ(memories.calls.size(), 1);
    const auto& call = memories.calls.first();
    EXPECT_EQ(call.text, reply);
    EXPECT_EQ(call.key, kWeekKey);
    EXPECT_EQ(call.signature, section->preparedSummarySignature());
    ASSERT_TRUE(call.citations.has_value());
    // Numbers are given to the entries that enter the prompt: 1 for the first note, 2 for the
    // memory, none for the sensitive note, 3 for the walk. The reply mentions [1] and [2], yet 1
    // and 3 are stored, so the list follows the prompt's notes and not the reply.
    ASSERT_EQ(call.citations->size(), 2) << "the sensitive note and the memory are not cited";
    const MemoryReviewCitationSnapshot& walk = call.citations->at(1);
    EXPECT_EQ(call.citations->at(0).number, 1);
    EXPECT_EQ(walk.number, 3);
    EXPECT_EQ(walk.noteID, numberedID(4));
    EXPECT_EQ(walk.title, u"散步"_qs);
    EXPECT_EQ(walk.detail, QString(1199, u'长') + u"👍🏽"_qs);
    EXPECT_EQ(Date(walk.createdAt), wednesday() - 70);

    EXPECT_EQ(section->summaryCitationEntries().keys(), (QList<qint64>{1, 3}));
    const MemoryReviewEntry cited = section->summaryCitationEntries().value(3);
    EXPECT_EQ(cited.id, entries.at(3).id);
    EXPECT_EQ(cited.versionDate, wednesday() - 70);
    EXPECT_EQ(cited.summaryEvidence, u"生成阶段总结时引用的随手记"_qs);
    EXPECT_FALSE(cited.isAgentProjectRecord);
    // The stamp comes from the manual clock, which still reads wednesday(), so an exact comparison
    // works.
    EXPECT_EQ(memories.profile().reviewSummaries.value(kWeekKey).generatedAt, wednesday());
}

TEST_F(MemoryReviewGenerationTest, AMemoryHoldingACredentialStaysOutSoTheRequestIsNotRefused)
{
    // The word token occurs in the second memory alone, so looking for it in the request tells
    // whether that entry was left out.
    const QList<MemoryReviewEntry> entries{noteEntry(1, wednesday() - 30, u"发布"_qs, u"推进发布"_qs),
                                           memoryEntry(2, wednesday() - 40, u"服务器"_qs, u"部署 token 存在备忘里"_qs),
                                           memoryEntry(3, wednesday() - 50, u"喜欢爬山"_qs)};
    const auto section = sectionOver(entries);
    ASSERT_TRUE(generate(*section));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(userMessage(0).contains(u"token"_qs));
    // Two memories are counted though one is written out, so the statistics cover the entries as
    // they were before this filter.
    EXPECT_TRUE(userMessage(0).contains(u"统计：2 段记忆，1 条随手记。"_qs)) << "still counted";
    EXPECT_TRUE(userMessage(0).contains(u"喜欢爬山"_qs));
    EXPECT_EQ(section->generatedSummary(), reply);
}

TEST_F(MemoryReviewGenerationTest, ACredentialTagStaysOutSoTheRequestIsNotRefused)
{
    QList<MemoryReviewEntry> entries{noteEntry(1, wednesday() - 30, u"发布"_qs, u"推进发布"_qs),
                                     noteEntry(2, wednesday() - 40, u"散步"_qs, u"走了五公里"_qs)};
    // In the first note one tag of three must go, and the other two stay joined as 工作、项目. The
    // second note has a long run of digits as its sole tag, so its label must go as well.
    entries[0].tags = {u"工作"_qs, u"API Key"_qs, u"项目"_qs};
    entries[1].tags = {u"6222021234567890123"_qs};
    const auto section = sectionOver(entries);
    ASSERT_TRUE(generate(*section));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(userMessage(0).contains(u"推进发布；标签：工作、项目\n"_qs)) << userMessage(0).toStdString();
    // The match runs from the note's text across the line end to the closing tag, so a leftover
    // label in between would break it.
    EXPECT_TRUE(userMessage(0).contains(u"走了五公里\n</review_entries>"_qs)) << "no tag part is left";
    EXPECT_EQ(section->generatedSummary(), reply);
}

TEST_F(MemoryReviewGenerationTest, StoringReloadsThePageOnceWithoutASecondRequest)
{
    // The folder and notes.json are written before the store is built, so its disk load finds the
    // note.
    const QString folder = home.root() + u"/Pinwharf"_qs;
    ASSERT_TRUE(makePrivateDirectories(folder));
    NoteRecord note = userNote(1, wednesday() - 600, u"发布"_qs);
    note.richTextData = richTextData(AttributedText(u"推进发布"_qs));
    ASSERT_TRUE(writeFileAtomically(folder + u"/notes.json"_qs, encodeJson(QList<NoteRecord>{note})));
    NoteStore::Environment environment;
    environment.clock = &clock;
    environment.dataFolder = folder;
    NoteStore store(std::move(environment));
    ASSERT_TRUE(waitUntil([&] { return store.isDiskLoadCompleted() && !store.isDiskLoadRunning(); }));
    // Time stands still in this store unless the test moves it, so each poll advances the clock by
    // 0.02 seconds to let a delayed rebuild come due.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.02);
        return store.reviewSnapshotVersion() > 0 && !store.isReviewRebuildPending();
    }));

    MemoryReviewModel page({&store, &memories, &ai, &clock, shanghaiCalendar()});
    MemoryReviewSectionState& week = page.section(MemoryReviewRange::sevenDays);
    ASSERT_EQ(week.indexEntries().size(), 1);

    // The sheet's wiring: the expanded week runs under its identity, again whenever its entries change.
    KeyedTask task;
    const auto runWeek = [&] {
        task.run<bool>(week.taskIdentity(true),
                       [&](CancellationToken token) -> QCoro::Task<bool> {
                           QCoro::Task<void> running = week.generateSummary(false, token);
                           co_await std::move(running);
                           co_return true;
                       },
                       [](bool) {});
    };
    // This closes the loop under test: saving a summary changes the memory store, the page
    // reloads, and a change of inputs would run the week again.
    QObject::connect(&week, &MemoryReviewSectionState::inputsChanged, &week, runWeek);
    QSignalSpy reloads(&page, &MemoryReviewModel::allEntriesChanged);
    // Taken before the run. If saving a summary altered the identity, the reload would count as
    // new work and ask the service again.
    const QString identity = week.taskIdentity(true);

    runWeek();
    ASSERT_TRUE(waitUntil([&] { return !memories.calls.isEmpty(); }, 15000));
    // Delivers events still queued after the save, so a second run set off by them would show in
    // the counts below.
    QCoreApplication::processEvents();
    EXPECT_EQ(reloads.size(), 1);
    EXPECT_EQ(week.taskIdentity(true), identity);
    EXPECT_EQ(week.generatedSummary(), reply);
    EXPECT_FALSE(week.isGeneratingSummary());
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
} // namespace pinwharf::test
