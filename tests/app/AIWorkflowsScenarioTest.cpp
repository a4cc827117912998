/*
 * Runs the app model's AI features from end to end: automatic tagging with reminders, tag
 * backfill, single AI actions and article summaries. A typical test writes notes to disk, builds
 * the model, triggers a flow and then checks the stored notes, the requests the server received,
 * the reminders written and the toasts shown. Delays run on the manual clock while answers come
 * through a loopback server, so tests both advance the clock and wait for an effect. Scripted
 * replies and the `duringRequest` hook must be in place before the request they are meant for.
 */
#include "AppModelFixture.h"

#include "ai/AITestSupport.h"
#include "ai/operations/AIOperations.h"
#include "app/NoteChangeRefusal.h"
#include "storage/RichTextSupport.h"

#include <QtTest/QSignalSpy>

namespace pinwharf::test {
namespace {

// The category becomes the first tag and the topics follow, so this answer yields 学习 and 阅读. It
// also serves a request that has no scripted reply.
const QString kTagsReply = u"{\"primaryCategory\":\"学习\",\"topics\":[\"阅读\"]}"_qs;

/// The app model's own AI flows over the real note store, a loopback chat service on HTTPS and a recording
/// reminder writer, on the manual clock.
class AIWorkflowScenario : public AppModelFixture {
protected:
    // `content` is used with status 200; for another status the handler sends a fixed error body
    // instead.
    struct Reply {
        int status = 200;
        QString content;
    };

    AIWorkflowScenario()
    {
        realWorkflows = true;
        realNoteServices = true;
        // Tests set this to null to act as an app without a configured AI service; building
        // operations then fails before anything reaches the server.
        ai->operations = [this] {
            OpenAICompatibleAIService service;
            service.endpoint = server.url(u"/v1/chat/completions"_qs);
            service.model = u"loopback-model"_qs;
            service.apiKey = u"sk-loopback"_qs;
            return AIOperations::forService(service);
        };
        // The order matters: the time is noted, the hook runs, and then the reply is taken from
        // the queue. A hook can therefore edit a note or restart a pass while the model is still
        // waiting for this answer.
        server.setHandler([this](const RecordedRequest& request) {
            requestTimes.push_back(clock.now() - origin);
            // `std::exchange` clears the hook before calling it, so it fires once, and an empty
            // `duringRequest` tells a waiting test that the request has arrived.
            if (duringRequest)
                std::exchange(duringRequest, {})(request);
            const Reply reply = replies.isEmpty() ? Reply{200, kTagsReply} : replies.takeFirst();
            if (reply.status != 200)
                return LoopbackServer::raw(reply.status, QByteArrayLiteral("{\"error\":\"refused\"}"));
            return LoopbackServer::chatAnswer(reply.content);
        });
        // A change that leaves no current message is skipped, so the list holds just the messages,
        // in the order they appeared.
        QObject::connect(&toasts, &StatusToastCenter::toastChanged, &toasts, [this] {
            if (const auto message = toasts.currentMessage())
                shownToasts.append(*message);
        });
    }

    // Dates grow with `n`, so a higher number is a newer note. The article tests rely on this for
    // their newest-first order.
    static NoteRecord noteWith(int n, const QString& title, const QString& body)
    {
        NoteRecord note;
        note.id = numberedID(n);
        note.title = title;
        note.richTextData = richTextData(AttributedText(body));
        note.createdAt = Date(700000000 + n);
        note.syncUpdatedAt = Date(700000000 + n);
        return note;
    }

    /// Writes the notes before the store opens, then builds the model; virtual time 0 is now.
    AppModel& openWith(const QList<NoteRecord>& notes)
    {
        EXPECT_TRUE(makePrivateDirectories(home.root() + u"/Pinwharf"_qs));
        EXPECT_TRUE(writeFileAtomically(home.root() + u"/Pinwharf/notes.json"_qs, encodeJson(notes)));
        AppModel& appModel = makeModel();
        origin = clock.now();
        return appModel;
    }

    // Reads the store anew on each call. An unknown id gives a default record, so a check such as
    // `tags.isEmpty()` holds for a missing note too.
    [[nodiscard]] NoteRecord note(int n) const { return store->noteByID(numberedID(n)).value_or(NoteRecord()); }

    // Saves the text as a user edit; tests that want tagging afterwards call
    // `scheduleAutomaticTagging` themselves. A failing `ASSERT_TRUE` leaves this helper but not
    // the test that called it.
    void edit(int n, const QString& title, const QString& body)
    {
        ASSERT_TRUE(store->updateNoteContent(numberedID(n), title, AttributedText(body),
                                             NoteContentEditor::makeUserEditor(clock.now())));
    }

    /// The system prompt of the `index`-th request.
    [[nodiscard]] QString systemPrompt(qsizetype index) const
    {
        // Message 0 is the system prompt and message 1 the user message. The index counts from the
        // server's first request in the test, also across model rebuilds.
        return server.requests().at(index).json().value(u"messages").toArray().at(0).toObject().value(u"content").toString();
    }
    [[nodiscard]] QString userMessage(qsizetype index) const
    {
        return server.requests().at(index).json().value(u"messages").toArray().at(1).toObject().value(u"content").toString();
    }

