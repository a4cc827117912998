/*
 * Checks how results of automatic tagging, reminder and action suggestions, tag merges and article
 * analysis are written into notes. Most tests open a store on prepared notes, apply a result, and
 * compare the whole record and the pair of revision counters that revisions() returns. Two rules
 * run through them: a result made for another title or text is dropped, and tags set by the user
 * are kept apart from those in automaticallyGeneratedTags. What counts as an edit matters too,
 * because it decides whether display dates move and whether a save follows.
 */
#include "TaggingFixture.h"

#include "platform/richtext/RtfReader.h"

namespace pinwharf::test {
namespace {

using SuggestionsTest = TaggingFixture;

// The title and text that went to the AI come back with its answer. An answer applies when the
// title matches the note's and the text matches the note's trimmed text, so a late answer cannot
// land on text that changed meanwhile.
TEST_F(SuggestionsTest, DirectAnswersApplyOnlyToTheExactTitleAndTextSent)
{
    const QString title = QStringLiteral("买菜");
    const QString text = QStringLiteral("周末去超市买菜");
    struct Case {
        const char* name;
        QString title;
        QString content;
        bool applies;
    };
    const Case cases[] = {
        {"same title and trimmed text", title, text, true},
        {"one more character in the text", title, text + QStringLiteral("。"), false},
        {"text not trimmed as sent", title, text + QStringLiteral(" "), false},
        {"one character of the title differs", QStringLiteral("买菜！"), text, false},
    };
    // All four notes are alike, with a line break before the text and two spaces after it. What
    // differs is the title and text handed back with the answer.
    QList<NoteRecord> notes;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i)
        notes.append(noteWith(title, QStringLiteral("\n") + text + QStringLiteral("  ")));
    NoteStore& s = openWith(notes);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const NoteRecord& n = notes.at(i);
        const NoteReminderSuggestion reminder{QStringLiteral("周六 买菜"), QStringLiteral("买菜"), std::nullopt,
                                              QStringLiteral("sig")};
        // The same title and text go to all three calls, so each kind of suggestion is checked
        // against the same mismatch.
        s.applySuggestedTags({QStringLiteral("购物"), QStringLiteral("生活")}, n.id, c.title, c.content);
        s.applySuggestedReminder(reminder, n.id, c.title, c.content);
        s.applySuggestedAIAction(QStringLiteral("列清单"), QStringLiteral("sig"), n.id, c.title, c.content);
        const NoteRecord after = note(n.id);
        if (c.applies) {
            // 生活 was sent second but is stored first;
            // TagUsageCountsCountRemainingAITagsWithoutCategories treats it as a category.
            EXPECT_EQ(after.tags, (QStringList{QStringLiteral("生活"), QStringLiteral("购物")}));
            EXPECT_EQ(after.automaticallyGeneratedTags, after.tags);
            EXPECT_EQ(after.pendingReminderSuggestion, reminder);
            EXPECT_EQ(after.pendingAIActionSuggestion,
                      (NoteAIActionSuggestion{QStringLiteral("列清单"), QStringLiteral("sig")}));
            EXPECT_EQ(after.automaticTagGenerationCount, 0) << "counting is recordTaggedSignature's";
            // The note keeps its place by display date, while the sync date moves on so that the
            // change reaches the cloud.
            EXPECT_EQ(after.displayDate(), n.displayDate());
            EXPECT_GT(Date(after.syncUpdatedAt), Date(n.syncUpdatedAt)) << "what the AI stored travels";
        } else {
            // Compares the whole record, so a refused answer may not touch even a date.
            EXPECT_EQ(after, n);
        }
    }
}

// The suggestion "#咖啡" is the tag 咖啡 the note already has, and 生活 is not added beside the user's
// 工作. With no tag changed, no revision moves and no save is scheduled.
TEST_F(SuggestionsTest, TagsThatChangeNothingLeaveTheRevisionsAlone)
{
    const NoteRecord n = noteWith(QStringLiteral("t"), QStringLiteral("text"),
                                  {QStringLiteral("工作"), QStringLiteral("咖啡")}, {QStringLiteral("咖啡")});
    NoteStore& s = openWith({n});
    const auto before = revisions();
    s.applySuggestedTags({QStringLiteral("#咖啡"), QStringLiteral("生活")}, n.id, n.title, QStringLiteral("text"));
    EXPECT_EQ(revisions(), before);
    EXPECT_EQ(note(n.id), n);
    // Far longer than the 150 ms save wait, so a save that had been scheduled would have tried to
    // write.
    advance(1);
    EXPECT_EQ(writes.count(), 0u);
}

