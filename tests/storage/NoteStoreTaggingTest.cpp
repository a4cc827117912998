/*
 * Exercises automatic tagging in a NoteStore from schedule to result. The tests open a store on
 * prepared NoteRecord values and ask it for a pass. The store answers with a request holding the
 * note id, title, trimmed text, a signature of title and text, and a due date. The same request is
 * handed back with the tags or proposals, and it counts only while the note still has the content
 * it was made from. Comparing revisions() before and after a call shows whether anything was
 * written. Local records keep their starting values, so note(id) is read for the current state.
 */
#include "TaggingFixture.h"

#include "storage/TagMaintenance.h"

namespace pinwharf::test {
namespace {

using AutomaticTaggingTest = TaggingFixture;

// The delay follows from the pass count stored on the note and is added to the date the caller
// hands in. Scheduling must leave that count alone, or a note rescheduled after each edit would
// drift to the longest wait without having been tagged.
TEST_F(AutomaticTaggingTest, PassIsDueAfterADelayThatGrowsWithThePassesApplied)
{
    // Each pair is a count of applied passes and the delay expected for it. With no passes the due
    // date is 700000500 + 60 = 700000560. Five and twelve passes share the longest delay, and a
    // negative count gets that one too, not the shortest.
    const std::pair<qint64, double> table[] = {{0, 60},     {1, 180},     {2, 600},    {3, 1800},
                                               {4, 3600},   {5, 21600},   {12, 21600}, {-1, 21600}};
    QList<NoteRecord> notes;
    for (const auto& [passes, delay] : table) {
        NoteRecord n = noteWith(QStringLiteral("passes %1").arg(passes), QStringLiteral("some text"));
        n.automaticTagGenerationCount = passes;
        notes.append(n);
    }
    NoteStore& s = openWith(notes);
    const Date reference(700000500);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const auto& [passes, delay] = table[i];
        SCOPED_TRACE(passes);
        const NoteRecord& n = notes.at(i);
        const auto request = s.scheduleAutomaticTagging(n.id, n.title, QStringLiteral("some text"), reference);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->dueDate, reference + delay);
        const NoteRecord stored = note(n.id);
        // Due date and signature are both kept on the record, because a pending request is later
        // rebuilt from the note and not from the returned value.
        EXPECT_EQ(stored.automaticTagDueDate, std::optional<FiniteDate>(reference + delay));
        EXPECT_EQ(stored.automaticTagContentSignature, request->contentSignature);
        EXPECT_EQ(stored.syncUpdatedAt, n.syncUpdatedAt) << "scheduling is no edit";
        EXPECT_EQ(stored.automaticTagGenerationCount, passes);
    }
}

// The length rule looks at the trimmed text: "  x \n" has five characters but counts as one and is
// refused, while " ab \n" counts as two and is accepted.
TEST_F(AutomaticTaggingTest, SchedulingTrimsTheTextAndIgnoresTextsOfOneCharacter)
{
    const NoteRecord n = noteWith(QStringLiteral("标题"), QStringLiteral(" ab \n"));
    NoteStore& s = openWith({n});
    const auto request = s.scheduleAutomaticTagging(n.id, n.title, QStringLiteral(" ab \n"), clock.now());
    ASSERT_TRUE(request);
    // The signature is taken over "ab", without the white space around it. The note still holds "
    // ab \n", yet the store finds the request current, so the note's own text has to be trimmed
    // the same way before the two are compared.
    EXPECT_EQ(*request, (AutomaticTagRequest{n.id, n.title, QStringLiteral("ab"),
                                             contentSignature(n.title, QStringLiteral("ab")), clock.now() + 60}));
    EXPECT_EQ(s.automaticTagRequest(n.id), request);

    const auto before = revisions();
    // Had this call been accepted, the due date would have moved from now + 60 to now + 160, which
    // the checks below would show.
    EXPECT_EQ(s.scheduleAutomaticTagging(n.id, n.title, QStringLiteral("  x \n"), clock.now() + 100), std::nullopt);
    EXPECT_EQ(revisions(), before) << "nothing is written";
    EXPECT_EQ(s.automaticTagRequest(n.id), request) << "the earlier schedule stays";
    EXPECT_EQ(s.pendingAutomaticTagRequests(), QList<AutomaticTagRequest>{*request});
    // An unknown note id yields no request, even though this text is long enough to be scheduled.
    EXPECT_EQ(s.scheduleAutomaticTagging(QUuid::createUuid(), n.title, QStringLiteral("ab"), clock.now()),
              std::nullopt);
}