    LoopbackServer server;
    QList<Reply> replies;
    // Seconds since `origin`, read from the manual clock, so a test can compare them exactly.
    std::vector<double> requestTimes;
    /// Runs once inside the next request, before it is answered.
    std::function<void(const RecordedRequest&)> duringRequest;
    QStringList shownToasts;
    Date origin;
};

// Saving again restarts the one-minute wait. The second save comes at 30 seconds, so nothing is
// sent at 60 or by 89.75, and the one request goes out at 90.
TEST_F(AIWorkflowScenario, AnEditedNoteIsTaggedOnceAMinuteAfterItsLastSave)
{
    AppModel& appModel = openWith({noteWith(1, u"读书"_qs, u"这周读完三章"_qs)});
    appModel.scheduleAutomaticTagging(numberedID(1), u"读书"_qs, u"这周读完三章"_qs);
    advance(30);
    edit(1, u"读书"_qs, u"这周读完三章，做了笔记"_qs);
    appModel.scheduleAutomaticTagging(numberedID(1), u"读书"_qs, u"这周读完三章，做了笔记"_qs);

    advance(59.75);
    EXPECT_TRUE(server.requests().isEmpty());
    advance(0.25);
    // The answer comes through the server, not from the manual clock, so the test waits for its
    // effect and leaves the clock at 90.
    ASSERT_TRUE(waitUntil([&] { return !note(1).tags.isEmpty(); }, 10000));
    // Comparing the whole list also shows that the first save's schedule sent nothing.
    EXPECT_EQ(requestTimes, std::vector<double>{90.0});
    EXPECT_EQ(note(1).tags, (QStringList{u"学习"_qs, u"阅读"_qs}));
    EXPECT_EQ(note(1).automaticTagGenerationCount, 1);
    EXPECT_FALSE(note(1).automaticTagDueDate.has_value());
    EXPECT_TRUE(userMessage(0).endsWith(u"标题：读书\n内容（长文时为开头、中段和结尾的分段摘录）：这周读完三章，做了笔记"_qs));
    EXPECT_TRUE(appModel.automaticTaggingNoteIDs().isEmpty());

    // Saving the tagged text again schedules nothing.
    appModel.scheduleAutomaticTagging(numberedID(1), u"读书"_qs, u"这周读完三章，做了笔记"_qs);
    // Far longer than the one-minute wait, so a schedule made by mistake would show up as a second
    // request.
    advance(600, 5);
    settle();
    EXPECT_EQ(server.requests().size(), 1);
}

// The text is turned away after it has been scheduled, not at scheduling time: the due date is set
// first and later cleared together with the content signature.
TEST_F(AIWorkflowScenario, ACredentialNeverLeavesAndClearsTheSchedule)
{
    AppModel& appModel = openWith({noteWith(1, u"登录"_qs, u"验证码 482913，五分钟内有效"_qs)});
    appModel.scheduleAutomaticTagging(numberedID(1), u"登录"_qs, u"验证码 482913，五分钟内有效"_qs);
    // Without this check, the missing due date below could also mean that no schedule was ever
    // made.
    ASSERT_TRUE(note(1).automaticTagDueDate.has_value());
    advance(61, 0.5);
    settle();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(note(1).automaticTagDueDate.has_value());
    EXPECT_FALSE(note(1).automaticTagContentSignature.has_value());
    EXPECT_TRUE(note(1).tags.isEmpty());
}

// The pass ends without a toast and does not count as a generation, but its due date is cleared,
// so it is not picked up again.
TEST_F(AIWorkflowScenario, AFailedPassClearsTheScheduleWithoutRetrying)
{
    ai->operations = nullptr; // building the service fails: not configured
    AppModel& appModel = openWith({noteWith(1, u"读书"_qs, u"这周读完三章"_qs)});
    appModel.scheduleAutomaticTagging(numberedID(1), u"读书"_qs, u"这周读完三章"_qs);
    advance(60, 0.5);
    settle();
    EXPECT_FALSE(note(1).automaticTagDueDate.has_value());
    EXPECT_TRUE(note(1).tags.isEmpty());
    EXPECT_EQ(note(1).automaticTagGenerationCount, 0);
    EXPECT_TRUE(appModel.automaticTaggingNoteIDs().isEmpty());
    EXPECT_TRUE(shownToasts.isEmpty());
    advance(600, 5);
    // No request can reach the server here, so the log stands in for it: still one attempt after
    // ten more minutes means no retry.
    EXPECT_EQ(countInLog(u"ai.makeOperations"_qs), 1);
}

// The reminder is taken from the note's own text: "提醒我" is cut off, the rest becomes the title,
// and a due date is set. The reminder id is then stored on the note, and an edit that still holds
// the request writes nothing more.
TEST_F(AIWorkflowScenario, AnExplicitReminderRequestIsWrittenOnceAndNotAskedOfTheAI)
{
    const QString body = u"提醒我明天下午3点开会"_qs;
    AppModel& appModel = openWith({noteWith(1, u"周会"_qs, body)});
    appModel.scheduleAutomaticTagging(numberedID(1), u"周会"_qs, body);
    advance(60, 0.5);
    ASSERT_TRUE(waitUntil([&] { return !note(1).tags.isEmpty(); }, 10000));

    ASSERT_EQ(reminderWriter->writes.size(), 1u);
    EXPECT_EQ(reminderWriter->writes[0].parentTitle, u"周会"_qs);
    ASSERT_EQ(reminderWriter->writes[0].steps.size(), 1);
    const ReminderStep& step = reminderWriter->writes[0].steps[0];
    EXPECT_EQ(step.title, u"明天下午3点开会"_qs);
    EXPECT_TRUE(step.dueDate.has_value());
    EXPECT_TRUE(step.isSelected);
    EXPECT_TRUE(step.notes.isEmpty());
    EXPECT_TRUE(shownToasts.contains(u"已从随手记添加提醒：明天下午3点开会"_qs));
    EXPECT_EQ(note(1).locallyCreatedReminderID, u"reminder-1"_qs);
    EXPECT_EQ(countInLog(u"model.refreshReminders(force)"_qs), 1);
    // The text asked for the reminder itself: the AI is not asked for one.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(systemPrompt(0).contains(u"需要写入 Apple 提醒事项的明确待办"_qs));

    // A later edit that keeps the request writes no second reminder.
    edit(1, u"周会"_qs, body + u"，带上周报"_qs);
    appModel.scheduleAutomaticTagging(numberedID(1), u"周会"_qs, body + u"，带上周报"_qs);
    advance(180, 1);
    // A request reaches the server before its answer is applied, so the wait covers the generation
    // count as well; otherwise the checks below could run too early.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2 && note(1).automaticTagGenerationCount == 2; }, 10000));
    EXPECT_EQ(reminderWriter->writes.size(), 1u);
    EXPECT_FALSE(note(1).pendingReminderSuggestion.has_value());
}

// Merging carries the reminder id over to the new note. The merged text still contains the
// request, so without that id a pass would take it for a new one.
TEST_F(AIWorkflowScenario, AMergedNoteDoesNotWriteItsSourcesReminderAgain)
{
    const QString body = u"提醒我明天下午3点开会"_qs;
    AppModel& appModel = openWith({noteWith(1, u"周会"_qs, body), noteWith(2, u"周报"_qs, u"整理本周进展"_qs)});
    appModel.scheduleAutomaticTagging(numberedID(1), u"周会"_qs, body);
    advance(60, 0.5);
    ASSERT_TRUE(waitUntil([&] { return note(1).locallyCreatedReminderID.has_value(); }, 10000));
    ASSERT_EQ(reminderWriter->writes.size(), 1u);
    const std::optional<QString> link = note(1).locallyCreatedReminderID;

    const auto token = store->mergeNotes(numberedID(1), numberedID(2));
    ASSERT_TRUE(token);
    const NoteRecord merged = store->noteByID(token->mergedNoteID).value_or(NoteRecord());
    EXPECT_EQ(merged.locallyCreatedReminderID, link);
    // The merged note still asks for the meeting; the reminder for it exists already.
    const QString text = store->plainText(merged);
    appModel.scheduleAutomaticTagging(merged.id, merged.title, text);
    // Started beside the scheduled pass, so both the direct and the timed route are tried on the
    // merged note.
    const auto direct = start(appModel.runAutomaticTagging(merged.id, merged.title, text));
    advance(60, 0.5);
    ASSERT_TRUE(waitUntil([&] { return *direct; }, 10000));
    settle();
    EXPECT_EQ(reminderWriter->writes.size(), 1u);
}

TEST_F(AIWorkflowScenario, TwoPassesOfOneNoteWriteOneReminder)
{
    // The direct pass is still writing when the scheduled pass of the same note reaches its to-do step.
    const QString body = u"提醒我明天下午3点开会"_qs;
    AppModel& appModel = openWith({noteWith(1, u"周会"_qs, body)});
    // A closed gate holds the writer in the middle of a write. The call is recorded before it
    // waits, so `writes` already has one entry while the direct pass is unfinished.
    reminderWriter->gate.closed = true;
    appModel.scheduleAutomaticTagging(numberedID(1), u"周会"_qs, body);
    const auto direct = start(appModel.runAutomaticTagging(numberedID(1), u"周会"_qs, body));
    settle();
    ASSERT_EQ(reminderWriter->writes.size(), 1u);
    advance(60, 0.5);
    ASSERT_EQ(reminderWriter->writes.size(), 1u);
    // The scheduled pass goes on to the AI without asking it for a reminder.
    ASSERT_TRUE(waitUntil([&] { return !note(1).tags.isEmpty(); }, 10000));
    // The direct pass is still held by the writer, so request 0 belongs to the scheduled one.
    EXPECT_FALSE(systemPrompt(0).contains(u"需要写入 Apple 提醒事项的明确待办"_qs));

    reminderWriter->gate.open();
    ASSERT_TRUE(waitUntil([&] { return *direct; }, 10000));
    EXPECT_EQ(reminderWriter->writes.size(), 1u);
    EXPECT_EQ(note(1).locallyCreatedReminderID, u"reminder-1"_qs);
}

// A failed write does not end the pass: the note still gets its tags. The writer's message is
// shown behind a fixed prefix, and no reminder id is stored, so the note does not count as having
// its reminder.
TEST_F(AIWorkflowScenario, AFailedReminderWriteIsShownAndRetriedByTheNextPass)
{
    reminderWriter->failure = u"提醒同步已关闭。"_qs;
    const QString body = u"提醒我周五交报告"_qs;
    AppModel& appModel = openWith({noteWith(1, u"报告"_qs, body)});
    appModel.scheduleAutomaticTagging(numberedID(1), u"报告"_qs, body);
    advance(60, 0.5);
    ASSERT_TRUE(waitUntil([&] { return !note(1).tags.isEmpty(); }, 10000));
    EXPECT_TRUE(shownToasts.contains(u"自动添加提醒失败：提醒同步已关闭。"_qs));
    EXPECT_FALSE(note(1).locallyCreatedReminderID.has_value());
    // Still no reminder asked of the AI, and no proposal stored.
    EXPECT_FALSE(systemPrompt(0).contains(u"需要写入 Apple 提醒事项的明确待办"_qs));
    EXPECT_FALSE(note(1).pendingReminderSuggestion.has_value());
}

// The plain `ReminderWriter` answers with an error value and a message, the same form a caller
// gets from a failed write.
TEST_F(AIWorkflowScenario, TheDefaultReminderWriterReportsThatItCannotWriteYet)
{
    const ReminderWriteResult result =
        *runTask(ReminderWriter().createReminders(u"t"_qs, {ReminderStep{.title = u"交报告"_qs}}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, u"暂时还不能写入提醒事项。"_qs);
}

// A reminder proposed by the AI is kept on the note and written once it is confirmed, unlike one
// that the text asks for. Confirming writes it, links it to the note and removes the proposal.
TEST_F(AIWorkflowScenario, AnAIProposalBecomesAPendingSuggestionAndAConfirmedOneAReminder)
{
    replies.append({200, u"{\"primaryCategory\":\"工作\",\"topics\":[\"计划\"],\"reminder\":{\"title\":\"整理季度计划\","
                          "\"dueDate\":null},\"action\":{\"title\":\"列出计划要点\"}}"_qs});
    AppModel& appModel = openWith({noteWith(1, u"季度"_qs, u"下周要把季度计划整理出来"_qs)});
    appModel.scheduleAutomaticTagging(numberedID(1), u"季度"_qs, u"下周要把季度计划整理出来"_qs);
    advance(60, 0.5);
    ASSERT_TRUE(waitUntil([&] { return !note(1).tags.isEmpty(); }, 10000));
    // The text makes no explicit reminder request, so here the prompt does include the part about
    // to-dos.
    EXPECT_TRUE(systemPrompt(0).contains(u"需要写入 Apple 提醒事项的明确待办"_qs));
    const auto suggestion = note(1).pendingReminderSuggestion;
    ASSERT_TRUE(suggestion.has_value());
    EXPECT_EQ(suggestion->displayText, u"AI 识别到待办"_qs);
    EXPECT_EQ(suggestion->title, u"整理季度计划"_qs);
    ASSERT_TRUE(note(1).pendingAIActionSuggestion.has_value());
    EXPECT_EQ(note(1).pendingAIActionSuggestion->title, u"列出计划要点"_qs);
    EXPECT_TRUE(reminderWriter->writes.empty());

    auto confirmed = runTask(appModel.addSuggestedReminder(*suggestion, numberedID(1), u"季度"_qs));
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_TRUE(*confirmed);
    ASSERT_EQ(reminderWriter->writes.size(), 1u);
    // The answer gave a null due date, and the written step has none either; no date is made up.
    EXPECT_FALSE(reminderWriter->writes[0].steps[0].dueDate.has_value());
    // A confirmed proposal gets this fixed text as its signature instead of one derived from the
    // note.
    EXPECT_EQ(note(1).locallyCreatedReminderContentSignature, u"manual-time-suggestion"_qs);
    EXPECT_FALSE(note(1).pendingReminderSuggestion.has_value());
    EXPECT_TRUE(shownToasts.contains(u"已添加提醒：整理季度计划"_qs));
    EXPECT_FALSE(appModel.isWorking());

    // Once the note has its reminder, confirming again does nothing and shows nothing.
    const qsizetype toastsBefore = shownToasts.size();
    EXPECT_FALSE(*runTask(appModel.addSuggestedReminder(*suggestion, numberedID(1), u"季度"_qs)));
    EXPECT_EQ(reminderWriter->writes.size(), 1u);
    EXPECT_EQ(shownToasts.size(), toastsBefore);
}

// An answer belongs to the text that was sent. The edit lands between request and reply, so the
// tags would describe text the note no longer has; they are dropped and the generation is not
// counted.
TEST_F(AIWorkflowScenario, AnEditDuringTheRequestDropsTheAnswer)
{
    AppModel& appModel = openWith({noteWith(1, u"想法"_qs, u"周末去爬山"_qs)});
    appModel.scheduleAutomaticTagging(numberedID(1), u"想法"_qs, u"周末去爬山"_qs);
    duringRequest = [this](const RecordedRequest&) { edit(1, u"想法"_qs, u"周末去爬山，叫上朋友"_qs); };
    advance(60, 0.5);
    // An empty hook proves that the edit has been made. The steps after it give the unwanted
    // answer a chance to arrive, since the final checks are about things that must not happen.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1 && !duringRequest; }, 10000));
    advance(1);
    settle();
    EXPECT_TRUE(note(1).tags.isEmpty());
    EXPECT_EQ(note(1).automaticTagGenerationCount, 0);
}

// A restart of the note's pass (the activation refresh resumes every stored request) cancels the running one:
// nothing of what that one asked for may reach the note any more.
TEST_F(AIWorkflowScenario, ARestartWhileTheRequestIsOutAppliesOnlyTheNewPassesAnswer)
{
    // The first reply goes to the pass that is cancelled, the second to its replacement. Their
    // tags differ, so 学习 and 阅读 on the note would mean that the cancelled pass got through.
    replies = {{200, kTagsReply}, {200, u"{\"primaryCategory\":\"生活\",\"topics\":[\"旅行\"]}"_qs}};
    AppModel& appModel = openWith({noteWith(1, u"想法"_qs, u"周末去爬山"_qs)});
    appModel.scheduleAutomaticTagging(numberedID(1), u"想法"_qs, u"周末去爬山"_qs);
    duringRequest = [&appModel](const RecordedRequest&) { appModel.resumeAutomaticTagging(); };
    advance(60, 0.5);
    ASSERT_TRUE(waitUntil([&] { return !duringRequest; }, 10000));
    advance(1);
    ASSERT_TRUE(waitUntil([&] { return !note(1).tags.isEmpty(); }, 10000));
    // The tags are there already; this extra time is for a late answer from the cancelled pass,
    // which would change the tags or raise the count to 2.
    advance(1);
    settle();
    EXPECT_EQ(note(1).tags, (QStringList{u"生活"_qs, u"旅行"_qs}));
    EXPECT_EQ(note(1).automaticTagGenerationCount, 1);
    EXPECT_EQ(server.requests().size(), 2);
}

// The new pass tags the note while the old one is still held by the writer. When the gate opens,
// the old pass must stop there and not go on to a request of its own. Hence one request, one write
// and one generation.
TEST_F(AIWorkflowScenario, ARestartBeforeTheRequestIsSentSendsNoSecondOne)
{
    // The first pass is still writing the note's reminder when it is restarted.
    const QString body = u"提醒我明天下午3点开会"_qs;
    AppModel& appModel = openWith({noteWith(1, u"周会"_qs, body)});
    reminderWriter->gate.closed = true;
    appModel.scheduleAutomaticTagging(numberedID(1), u"周会"_qs, body);
    advance(60, 0.5);
    ASSERT_EQ(reminderWriter->writes.size(), 1u);
    appModel.resumeAutomaticTagging();
    advance(1);
    ASSERT_TRUE(waitUntil([&] { return !note(1).tags.isEmpty(); }, 10000));
    reminderWriter->gate.open();
    advance(1);
    settle();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(reminderWriter->writes.size(), 1u);
    EXPECT_EQ(note(1).automaticTagGenerationCount, 1);
}

// The second request fails with 500 and the run goes on, so the toast reports 2 of the 3 notes.
TEST_F(AIWorkflowScenario, BackfillCountsTheNotesItTagged)
{
    replies = {{200, kTagsReply}, {500, {}}, {200, kTagsReply}};
    AppModel& appModel = openWith({noteWith(1, u"一"_qs, u"第一条笔记"_qs), noteWith(2, u"二"_qs, u"第二条笔记"_qs),
                                   noteWith(3, u"三"_qs, u"第三条笔记"_qs)});
    appModel.scheduleMissingTagBackfill();
    ASSERT_TRUE(waitUntil([&] { return !appModel.isMissingTagBackfillRunning(); }, 15000));
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_TRUE(shownToasts.contains(u"已为 2 条随手记补充标签。"_qs));
    int tagged = 0;
    // `n` has two uses here: note ids run from 1 to 3, and `n - 1` walks the three requests in
    // order of arrival, whichever note each was for.
    for (int n = 1; n <= 3; ++n) {
        tagged += note(n).tags.isEmpty() ? 0 : 1;
        EXPECT_FALSE(note(n).automaticTagDueDate.has_value());
        // The backfill never asks for reminders.
        EXPECT_FALSE(systemPrompt(n - 1).contains(u"需要写入 Apple 提醒事项的明确待办"_qs));
    }
    EXPECT_EQ(tagged, 2);
}

// A refused key or a used-up limit would meet the next note as well, so 401 and 429 end the run
// after one request. After a 500 the run goes through all three notes, and the two that get the
// default reply are tagged.
TEST_F(AIWorkflowScenario, BackfillStopsAtAFailureEveryRequestWouldShare)
{
    struct Case {
        const char* name;
        Reply first;
        int expectedRequests;
    };
    const Case cases[] = {
        {"401", {401, {}}, 1},
        {"429", {429, {}}, 1},
        {"500 goes on", {500, {}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is destroyed before the store it works on, and both before the notes file is
        // replaced.
        model.reset();
        store.reset();
        // The server and its request list outlast a case, so the count is taken as a difference.
        const qsizetype before = server.requests().size();
        replies = {c.first};
        shownToasts.clear();
        AppModel& appModel =
            openWith({noteWith(1, u"一"_qs, u"第一条笔记"_qs), noteWith(2, u"二"_qs, u"第二条笔记"_qs),
                      noteWith(3, u"三"_qs, u"第三条笔记"_qs)});
        appModel.scheduleMissingTagBackfill();
        ASSERT_TRUE(waitUntil([&] { return !appModel.isMissingTagBackfillRunning(); }, 15000));
        settle();
        EXPECT_EQ(server.requests().size() - before, c.expectedRequests);
        // Notes that the run never reached must be free of a schedule too; a leftover due date
        // could send them later.
        for (int n = 1; n <= 3; ++n)
            EXPECT_FALSE(note(n).automaticTagDueDate.has_value()) << n;
        if (c.expectedRequests == 1) {
            // Nothing was tagged, so there is no number to report and no toast.
            EXPECT_TRUE(shownToasts.isEmpty());
            for (int n = 1; n <= 3; ++n)
                EXPECT_TRUE(note(n).tags.isEmpty()) << n;
        } else {
            EXPECT_TRUE(shownToasts.contains(u"已为 2 条随手记补充标签。"_qs));
        }
    }
}

// Takes one suggestion through three attempts: a refused reply, a signature that does not match
// and a good reply. The suggestion survives the first two and is used up by the third.
TEST_F(AIWorkflowScenario, AnActionReplyIsCheckedBeforeItIsAppended)
{
    NoteRecord withAction = noteWith(1, u"读书计划"_qs, u"这个月读两本书"_qs);
    withAction.pendingAIActionSuggestion = NoteAIActionSuggestion{u"拆成每周目标"_qs, u"sig-1"_qs};
    AppModel& appModel = openWith({withAction});

    replies = {{200, u"好的，已提交到你的日程。"_qs}};
    auto refused = runTask(appModel.performNoteAIAction(u"拆成每周目标"_qs, u"sig-1"_qs, numberedID(1)));
    ASSERT_TRUE(refused.has_value());
    // The outer optional comes from `runTask`, the inner one is the action's own result and is
    // empty when nothing was written.
    EXPECT_FALSE(refused->has_value());
    EXPECT_EQ(shownToasts.last(), u"AI 返回内容异常，已放弃写入。"_qs);
    EXPECT_EQ(note(1).richTextData, withAction.richTextData);
    EXPECT_TRUE(note(1).pendingAIActionSuggestion.has_value());
    EXPECT_FALSE(appModel.isWorking());

    // A suggestion that was replaced meanwhile does nothing.
    auto stale = runTask(appModel.performNoteAIAction(u"拆成每周目标"_qs, u"sig-0"_qs, numberedID(1)));
    // "sig-0" does not match the stored "sig-1", so the call ends before a request and the count
    // stays at 1.
    EXPECT_FALSE(stale->has_value());
    EXPECT_EQ(server.requests().size(), 1);

    replies = {{200, u"\n第一周读完前五章。\n第二周读完剩下的部分。\n"_qs}};
    QSignalSpy changes(&appModel, &AppModel::stateChanged);
    auto written = runTask(appModel.performNoteAIAction(u"拆成每周目标"_qs, u"sig-1"_qs, numberedID(1)));
    ASSERT_TRUE(written.has_value() && written->has_value());
    // Line breaks around the reply are trimmed and the one between its sentences is kept.
    EXPECT_EQ(**written, u"第一周读完前五章。\n第二周读完剩下的部分。"_qs);
    EXPECT_GE(changes.count(), 2); // working on, then off
    EXPECT_EQ(shownToasts.last(), u"AI 已补充到随手记。"_qs);
    // The reply goes below the existing body under its own heading, so the user's text stays as it
    // was.
    EXPECT_EQ(store->plainText(note(1)),
              u"这个月读两本书\n\nAI 补充\n第一周读完前五章。\n第二周读完剩下的部分。"_qs);
    EXPECT_FALSE(note(1).pendingAIActionSuggestion.has_value());
    EXPECT_TRUE(note(1).hasConsumedAIActionSuggestion);
    EXPECT_EQ(note(1).lastContentEditor.kind, NoteContentEditorKind::ai);
    // This name differs from the `loopback-model` of the service built in the constructor, so it
    // does not come from that service.
    EXPECT_EQ(note(1).lastContentEditor.displayName, u"test-model"_qs);
}

// These bytes cannot be read as rich text. Taking them for an empty body would let the reply
// replace whatever they hold, so the action stops before a request and leaves them unchanged.
TEST_F(AIWorkflowScenario, AnActionOnABodyThatCannotBeReadIsRefusedBeforeTheAIIsAsked)
{
    NoteRecord withAction = noteWith(1, u"读书计划"_qs, QString());
    withAction.richTextData = QByteArray("\x01\x02 written by another program");
    withAction.pendingAIActionSuggestion = NoteAIActionSuggestion{u"拆成每周目标"_qs, u"sig-1"_qs};
    AppModel& appModel = openWith({withAction});
    const qsizetype before = server.requests().size();
    auto refused = runTask(appModel.performNoteAIAction(u"拆成每周目标"_qs, u"sig-1"_qs, numberedID(1)));
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->has_value());
    EXPECT_EQ(server.requests().size(), before) << "the AI would have been sent an empty note";
    ASSERT_FALSE(shownToasts.isEmpty());
    EXPECT_EQ(shownToasts.last(), unreadableNoteBodyMessage());
    EXPECT_EQ(note(1).richTextData, withAction.richTextData);
    EXPECT_FALSE(appModel.isWorking());
}

TEST_F(AIWorkflowScenario, AnActionFailsWithTheAIErrorMessage)
{
    NoteRecord withAction = noteWith(1, u"读书计划"_qs, u"这个月读两本书"_qs);
    withAction.pendingAIActionSuggestion = NoteAIActionSuggestion{u"拆成每周目标"_qs, u"sig-1"_qs};
    AppModel& appModel = openWith({withAction});
    // Removed after the model was built, so this works because the model asks for the factory when
    // the action starts.
    ai->operations = nullptr;
    auto result = runTask(appModel.performNoteAIAction(u"拆成每周目标"_qs, u"sig-1"_qs, numberedID(1)));
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(shownToasts.last(), u"AI 执行失败：请先在设置中保存 AI 的地址、模型和 API Key。"_qs);
    EXPECT_FALSE(appModel.isWorking());
}

TEST(AIActionReplyGuard, RefusedReplies)
{
    const struct {
        const char* name;
        QString reply;
        bool refused;
    } cases[] = {
        {"clean", u"可以先列出三件想做的事。"_qs, false},
        {"web address", u"详见 https://example.test"_qs, true},
        {"www", u"参考 www.example.test 上的清单"_qs, true},
        {"claim inside a sentence", u"我这边已提交了表格，请查收"_qs, true},
        {"payment claim", u"已支付"_qs, true},
        {"medical", u"建议把体检报告带上"_qs, true},
        {"finance", u"记得设置止损"_qs, true},
        {"credential", u"密码是 1234"_qs, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppModel::isRefusedAIActionReply(c.reply), c.refused) << c.name;
}

// Failures of setup, access or limits would meet the next note as well and count as persistent.
// Those tied to one request or one note, such as a timeout, invalid JSON or a credential in the
// text, do not, so a run may continue after them.
TEST(AIFailures, ThoseEveryFurtherRequestWouldShare)
{
    const struct {
        const char* name;
        AIError error;
        bool persistent;
    } cases[] = {
        {"not configured", AIServiceError::notConfigured, true},
        {"keychain", AIServiceError::makeKeychainFailure(-25300), true},
        {"official limit", AIServiceError::officialAILimitReached, true},
        {"official refusal", AIServiceError::officialAIAccessDenied, true},
        {"401", AIServiceError::makeRequestFailed(401, {}), true},
        {"403", AIServiceError::makeRequestFailed(403, {}), true},
        {"429", AIServiceError::makeRequestFailed(429, {}), true},
        {"500", AIServiceError::makeRequestFailed(500, {}), false},
        {"invalid JSON", AIServiceError::invalidJSON, false},
        {"credential in the note", AIServiceError::sensitiveContentBlocked, false},
        {"timeout", AITransportError(AITransportError::timedOut), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppModel::isPersistentAIFailure(c.error), c.persistent) << c.name;
}

class ArticleOrganization : public AIWorkflowScenario {
protected:
    // Builds an imported article whose body ends with its source link. With `platform` empty the
    // model has to judge by that link; `needsAI` set to `nullopt` stands for an article without a
    // request for organisation.
    static NoteRecord article(int n, const QString& body, std::optional<NoteArticlePlatform> platform = std::nullopt,
                              std::optional<bool> needsAI = true)
    {
        const QString link = u"https://mp.weixin.qq.com/s/article%1"_qs.arg(n);
        NoteRecord note = noteWith(n, u"文章 %1"_qs.arg(n), body + u"\n\n原文链接："_qs + link);
        NoteArticleImport import;
        import.sourceURL = QUrl(link);
        import.needsAIOrganization = needsAI;
        import.platform = platform;
        import.status = NoteArticleImportStatus::completed;
        note.articleImport = import;
        return note;
    }
    const QString summaryReply =
        u"{\"primaryCategory\":\"学习\",\"topics\":[\"阅读\"],\"summary\":\"文章讲了如何坚持阅读。两点建议。\"}"_qs;
};

// Article 2 is newer and goes first. The hook edits it during its own request, so its summary is
// dropped, while article 1 is sent unchanged and gets one.
TEST_F(ArticleOrganization, ACompletedArticleGetsItsSummaryAndAnEditDuringTheRequestDropsIt)
{
    AppModel& appModel = openWith({article(1, u"坚持阅读的方法"_qs), article(2, u"写作的习惯"_qs)});
    EXPECT_EQ(appModel.nextWeChatArticleToOrganize({}), numberedID(2)); // newest first
    replies = {{200, summaryReply}, {200, summaryReply}};
    duringRequest = [this](const RecordedRequest&) { edit(2, u"文章 2"_qs, u"写作的习惯，加了批注"_qs); };
    appModel.organizeArticleNotesIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !appModel.isOrganizingArticles(); }, 15000));

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(userMessage(0).endsWith(u"写作的习惯"_qs)); // the link ending is not sent
    EXPECT_FALSE(note(2).analysis.has_value());
    ASSERT_TRUE(note(1).analysis.has_value());
    EXPECT_EQ(note(1).analysis->state, MemoryAnalysisState::complete);
    EXPECT_EQ(note(1).analysis->summary, u"文章讲了如何坚持阅读。两点建议。"_qs);
    // The answer fills the analysis and the tags but must leave the title alone.
    EXPECT_EQ(note(1).title, u"文章 1"_qs);
    EXPECT_EQ(note(1).tags, (QStringList{u"学习"_qs, u"阅读"_qs}));
    EXPECT_TRUE(appModel.organizingWeChatArticleIDs().isEmpty());
    // The edited article stays selectable for the next run.
    EXPECT_EQ(appModel.nextWeChatArticleToOrganize({}), numberedID(2));
}

// A failure is stored as an analysis in the failed state, and the article is then no longer
// selected. An answer dropped because of an edit stores nothing and leaves the article selectable.
// A 200 reply with an empty summary counts as a failure too.
TEST_F(ArticleOrganization, FailuresAreRecordedAndNotTriedAgain)
{
    struct Case {
        const char* name;
        Reply reply;
        QString message;
    };
    const Case cases[] = {
        {"server error", {500, {}}, u"AI 服务暂时不可用，请稍后再试。"_qs},
        {"empty summary", {200, u"{\"primaryCategory\":\"学习\",\"topics\":[\"阅读\"],\"summary\":\"\"}"_qs},
         u"AI 没有返回内容。请重试。"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        store.reset();
        replies = {c.reply};
        AppModel& appModel = openWith({article(1, u"坚持阅读的方法"_qs)});
        const qsizetype before = server.requests().size();
        appModel.organizeArticleNotesIfNeeded();
        ASSERT_TRUE(waitUntil([&] { return !appModel.isOrganizingArticles(); }, 15000));
        EXPECT_EQ(server.requests().size() - before, 1);
        ASSERT_TRUE(note(1).analysis.has_value());
        EXPECT_EQ(note(1).analysis->state, MemoryAnalysisState::failed);
        EXPECT_EQ(note(1).analysis->errorMessage, c.message);
        EXPECT_FALSE(appModel.nextWeChatArticleToOrganize({}).has_value());
    }
}

// The argument holds the ids to pass over. Newest first gives 4, then 1. Article 2 is left out
// because its stored platform outweighs its link, article 3 because organisation was not
// requested.
TEST_F(ArticleOrganization, SelectionRules)
{
    AppModel& appModel = openWith({
        article(1, u"正文"_qs),                                   // platform detected from the link
        article(2, u"正文"_qs, NoteArticlePlatform::jianshu),     // stored as another platform
        article(3, u"正文"_qs, NoteArticlePlatform::weChat, std::nullopt), // no request for organisation
        article(4, QString()),                                    // nothing but the link
    });
    EXPECT_EQ(appModel.nextWeChatArticleToOrganize({}), numberedID(4));
    EXPECT_EQ(appModel.nextWeChatArticleToOrganize({numberedID(4)}), numberedID(1));
    EXPECT_FALSE(appModel.nextWeChatArticleToOrganize({numberedID(4), numberedID(1)}).has_value());

    // The link-only note is visited once, sends nothing and stays as it was.
    replies = {{200, summaryReply}};
    appModel.organizeArticleNotesIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !appModel.isOrganizingArticles(); }, 15000));
    // The single request is article 1's. Note 4 comes first but has no text beyond its link, so
    // nothing is sent for it. It gains no analysis either, so the run has to remember that it was
    // visited or it would be chosen again.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(note(4).analysis.has_value());
    EXPECT_TRUE(note(1).analysis.has_value());
}

} // namespace
} // namespace pinwharf::test
