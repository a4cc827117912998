/*
 * Checks how personal memories are decoded, ranked, chosen and turned into prompt text, along with
 * the agent provenance and clipboard types. Item tests fix the defaults, the error paths and the
 * rules for being in effect; retrieval and prompt tests then build on those rules, applying
 * recency order, category caps and overall limits to lists of items. Numbered helper items make
 * the expected order easy to read, since the number appears in the id, the statement and the
 * detail. Suites that depend on the current time use the clock fixture, while the others pass
 * their dates explicitly.
 */
#include "ModelTestSupport.h"

#include "model/AgentProvenance.h"
#include "model/ClipboardHistoryItem.h"
#include "model/PersonalMemory.h"
#include "model/PersonalMemoryProfile.h"
#include "model/PersonalMemoryRetrievalEngine.h"

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class PersonalMemoryTest : public SharedClockTest {};

// Pads the number with zeros to twelve decimal digits, so uuid(7) ends in 000000000007. The fixed
// width makes the order of the id texts follow the numbers, which the tie-break tests rely on.
QUuid uuid(int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// Status, lifecycle and the confirmed flag are set together, and no expiry is given, so the item
// is in effect at any time. A test that wants an ineligible item then breaks one of these
// conditions.
PersonalMemoryItem confirmedItem(int n, PersonalMemoryCategory category, double updatedAt, double confidence = 0.5)
{
    PersonalMemoryItem m;
    m.id = uuid(n);
    m.category = category;
    m.statement = QStringLiteral("s%1").arg(n);
    m.detail = QStringLiteral("d%1").arg(n);
    m.confidence = confidence;
    m.updatedAt = Date(updatedAt);
    m.reviewStatus = PersonalMemoryReviewStatus::confirmed;
    m.lifecycle = PersonalMemoryLifecycle::active;
    m.isUserConfirmed = true;
    return m;
}

PersonalMemoryInsight insight(int n)
{
    // The values follow the member order of the aggregate: id, then title, then detail. The prompt
    // prints the last two, so insight 1 appears as "t1：d1".
    return PersonalMemoryInsight{uuid(n), QStringLiteral("t%1").arg(n), QStringLiteral("d%1").arg(n)};
}

} // namespace

// A category and a statement are enough. The remaining defaults are partly derived: a confirmed
// review makes the item active and user-confirmed, and a missing date is taken from another date
// before the clock is tried.
TEST_F(PersonalMemoryTest, ItemDecodingDefaults)
{
    auto m = decodeText<PersonalMemoryItem>(R"({"category":"aboutMe","statement":"喜欢安静"})");
    ASSERT_TRUE(m) << describe(m);
    EXPECT_FALSE(m->id.isNull());
    EXPECT_EQ(m->detail, QString());
    EXPECT_EQ(double(m->confidence), 0.0);
    EXPECT_TRUE(m->sourceNoteIDs.isEmpty());
    EXPECT_TRUE(m->evidence.isEmpty());
    EXPECT_EQ(Date(m->firstObservedAt), clock.now());
    EXPECT_EQ(Date(m->lastObservedAt), clock.now());
    EXPECT_EQ(Date(m->updatedAt), clock.now());
    EXPECT_EQ(m->reviewStatus, PersonalMemoryReviewStatus::pending);
    EXPECT_EQ(m->lifecycle, PersonalMemoryLifecycle::candidate);
    EXPECT_FALSE(m->isUserConfirmed);
    EXPECT_EQ(m->scope, PersonalMemoryScope::global);
    EXPECT_EQ(m->temporalType, PersonalMemoryTemporalType::evolving);
    const QJsonObject written = m->toJson().toObject();
    // Fifteen keys are written even for a minimal item; optionals without a value are left out
    // rather than written as null. A new mandatory field changes this number.
    EXPECT_EQ(written.size(), 15);
    for (const char* key : {"expiresAt", "origin", "formation", "provenance", "contentType", "scopeIdentifier", "lastMutation"})
        EXPECT_FALSE(written.contains(QLatin1String(key))) << key;

    // The dates chain: lastObservedAt falls back to firstObservedAt and updatedAt falls back to
    // lastObservedAt, so the single 7 reaches all three.
    auto confirmed = decodeText<PersonalMemoryItem>(R"({"category":"active","statement":"s","reviewStatus":"confirmed","firstObservedAt":7})");
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->lifecycle, PersonalMemoryLifecycle::active);
    EXPECT_TRUE(confirmed->isUserConfirmed);
    EXPECT_EQ(confirmed->updatedAt->referenceSeconds(), 7);
    EXPECT_EQ(confirmed->lastObservedAt->referenceSeconds(), 7);

    // An explicit false beats the value inferred from the review status. With 9 and 7 given,
    // updatedAt takes the 9, showing that it follows the last observation and not the first.
    auto explicitFalse = decodeText<PersonalMemoryItem>(
        R"({"category":"active","statement":"s","reviewStatus":"confirmed","isUserConfirmed":false,"lastObservedAt":9,"firstObservedAt":7})");
    ASSERT_TRUE(explicitFalse);
    EXPECT_FALSE(explicitFalse->isUserConfirmed);
    EXPECT_EQ(explicitFalse->updatedAt->referenceSeconds(), 9);

    // Inference runs one way. An active lifecycle does not turn the missing review status into
    // confirmed, and the mismatched pair is kept as read.
    auto contradiction = decodeText<PersonalMemoryItem>(R"({"category":"active","statement":"s","lifecycle":"active"})");
    ASSERT_TRUE(contradiction);
    EXPECT_EQ(contradiction->lifecycle, PersonalMemoryLifecycle::active);
    EXPECT_EQ(contradiction->reviewStatus, PersonalMemoryReviewStatus::pending);
}