// Storing a signature a second time still counts as a generation and is still written. The request
// scheduled earlier must stay as it was.
TEST_F(SuggestionsTest, RecordingATaggedSignatureCountsEveryCallAndKeepsTheSchedule)
{
    const NoteRecord n = noteWith(QStringLiteral("t"), QStringLiteral("text"));
    NoteStore& s = openWith({n});
    const auto request = s.scheduleAutomaticTagging(n.id, n.title, QStringLiteral("text"), clock.now());
    ASSERT_TRUE(request);
    // Taken after scheduling, so the two steps checked below come from the two calls alone.
    const auto before = revisions();
    s.recordTaggedSignature(n.id, QStringLiteral("sig"));
    s.recordTaggedSignature(n.id, QStringLiteral("sig"));
    EXPECT_EQ(revisions().second, before.second + 2) << "written also when the signature was stored";
    const NoteRecord after = note(n.id);
    EXPECT_EQ(after.automaticTagGenerationCount, 2);
    EXPECT_EQ(after.lastAutomaticallyTaggedContentSignature, QStringLiteral("sig"));
    EXPECT_EQ(s.automaticTagRequest(n.id), request) << "the schedule stays";
    EXPECT_EQ(after.displayDate(), n.displayDate());
    EXPECT_GT(Date(after.syncUpdatedAt), Date(n.syncUpdatedAt));
}

// Until a reminder has been created, a later suggestion replaces the earlier one. The first
// created reminder then stays on record, clears the suggestion and shuts out further ones.
TEST_F(SuggestionsTest, TheFirstReminderCreatedFromANoteStaysRecorded)
{
    const NoteRecord n = noteWith(QStringLiteral("t"), QStringLiteral("明天交报告"));
    NoteStore& s = openWith({n});
    const NoteReminderSuggestion first{QStringLiteral("明天 交报告"), QStringLiteral("交报告"), std::nullopt,
                                       QStringLiteral("s1")};
    const NoteReminderSuggestion second{QStringLiteral("明天 9:00 交报告"), QStringLiteral("交报告"), std::nullopt,
                                        QStringLiteral("s1")};
    EXPECT_FALSE(s.hasLocallyCreatedReminder(n.id));
    s.applySuggestedReminder(first, n.id, n.title, QStringLiteral("明天交报告"));
    s.applySuggestedReminder(second, n.id, n.title, QStringLiteral("明天交报告"));
    EXPECT_EQ(note(n.id).pendingReminderSuggestion, second);

    s.recordLocallyCreatedReminder(QStringLiteral("R1"), n.id, QStringLiteral("s1"));
    // Comes after R1 and must change neither the stored ID nor its signature.
    s.recordLocallyCreatedReminder(QStringLiteral("R2"), n.id, QStringLiteral("s2"));
    // The title and text still match here, so the created reminder is what keeps this suggestion
    // out.
    s.applySuggestedReminder(first, n.id, n.title, QStringLiteral("明天交报告"));
    const NoteRecord after = note(n.id);
    EXPECT_TRUE(s.hasLocallyCreatedReminder(n.id));
    EXPECT_EQ(after.locallyCreatedReminderID, QStringLiteral("R1"));
    EXPECT_EQ(after.locallyCreatedReminderContentSignature, QStringLiteral("s1"));
    EXPECT_EQ(after.pendingReminderSuggestion, std::nullopt);
    EXPECT_FALSE(s.hasLocallyCreatedReminder(QUuid::createUuid()));
}

// Each note has a single reason to refuse. The pending one refuses although its signature is "s0"
// and the new one is "sig"; the dismissed one was dismissed for just the signature now offered.
TEST_F(SuggestionsTest, DirectActionProposalIsRefusedOnceOneIsPendingConsumedOrDismissedForTheSignature)
{
    NoteRecord pending = noteWith(QStringLiteral("pending"), QStringLiteral("text"));
    pending.pendingAIActionSuggestion = NoteAIActionSuggestion{QStringLiteral("old"), QStringLiteral("s0")};
    NoteRecord consumed = noteWith(QStringLiteral("consumed"), QStringLiteral("text"));
    consumed.hasConsumedAIActionSuggestion = true;
    NoteRecord dismissed = noteWith(QStringLiteral("dismissed"), QStringLiteral("text"));
    dismissed.dismissedAIActionSignature = QStringLiteral("sig");
    NoteStore& s = openWith({pending, consumed, dismissed});
    const auto before = revisions();
    for (const NoteRecord& n : {pending, consumed, dismissed})
        s.applySuggestedAIAction(QStringLiteral("new"), QStringLiteral("sig"), n.id, n.title, QStringLiteral("text"));
    EXPECT_EQ(revisions(), before);
    EXPECT_EQ(s.notes(), (QList<NoteRecord>{pending, consumed, dismissed}));
}

