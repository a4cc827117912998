/*
 * Exercises how an AI result is folded into the stored profile: which proposals become memories,
 * which existing memories they match, and what a match may change. The fixture seeds the notes,
 * and its apply helper writes a profile to disk, opens a store over it, moves the clock on an hour
 * and applies the result, so changed memories carry a later stamp than loaded ones. The tests
 * cover new proposals first, then matching by wording and by shared notes, expiry, memories
 * carried over unchanged, duplicates, and the export and sync that follow.
 */
#include "memory/MemoryTestSupport.h"

namespace pinwharf::test {
namespace {

using Status = PersonalMemoryReviewStatus;
using Proposal = PersonalMemoryAIResult::MemoryItem;
using AICategory = PersonalMemoryAIResult::Category;
using AIFormation = PersonalMemoryAIResult::Formation;

// Source numbers are passed on in order with repeats, so a test can check how the store handles
// duplicates. Leaving out expiresInDays means no expiry, which differs from an expiry of zero
// days.
Proposal proposal(const QString& statement, AIFormation formation, double confidence, QList<int> sources,
                  AICategory category = AICategory::aboutMe, std::optional<int> expiresInDays = std::nullopt)
{
    Proposal p;
    p.category = category;
    p.formation = formation;
    p.statement = statement;
    p.detail = u"细节"_qs;
    p.confidence = confidence;
    for (int n : sources)
        p.sourceNoteIDs << numberedID(n);
    p.expiresInDays = expiresInDays;
    return p;
}

NoteRecord foreignNote(int n)
{
    NoteRecord note = personalNote(n);
    // The scope is what matters here: a proposal citing such a note yields no memory, and a stored
    // memory resting on one is carried over unchanged.
    note.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial;
    return note;
}

class MemoryAIResultTest : public MemoryStoreTest {
protected:
    // Notes 1 and 2 are plain, 3 was merged from 4 and 5, and 7 is reference material. There is no
    // note 99, which the unknown-source case relies on.
    MemoryAIResultTest() { setNotes({personalNote(1), personalNote(2), personalNote(3, {4, 5}), foreignNote(7)}); }

    /// Applies `proposals` over a profile holding `existing`, after time moved on by an hour.
    PersonalMemoryProfile apply(QList<PersonalMemoryItem> existing, QList<Proposal> proposals,
                                std::optional<PersonalMemoryAIResult::PlayfulInsight> playful = std::nullopt)
    {
        PersonalMemoryProfile profile;
        profile.memoryItems = std::move(existing);
        profile.playfulInsight = PersonalMemoryPlayfulInsight{u"旧的"_qs, u"旧的"_qs};
        writeArchive(profile);
        // Drops the store of an earlier call, as some tests call apply in a loop, before the clock
        // is set back and a new store reads the archive.
        store.reset();
        clock.setNow(kMemoryNow);
        PersonalMemoryStore& s = open();
        // Time moves after loading, so a stamp equal to later() was set by applying the result.
        clock.advance(3600);
        s.applyAIResult(PersonalMemoryAIResult{u"  总结  "_qs, std::move(proposals), std::move(playful)});
        // The save happens within applyAIResult: the archive already matches the profile without
        // the clock or event loop running.
        EXPECT_EQ(archivedProfile(), s.profile());
        return s.profile();
    }