// A fault in a nested value rejects the entire item, and the path leads to the exact key, such as
// evidence[0].recordedAt. Enumeration texts must match exactly, so "Project" is not accepted for
// the scope.
TEST_F(PersonalMemoryTest, ItemDecodingFailures)
{
    struct Case {
        const char* json;
        const char* path;
    };
    const Case cases[] = {
        {R"({"statement":"s"})", "category"},
        {R"({"category":"aboutMe"})", "statement"},
        {R"({"category":"aboutMe","statement":"s","lifecycle":"retired"})", "lifecycle"},
        {R"({"category":"aboutMe","statement":"s","scope":"Project"})", "scope"},
        {R"({"category":"aboutMe","statement":"s","confidence":"high"})", "confidence"},
        {R"({"category":"aboutMe","statement":"s","evidence":[{"id":"00000000-0000-4000-8000-000000000001","sourceType":"note_derived","snippet":"x","strength":1}]})",
         "evidence[0].recordedAt"},
        {R"({"category":"aboutMe","statement":"s","evidence":[{"id":"00000000-0000-4000-8000-000000000001","sourceType":"rumour","snippet":"x","strength":1,"recordedAt":1}]})",
         "evidence[0].sourceType"},
        {R"({"category":"aboutMe","statement":"s","provenance":{"authorizationSource":"PENRILL_AI"}})", "provenance.authorizationSource"},
        {R"({"category":"aboutMe","statement":"s","provenance":{"contentType":5}})", "provenance.contentType"},
        {R"({"category":"aboutMe","statement":"s","lastMutation":{"operation":"update"}})", "lastMutation.authorization"},
    };
    for (const Case& c : cases) {
        auto m = decodeText<PersonalMemoryItem>(c.json);
        ASSERT_FALSE(m) << c.json;
        EXPECT_EQ(m.error().path, QLatin1String(c.path)) << c.json;
    }

    // A null noteID counts as absent, so evidence that cites no note can be stored either way.
    auto evidence = decodeText<PersonalMemoryEvidence>(
        R"({"id":"00000000-0000-4000-8000-000000000001","sourceType":"note_derived","noteID":null,"snippet":"x","strength":1,"recordedAt":1})");
    ASSERT_TRUE(evidence) << describe(evidence);
    EXPECT_FALSE(evidence->noteID);
}