// A refusal for content that was already tagged does write, unlike the refusal of a short text: it
// removes the schedule left on the note.
TEST_F(AutomaticTaggingTest, ContentTaggedLastIsNotScheduledAgainAndLosesItsSchedule)
{
    NoteRecord n = noteWith(QStringLiteral("标题"), QStringLiteral("正文内容"));
    n.lastAutomaticallyTaggedContentSignature = contentSignature(n.title, QStringLiteral("正文内容"));
    n.automaticTagDueDate = Date(700000100);
    n.automaticTagContentSignature = QStringLiteral("older");
    NoteStore& s = openWith({n});
    const auto before = revisions();
    // The newline at the end is trimmed before the signature is computed, so this text equals the
    // one tagged last.
    EXPECT_EQ(s.scheduleAutomaticTagging(n.id, n.title, QStringLiteral("正文内容\n"), clock.now()), std::nullopt);
    EXPECT_EQ(note(n.id).automaticTagDueDate, std::nullopt);
    EXPECT_EQ(note(n.id).automaticTagContentSignature, std::nullopt);
    EXPECT_GT(revisions().second, before.second) << "the cleared schedule is saved";
    // Time moves on before the file is read, which gives a delayed save its turn. The check then
    // covers the file as well as the memory.
    advance(0.2);
    // The size is asserted first because first() must not be called on an empty list.
    ASSERT_EQ(notesOnDisk().size(), 1);
    EXPECT_EQ(notesOnDisk().first().automaticTagDueDate, std::nullopt);
}

// The signature covers the title as well as the text. Adding one character to the title is
// therefore enough to outdate a request, even though the text stays the same.
TEST_F(AutomaticTaggingTest, TitleOnlyEditMakesTheScheduledPassStale)
{
    const NoteRecord n = noteWith(QStringLiteral("周会"), QStringLiteral("讨论下周计划"), {QStringLiteral("随笔")});
    NoteStore& s = openWith({n});
    const auto request = s.scheduleAutomaticTagging(n.id, n.title, QStringLiteral("讨论下周计划"), clock.now());
    ASSERT_TRUE(request);
    ASSERT_TRUE(s.isAutomaticTagRequestCurrent(*request));

    ASSERT_TRUE(s.updateNoteContent(n.id, QStringLiteral("周会！"), AttributedText(QStringLiteral("讨论下周计划")),
                                    NoteContentEditor::makeUserEditor(clock.now())));
    const NoteRecord edited = note(n.id);
    // A due date on the record does not by itself mean that a pass is pending. The readers below
    // also compare the stored signature with the present title and text, and report nothing when
    // they differ.
    EXPECT_TRUE(edited.automaticTagDueDate.has_value()) << "the schedule fields stay";
    EXPECT_EQ(s.automaticTagRequest(n.id), std::nullopt);
    EXPECT_TRUE(s.pendingAutomaticTagRequests().isEmpty());
    EXPECT_FALSE(s.isAutomaticTagRequestCurrent(*request));

    const auto before = revisions();
    EXPECT_FALSE(s.applyAutomaticTags({QStringLiteral("咖啡")}, *request));
    // This call and the next return nothing, so a refusal can only be seen by comparing the
    // revisions and the whole record afterwards.
    s.applyAutomaticReminderSuggestion(NoteReminderSuggestion{QStringLiteral("提醒"), QStringLiteral("开会"),
                                                              std::nullopt, request->contentSignature},
                                       *request);
    s.applyAutomaticAIActionSuggestion(QStringLiteral("整理议程"), request->contentSignature, *request);
    EXPECT_EQ(revisions(), before);
    EXPECT_EQ(note(n.id), edited) << "tags, pass count, schedule and proposals unchanged";

    // Scheduling with the edited title stores a new signature over the outdated one, which makes
    // the note's schedule valid again.
    const auto again = s.scheduleAutomaticTagging(n.id, edited.title, QStringLiteral("讨论下周计划"), clock.now());
    ASSERT_TRUE(again);
    EXPECT_EQ(s.automaticTagRequest(n.id), again) << "the next schedule after the edit is current";
}

