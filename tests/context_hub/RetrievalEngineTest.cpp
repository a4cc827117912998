/*
 * Runs the retrieval engine's static functions on small hand-built values, so no test needs a
 * store, a clock or anything left by another. Text queries go through token scoring, the filters
 * for eligibility, policy version, scope and content type, then ranking and the limit. Policy
 * selection is a separate route with its own candidate type and ignores text. Most tests are
 * tables whose row name is streamed into the failure message, since a loop would otherwise hide
 * which case broke.
 */
#include "context_hub/ContextTestSupport.h"

#include "model/PersonalMemoryRetrievalEngine.h"

namespace pinwharf::test {
namespace {

using Engine = PersonalMemoryRetrievalEngine;

// Keeps the order of the results, so one list comparison checks both which items came back and how
// they were ranked.
QStringList ids(const QList<ContextResult>& results)
{
    QStringList out;
    for (const ContextResult& r : results)
        out.append(r.itemID);
    return out;
}

TEST(RetrievalEngine, ScoresCountNonOverlappingOccurrencesOfEveryToken)
{
    // In the worked example the query yields two tokens despite its double space. "reading" and
    // "plan" each occur once in the title and once in the text, which makes 4, and the keyword
    // "books" adds nothing.
    const struct {
        const char* name;
        QString query;
        QString title;
        QString text;
        QStringList keywords;
        // Occurrences summed over the tokens and over title, text and keywords. "aa" in "aaa"
        // gives 1 because the search goes on after the end of a match.
        qint64 score;
    } cases[] = {
        {"worked example", u"Reading  plan"_qs, u"Reading plan"_qs, u"Plan the reading list"_qs, {u"books"_qs}, 4},
        {"a Chinese sentence is one token", u"跑步"_qs, u"周末去跑步"_qs, {}, {}, 1},
        {"not split inside Chinese", u"周末跑步"_qs, u"周末去跑步"_qs, {}, {}, 0},
        {"case-insensitive", u"PLAN"_qs, u"Plan"_qs, {}, {}, 1},
        {"no match across the title-text space", u"ab"_qs, u"a"_qs, u"b"_qs, {}, 0},
        {"non-overlapping", u"aa"_qs, u"aaa"_qs, {}, {}, 1},
        {"a token given twice counts twice", u"plan plan"_qs, u"plan"_qs, {}, {}, 2},
        {"ideographic space splits", u"读书\u3000计划"_qs, u"读书计划"_qs, {}, {}, 2},
        {"tokens match inside words", u"plan"_qs, u"planet"_qs, {}, {}, 1},
        {"keywords joined by spaces", u"ab"_qs, {}, {}, {u"a"_qs, u"b"_qs}, 0},
    };
    for (const auto& c : cases) {
        const ContextResult r = contextResult(u"X"_qs, c.title, c.text, 0, c.keywords);
        EXPECT_EQ(Engine::lexicalScore(r, Engine::queryTokens(c.query)), c.score) << c.name;
        // Sends the same candidate through the whole retrieval: with tokens in the query, a score
        // of 0 removes the item instead of ranking it last.
        EXPECT_EQ(Engine::retrieveContextResults({r}, contextQuery(c.query)).size(), c.score > 0 ? 1 : 0) << c.name;
    }
}

TEST(RetrievalEngine, RanksByScoreThenDateThenItemIDAndCutsToTheLimit)
{
    // The input order differs from the expected one on purpose. For "run", D scores 2 and leads in
    // spite of its oldest date, B and C tie on score and date and fall back to the id, A is older,
    // and E scores 0 and drops out.
    const QList<ContextResult> candidates{
        contextResult(u"C"_qs, u"run"_qs, {}, 5), contextResult(u"B"_qs, u"run"_qs, {}, 5),
        contextResult(u"A"_qs, u"run"_qs, {}, 1), contextResult(u"D"_qs, u"run run"_qs, {}, 0),
        contextResult(u"E"_qs, u"swim"_qs, {}, 9)};
    EXPECT_EQ(ids(Engine::retrieveContextResults(candidates, contextQuery(u"run"_qs))),
              (QStringList{u"D"_qs, u"B"_qs, u"C"_qs, u"A"_qs}));
    // Without tokens everything stays, by date and id.
    EXPECT_EQ(ids(Engine::retrieveContextResults(candidates, contextQuery(u" \n"_qs, 3))),
              (QStringList{u"E"_qs, u"B"_qs, u"C"_qs}));
    // A limit of 0 means no results, not an unlimited number, even though a query without tokens
    // lets all candidates through.
    EXPECT_TRUE(Engine::retrieveContextResults(candidates, contextQuery({}, 0)).isEmpty());

    // Without tokens no item can fail on its score, so the empty result comes from the content
    // type filter alone.
    ContextQuery onlyNotes = contextQuery({});
    onlyNotes.contentTypes = {u"note"_qs};
    EXPECT_TRUE(Engine::retrieveContextResults(candidates, onlyNotes).isEmpty());
}

TEST(RetrievalEngine, EligibilityByLifecycleAcceptanceExpiryAndPolicy)
{
    // Acceptance matters for memories but not for notes: a denied note stays eligible. A memory
    // that is still a candidate needs "confirmed", while an active one also passes with
    // "not_applicable". Expiry applies to notes as well, and its end is exclusive: at asOf 100 an
    // expiry of 100.0 is out and 100.5 is in.
    const struct {
        const char* name;
        QString sourceType;
        QString lifecycle;
        QString acceptance;
        std::optional<double> expiresAt; // the query's asOf is 100
        bool eligible;
    } cases[] = {
        {"confirmed candidate memory", u"personal_memory_item"_qs, u"candidate"_qs, u"confirmed"_qs, {}, true},
        {"not_applicable candidate memory", u"personal_memory_item"_qs, u"candidate"_qs, u"not_applicable"_qs, {}, false},
        {"not_applicable active memory", u"personal_memory_item"_qs, u"active"_qs, u"not_applicable"_qs, {}, true},
        {"pending active memory", u"personal_memory_item"_qs, u"active"_qs, u"pending"_qs, {}, false},
        {"denied active memory", u"personal_memory_item"_qs, u"active"_qs, u"denied"_qs, {}, false},
        {"archived confirmed memory", u"personal_memory_item"_qs, u"archived"_qs, u"confirmed"_qs, {}, false},
        {"expiring exactly at asOf", u"personal_memory_item"_qs, u"active"_qs, u"confirmed"_qs, 100.0, false},
        {"expiring after asOf", u"personal_memory_item"_qs, u"active"_qs, u"confirmed"_qs, 100.5, true},
        {"note whatever its acceptance", u"note_record"_qs, u"active"_qs, u"denied"_qs, {}, true},
        {"superseded relationship", u"relationship"_qs, u"superseded"_qs, u"not_applicable"_qs, {}, false},
        {"expired note", u"note_record"_qs, u"active"_qs, u"not_applicable"_qs, 99.0, false},
    };
    for (const auto& c : cases) {
        ContextResult r = contextResult(u"X"_qs, u"t"_qs);
        r.sourceType = c.sourceType;
        r.lifecycle = c.lifecycle;
        r.acceptanceState = c.acceptance;
        if (c.expiresAt)
            r.expiresAt = Date(*c.expiresAt);
        // Calls the check directly, so scope, score and limit cannot influence the outcome; the
        // query is there for its asOf.
        EXPECT_EQ(Engine::isEligible(r, contextQuery({})), c.eligible) << c.name;
    }
    ContextResult foreign = contextResult(u"X"_qs, u"t"_qs);
    // A result stamped with a different policy version is left out even though the blank query has
    // no token for it to miss.
    foreign.policyVersion = ContextPolicyVersion{u"kelvo.context.retrieval.v2"_qs};
    EXPECT_TRUE(Engine::retrieveContextResults({foreign}, contextQuery({})).isEmpty());
}

TEST(RetrievalEngine, ScopeMatching)
{
    // Takes an optional identifier because a missing one and a blank one are different inputs,
    // although in a query both select the whole kind.
    const auto scope = [](const char* kind, std::optional<QString> identifier) {
        return ContextScope{QString::fromLatin1(kind), std::move(identifier)};
    };
    // Only the query's identifier is trimmed. " Alpha " therefore finds "alpha", but a candidate
    // stored as " alpha" is not found by "alpha".
    const struct {
        const char* name;
        ContextScope query;
        ContextScope candidate;
        bool matches;
    } cases[] = {
        {"trimmed identifier, any case", scope("project", u" Alpha "_qs), scope("project", u"alpha"_qs), true},
        {"other project", scope("project", u" Alpha "_qs), scope("project", u"beta"_qs), false},
        {"topic of the same name", scope("project", u" Alpha "_qs), scope("topic", u"alpha"_qs), false},
        {"global everywhere", scope("project", u" Alpha "_qs), scope("global", std::nullopt), true},
        {"blank identifier: the whole kind", scope("project", u"   "_qs), scope("project", u"beta"_qs), true},
        {"no identifier: the whole kind", scope("project", std::nullopt), scope("project", u"beta"_qs), true},
        {"a global query sees no project", scope("global", std::nullopt), scope("project", u"beta"_qs), false},
        {"candidate without identifier", scope("project", u"Alpha"_qs), scope("project", std::nullopt), false},
        {"candidate identifier untrimmed", scope("project", u"alpha"_qs), scope("project", u" alpha"_qs), false},
    };
    for (const auto& c : cases) {
        ContextResult r = contextResult(u"X"_qs, u"t"_qs);
        r.scope = c.candidate;
        // The text query is empty, so whether the single candidate survives depends on its scope.
        EXPECT_EQ(Engine::retrieveContextResults({r}, contextQuery({}, 10, c.query)).size(), c.matches ? 1 : 0) << c.name;
    }
}

TEST(RetrievalEngine, PolicySelectionCapsPerCategoryAndInAll)
{
    // Newest first, the walk takes 6 and 5, then date 3 in the order 23, 4, 21, 22, then 3. That
    // fills the cap of four for "aboutMe", so 2 and 1 are skipped, yet the walk goes on and still
    // reaches 20.
    QList<PersonalMemoryRetrievalPolicyCandidate> candidates;
    for (int i = 0; i < 6; ++i)
        candidates.append({numberedID(i + 1), u"aboutMe"_qs, Date(i), 0.5, u"active"_qs, u"confirmed"_qs, std::nullopt});
    candidates.append({numberedID(20), u"active"_qs, Date(0), 0.5, u"active"_qs, u"confirmed"_qs, std::nullopt});
    // Equal dates: higher confidence, then the id text.
    candidates.append({numberedID(22), u"recentState"_qs, Date(3), 0.5, u"active"_qs, u"confirmed"_qs, std::nullopt});
    // Added after 22 but expected before it, so the order has to come from the id and not from
    // insertion.
    candidates.append({numberedID(21), u"recentState"_qs, Date(3), 0.5, u"active"_qs, u"confirmed"_qs, std::nullopt});
    candidates.append({numberedID(23), u"recentState"_qs, Date(3), 0.9, u"active"_qs, u"confirmed"_qs, std::nullopt});
    // Has the newest date of all but is pending, so it must neither appear nor use up a place.
    candidates.append({numberedID(30), u"aboutMe"_qs, Date(50), 0.5, u"active"_qs, u"pending"_qs, std::nullopt});

    const struct {
        const char* name;
        // Most items taken from one category, whereas limit bounds the whole selection. Zero for
        // the cap or a negative limit selects nothing.
        qint64 cap;
        qint64 limit;
        QList<QUuid> expected;
    } cases[] = {
        {"four of one category, others fill up", 4, 16,
         {numberedID(6), numberedID(5), numberedID(23), numberedID(4), numberedID(21), numberedID(22), numberedID(3),
          numberedID(20)}},
        {"limit cuts the walk", 4, 2, {numberedID(6), numberedID(5)}},
        {"cap 0", 0, 16, {}},
        {"limit -1", 4, -1, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Engine::selectPolicyCandidates(candidates, Date(10), c.cap, c.limit), c.expected) << c.name;
}

} // namespace
} // namespace pinwharf::test