// An unknown content type in provenance is dropped and the rest survives, unlike the non-string
// value 5, which fails in the test above. The source defaults to "agent" and the submission date
// to the clock.
TEST_F(PersonalMemoryTest, ProvenanceTolerance)
{
    auto p = decodeText<PersonalMemoryProvenance>(R"({"contentType":"gossip"})");
    ASSERT_TRUE(p) << describe(p);
    EXPECT_EQ(p->source, QStringLiteral("agent"));
    EXPECT_FALSE(p->contentType);
    EXPECT_EQ(Date(p->submittedAt), clock.now());
    // The dropped text is not carried along: writing the provenance again omits the key.
    EXPECT_FALSE(p->toJson().toObject().contains(QStringLiteral("contentType")));
    EXPECT_EQ(enumFromRawValue<PersonalMemoryScope>(u"project"), PersonalMemoryScope::project);
    // Raw values are compared without trimming, so the leading space prevents a match.
    EXPECT_FALSE(enumFromRawValue<PersonalMemoryScope>(u" project"));
}

// Two conditions must hold. The provenance must have the exact source "agent" and must not be
// authorised by penrillAI; and the item must be about a project, through its project scope or its
// content type. The item's own type is consulted before the one in the provenance, so
// goalsAndLongTermFocus on the item hides projectsAndOngoingThemes behind it.
TEST_F(PersonalMemoryTest, AgentProjectMemory)
{
    struct Case {
        const char* name;
        PersonalMemoryScope scope;
        std::optional<PersonalMemoryContentType> itemType;
        std::optional<QString> source; // nullopt: no provenance
        std::optional<AgentAuthorizationSource> authorization;
        std::optional<PersonalMemoryContentType> provenanceType;
        bool expected;
    };
    using T = PersonalMemoryContentType;
    const Case cases[] = {
        {"project scope, default provenance", PersonalMemoryScope::project, std::nullopt, QStringLiteral("agent"), std::nullopt, std::nullopt, true},
        {"own AI", PersonalMemoryScope::project, std::nullopt, QStringLiteral("agent"), AgentAuthorizationSource::penrillAI, std::nullopt, false},
        {"capital source", PersonalMemoryScope::project, std::nullopt, QStringLiteral("Agent"), std::nullopt, std::nullopt, false},
        {"no provenance", PersonalMemoryScope::project, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"provenance type", PersonalMemoryScope::global, std::nullopt, QStringLiteral("agent"), AgentAuthorizationSource::externalAgent, T::projectsAndOngoingThemes, true},
        {"own type wins", PersonalMemoryScope::global, T::goalsAndLongTermFocus, QStringLiteral("agent"), std::nullopt, T::projectsAndOngoingThemes, false},
        {"no type", PersonalMemoryScope::global, std::nullopt, QStringLiteral("agent"), std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        PersonalMemoryItem m;
        m.scope = c.scope;
        m.contentType = c.itemType;
        // Without a source the item gets no provenance object at all, which is a different case
        // from provenance with default values.
        if (c.source) {
            PersonalMemoryProvenance p;
            p.source = *c.source;
            p.authorizationSource = c.authorization;
            p.contentType = c.provenanceType;
            m.provenance = p;
        }
        EXPECT_EQ(m.isAgentProjectMemory(), c.expected) << c.name;
    }
}

// An item is in effect while it is confirmed, active and not expired. The expiry instant itself is
// already outside: with an expiry of 100, time 99 passes and time 100 does not.
TEST_F(PersonalMemoryTest, InEffectAndRecencyOrder)
{
    PersonalMemoryItem m = confirmedItem(1, PersonalMemoryCategory::active, 0);
    m.expiresAt = Date(100);
    EXPECT_FALSE(m.isInEffect(Date(100)));
    EXPECT_TRUE(m.isInEffect(Date(99)));
    m.reviewStatus = PersonalMemoryReviewStatus::pending;
    EXPECT_FALSE(m.isInEffect(Date(0)));
    // Rebuilding the item restores the review status and removes the expiry, so the archived
    // lifecycle is the one thing that can fail the check.
    m = confirmedItem(1, PersonalMemoryCategory::active, 0);
    m.lifecycle = PersonalMemoryLifecycle::archived;
    EXPECT_FALSE(m.isInEffect(Date(0)));

    // The order is latest update first, then higher confidence, then lower id. The values are set
    // against one another: the newest item has the lowest confidence, and the surest one has the
    // highest id, so a wrong precedence flips a result.
    const PersonalMemoryItem sure = confirmedItem(9, PersonalMemoryCategory::active, 5, 0.9);
    const PersonalMemoryItem unsure = confirmedItem(1, PersonalMemoryCategory::active, 5, 0.5);
    const PersonalMemoryItem lowId = confirmedItem(2, PersonalMemoryCategory::active, 5, 0.5);
    const PersonalMemoryItem newer = confirmedItem(3, PersonalMemoryCategory::active, 6, 0.1);
    EXPECT_TRUE(PersonalMemoryItem::comesBefore(newer, sure));
    EXPECT_TRUE(PersonalMemoryItem::comesBefore(sure, unsure));
    EXPECT_TRUE(PersonalMemoryItem::comesBefore(unsure, lowId));
    // An element must not precede itself, or sorting with this comparator would be undefined
    // behaviour.
    EXPECT_FALSE(PersonalMemoryItem::comesBefore(unsure, unsure));
}

// Works on plain candidates whose lifecycle and acceptance are strings, and takes the current time
// as an argument, so it needs no clock fixture.
TEST(PersonalMemoryRetrievalEngine, SelectPolicyCandidates)
{
    auto candidate = [](int n, const char* category, double updatedAt, const char* lifecycle, const char* acceptance,
                        std::optional<double> expires = std::nullopt, double confidence = 0.5) {
        PersonalMemoryRetrievalPolicyCandidate c{uuid(n), QLatin1String(category), Date(updatedAt), confidence,
                                                 QLatin1String(lifecycle), QLatin1String(acceptance), std::nullopt};
        if (expires)
            c.expiresAt = Date(*expires);
        return c;
    };
    // At time 100 four candidates drop out: 5, a candidate whose acceptance is not_applicable; 6,
    // archived; 7, still pending; and 8, whose expiry of 100 has been reached. Number 9 expires at
    // 100.5 and stays. Candidates 10 and 11 agree in date and confidence, so their ids decide.
    const QList<PersonalMemoryRetrievalPolicyCandidate> pool{
        candidate(1, "a", 10, "active", "confirmed"),
        candidate(2, "a", 20, "active", "confirmed"),
        candidate(3, "a", 30, "candidate", "confirmed"),
        candidate(4, "a", 40, "active", "not_applicable"),
        candidate(5, "a", 50, "candidate", "not_applicable"),
        candidate(6, "a", 60, "archived", "confirmed"),
        candidate(7, "a", 70, "active", "pending"),
        candidate(8, "b", 80, "active", "confirmed", 100.0),
        candidate(9, "b", 90, "active", "confirmed", 100.5),
        candidate(10, "b", 20, "active", "confirmed", std::nullopt, 0.9),
        candidate(11, "b", 20, "active", "confirmed", std::nullopt, 0.9),
    };
    struct Case {
        qint64 perCategory;
        qint64 limit;
        QList<int> expected;
    };
    // Results are ranked across categories, not grouped by them. With two per category, "a" keeps
    // 4 and 3 and "b" keeps 9 and 10; merged by date (90, 40, 30, 20) that is 9, 4, 3, 10. A limit
    // of 3 cuts the ranked list after 9, 4, 3. A zero category cap or a negative limit gives an
    // empty list.
    const Case cases[] = {
        {16, 16, {9, 4, 3, 10, 11, 2, 1}},
        {2, 16, {9, 4, 3, 10}},
        {16, 3, {9, 4, 3}},
        {0, 16, {}},
        {4, -1, {}},
    };
    for (const Case& c : cases) {
        QList<QUuid> expected;
        for (int n : c.expected)
            expected.append(uuid(n));
        EXPECT_EQ(PersonalMemoryRetrievalEngine::selectPolicyCandidates(pool, Date(100), c.perCategory, c.limit), expected)
            << c.perCategory << "/" << c.limit;
    }
}

// A new profile carries schema version 8, but a decoded one without the key gets 0, so stored data
// lacking a version is not mistaken for current data.
TEST_F(PersonalMemoryTest, ProfileDecodingDefaults)
{
    EXPECT_EQ(PersonalMemoryProfile().insightSchemaVersion, 8);
    auto empty = decodeText<PersonalMemoryProfile>("{}");
    ASSERT_TRUE(empty) << describe(empty);
    EXPECT_EQ(empty->insightSchemaVersion, 0);
    EXPECT_EQ(Date(empty->updatedAt), clock.now());
    // Null is read like a missing key here, for an optional date and for a list alike.
    auto nulls = decodeText<PersonalMemoryProfile>(R"({"generatedAt":null,"memoryItems":null})");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->generatedAt);
    EXPECT_TRUE(nulls->memoryItems.isEmpty());
    // One bad item rejects the whole profile instead of being skipped, and the path gives its
    // index in the list.
    auto badItem = decodeText<PersonalMemoryProfile>(R"({"memoryItems":[{"category":"aboutMe"}]})");
    ASSERT_FALSE(badItem);
    EXPECT_EQ(badItem.error().path, QStringLiteral("memoryItems[0].statement"));
    // The path goes through a map key and an array index in turn; the citation is complete except
    // for its tags.
    auto badCitation = decodeText<PersonalMemoryProfile>(
        R"({"reviewSummaries":{"week":{"text":"t","contentSignature":"c","generatedAt":1,"citations":[{"number":1,"noteID":"00000000-0000-4000-8000-000000000001","title":"t","detail":"d","createdAt":1}]}}})");
    ASSERT_FALSE(badCitation);
    EXPECT_EQ(badCitation.error().path, QStringLiteral("reviewSummaries.week.citations[0].tags"));
    auto summary = decodeText<MemoryReviewSummarySnapshot>(R"({"text":"t","contentSignature":"c","generatedAt":1})");
    ASSERT_TRUE(summary);
    // Citations that were absent stay absent on writing, rather than becoming an empty array.
    EXPECT_FALSE(summary->toJson().toObject().contains(QStringLiteral("citations")));
}