// A tag counts as hand-made when it is in the tags but not in the automatically generated list. A
// pass drops the earlier generated tags, keeps the hand-made ones in front and adds the new ones.
TEST_F(AutomaticTaggingTest, CurrentPassReplacesAITagsKeepsHandMadeOnesAndUnschedules)
{
    struct Case {
        const char* name;
        QStringList tags;
        QStringList automatic;
        QStringList ai;
        QStringList expectedTags;
        QStringList expectedAutomatic;
    };
    // In the first case 工作 is a category set by hand, so the AI's 生活 is left out and only 咖啡 is
    // added and recorded as generated. In the third, 旧 was generated and goes, 随笔 was hand-made
    // and stays, and 新 joins behind it.
    const Case cases[] = {
        {"a hand-made 工作 keeps the AI's category out", {QStringLiteral("工作")}, {},
         {QStringLiteral("生活"), QStringLiteral("咖啡")}, {QStringLiteral("工作"), QStringLiteral("咖啡")},
         {QStringLiteral("咖啡")}},
        {"without a hand-made category the AI's 生活 comes first", {}, {},
         {QStringLiteral("咖啡"), QStringLiteral("生活")}, {QStringLiteral("生活"), QStringLiteral("咖啡")},
         {QStringLiteral("生活"), QStringLiteral("咖啡")}},
        {"re-tagging drops what the AI no longer says",
         {QStringLiteral("随笔"), QStringLiteral("旧")}, {QStringLiteral("旧")}, {QStringLiteral("新")},
         {QStringLiteral("随笔"), QStringLiteral("新")}, {QStringLiteral("新")}},
        {"unchanged tags still count the pass", {QStringLiteral("咖啡")}, {QStringLiteral("咖啡")},
         {QStringLiteral("咖啡")}, {QStringLiteral("咖啡")}, {QStringLiteral("咖啡")}},
    };
    QList<NoteRecord> notes;
    for (const Case& c : cases)
        notes.append(noteWith(QString::fromUtf8(c.name), QStringLiteral("今天的内容"), c.tags, c.automatic));
    NoteStore& s = openWith(notes);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const NoteRecord& n = notes.at(i);
        const auto request = s.scheduleAutomaticTagging(n.id, n.title, QStringLiteral("今天的内容"), clock.now());
        ASSERT_TRUE(request);
        // Taken after scheduling, which writes as well. An earlier reading would let the next
        // check pass even if applying the tags saved nothing.
        const auto before = revisions();
        EXPECT_TRUE(s.applyAutomaticTags(c.ai, *request));
        EXPECT_GT(revisions().second, before.second);
        const NoteRecord tagged = note(n.id);
        EXPECT_EQ(tagged.tags, c.expectedTags);
        EXPECT_EQ(tagged.automaticallyGeneratedTags, c.expectedAutomatic);
        EXPECT_EQ(tagged.automaticTagGenerationCount, 1);
        EXPECT_EQ(tagged.lastAutomaticallyTaggedContentSignature, request->contentSignature);
        EXPECT_EQ(tagged.automaticTagDueDate, std::nullopt);
        EXPECT_EQ(tagged.automaticTagContentSignature, std::nullopt);
        EXPECT_EQ(tagged.displayDate(), n.displayDate()) << "AI tags are no edit: the shown date stays";
        EXPECT_GT(Date(tagged.syncUpdatedAt), Date(n.syncUpdatedAt)) << "and the other computers get them";
        // Applying cleared the schedule, so the same request no longer matches the note. An answer
        // delivered twice is thus counted as one pass.
        EXPECT_FALSE(s.applyAutomaticTags(c.ai, *request)) << "the pass is used up";
        EXPECT_EQ(s.scheduleAutomaticTagging(n.id, n.title, QStringLiteral("今天的内容"), clock.now()), std::nullopt)
            << "tagged content is not scheduled again";
    }
    advance(0.2);
    EXPECT_EQ(notesOnDisk(), s.notes());
}