// Of the first note's tags 咖啡 counts, 生活 is a category and 手写 is not the AI's. In the second 咖啡
// counts, but 已删 is no longer among the tags. In the third 咖啡 was set by hand. That makes 2.
TEST_F(SuggestionsTest, TagUsageCountsCountRemainingAITagsWithoutCategories)
{
    NoteStore& s = openWith({
        noteWith(QStringLiteral("a"), QString(), {QStringLiteral("生活"), QStringLiteral("咖啡"), QStringLiteral("手写")},
                 {QStringLiteral("生活"), QStringLiteral("咖啡")}),
        noteWith(QStringLiteral("b"), QString(), {QStringLiteral("咖啡")}, {QStringLiteral("咖啡"), QStringLiteral("已删")}),
        noteWith(QStringLiteral("c"), QString(), {QStringLiteral("咖啡")}, {}),
    });
    EXPECT_EQ(s.tagUsageCounts(), (QHash<QString, qint64>{{QStringLiteral("咖啡"), 2}}));
}

// Renames the AI's tags by a map of aliases. The result counts occurrences found in the map, not
// notes and not real changes, while the revisions move once for the whole merge.
TEST_F(SuggestionsTest, TagMergeCountsReplacedOccurrencesAndChangesAllNotesAtOnce)
{
    const NoteRecord first = noteWith(QStringLiteral("1"), QString(), {QStringLiteral("随笔"), QStringLiteral("慢跑")},
                                      {QStringLiteral("慢跑")});
    const NoteRecord second = noteWith(QStringLiteral("2"), QString(), {QStringLiteral("慢跑"), QStringLiteral("夜跑")},
                                       {QStringLiteral("慢跑"), QStringLiteral("夜跑")});
    const NoteRecord handMade = noteWith(QStringLiteral("3"), QString(), {QStringLiteral("慢跑")});
    const NoteRecord same = noteWith(QStringLiteral("4"), QString(), {QStringLiteral("咖啡")}, {QStringLiteral("咖啡")});
    NoteStore& s = openWith({first, second, handMade, same});
    clock.advance(30);

    struct Case {
        const char* name;
        QHash<QString, QString> aliases;
        // May be above zero with no note changed: 咖啡 mapped to itself counts 1 because one note
        // has it as an AI tag.
        int replaced;
        QList<QUuid> changed;
    };
    // Each case runs on the notes the cases before it left.
    const Case cases[] = {
        {"an empty map", {}, 0, {}},
        {"an alias mapped to itself", {{QStringLiteral("咖啡"), QStringLiteral("咖啡")}}, 1, {}},
        {"one alias on two notes, two on one", {{QStringLiteral("慢跑"), QStringLiteral("长跑")},
                                                  {QStringLiteral("夜跑"), QStringLiteral("长跑")}},
         3, {first.id, second.id}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the list, so the notes before the merge are still there to compare with
        // afterwards.
        const QList<NoteRecord> before = s.notes();
        const auto revisionsBefore = revisions();
        EXPECT_EQ(s.applyTagMerge(c.aliases), c.replaced);
        const bool anyChange = !c.changed.isEmpty();
        // Both counters go up by one although two notes change, so the merge is a single change
        // with a single save.
        EXPECT_EQ(revisions(), anyChange ? std::make_pair(revisionsBefore.first + 1, revisionsBefore.second + 1)
                                         : revisionsBefore);
        for (qsizetype i = 0; i < before.size(); ++i) {
            const NoteRecord& after = s.notes().at(i);
            if (!c.changed.contains(after.id)) {
                EXPECT_EQ(after, before.at(i));
                continue;
            }
            EXPECT_EQ(Date(after.syncUpdatedAt), clock.now()) << "a merged note records an edit";
        }
    }
    EXPECT_EQ(note(first.id).tags, (QStringList{QStringLiteral("随笔"), QStringLiteral("长跑")}));
    EXPECT_EQ(note(first.id).automaticallyGeneratedTags, QStringList{QStringLiteral("长跑")});
    // Both of this note's tags became 长跑, and the repeat is dropped.
    EXPECT_EQ(note(second.id).tags, QStringList{QStringLiteral("长跑")});
    EXPECT_EQ(note(handMade.id).tags, QStringList{QStringLiteral("慢跑")}) << "hand-made tags are never renamed";
    advance(0.2);
    EXPECT_EQ(notesOnDisk(), s.notes());
}

// Covers aliases that chain, loop or lead to a tag the user already has. The tags the user set
// must come through the merge and through the automatic pass after it.
TEST_F(SuggestionsTest, TagMergeKeepsTheUsersTagsAndDatesOnlyTheNotesItChanged)
{
    const NoteRecord usersCanonical = noteWith(QStringLiteral("1"), QStringLiteral("看星星"),
                                               {QStringLiteral("星球"), QStringLiteral("行星")}, {QStringLiteral("行星")});
    // The map leads from 行星 to 星球 and on to 天体, so both tags end as 天体 and are stored once.
    const NoteRecord chained = noteWith(QStringLiteral("2"), QString(), {QStringLiteral("行星"), QStringLiteral("星球")},
                                        {QStringLiteral("行星"), QStringLiteral("星球")});
    // No alias touches these tags. They are listed in one order as tags and in the other as AI
    // tags, so a merge that rewrote the order would be seen as a change.
    const NoteRecord reordered = noteWith(QStringLiteral("3"), QString(), {QStringLiteral("星空"), QStringLiteral("晚餐")},
                                          {QStringLiteral("晚餐"), QStringLiteral("星空")});
    // 甲 leads to 乙 and 乙 back to 甲, so following the aliases must stop without reaching a final
    // name.
    const NoteRecord looped = noteWith(QStringLiteral("4"), QString(), {QStringLiteral("甲"), QStringLiteral("乙")},
                                       {QStringLiteral("甲"), QStringLiteral("乙")});
    NoteStore& s = openWith({usersCanonical, chained, reordered, looped});
    clock.advance(30);

    s.applyTagMerge({{QStringLiteral("行星"), QStringLiteral("星球")},
                     {QStringLiteral("星球"), QStringLiteral("天体")},
                     {QStringLiteral("甲"), QStringLiteral("乙")},
                     {QStringLiteral("乙"), QStringLiteral("甲")}});
    // The user's 星球 is the user's own: the AI's 行星 (by way of 星球) becomes 天体 beside it.
    EXPECT_EQ(note(usersCanonical.id).tags, (QStringList{QStringLiteral("星球"), QStringLiteral("天体")}));
    EXPECT_EQ(note(usersCanonical.id).automaticallyGeneratedTags, QStringList{QStringLiteral("天体")});
    EXPECT_EQ(note(chained.id).tags, QStringList{QStringLiteral("天体")});
    EXPECT_EQ(note(reordered.id), reordered) << "the same tags in another order are no edit";
    EXPECT_EQ(note(looped.id), looped) << "aliases that lead round in a loop rename nothing";

    // The next automatic pass, which names neither, keeps the user's tag.
    s.applySuggestedTags({QStringLiteral("宇宙")}, usersCanonical.id, usersCanonical.title, QStringLiteral("看星星"));
    EXPECT_EQ(note(usersCanonical.id).tags, (QStringList{QStringLiteral("星球"), QStringLiteral("宇宙")}));

    // A map naming the user's tag as its canonical tag leaves it the user's too.
    const NoteRecord planet = noteWith(QStringLiteral("5"), QStringLiteral("行星"),
                                       {QStringLiteral("星球"), QStringLiteral("行星")}, {QStringLiteral("行星")});
    // Opens a store on another note; s is not used from here on.
    NoteStore& again = openWith({planet});
    again.applyTagMerge({{QStringLiteral("行星"), QStringLiteral("星球")}});
    // The AI's 行星 turns into the 星球 the user already has, so one tag is left and the AI's list is
    // empty.
    EXPECT_EQ(note(planet.id).tags, QStringList{QStringLiteral("星球")});
    EXPECT_TRUE(note(planet.id).automaticallyGeneratedTags.isEmpty());
    again.applySuggestedTags({QStringLiteral("宇宙")}, planet.id, planet.title, QStringLiteral("行星"));
    EXPECT_EQ(note(planet.id).tags, (QStringList{QStringLiteral("星球"), QStringLiteral("宇宙")}));
}

// Replaces the tags the AI had set and leaves the user's. Unlike a suggestion, this result comes
// without the text it was made from, so no comparison holds it back.
TEST_F(SuggestionsTest, ArticleOrganizationReplacesTitleAITagsAndAnalysisAsAnEdit)
{
    const NoteRecord n = noteWith(QStringLiteral("链接"), QStringLiteral("正文"),
                                  {QStringLiteral("学习"), QStringLiteral("旧AI"), QStringLiteral("手写")},
                                  {QStringLiteral("旧AI")});
    NoteStore& s = openWith({n});
    clock.advance(5);
    MemoryAnalysis analysis;
    analysis.state = MemoryAnalysisState::complete;
    analysis.summary = QStringLiteral("摘要");

    // 旧AI goes, while 学习 and 手写 stay. 生活 lands directly after 学习, ahead of the user's 手写, and 咖啡
    // comes last.
    s.applyArticleOrganization(QString(), {QStringLiteral("生活"), QStringLiteral("咖啡")}, analysis, n.id);
    NoteRecord after = note(n.id);
    EXPECT_EQ(after.title, n.title) << "an empty title keeps the old one";
    EXPECT_EQ(after.automaticallyGeneratedTags, (QStringList{QStringLiteral("生活"), QStringLiteral("咖啡")}));
    EXPECT_EQ(after.tags, (QStringList{QStringLiteral("学习"), QStringLiteral("生活"), QStringLiteral("手写"),
                                       QStringLiteral("咖啡")}))
        << "the AI's category stays beside the user's";
    EXPECT_EQ(after.analysis, analysis);
    EXPECT_EQ(Date(after.syncUpdatedAt), clock.now());

    // An empty list of tags removes the AI's two and adds none, whereas the empty title above
    // meant no change.
    s.applyArticleOrganization(QStringLiteral(" 新标题 "), {}, analysis, n.id);
    after = note(n.id);
    EXPECT_EQ(after.title, QStringLiteral(" 新标题 ")) << "taken as given";
    EXPECT_EQ(after.tags, (QStringList{QStringLiteral("学习"), QStringLiteral("手写")}));

    // Moves the clock so that the date set by updateAnalysis differs from the one the calls above
    // left.
    clock.advance(5);
    const auto before = revisions();
    s.updateAnalysis(analysis, n.id);
    EXPECT_EQ(revisions().second, before.second + 1) << "written even when the analysis is the same";
    EXPECT_EQ(Date(note(n.id).syncUpdatedAt), clock.now());
}

// The trimmed result goes after the old text under a fixed heading, and the note records the AI as
// its last editor. The suggestion is used up, and an automatic tag request still waiting is
// dropped.
TEST_F(SuggestionsTest, AIActionResultIsAppendedUnderAHeading)
{
    struct Case {
        const char* name;
        QString body;
        QString result;
        QString editor;
        QString expectedText;
        QString expectedEditor;
        // Stays empty when the editor name is blank, although the display name then falls back to
        // "AI". The name " Kimi " is trimmed for both.
        std::optional<QString> expectedIdentifier;
    };
    const Case cases[] = {
        {"a note without text", QString(), QStringLiteral("  结果\n"), QString(), QStringLiteral("AI 补充\n结果"),
         QStringLiteral("AI"), std::nullopt},
        {"a note with text", QStringLiteral("原文"), QStringLiteral("结果"), QStringLiteral(" Kimi "),
         QStringLiteral("原文\n\nAI 补充\n结果"), QStringLiteral("Kimi"), QStringLiteral("Kimi")},
        {"a note of only blanks", QStringLiteral(" \n "), QStringLiteral("结果"), QStringLiteral("\n"),
         QStringLiteral(" \n AI 补充\n结果"), QStringLiteral("AI"), std::nullopt},
    };
    QList<NoteRecord> notes;
    for (const Case& c : cases) {
        NoteRecord n = noteWith(QStringLiteral("标题"), c.body);
        n.pendingAIActionSuggestion = NoteAIActionSuggestion{QStringLiteral("补充"), QStringLiteral("sig")};
        notes.append(n);
    }
    NoteStore& s = openWith(notes);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const NoteRecord& n = notes.at(i);
        // Makes sure a request is waiting, so that the empty due date and signature checked below
        // show it was removed and not that it never existed.
        ASSERT_TRUE(s.scheduleAutomaticTagging(n.id, n.title, c.body + QStringLiteral("xx"), clock.now()));
        clock.advance(5);

        ASSERT_TRUE(s.applyAIActionResult(c.result, n.id, c.editor));
        const NoteRecord after = note(n.id);
        // Reads the stored RTF itself, while the next two checks go through the store's caches,
        // which must agree with it.
        auto stored = readRtf(after.richTextData.bytes());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->string(), c.expectedText);
        EXPECT_EQ(s.cachedPlainText(after), c.expectedText) << "the caches hold the new text untrimmed";
        EXPECT_EQ(s.attributedText(after).string(), c.expectedText);
        EXPECT_TRUE(after.hasConsumedAIActionSuggestion);
        EXPECT_EQ(after.pendingAIActionSuggestion, std::nullopt);
        EXPECT_EQ(Date(after.syncUpdatedAt), clock.now());
        EXPECT_EQ(after.lastContentEditor.kind, NoteContentEditorKind::ai);
        EXPECT_EQ(after.lastContentEditor.displayName, c.expectedEditor);
        EXPECT_EQ(after.lastContentEditor.identifier, c.expectedIdentifier);
        EXPECT_EQ(Date(after.lastContentEditor.editedAt), after.displayDate());
        EXPECT_EQ(after.automaticTagDueDate, std::nullopt);
        EXPECT_EQ(after.automaticTagContentSignature, std::nullopt);
        // Offers exactly the text the note now has; no request comes back until the text differs
        // from it.
        EXPECT_EQ(s.scheduleAutomaticTagging(n.id, after.title, c.expectedText, clock.now()), std::nullopt)
            << "the appended text is never tagged on its own";
    }
}