// Sections appear in a fixed order, separated by a blank line, with their text trimmed. One that
// is empty after trimming is left out along with its header, so a profile without content gives an
// empty string.
TEST_F(PersonalMemoryTest, PromptContextSections)
{
    PersonalMemoryProfile p;
    EXPECT_EQ(p.makePromptContext(Date(0)), QString());
    p.preferences = QStringLiteral(" \n ");
    EXPECT_EQ(p.makePromptContext(Date(0)), QString());

    p.preferences = QStringLiteral("  喜欢简洁\n");
    p.summary = QStringLiteral(" 总结 ");
    p.insights = {insight(1), insight(2)};
    EXPECT_EQ(p.makePromptContext(Date(0)),
              QStringLiteral("用户主动提供的偏好：\n喜欢简洁\n\nAI 归纳：\n总结\n\n用户偏好洞察：\n- t1：d1\n- t2：d2"));

    // Once the profile holds memory items, the AI summary and the insights disappear from the
    // prompt, although they are still set. The user's own preferences remain.
    p.memoryItems = {confirmedItem(1, PersonalMemoryCategory::active, 5)};
    EXPECT_EQ(p.makePromptContext(Date(0)),
              QStringLiteral("用户主动提供的偏好：\n喜欢简洁\n\n可召回的结构化记忆：\n- [正在做 | 用户明确表达] s1：d1"));

    // The review status is still confirmed, so the item stays in the prompt; the flag just
    // switches the label from stated by the user to inferred by AI and accepted.
    p.memoryItems.first().isUserConfirmed = false;
    EXPECT_TRUE(p.makePromptContext(Date(0)).endsWith(QStringLiteral("- [正在做 | AI 推断已接纳] s1：d1")));
}