// The two kinds of proposal follow different rules: a newer reminder proposal replaces the pending
// one, while a pending action proposal holds its place. No tags are applied and the content stays
// the same, so the request remains current throughout and cannot be the cause of a refusal.
TEST_F(AutomaticTaggingTest, ProposalsOfAPassRespectRemindersAndConsumedActions)
{
    const NoteRecord n = noteWith(QStringLiteral("体检"), QStringLiteral("周五上午体检"));
    NoteStore& s = openWith({n});
    const auto request = s.scheduleAutomaticTagging(n.id, n.title, QStringLiteral("周五上午体检"), clock.now());
    ASSERT_TRUE(request);
    const NoteReminderSuggestion first{QStringLiteral("周五 体检"), QStringLiteral("体检"), std::nullopt,
                                       request->contentSignature};
    const NoteReminderSuggestion second{QStringLiteral("周五 9:00 体检"), QStringLiteral("体检"), Date(700100000),
                                        request->contentSignature};

    s.applyAutomaticReminderSuggestion(first, *request);
    s.applyAutomaticReminderSuggestion(second, *request);
    EXPECT_EQ(note(n.id).pendingReminderSuggestion, second) << "a newer proposal replaces the pending one";
    // Recording a reminder also removes the pending proposal. The second one was still waiting
    // here, and the field is empty after the next call, so the old proposal went and the new one
    // was not taken.
    s.recordLocallyCreatedReminder(QStringLiteral("R1"), n.id, request->contentSignature);
    s.applyAutomaticReminderSuggestion(first, *request);
    EXPECT_EQ(note(n.id).pendingReminderSuggestion, std::nullopt) << "no proposal once a reminder exists";

    EXPECT_TRUE(s.canSuggestAIAction(n.id));
    // The signature given here differs from the request's own and is stored with the proposal as
    // it is. Whether the call counts is decided by the request.
    s.applyAutomaticAIActionSuggestion(QStringLiteral("列出体检注意事项"), QStringLiteral("sig-1"), *request);
    EXPECT_EQ(note(n.id).pendingAIActionSuggestion,
              (NoteAIActionSuggestion{QStringLiteral("列出体检注意事项"), QStringLiteral("sig-1")}));
    EXPECT_FALSE(s.canSuggestAIAction(n.id));
    s.applyAutomaticAIActionSuggestion(QStringLiteral("另一个"), QStringLiteral("sig-2"), *request);
    EXPECT_EQ(note(n.id).pendingAIActionSuggestion->title, QStringLiteral("列出体检注意事项"))
        << "a pending proposal is not replaced";

    // Dismissing uses up the note's proposal and does not make room for another, so
    // canSuggestAIAction stays false although nothing is pending.
    s.dismissAIActionSuggestion(n.id);
    const auto before = revisions();
    s.applyAutomaticAIActionSuggestion(QStringLiteral("另一个"), QStringLiteral("sig-2"), *request);
    EXPECT_EQ(revisions(), before) << "a consumed proposal takes no other";
    EXPECT_EQ(note(n.id).pendingAIActionSuggestion, std::nullopt);
    EXPECT_FALSE(s.canSuggestAIAction(n.id));
}