TEST_F(SuggestionsTest, AIActionResultKeepsTheOldFormattingAndLinksTheNewAddresses)
{
    AttributedText body;
    // The old text is bold, so a heading that took over the formatting next to it would be
    // noticed.
    body.append(QStringLiteral("重点"), TextAttributes{.bold = true});
    NoteRecord n = noteWith(QStringLiteral("标题"), QString());
    n.richTextData = richTextData(body);
    NoteStore& s = openWith({n});
    ASSERT_TRUE(s.applyAIActionResult(QStringLiteral("见 https://example.com/a"), n.id, QStringLiteral("m")));
    auto stored = readRtf(note(n.id).richTextData.bytes());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->string(), QStringLiteral("重点\n\nAI 补充\n见 https://example.com/a"));
    EXPECT_TRUE(stored->attributesAt(0).bold);
    // The old text takes positions 0 and 1 and the two line breaks 2 and 3, so the heading starts
    // at 4 and the address at 12.
    const int heading = int(stored->string().indexOf(QStringLiteral("AI 补充")));
    EXPECT_FALSE(stored->attributesAt(heading).bold) << "the appended pieces carry no attributes";
    const int link = int(stored->string().indexOf(QStringLiteral("https")));
    // The result was plain text, so the link was added while the result was appended.
    EXPECT_EQ(stored->attributesAt(link).link, QStringLiteral("https://example.com/a"));
}

// Two refusals that must leave the pending suggestion in place: a result with nothing but white
// space, and a note ID the store does not have.
TEST_F(SuggestionsTest, BlankAIActionResultChangesNothing)
{
    NoteRecord n = noteWith(QStringLiteral("标题"), QStringLiteral("原文"));
    n.pendingAIActionSuggestion = NoteAIActionSuggestion{QStringLiteral("补充"), QStringLiteral("sig")};
    NoteStore& s = openWith({n});
    const auto before = revisions();
    // Besides space, line break and tab this includes U+3000, the wide space of Chinese text,
    // which trimming also removes.
    EXPECT_FALSE(s.applyAIActionResult(QStringLiteral(" \n\t\u3000"), n.id, QStringLiteral("m")));
    EXPECT_FALSE(s.applyAIActionResult(QStringLiteral("结果"), QUuid::createUuid(), QStringLiteral("m")));
    EXPECT_EQ(revisions(), before);
    EXPECT_EQ(note(n.id), n);
}

} // namespace
} // namespace pinwharf::test