TEST_F(PersonalMemoryTest, PromptContextLimits)
{
    // Each list is filled past its cap: 10, 7, 5 and 5 entries shrink to 8, 6, 4 and 4 lines. The
    // profile is kept for the loop further down, which needs its insight sections to be non-empty.
    PersonalMemoryProfile p;
    for (int i = 0; i < 10; ++i)
        p.insights.append(insight(i));
    for (int i = 0; i < 7; ++i)
        p.recentFocus.append(insight(i));
    for (int i = 0; i < 5; ++i) {
        p.recentState.append(insight(i));
        p.overlooked.append(insight(i));
    }
    const QStringList sections = p.makePromptContext(Date(0)).split(QStringLiteral("\n\n"));
    ASSERT_EQ(sections.size(), 4);
    const QList<qsizetype> lines{8, 6, 4, 4};
    const QStringList headers{QStringLiteral("用户偏好洞察："), QStringLiteral("近期关注："), QStringLiteral("近期状态："), QStringLiteral("可能尚未关注：")};
    for (qsizetype i = 0; i < 4; ++i) {
        const QStringList sectionLines = sections[i].split(QLatin1Char('\n'));
        EXPECT_EQ(sectionLines.first(), headers[i]);
        // One line is taken off for the section header, leaving the number of insights.
        EXPECT_EQ(sectionLines.size() - 1, lines[i]) << i;
    }

    // Items that are not in effect leave no memories section, and still hide the insight sections.
    for (auto change : std::initializer_list<std::function<void(PersonalMemoryItem&)>>{
             [](PersonalMemoryItem& m) { m.reviewStatus = PersonalMemoryReviewStatus::pending; },
             [](PersonalMemoryItem& m) { m.reviewStatus = PersonalMemoryReviewStatus::denied; },
             [](PersonalMemoryItem& m) { m.reviewStatus = PersonalMemoryReviewStatus::skipped; },
             [](PersonalMemoryItem& m) { m.lifecycle = PersonalMemoryLifecycle::archived; },
             [](PersonalMemoryItem& m) { m.lifecycle = PersonalMemoryLifecycle::superseded; },
             [](PersonalMemoryItem& m) { m.expiresAt = Date(0); },
         }) {
        PersonalMemoryItem m = confirmedItem(1, PersonalMemoryCategory::aboutMe, 1);
        change(m);
        // The insights from above are still in the profile, so an empty result proves that the
        // mere presence of items suppresses them. The expiry case uses the same instant as the
        // prompt, 0, and therefore counts as expired.
        p.memoryItems = {m};
        EXPECT_EQ(p.makePromptContext(Date(0)), QString());
    }

    // Five of one category: the four newest; ties by confidence, then id text. Twenty in all: sixteen.
    p = PersonalMemoryProfile();
    p.memoryItems = {confirmedItem(1, PersonalMemoryCategory::aboutMe, 10), confirmedItem(2, PersonalMemoryCategory::aboutMe, 50),
                     confirmedItem(3, PersonalMemoryCategory::aboutMe, 40), confirmedItem(5, PersonalMemoryCategory::aboutMe, 40),
                     confirmedItem(4, PersonalMemoryCategory::aboutMe, 40, 0.9)};
    QStringList expected{QStringLiteral("可召回的结构化记忆：")};
    // Item 2 leads with date 50. Items 3, 4 and 5 share date 40: the confidence of 0.9 puts 4
    // first, and the ids settle 3 before 5. Item 1, dated 10, is the fifth and falls to the cap of
    // four.
    for (int n : {2, 4, 3, 5}) {
        const auto item = std::find_if(p.memoryItems.cbegin(), p.memoryItems.cend(),
                                       [&](const PersonalMemoryItem& m) { return m.id == uuid(n); });
        expected.append(PersonalMemoryProfile::promptLine(*item));
    }
    EXPECT_EQ(p.makePromptContext(Date(0)), expected.join(QLatin1Char('\n')));

    p.memoryItems.clear();
    const PersonalMemoryCategory categories[] = {PersonalMemoryCategory::aboutMe, PersonalMemoryCategory::active,
                                                 PersonalMemoryCategory::recentState, PersonalMemoryCategory::gentleReminder};
    // The remainder by four deals the twenty items evenly, five to a category. Four survive in
    // each, and 4 × 4 gives the sixteen lines expected below.
    for (int i = 0; i < 20; ++i)
        p.memoryItems.append(confirmedItem(i + 1, categories[i % 4], i));
    EXPECT_EQ(p.makePromptContext(Date(0)).split(QLatin1Char('\n')).size() - 1, 16);
}