// The two permissions are independent. Tagging ends with the third pass or with a recorded
// reminder; action proposals end once one is pending, consumed or dismissed.
TEST_F(AutomaticTaggingTest, PermissionsFollowTheNoteBookkeeping)
{
    struct Case {
        const char* name;
        std::function<void(NoteRecord&)> setUp;
        bool eligible;
        bool canSuggestAction;
    };
    const Case cases[] = {
        {"fresh note", [](NoteRecord&) {}, true, true},
        {"two passes", [](NoteRecord& n) { n.automaticTagGenerationCount = 2; }, true, true},
        {"three passes", [](NoteRecord& n) { n.automaticTagGenerationCount = 3; }, false, true},
        {"reminder created", [](NoteRecord& n) { n.locallyCreatedReminderID = QStringLiteral("R"); }, false, true},
        {"action pending",
         [](NoteRecord& n) { n.pendingAIActionSuggestion = NoteAIActionSuggestion{QStringLiteral("a"), QStringLiteral("s")}; },
         true, false},
        {"action consumed", [](NoteRecord& n) { n.hasConsumedAIActionSuggestion = true; }, true, false},
        {"an action was once dismissed", [](NoteRecord& n) { n.dismissedAIActionSignature = QStringLiteral("s"); },
         true, false},
    };
    QList<NoteRecord> notes;
    for (const Case& c : cases) {
        NoteRecord n = noteWith(QString::fromUtf8(c.name), QStringLiteral("text"));
        // The state is set before the store opens, because later changes to this local record
        // would not reach the store's copy.
        c.setUp(n);
        notes.append(n);
    }
    NoteStore& s = openWith(notes);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // This is an answer for callers, not a gate inside scheduleAutomaticTagging: the delay
        // test above gets requests for notes with 3, 4, 5 and 12 passes.
        EXPECT_EQ(s.isEligibleForAutomaticTagging(notes.at(i).id), cases[i].eligible);
        EXPECT_EQ(s.canSuggestAIAction(notes.at(i).id), cases[i].canSuggestAction);
    }
    EXPECT_FALSE(s.isEligibleForAutomaticTagging(QUuid::createUuid()));
    EXPECT_FALSE(s.canSuggestAIAction(QUuid::createUuid()));
}

// Four of the seven notes are passed over: one has tags, one is a completed WeChat article, one is
// too short after trimming, and one has the signature tagged last.
TEST_F(AutomaticTaggingTest, MissingTagRequestsBackFillUntaggedNotesWithNewContentInOneChange)
{
    auto article = [](const char* url, NoteArticleImportStatus status) {
        NoteArticleImport import;
        import.sourceURL = QUrl(QString::fromUtf8(url));
        import.status = status;
        return import;
    };
    NoteRecord tagged = noteWith(QStringLiteral("tagged"), QStringLiteral("has tags"), {QStringLiteral("随笔")});
    NoteRecord weChat = noteWith(QStringLiteral("wechat"), QStringLiteral("article text"));
    weChat.articleImport = article("https://mp.weixin.qq.com/s/abc", NoteArticleImportStatus::completed);
    // Address and status count together. This note shares its address with the completed article
    // but is still queued, and the next one is completed but from another site; both are
    // scheduled.
    NoteRecord queuedWeChat = noteWith(QStringLiteral("queued wechat"), QStringLiteral("article text"));
    queuedWeChat.articleImport = article("https://mp.weixin.qq.com/s/abc", NoteArticleImportStatus::queued);
    NoteRecord otherSite = noteWith(QStringLiteral("sspai"), QStringLiteral("article text"));
    otherSite.articleImport = article("https://sspai.com/post/1", NoteArticleImportStatus::completed);
    NoteRecord oneCharacter = noteWith(QStringLiteral("short"), QStringLiteral(" x "));
    NoteRecord alreadyTagged = noteWith(QStringLiteral("done"), QStringLiteral("tagged before"));
    alreadyTagged.lastAutomaticallyTaggedContentSignature = contentSignature(QStringLiteral("done"), QStringLiteral("tagged before"));
    NoteRecord rescheduled = noteWith(QStringLiteral("rescheduled"), QStringLiteral("  new text\n"));
    // A schedule for older content does not protect the note. Both fields are replaced by the new
    // due date and the signature of the trimmed text.
    rescheduled.automaticTagDueDate = Date(800000000);
    rescheduled.automaticTagContentSignature = QStringLiteral("old");

    NoteStore& s = openWith({tagged, weChat, queuedWeChat, otherSite, oneCharacter, alreadyTagged, rescheduled});
    const Date due(700000300);
    const auto before = revisions();
    const QList<AutomaticTagRequest> requests = s.scheduleMissingTagRequests(due);
    // The date handed in is the due date itself. Unlike scheduleAutomaticTagging, which would add
    // 60 for these notes without passes, nothing is added here.
    auto expected = [&](const NoteRecord& n, const QString& content) {
        return AutomaticTagRequest{n.id, n.title, content, contentSignature(n.title, content), due};
    };
    EXPECT_EQ(requests, (QList<AutomaticTagRequest>{expected(queuedWeChat, QStringLiteral("article text")),
                                                    expected(otherSite, QStringLiteral("article text")),
                                                    expected(rescheduled, QStringLiteral("new text"))}));
    // Both counters rise by exactly one for three scheduled notes, so the notes are changed
    // together and not one by one.
    EXPECT_EQ(revisions(), std::make_pair(before.first + 1, before.second + 1)) << "one change for all notes";
    EXPECT_EQ(s.pendingAutomaticTagRequests(), requests);
    EXPECT_EQ(note(weChat.id).automaticTagDueDate, std::nullopt);
    EXPECT_EQ(note(rescheduled.id).syncUpdatedAt, rescheduled.syncUpdatedAt);

    const auto after = revisions();
    // A pending schedule does not keep a note out; a match with the signature tagged last does.
    // The same three notes are taken again, at the cost of one more save.
    EXPECT_EQ(s.scheduleMissingTagRequests(due + 10).size(), 3) << "a scheduled note is scheduled again";
    EXPECT_EQ(revisions().second, after.second + 1);
}