    static Date later() { return kMemoryNow + 3600; }
};

TEST_F(MemoryAIResultTest, AcceptanceByFormationConfidenceAndSources)
{
    // An inferred proposal needs two known sources to become a memory at all, and a confidence of
    // 0.85 or more to be confirmed at once; 0.84 leaves it pending. Notes {1, 99} count as one
    // source. An explicit statement passes with confidence 0.3 and no sources, but citing a
    // reference note rules it out even beside an ordinary one.
    struct Case {
        const char* name;
        Proposal proposal;
        std::optional<Status> status; // none: no memory
        PersonalMemoryLifecycle lifecycle = PersonalMemoryLifecycle::candidate;
        bool userConfirmed = false;
    } cases[] = {
        {"confident inference", proposal(u"喜欢清晨跑步"_qs, AIFormation::inferred, 0.9, {1, 2}), Status::confirmed,
         PersonalMemoryLifecycle::active},
        {"at the bar", proposal(u"喜欢清晨跑步"_qs, AIFormation::inferred, 0.85, {1, 2}), Status::confirmed,
         PersonalMemoryLifecycle::active},
        {"below the bar", proposal(u"喜欢清晨跑步"_qs, AIFormation::inferred, 0.84, {1, 2}), Status::pending},
        {"one source", proposal(u"喜欢清晨跑步"_qs, AIFormation::inferred, 0.9, {1}), std::nullopt},
        // A merged note stands for its two sources.
        {"merged source", proposal(u"喜欢清晨跑步"_qs, AIFormation::inferred, 0.9, {3}), Status::confirmed,
         PersonalMemoryLifecycle::active},
        {"unknown notes", proposal(u"喜欢清晨跑步"_qs, AIFormation::inferred, 0.9, {1, 99}), std::nullopt},
        {"sensitive", proposal(u"在看体检报告"_qs, AIFormation::inferred, 0.95, {1, 2}), Status::pending},
        {"explicit", proposal(u"我是设计师"_qs, AIFormation::explicit_, 0.3, {}), Status::confirmed,
         PersonalMemoryLifecycle::candidate, true},
        {"gentle prompt", proposal(u"记得喝水"_qs, AIFormation::gentlePrompt, 0.99, {1, 2}), Status::pending},
        {"reference citation", proposal(u"喜欢清晨跑步"_qs, AIFormation::explicit_, 0.9, {1, 7}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PersonalMemoryProfile profile = apply({}, {c.proposal});
        if (!c.status) {
            EXPECT_TRUE(profile.memoryItems.isEmpty());
            continue;
        }
        ASSERT_EQ(profile.memoryItems.size(), 1);
        const PersonalMemoryItem& item = profile.memoryItems[0];
        EXPECT_EQ(item.reviewStatus, *c.status);
        EXPECT_EQ(item.lifecycle, c.lifecycle);
        EXPECT_EQ(item.isUserConfirmed, c.userConfirmed);
        EXPECT_EQ(item.updatedAt.value(), later());
        EXPECT_EQ(item.origin, PersonalMemoryOrigin::aiInference);
        // A new memory has one piece of evidence for each source, so an explicit statement without
        // sources has none.
        EXPECT_EQ(item.evidence.size(), item.sourceNoteIDs.size());
    }
}

TEST_F(MemoryAIResultTest, NewMemoryCarriesEvidenceAndStamps)
{
    const PersonalMemoryProfile profile =
        apply({}, {proposal(u"喜欢清晨跑步"_qs, AIFormation::inferred, 0.9, {2, 3, 2})}, PersonalMemoryAIResult::PlayfulInsight{u"标题"_qs, u"内容"_qs});
    ASSERT_EQ(profile.memoryItems.size(), 1);
    const PersonalMemoryItem& item = profile.memoryItems[0];
    // From the proposed {2, 3, 2}, note 3 gives way to its originals 4 and 5 and the second 2 is
    // dropped, leaving 2, 4, 5 in order of first mention.
    EXPECT_EQ(item.sourceNoteIDs, (QList<QUuid>{numberedID(2), numberedID(4), numberedID(5)}));
    ASSERT_EQ(item.evidence.size(), 3);
    for (const auto& evidence : item.evidence) {
        EXPECT_EQ(evidence.sourceType, PersonalMemoryEvidenceSourceType::aiInferred);
        EXPECT_EQ(evidence.strength.value(), 0.9);
        EXPECT_EQ(evidence.snippet, u"来自随手记的结构化证据"_qs);
        EXPECT_EQ(evidence.recordedAt.value(), later());
    }
    EXPECT_EQ(item.evidence[1].noteID, numberedID(4));
    EXPECT_EQ(item.contentType, PersonalMemoryContentType::selfAndRelationships);
    EXPECT_EQ(profile.summary, u"  总结  "_qs);
    EXPECT_EQ(profile.playfulInsight, (PersonalMemoryPlayfulInsight{u"标题"_qs, u"内容"_qs}));
    EXPECT_EQ(profile.insightSchemaVersion, 8);
    EXPECT_EQ(profile.generatedAt->value(), later());
    EXPECT_EQ(profile.updatedAt.value(), later());

    // A result without a playful insight clears the earlier one.
    EXPECT_EQ(apply({}, {}).playfulInsight, std::nullopt);
}

TEST_F(MemoryAIResultTest, MatchedMemoriesKeepTheUsersDecision)
{
    // Denied, older and more certain than the proposal, with an origin and formation of its own,
    // so the checks below show which side won for each field.
    PersonalMemoryItem denied = memoryItem(u"喜欢喝咖啡"_qs, Status::denied, -100, 0.95, {numberedID(1)});
    denied.origin = PersonalMemoryOrigin::legacyMigration;
    denied.formation = PersonalMemoryFormation::observed;
    PersonalMemoryEvidence kept;
    kept.noteID = numberedID(1);
    denied.evidence = {kept};
    const PersonalMemoryItem confirmedUnproposed = memoryItem(u"住在杭州"_qs, Status::confirmed, -90);
    const PersonalMemoryItem pendingUnproposed = memoryItem(u"在学吉他"_qs, Status::pending, -80);

    const PersonalMemoryProfile profile = apply({denied, confirmedUnproposed, pendingUnproposed},
                                                {proposal(u"目前喜欢喝咖啡！"_qs, AIFormation::inferred, 0.5, {2})});
    // The pending memory that no proposal mentions is dropped, while the confirmed one stays. The
    // denied one is updated instead of a new memory being added.
    ASSERT_EQ(profile.memoryItems.size(), 2);
    const PersonalMemoryItem& matched = profile.memoryItems[0];
    EXPECT_EQ(matched.id, denied.id);
    EXPECT_EQ(matched.reviewStatus, Status::denied);
    EXPECT_EQ(matched.statement, u"目前喜欢喝咖啡！"_qs);
    EXPECT_EQ(matched.updatedAt.value(), later());
    EXPECT_EQ(matched.firstObservedAt.value(), denied.firstObservedAt.value());
    // The stored 0.95 outlasts the proposal's 0.5.
    EXPECT_EQ(matched.confidence.value(), 0.95);
    // The match's formation (observed) decides; its sources come first.
    EXPECT_EQ(matched.formation, PersonalMemoryFormation::observed);
    EXPECT_EQ(matched.sourceNoteIDs, (QList<QUuid>{numberedID(1), numberedID(2)}));
    // Note 2 joins the sources, yet no evidence is added for it, so after a match the two lists
    // need not be equally long.
    EXPECT_EQ(matched.evidence, denied.evidence);
    EXPECT_EQ(matched.origin, PersonalMemoryOrigin::legacyMigration);
    EXPECT_EQ(profile.memoryItems[1], confirmedUnproposed);
}

TEST_F(MemoryAIResultTest, FuzzyMatchStaysWithinTheCategory)
{
    // Denied, so that loading keeps it beside the other; newer, so that it comes first in the map.
    const PersonalMemoryItem sameWordsOtherCategory =
        memoryItem(u"住在杭州"_qs, Status::denied, -50, 0.5, {}, PersonalMemoryCategory::active);
    // Confirmed but not marked as the user's own word, so a match may replace its wording. It
    // shares the default category with the proposal; the denied memory does not.
    const PersonalMemoryItem residence = memoryItem(u"用户常住杭州"_qs, Status::confirmed, -90);
    const PersonalMemoryProfile profile = apply({sameWordsOtherCategory, residence},
                                                {proposal(u"你住在杭州市"_qs, AIFormation::explicit_, 0.9, {1})});
    ASSERT_EQ(profile.memoryItems.size(), 2);
    // The proposal lands on the looser match in its own category, although the other memory's
    // statement is contained in it word for word.
    EXPECT_EQ(profile.memoryItems[0].id, residence.id);
    EXPECT_EQ(profile.memoryItems[0].statement, u"你住在杭州市"_qs);
    EXPECT_EQ(profile.memoryItems[1], sameWordsOtherCategory);
}

TEST_F(MemoryAIResultTest, TheUsersWordIsMatchedByItsWordingOnlyAndNeverReworded)
{
    const auto usersWord = [](const QString& statement, double updatedAt, QList<QUuid> sources) {
        PersonalMemoryItem item = memoryItem(statement, Status::confirmed, updatedAt, 0.6, std::move(sources));
        // This flag, not the confirmed status, is what protects the wording: a memory that is
        // merely confirmed can be reworded by a match.
        item.isUserConfirmed = true;
        item.detail = u"用户确认"_qs;
        return item;
    };
    const PersonalMemoryItem tea = usersWord(u"喜欢喝茶"_qs, -100, {numberedID(1), numberedID(2)});
    const PersonalMemoryItem running = usersWord(u"喜欢在清晨跑步"_qs, -90, {numberedID(3)});
    // Notes 4 and 5 exist here only as the originals of merged note 3, and the proposal below
    // cites them directly.
    const PersonalMemoryItem guitar = memoryItem(u"在学吉他"_qs, Status::pending, -80, 0.5, {numberedID(4), numberedID(5)});

    const PersonalMemoryProfile profile =
        apply({tea, running, guitar}, {proposal(u"正在准备马拉松"_qs, AIFormation::inferred, 0.9, {1, 2}),
                                       proposal(u"我喜欢在清晨跑步锻炼"_qs, AIFormation::explicit_, 0.9, {1}),
                                       proposal(u"正在学尤克里里"_qs, AIFormation::inferred, 0.9, {4, 5})});
    ASSERT_EQ(profile.memoryItems.size(), 4);
    // Returns a copy or nothing, so a missing memory fails the test instead of being read past the
    // end of the list.
    const auto withID = [&](const QUuid& id) {
        const auto found = std::find_if(profile.memoryItems.cbegin(), profile.memoryItems.cend(),
                                        [&](const PersonalMemoryItem& item) { return item.id == id; });
        return found == profile.memoryItems.cend() ? std::optional<PersonalMemoryItem>() : std::optional(*found);
    };
    // Two shared notes are no match for the user's word: the tea memory stays as the user left it, and the
    // marathon is a memory of its own.
    EXPECT_EQ(withID(tea.id), tea);
    const auto marathon = std::find_if(profile.memoryItems.cbegin(), profile.memoryItems.cend(),
                                       [](const PersonalMemoryItem& item) { return item.statement == u"正在准备马拉松"_qs; });
    ASSERT_NE(marathon, profile.memoryItems.cend());
    EXPECT_FALSE(marathon->isUserConfirmed);
    // Matched by its wording, it keeps that wording and the user's decision.
    const auto matched = withID(running.id);
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->statement, running.statement);
    EXPECT_EQ(matched->detail, running.detail);
    EXPECT_TRUE(matched->isUserConfirmed);
    EXPECT_EQ(matched->updatedAt.value(), later());
    // A pending memory is still matched by two shared notes and takes the new wording.
    const auto pending = withID(guitar.id);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->statement, u"正在学尤克里里"_qs);
}

TEST_F(MemoryAIResultTest, ExpiryOfMatchedAndNewMemories)
{
    const PersonalMemoryItem lasting = memoryItem(u"在准备考试"_qs, Status::confirmed, -100, 0.5, {},
                                                  PersonalMemoryCategory::recentState);
    PersonalMemoryItem expiring = memoryItem(u"在装修房子"_qs, Status::confirmed, -90, 0.5, {},
                                             PersonalMemoryCategory::recentState);
    expiring.expiresAt = kMemoryNow + 30 * 86400;
    const PersonalMemoryProfile profile =
        apply({lasting, expiring},
              {proposal(u"在准备考试"_qs, AIFormation::explicit_, 0.9, {}, AICategory::recentState, 7),
               proposal(u"在装修房子"_qs, AIFormation::explicit_, 0.9, {}, AICategory::recentState),
               proposal(u"今天很累"_qs, AIFormation::explicit_, 0.9, {}, AICategory::recentState, 0)});
    // The proposal that expires after zero days creates no memory, so just the two matched ones
    // remain.
    ASSERT_EQ(profile.memoryItems.size(), 2);
    const ZonedCalendar shanghai("Asia/Shanghai");
    EXPECT_EQ(profile.memoryItems[0].id, lasting.id);
    // The seven days run from the time of applying, in the store's own zone, and a memory that had
    // no expiry gains one.
    EXPECT_EQ(profile.memoryItems[0].expiresAt->value(), *shanghai.addingDays(later(), 7));
    EXPECT_EQ(profile.memoryItems[1].id, expiring.id);
    // A proposal without an expiry leaves the stored one alone.
    EXPECT_EQ(profile.memoryItems[1].expiresAt, expiring.expiresAt);
}

TEST_F(MemoryAIResultTest, ContentTypeDefaultsByCategory)
{
    // Four categories map to three types: recent states and gentle reminders share one.
    const std::pair<AICategory, PersonalMemoryContentType> rows[] = {
        {AICategory::aboutMe, PersonalMemoryContentType::selfAndRelationships},
        {AICategory::active, PersonalMemoryContentType::projectsAndOngoingThemes},
        {AICategory::recentState, PersonalMemoryContentType::recentStatesAndEvents},
        {AICategory::gentleReminder, PersonalMemoryContentType::recentStatesAndEvents},
    };
    for (const auto& [category, type] : rows) {
        // Explicit proposals are accepted without sources, so the category is the one thing that
        // varies between rows.
        const auto profile = apply({}, {proposal(u"一条记忆"_qs, AIFormation::explicit_, 0.9, {}, category)});
        ASSERT_EQ(profile.memoryItems.size(), 1);
        EXPECT_EQ(profile.memoryItems[0].contentType, type);
    }
}

TEST_F(MemoryAIResultTest, AgentAndReferenceMemoriesAreCarriedAfterTheOthers)
{
    // The carried memories are given as -10, -5 and -50 seconds; the result below has them newest
    // first, as -5, -10 and -50.
    const PersonalMemoryItem agentNewer = agentProjectMemory(u"项目甲进度"_qs, -10);
    const PersonalMemoryItem onReference = memoryItem(u"喜欢这篇文章"_qs, Status::pending, -5, 0.5, {numberedID(7)});
    const PersonalMemoryItem agentOlder = agentProjectMemory(u"项目乙进度"_qs, -50);
    const PersonalMemoryItem ordinary = memoryItem(u"喜欢喝茶"_qs, Status::confirmed, -100);
    const PersonalMemoryProfile profile =
        apply({agentNewer, onReference, agentOlder, ordinary},
              {proposal(u"项目甲进度"_qs, AIFormation::explicit_, 0.9, {1}),
               proposal(u"喜欢这篇文章"_qs, AIFormation::explicit_, 0.9, {2})});
    // Two new, one ordinary and three carried. The proposals repeat the words of carried memories
    // but do not match them, so they become memories with IDs of their own.
    ASSERT_EQ(profile.memoryItems.size(), 6);
    // The carried ones come last, unchanged, in the profile's order.
    EXPECT_EQ(profile.memoryItems[2], ordinary);
    EXPECT_EQ(profile.memoryItems[3], onReference);
    EXPECT_EQ(profile.memoryItems[4], agentNewer);
    EXPECT_EQ(profile.memoryItems[5], agentOlder);
    EXPECT_NE(profile.memoryItems[0].id, agentNewer.id);
    EXPECT_NE(profile.memoryItems[1].id, onReference.id);
}

TEST_F(MemoryAIResultTest, DuplicateProposalsAndDuplicateMemoriesFoldIntoOne)
{
    const PersonalMemoryItem older = memoryItem(u"喜欢爬山"_qs, Status::confirmed, -100);
    const PersonalMemoryItem newer = memoryItem(u"喜欢爬山！"_qs, Status::confirmed, -50);
    const PersonalMemoryProfile profile =
        apply({older, newer}, {proposal(u"喜欢爬山"_qs, AIFormation::explicit_, 0.9, {1}),
                               proposal(u"喜欢爬山"_qs, AIFormation::explicit_, 0.9, {2})});
    ASSERT_EQ(profile.memoryItems.size(), 1);
    // The two memories differ just by the final punctuation mark and fold into the one updated
    // later. Both proposals then go to it, each adding its source.
    EXPECT_EQ(profile.memoryItems[0].id, newer.id);
    EXPECT_EQ(profile.memoryItems[0].sourceNoteIDs, (QList<QUuid>{numberedID(1), numberedID(2)}));
}

TEST_F(MemoryAIResultTest, SavesAndSyncsOnce)
{
    apply({}, {proposal(u"喜欢清晨跑步"_qs, AIFormation::explicit_, 0.9, {1})});
    // The export request comes with the save, inside the call. The cloud is checked after half a
    // second on the clock and a run of the event loop, by which time one sync has started.
    EXPECT_EQ(exports->requests, 1);
    clock.advance(0.5);
    settle();
    EXPECT_EQ(cloud->calls, 1);
}

} // namespace
} // namespace pinwharf::test