// Encoding straight to text must give the same characters as building the JSON value tree and
// printing it compactly. The values are picked to expose differences in escaping, number
// formatting and omitted keys, so a field added to one route but not the other should be given a
// value here too.
TEST_F(PersonalMemoryTest, WrittenTextIsTheDocumentsText)
{
    PersonalMemoryItem full = confirmedItem(1, PersonalMemoryCategory::active, 800'000'000.25, 0.875);
    // Mixes characters that JSON must escape (quotes, a backslash, a line break) with ones that
    // tempt a writer to differ: a slash, Chinese text and an emoji that takes two UTF-16 units.
    full.statement = u"用户在 \"项目/A\" 里 😀 写\\周报\n"_qs;
    full.sourceNoteIDs = {uuid(2), uuid(3)};
    full.firstObservedAt = Date(-12.5);
    full.lastObservedAt = Date(800'000'000.0);
    full.expiresAt = FiniteDate(Date(801'000'000.0));
    full.origin = PersonalMemoryOrigin::legacyMigration;
    full.formation = PersonalMemoryFormation::explicit_;
    PersonalMemoryProvenance provenance;
    provenance.agentName = u"agent/1"_qs;
    provenance.requestID = uuid(4);
    provenance.submittedAt = Date(799'999'999.5);
    provenance.authorizationSource = AgentAuthorizationSource::externalAgent;
    full.provenance = provenance;
    full.contentType = PersonalMemoryContentType::projectsAndOngoingThemes;
    full.scope = PersonalMemoryScope::project;
    full.scopeIdentifier = u"周报"_qs;
    PersonalMemoryEvidence cited;
    cited.id = uuid(5);
    cited.noteID = uuid(2);
    cited.snippet = u"来自 <随手记>"_qs;
    // A magnitude this small is commonly printed with an exponent, which makes it a good probe for
    // number formatting.
    cited.strength = 1e-7;
    cited.recordedAt = Date(1e9);
    // The pair covers evidence with and without a noteID, so one has the key and the other must
    // leave it out.
    PersonalMemoryEvidence uncited = cited;
    uncited.id = uuid(6);
    uncited.noteID.reset();
    full.evidence = {cited, uncited};
    AgentMutationAudit audit;
    audit.authorization.actor = u"me"_qs;
    audit.operation = u"update"_qs;
    audit.targetID = uuid(1);
    audit.conflictPolicy = AgentConflictPolicy::explicitReplace;
    audit.recordedAt = Date(800'000'001.0);
    full.lastMutation = audit;

    // One of each, and a list long enough to be written in slices on several threads.
    const QList<PersonalMemoryItem> shortList{full, confirmedItem(7, PersonalMemoryCategory::aboutMe, 0)};
    QList<PersonalMemoryItem> longList;
    // Alternating full and sparse items gives a long stretch of the list both shapes, and i * 0.1
    // produces dates whose shortest decimal text is often long, for example 0.30000000000000004
    // for i = 3.
    for (int i = 0; i < 600; ++i)
        longList.append(i % 2 == 0 ? full : confirmedItem(i, PersonalMemoryCategory::recentState, i * 0.1));
    for (const auto& list : {shortList, longList})
        EXPECT_EQ(encodeJson(list), toCompactJson(JsonCodec<QList<PersonalMemoryItem>>::encode(list))) << list.size();
}