// With no note to schedule, both counters must stay put, so a call that finds nothing causes no
// save.
TEST_F(AutomaticTaggingTest, NothingToBackFillWritesNothing)
{
    NoteStore& s = openWith({noteWith(QStringLiteral("tagged"), QStringLiteral("text"), {QStringLiteral("随笔")})});
    const auto before = revisions();
    EXPECT_TRUE(s.scheduleMissingTagRequests(clock.now()).isEmpty());
    EXPECT_EQ(revisions(), before);
}

TEST_F(AutomaticTaggingTest, FrequentTagsCountNotesAndRankTiesByPreferenceThenNumbers)
{
    const NoteRecord a = noteWith(QStringLiteral("a"), QString(),
                                  {QStringLiteral("tag10"), QStringLiteral("工作"), QStringLiteral("zz"), QStringLiteral("旅行")});
    const NoteRecord b = noteWith(QStringLiteral("b"), QString(),
                                  {QStringLiteral("tag2"), QStringLiteral("tag10"), QStringLiteral("旅行"), QStringLiteral("zz")});
    // Both spellings of 咖啡 stand for one tag, and a note adds at most one to a tag's count, so
    // this note gives it 1 and not 2.
    const NoteRecord c = noteWith(QStringLiteral("c"), QString(),
                                  {QStringLiteral("咖啡"), QStringLiteral("#咖啡"), QStringLiteral("tag2"), QStringLiteral("工作")});
    const NoteRecord excluded = noteWith(QStringLiteral("d"), QString(), {QStringLiteral("tag10"), QStringLiteral("新")});
    NoteStore& s = openWith({a, b, c, excluded});

    // tag2, tag10, zz and 旅行 are on two notes each; 咖啡 on one, however often it is written there.
    const QStringList expected = {QStringLiteral("旅行"), QStringLiteral("tag2"), QStringLiteral("tag10"),
                                  QStringLiteral("zz"), QStringLiteral("咖啡")};
    // The first four tags tie at two notes. 旅行 leads by preference, although its character code
    // would put it last. Then tag2 precedes tag10 because their digits are compared as numbers;
    // plain text order would reverse them.
    EXPECT_EQ(s.frequentTags(excluded.id, 40), expected);
    EXPECT_EQ(s.frequentTags(excluded.id, 2), expected.mid(0, 2));
    // Without the exclusion tag10 gains a third note and passes 旅行, which stays at two. Preference
    // settles ties only and does not outweigh the count.
    EXPECT_EQ(s.frequentTags(std::nullopt, 40).mid(0, 2), (QStringList{QStringLiteral("tag10"), QStringLiteral("旅行")}));
    EXPECT_FALSE(s.frequentTags(std::nullopt, 40).contains(QStringLiteral("工作"))) << "preset categories never count";
}


