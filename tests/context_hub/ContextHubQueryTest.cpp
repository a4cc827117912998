/*
 * Checks what a ContextHub returns for queries, for recalled prompt text and for the memory
 * store's minimal personal context. Tests that need notes and a relationship set them first.
 * openWith then writes a profile to the archive and opens the store over it, and openHub builds a
 * hub on that store and makes it the shared one. That order matters because the hub is handed the
 * store when it is built, and buildMinimalPersonalContext asks the shared hub before it falls back
 * to the profile.
 */
#include "context_hub/ContextTestSupport.h"

namespace pinwharf::test {
namespace {

// Read from the hub, so the expected texts below follow the header if its wording changes.
const QString kHeader = QString::fromUtf8(ContextHub::promptHeader);

class ContextHubQuery : public ContextHubTest {
protected:
    /// A note about running (1) beside `second`, related to it in the star map.
    void setRunningNotes(NoteRecord second)
    {
        NoteRecord note = personalNote(1);
        note.title = u"跑步笔记"_qs;
        setNotes({note, second});
        NoteRelationship relationship;
        relationship.id = u"r"_qs;
        relationship.firstNoteID = note.id;
        relationship.secondNoteID = second.id;
        relationship.judgment = u"跑步关系"_qs;
        // Replaces the whole list, so exactly one relationship exists. The hub gets it through the
        // callback set in openHub, which copies this member at each call.
        archive.relationships = {relationship};
    }
};

TEST_F(ContextHubQuery, RefusedQueriesLogOnceAndAnswerNothing)
{
    openWith({confirmedMemory(u"喜欢跑步"_qs, u"周末跑"_qs)});
    ContextHub& hub = openHub();
    MemoryLogCapture log("ContextHub");

    // Each of the three queries starts from an accepted one and spoils a single field, so the
    // refusal can be pinned to that field. A purpose of whitespace alone counts as missing.
    ContextQuery blankPurpose = contextQuery({});
    blankPurpose.purpose = u" \n "_qs;
    ContextQuery noConsumer = contextQuery({});
    noConsumer.consumer.clear();
    ContextQuery otherPolicy = contextQuery({});
    otherPolicy.policyVersion = ContextPolicyVersion{u"kelvo.context.retrieval.v0"_qs};
    for (const ContextQuery& refused : {blankPurpose, noConsumer, otherPolicy}) {
        // Clearing in each round makes the comparison exact: one refusal must leave one line, with
        // nothing carried over from the round before.
        log.clear();
        EXPECT_TRUE(hub.query(refused, false).isEmpty());
        EXPECT_EQ(log.lines(), QStringList{u"event=context_query_denied reason=invalid_audit_or_policy"_qs});
    }
    log.clear();
    EXPECT_EQ(hub.query(contextQuery({}, 10), false).size(), 1) << "an empty query text is not refused";
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ContextHubQuery, ContentTypesChooseWhatIsAssembled)
{
    setRunningNotes(personalNote(2));
    openWith({confirmedMemory(u"喜欢跑步"_qs, {})});
    ContextHub& hub = openHub();

    const auto typesFound = [&](QStringList contentTypes) {
        ContextQuery q = contextQuery(u"跑步"_qs);
        q.contentTypes = std::move(contentTypes);
        // Repeats are kept, so a second note in the results would fail the comparison. Sorting
        // then takes the hub's own result order out of the check.
        QStringList found;
        for (const ContextResult& r : hub.query(q, false))
            found.append(r.contentType);
        found.sort();
        return found;
    };
    // An empty type list means no restriction. The outer parentheses stop the macro from splitting
    // its arguments at the commas inside the braces.
    EXPECT_EQ(typesFound({}), (QStringList{u"interestsAndPreferences"_qs, u"note"_qs, u"relationship"_qs}));
    EXPECT_EQ(typesFound({u"note"_qs}), QStringList{u"note"_qs});
    EXPECT_EQ(typesFound({u"relationship"_qs}), QStringList{u"relationship"_qs});
}

TEST_F(ContextHubQuery, RecallClampsItsLimitAndRendersTheTwoLabels)
{
    // 101 memories are one more than the upper bound, so getting 100 lines for a limit of 500
    // proves the clamp and not a shortage of items.
    QList<PersonalMemoryItem> items;
    for (int i = 0; i < 101; ++i)
        items.append(confirmedMemory(QStringLiteral("事 %1").arg(i), u"细节"_qs, i));
    // The comma operator runs openWith first. Were openHub called first, it would open a store
    // before these items were written.
    ContextHub& hub = (openWith(items), openHub());
    const auto lineCount = [&](qint64 limit) {
        // The header is the first piece and each memory adds one line, so header plus one memory
        // splits into 2 pieces and counts as 1.
        return hub.recallPromptContext({}, u"test"_qs, limit, kMemoryNow + 1000).split(u'\n').size() - 1;
    };
    EXPECT_EQ(lineCount(0), 1);
    EXPECT_EQ(lineCount(500), 100);
}

TEST_F(ContextHubQuery, RecallTextHoldsOnlyConfirmedMemoriesThatAreSafeForThePrompt)
{
    NoteRecord reference = personalNote(2);
    reference.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial;
    setRunningNotes(reference);

    PersonalMemoryItem inferred = confirmedMemory(u"常去公园"_qs, u"早上"_qs, 1);
    // The review status stays confirmed, so the item is still recalled; this flag only changes its
    // label in the text expected below.
    inferred.isUserConfirmed = false;
    PersonalMemoryItem agentProject = confirmedMemory(u"项目进度"_qs, u"写完第一章"_qs, 2);
    agentProject.provenance = PersonalMemoryProvenance{};
    agentProject.scope = PersonalMemoryScope::project;
    // Global, so only its being an agent's project memory keeps it out.
    PersonalMemoryItem agentTheme = confirmedMemory(u"长期主题"_qs, u"整理书稿"_qs, 2);
    agentTheme.provenance = PersonalMemoryProvenance{};
    agentTheme.contentType = PersonalMemoryContentType::projectsAndOngoingThemes;
    PersonalMemoryItem credential = confirmedMemory(u"API Key 在这里"_qs, u"sk-123"_qs, 3);
    PersonalMemoryItem onReference = confirmedMemory(u"引用里的观点"_qs, {}, 4);
    // Confirmed like the others, but its source is the reference note set up above, which is
    // enough to keep it out.
    onReference.sourceNoteIDs = {numberedID(2)};
    PersonalMemoryItem pending = memoryItem(u"待确认"_qs, PersonalMemoryReviewStatus::pending, 5);
    openWith({confirmedMemory(u"喜欢跑步"_qs, u"周末跑"_qs, 0), inferred, agentProject, agentTheme, credential, onReference,
              pending});
    ContextHub& hub = openHub();

    // Of seven items two remain. The one updated at 1 comes before the one updated at 0, although
    // the archive lists them the other way round.
    EXPECT_EQ(hub.recallPromptContext({}, u"test"_qs, 16, kMemoryNow + 10),
              kHeader + u"\n- [interestsAndPreferences | AI 推断已接纳] 常去公园：早上"_qs
                  + u"\n- [interestsAndPreferences | 用户明确表达] 喜欢跑步：周末跑"_qs);
    // Without a match the result is an empty string, not a header with no lines under it.
    EXPECT_EQ(hub.recallPromptContext(u"游泳"_qs, u"test"_qs, 16, kMemoryNow + 10), QString());
    EXPECT_EQ(hub.recallPromptContext({}, u" "_qs, 16, kMemoryNow + 10), QString()) << "refused";
}

TEST_F(ContextHubQuery, MinimalContextUsesTheHubsRecallWhenThereIsOne)
{
    // The preference text marks the path taken: the fallback would print it, the hub's recall does
    // not.
    openWith({confirmedMemory(u"喜欢跑步"_qs, u"周末跑"_qs)}, u"回答简短"_qs);
    openHub();
    const QString context = store->buildMinimalPersonalContext();
    EXPECT_TRUE(context.startsWith(kHeader + u"\n"_qs)) << qPrintable(context);
    EXPECT_FALSE(context.contains(u"回答简短"_qs));
}

TEST_F(ContextHubQuery, MinimalContextFallsBackToAReducedProfile)
{
    PersonalMemoryItem agentProject = confirmedMemory(u"项目进度"_qs, u"写完第一章"_qs);
    agentProject.provenance = PersonalMemoryProvenance{};
    agentProject.scope = PersonalMemoryScope::project;
    PersonalMemoryItem credential = confirmedMemory(u"密码提示"_qs, u"生日"_qs);
    // A deleted source: the hub leaves it out, the reduced profile keeps it.
    PersonalMemoryItem deletedSource = confirmedMemory(u"早起"_qs, u"六点"_qs);
    deletedSource.sourceNoteIDs = {numberedID(90)};
    // In each case the hub has nothing to recall, which is what brings in the fallback. The first
    // two differ only in the preferences: a mention of a password drops them and leaves an empty
    // string, since both memories are held back as well.
    const struct {
        const char* name;
        QList<PersonalMemoryItem> items;
        QString preferences;
        QString expected;
    } cases[] = {
        {"harmless preferences stay", {agentProject, credential}, u"回答简短"_qs, u"用户主动提供的偏好：\n回答简短"_qs},
        {"sensitive preferences go", {agentProject, credential}, u"我的密码是 1234"_qs, QString()},
        {"memories in effect", {deletedSource}, {},
         u"可召回的结构化记忆：\n"_qs + PersonalMemoryProfile::promptLine(deletedSource)},
        {"empty profile", {}, {}, PersonalMemoryProfile().makePromptContext(kMemoryNow)},
    };
    for (const auto& c : cases) {
        // The old store goes before its archive is rewritten. openHub must then run again in each
        // round, because the previous hub was built with the previous store.
        store.reset();
        openWith(c.items, c.preferences);
        openHub();
            EXPECT_EQ(store->buildMinimalPersonalContext(), c.expected) << c.name;
    }
}

} // namespace
} // namespace pinwharf::test