// The authorization context is strict: a required key holding null is refused, and the source has
// to be spelled exactly as its stored text. The audit and the handoff, by contrast, contain
// optional members that may be missing.
TEST(AgentProvenance, StrictContexts)
{
    const char* full = R"({"authorizationSource":"penrill_ai","actor":"","agent":"","sessionID":"","project":"","scope":"",
                           "operationID":"6f1d2a3b-0c4d-4e5f-8a9b-0c1d2e3f4a5b","explicitUserInstruction":false,"userInstruction":""})";
    auto c = decodeText<AgentAuthorizationContext>(full);
    ASSERT_TRUE(c) << describe(c);
    EXPECT_EQ(c->authorizationSource, AgentAuthorizationSource::penrillAI);
    EXPECT_EQ(c->toJson().toObject().size(), 9);
    AgentAuthorizationContext other = *c;
    other.explicitUserInstruction = true;
    EXPECT_NE(other, *c);

    // Neither a change of letter case nor the C++ enumerator's spelling is accepted in place of
    // "penrill_ai".
    for (const char* source : {"PENRILL_AI", "penrillAI"}) {
        QJsonObject o = c->toJson().toObject();
        o.insert(QStringLiteral("authorizationSource"), QLatin1String(source));
        EXPECT_FALSE(AgentAuthorizationContext::fromJson(o, QString())) << source;
    }
    QJsonObject missing = c->toJson().toObject();
    missing.insert(QStringLiteral("userInstruction"), QJsonValue::Null);
    EXPECT_FALSE(AgentAuthorizationContext::fromJson(missing, QString()));

    AgentMutationAudit audit{*c, QStringLiteral("update"), std::nullopt, AgentConflictPolicy::append, Date(3)};
    QJsonObject written = audit.toJson().toObject();
    EXPECT_FALSE(written.contains(QStringLiteral("targetID")));
    // The writer omits an empty target, but the reader must also take an explicit null as no
    // target and give back an equal audit.
    written.insert(QStringLiteral("targetID"), QJsonValue::Null);
    EXPECT_EQ(AgentMutationAudit::fromJson(written, QString()), audit);

    // A projectID that is present but empty is a different value from none. Both forms must
    // survive the round trip, and they must compare unequal.
    ProjectHandoff handoff{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), Date(1), QString()};
    EXPECT_EQ(ProjectHandoff::fromJson(handoff.toJson(), QString()), handoff);
    ProjectHandoff absent = handoff;
    absent.projectID.reset();
    EXPECT_NE(absent, handoff);
    EXPECT_EQ(ProjectHandoff::fromJson(absent.toJson(), QString()), absent);
}