// Once the notes file cannot be read, the store keeps its notes in memory and refuses every change
// tried below, while questions about those notes are still answered.
TEST_F(AutomaticTaggingTest, RecoveryModeRefusesEveryChangeWhileReadersKeepAnswering)
{
    NoteRecord n = noteWith(QStringLiteral("标题"), QStringLiteral("正文内容"), {QStringLiteral("咖啡")},
                            {QStringLiteral("咖啡")});
    n.automaticTagDueDate = Date(700000100);
    // The signature fits the present title and text, so the store reports a current request from
    // the record alone, with no scheduling call.
    n.automaticTagContentSignature = contentSignature(n.title, QStringLiteral("正文内容"));
    n.locallyCreatedReminderID = QStringLiteral("R1");
    NoteStore& s = openWith({n});
    // Fetched before the file is damaged and still current afterwards, so an outdated request
    // cannot explain the refusals below.
    const auto request = s.automaticTagRequest(n.id);
    ASSERT_TRUE(request);

    clock.advance(5);
    ASSERT_TRUE(writeFileAtomically(notesPath(), "not json"));
    s.reloadIfNotesFileChanged();
    // The load may still be running when the reload call returns. Checking the health state before
    // it ends could see the old value.
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
    ASSERT_EQ(s.dataHealthState(), DataHealthState::archiveCorrupted);
    ASSERT_EQ(s.notes(), QList<NoteRecord>{n}) << "the notes in memory stay";

    const auto before = revisions();
    const NoteReminderSuggestion reminder{QStringLiteral("d"), QStringLiteral("t"), std::nullopt, QStringLiteral("s")};
    const QString text = QStringLiteral("正文内容");
    EXPECT_EQ(s.scheduleAutomaticTagging(n.id, QStringLiteral("新"), text, clock.now()), std::nullopt);
    EXPECT_TRUE(s.scheduleMissingTagRequests(clock.now()).isEmpty());
    // Many of these calls return nothing. The comparison of revisions and notes after the block is
    // what proves that they had no effect.
    s.clearAutomaticTagSchedule(n.id);
    EXPECT_FALSE(s.applyAutomaticTags({QStringLiteral("新")}, *request));
    s.applyAutomaticReminderSuggestion(reminder, *request);
    s.applyAutomaticAIActionSuggestion(QStringLiteral("a"), QStringLiteral("s"), *request);
    s.applySuggestedTags({QStringLiteral("新")}, n.id, n.title, text);
    s.recordTaggedSignature(n.id, QStringLiteral("s"));
    s.applySuggestedReminder(reminder, n.id, n.title, text);
    s.applySuggestedAIAction(QStringLiteral("a"), QStringLiteral("s"), n.id, n.title, text);
    s.recordLocallyCreatedReminder(QStringLiteral("R2"), n.id, QStringLiteral("s"));
    EXPECT_EQ(s.applyTagMerge({{QStringLiteral("咖啡"), QStringLiteral("茶")}}), 0);
    s.applyArticleOrganization(QStringLiteral("新"), {QStringLiteral("新")}, MemoryAnalysis(), n.id);
    s.updateAnalysis(MemoryAnalysis(), n.id);
    EXPECT_FALSE(s.applyAIActionResult(QStringLiteral("结果"), n.id, QStringLiteral("m")));
    EXPECT_EQ(revisions(), before);
    EXPECT_EQ(s.notes(), QList<NoteRecord>{n});

    EXPECT_EQ(s.automaticTagRequest(n.id), request);
    EXPECT_EQ(s.pendingAutomaticTagRequests(), QList<AutomaticTagRequest>{*request});
    EXPECT_TRUE(s.isAutomaticTagRequestCurrent(*request));
    EXPECT_EQ(s.frequentTags(std::nullopt, 40), QStringList{QStringLiteral("咖啡")});
    // The reminder R1 is enough to make this note ineligible, as in the permissions test.
    EXPECT_FALSE(s.isEligibleForAutomaticTagging(n.id));
    EXPECT_TRUE(s.canSuggestAIAction(n.id));
    EXPECT_EQ(s.noteByID(n.id), n);
    EXPECT_TRUE(s.hasLocallyCreatedReminder(n.id));
    EXPECT_EQ(s.tagUsageCounts(), (QHash<QString, qint64>{{QStringLiteral("咖啡"), 1}}));
    EXPECT_EQ(s.attributedText(n).string(), text);
    // The unreadable file keeps its exact bytes: neither the load nor the refused calls have
    // replaced it with the notes in memory.
    EXPECT_EQ(readWholeFile(notesPath()).value_or(QByteArray()), QByteArray("not json"));
}

} // namespace
} // namespace pinwharf::test