// The id is required here, whereas notes and memory items generate one when it is missing, and an
// unknown kind fails. Payload keys without a value are not written, so a text entry has four keys.
TEST(ClipboardHistoryItem, OptionalPayloads)
{
    auto text = decodeText<ClipboardHistoryItem>(R"({"id":"6f1d2a3b-0c4d-4e5f-8a9b-0c1d2e3f4a5b","kind":"text","text":"hi","createdAt":1})");
    ASSERT_TRUE(text) << describe(text);
    EXPECT_EQ(text->toJson().toObject().keys().size(), 4);
    EXPECT_FALSE(decodeText<ClipboardHistoryItem>(R"({"id":"6f1d2a3b-0c4d-4e5f-8a9b-0c1d2e3f4a5b","kind":"video","createdAt":1})"));
    EXPECT_FALSE(decodeText<ClipboardHistoryItem>(R"({"kind":"text","createdAt":1})"));

    auto emptyFile = decodeText<ClipboardHistoryItem>(R"({"id":"6f1d2a3b-0c4d-4e5f-8a9b-0c1d2e3f4a5b","kind":"file","fileData":"","createdAt":1})");
    ASSERT_TRUE(emptyFile);
    // File data of zero bytes is still a payload: the optional is engaged, and resetting it makes
    // the item unequal.
    EXPECT_EQ(emptyFile->fileData, std::optional<QByteArray>(QByteArray()));
    ClipboardHistoryItem noFile = *emptyFile;
    noFile.fileData.reset();
    EXPECT_NE(noFile, *emptyFile);

    ClipboardHistoryItem copy = *text;
    EXPECT_EQ(qHash(copy), qHash(*text));
    // The id takes part in equality, so two entries with the same content remain distinct.
    copy.id = QUuid::createUuid();
    EXPECT_NE(copy, *text);
}
