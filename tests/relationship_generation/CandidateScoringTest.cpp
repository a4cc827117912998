/*
 * Checks three stages of relating notes: ranking stored profiles against a new note, comparing
 * profiles in batches, and merging the judgements into the archive. Each stage is called directly
 * on hand-built data, so no test feeds its result to the next. The builders fix ids, dates and
 * strengths, which lets the tests expect exact scores and orders. For scoring, a pool made of
 * profiles, run inputs and links is matched with a query made from the new note. The batch test
 * replaces the AI with a scripted gate that records what it was sent.
 */
#include "GenerationFixture.h"

#include "relationships/RelationshipSignatures.h"
#include "relationships/Topics.h"
#include "relationships/store/RelationshipCandidates.h"

#include <cmath>

namespace pinwharf::test {
namespace {

// The defaults keep a candidate neutral: equal dates leave ties to the id, and the summary shares
// no word with the notes scored here unless a test sets one.
NoteRelationshipProfile candidateProfile(int n, QStringList topics, QString summary = QStringLiteral("unrelated words"),
                                         double generatedAt = 100)
{
    return {numberedID(n), QStringLiteral("sig%1").arg(n), std::move(summary), std::move(topics), Date(generatedAt)};
}

// Starts from the fixture's input, so only the title and content differ between the inputs built
// here.
NoteRelationshipInput noteInput(int n, QString title, QString content)
{
    NoteRelationshipInput input = generationInput(n);
    input.title = std::move(title);
    input.content = std::move(content);
    return input;
}

// The other ends are numbered from 100, away from the small ids of the candidates, so these links
// add connections to one note without relating it to the new one.
QList<NoteRelationship> relationshipsOf(int note, int count, int firstOther = 100)
{
    QList<NoteRelationship> list;
    for (int i = 0; i < count; ++i)
        list.append(relationshipBetween(note, firstOther + i, 0.7));
    return list;
}

TEST(CandidateScoring, ScoresByTopicsInTheTitleWordsOrSimilarityAndConnections)
{
    // Candidate 2 has a run input sharing "tomato" and "basil", a topic in the new title and 7 links (counted 5).
    const NoteRelationshipInput fresh = noteInput(1, QStringLiteral("My GARDEN PLAN"), QStringLiteral("tomato basil x"));
    // Keyed by note id. Candidate 2's summary has neither "tomato" nor "basil", so its shared
    // words can only come from this input. Title and topic also have "garden" and "plan" in
    // common, yet the expected 18 has no points for them as shared words.
    QHash<QUuid, NoteRelationshipInput> inputs{{numberedID(2), noteInput(2, QStringLiteral("beds"), QStringLiteral("Tomato, basil; compost"))}};
    const QList<NoteRelationship> links = relationshipsOf(2, 7);
    const CandidatePool pool = makeCandidatePool(
        {candidateProfile(2, {QStringLiteral("Garden Plan")}),
         candidateProfile(3, {QStringLiteral("tomato")}, QStringLiteral("tomato basil"))}, inputs, links);
    const CandidateQuery query = makeCandidateQuery(fresh, links);

    // Without a query vector the score is purely lexical: 3 for a topic found in the title, 5 for
    // each shared word and 1 for each connection up to 5.
    const auto lexical = scoreCandidateProfiles(query, pool, std::nullopt, {});
    ASSERT_EQ(lexical.size(), 2);
    EXPECT_EQ(lexical[0].profile.noteID, numberedID(2));
    EXPECT_EQ(lexical[0].score, 18.0); // 3 + 2 × 5 + 5
    // Its topic is not in the title; it shares "tomato" and "basil".
    EXPECT_EQ(lexical[1].score, 10.0);

    // Completes 0.42 to a vector of length 1, as 0.42² + 0.9075² ≈ 1. Its cosine with (1, 0) is
    // then 0.42, which scores 42.
    const float other = float(std::sqrt(1.0 - 0.42 * 0.42));
    const EmbeddingVector queryVector{1.0f, 0.0f};
    // Vectors are matched to the pool's profiles by position, so a profile without one needs an
    // empty entry to keep the later ones aligned.
    const auto withVectors =
        scoreCandidateProfiles(query, pool, queryVector, {EmbeddingVector{0.42f, other}, std::nullopt});
    EXPECT_NEAR(withVectors[0].score, 50.0, 1e-4); // 3 + 42 + 5: shared words no longer count
    EXPECT_EQ(withVectors[1].score, 10.0);         // no vector for it: its lexical score
}

TEST(CandidateScoring, OrdersTiesByProfileDateThenIDAndPutsRelatedNotesFirst)
{
    // Forty candidates for thirty places: the thirty-nine with the shared summary tie, and only
    // note 5 has a later date.
    QList<NoteRelationshipProfile> existing;
    for (int n = 2; n <= 41; ++n)
        existing.append(candidateProfile(n, {}, QStringLiteral("shared words here"), n == 5 ? 300 : 100));
    // Note 41 is already related to the new note but scores lowest (no shared words).
    existing.last().summary = QStringLiteral("nothing");
    const QList<NoteRelationship> links{relationshipBetween(1, 41, 0.6)};
    const CandidatePool pool = makeCandidatePool(existing, {}, links);
    const CandidateQuery query = makeCandidateQuery(noteInput(1, QStringLiteral("t"), QStringLiteral("shared words here")), links);

    // By score alone note 41 would be cut by the limit of 30. It comes first because relation to
    // the new note ranks before score, then date, then id.
    const auto chosen = selectCandidateProfiles(query, pool, std::nullopt, {}, 30);
    ASSERT_EQ(chosen.size(), 30);
    EXPECT_EQ(chosen[0].noteID, numberedID(41));
    EXPECT_EQ(chosen[1].noteID, numberedID(5)); // equal score, profiled later
    EXPECT_EQ(chosen[2].noteID, numberedID(2)); // then by id
    EXPECT_EQ(chosen[3].noteID, numberedID(3));
}

// With no run inputs, links or vectors, each score is just 3 for a title hit plus 5 for a shared
// word. "STRASSE" and "straße" fold to the same text, so that case gets 3 + 5 = 8; a topic found
// only in the content gets the 5 alone.
TEST(CandidateScoring, WordsAndTopicHitsFollowTheFoldingRules)
{
    struct Case {
        const char* name;
        QString title;
        QString content;
        QStringList topics;
        QString summary;
        double score;
    };
    // The profile text holds its topics, so a topic also counts once as a shared word (5).
    const Case cases[] = {
        {"topic in other case in the title", QStringLiteral("notes on ai"), QStringLiteral("-"), {QStringLiteral("AI")}, QStringLiteral("-"), 8},
        {"each topic entry counts once", QStringLiteral("ai ai"), QStringLiteral("-"), {QStringLiteral("AI")}, QStringLiteral("-"), 8},
        {"full case folding", QStringLiteral("STRASSE"), QStringLiteral("-"), {QStringLiteral("straße")}, QStringLiteral("-"), 8},
        {"topic only in the content", QStringLiteral("title"), QStringLiteral("about ai"), {QStringLiteral("AI")}, QStringLiteral("-"), 5},
        {"one-character words do not count", QStringLiteral("-"), QStringLiteral("a b c"), {}, QStringLiteral("a b c"), 0},
        {"an unbroken CJK run is one word", QStringLiteral("-"), QStringLiteral("周末计划"), {}, QStringLiteral("周末计划"), 5},
        {"part of a CJK run is not", QStringLiteral("-"), QStringLiteral("周末计划"), {}, QStringLiteral("周末"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CandidatePool pool = makeCandidatePool({candidateProfile(2, c.topics, c.summary)}, {}, {});
        const auto scored = scoreCandidateProfiles(makeCandidateQuery(noteInput(1, c.title, c.content), {}), pool, std::nullopt, {});
        ASSERT_EQ(scored.size(), 1);
        EXPECT_EQ(scored[0].score, c.score);
    }
}

class ComparisonBatches : public GenerationTest {};

TEST_F(ComparisonBatches, SendsOneRequestPerHundredAndStopsAtTheFirstFailure)
{
    const QList<NoteRelationshipProfile> fresh{candidateProfile(1, {QStringLiteral("x")})};
    // Ids start at 1000 so that no existing profile is the fresh note 1.
    const auto existing = [](int count) {
        QList<NoteRelationshipProfile> list;
        for (int n = 0; n < count; ++n)
            list.append(candidateProfile(1000 + n, {QStringLiteral("x")}));
        return list;
    };
    struct Case {
        const char* name;
        int freshCount;
        int existingCount;
        // Counted from 1, so 0 means that no batch fails.
        int failingBatch;
        QList<qsizetype> batchSizes;
        bool fails;
    };
    const Case cases[] = {
        {"no existing profiles", 1, 0, 0, {}, false},
        {"no new profiles", 0, 5, 0, {}, false},
        {"100", 1, 100, 0, {100}, false},
        {"101", 1, 101, 0, {100, 1}, false},
        {"250, second fails", 1, 250, 2, {100, 100}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new gate for each case, so the recorded comparisons start empty.
        gate = std::make_shared<ScriptedRelationshipGate>();
        gate->linkCompared = true;
        gate->failComparison = [&](int n) -> std::optional<AIError> {
            if (n == c.failingBatch)
                return AIError(AIServiceError::outputTruncated);
            return std::nullopt;
        };
        const auto result = finishTask(compareProfilesInBatches(c.freshCount ? fresh : QList<NoteRelationshipProfile>{},
                                                                existing(c.existingCount), AIOperations(gate, &clock)));
        // Two layers: the outer value says the task finished, the inner one holds the links or the
        // error.
        ASSERT_TRUE(result);
        QList<qsizetype> sizes;
        // The second list of a request is the existing side. A refused request is recorded too:
        // 250 profiles give 100 and 100, and the last 50 are never sent.
        for (const auto& request : gate->comparisons)
            sizes.append(request.second.size());
        EXPECT_EQ(sizes, c.batchSizes);
        if (c.fails) {
            // A failure replaces the whole result, so the links of the first, successful batch are
            // not returned.
            ASSERT_FALSE(result->has_value());
            EXPECT_TRUE(result->error().is(AIServiceError::outputTruncated));
        } else {
            ASSERT_TRUE(result->has_value());
            EXPECT_EQ((*result)->size(), c.batchSizes.size()); // one link per batch, in batch order
        }
    }
}

NoteRelationship judged(int a, int b, double strength, const QString& judgment, const QString& topic = QStringLiteral("Garden"))
{
    NoteRelationship r = relationshipBetween(a, b, strength);
    r.judgment = judgment;
    r.topic = topic;
    return r;
}

TEST(MergeAnalysisResult, KeepsTheStrongestFirstJudgementWithinLimitsAndTheArchiveSpelling)
{
    NoteRelationshipArchive archive;
    // The order matters: the preview below is signed with the first two entries, notes 3 and 4.
    archive.profiles = {candidateProfile(3, {QStringLiteral("Garden")}), candidateProfile(4, {QStringLiteral("Garden")}),
                        candidateProfile(1, {QStringLiteral("old")})};
    // The stale 1–3 link is stronger than anything given for that pair, yet must go because note 1
    // is analysed again. The 3–4 link touches neither analysed note and stays.
    archive.relationships = {judged(1, 3, 0.9, QStringLiteral("stale")), judged(3, 4, 0.6, QStringLiteral("kept"))};
    archive.processedMilestone = 3;
    // A preview of the two "Garden" notes: it no longer matches once note 1 joins the topic.
    archive.topicPreviews.insert(topicKey(QStringLiteral("Garden")),
                                 NoteTopicPreview{makeProfilesSignature({archive.profiles[0], archive.profiles[1]}), QStringLiteral("p"), Date(5)});
    // Note 99 is absent, which rules out both its profile and its link. Notes 5 to 9 have no
    // profile, but being listed here is enough for their links.
    const QSet<QUuid> valid{numberedID(1), numberedID(2), numberedID(3), numberedID(4), numberedID(5), numberedID(6),
                            numberedID(7), numberedID(8), numberedID(9)};

    const QList<NoteRelationshipProfile> fresh{candidateProfile(1, {QStringLiteral("GARDEN")}),
                                               candidateProfile(2, {QStringLiteral("garden")}),
                                               candidateProfile(99, {QStringLiteral("x")})};
    const QList<NoteRelationship> given{
        judged(1, 3, 0.6, QStringLiteral("weaker first")), judged(1, 3, 0.8, QStringLiteral("stronger later")),
        judged(1, 4, 0.8, QStringLiteral("first of equals")), judged(1, 4, 0.8, QStringLiteral("second of equals")),
        judged(1, 1, 0.99, QStringLiteral("self")), judged(1, 99, 0.99, QStringLiteral("outside")),
        judged(2, 5, 0.95, QStringLiteral("a")), judged(2, 6, 0.94, QStringLiteral("b")), judged(2, 7, 0.93, QStringLiteral("c")),
        judged(2, 8, 0.92, QStringLiteral("d")), judged(2, 9, 0.91, QStringLiteral("e")), judged(2, 3, 0.56, QStringLiteral("sixth"))};

    // Notes 1 and 2 are the ones analysed in this pass; their old links give way to the given
    // ones.
    const NoteRelationshipArchive merged =
        mergeAnalysisResult(archive, fresh, given, {numberedID(1), numberedID(2)}, 1, valid, Date(50));

    QHash<QString, QString> judgments;
    for (const auto& r : merged.relationships)
        judgments.insert(r.id, r.judgment);
    EXPECT_EQ(judgments.value(NoteRelationship::makeID(numberedID(1), numberedID(3))), QStringLiteral("stronger later"));
    EXPECT_EQ(judgments.value(NoteRelationship::makeID(numberedID(1), numberedID(4))), QStringLiteral("first of equals"));
    EXPECT_EQ(judgments.value(NoteRelationship::makeID(numberedID(3), numberedID(4))), QStringLiteral("kept"));
    EXPECT_FALSE(judgments.contains(NoteRelationship::makeID(numberedID(2), numberedID(3)))); // note 2's sixth
    // Two links of note 1, five of note 2 and the kept 3–4 link.
    EXPECT_EQ(merged.relationships.size(), 8);
    EXPECT_TRUE(std::is_sorted(merged.relationships.cbegin(), merged.relationships.cend(), relationshipIDOrder));

    QList<QUuid> profileIDs;
    for (const auto& p : merged.profiles) {
        profileIDs.append(p.noteID);
        EXPECT_EQ(p.topics, QStringList{QStringLiteral("Garden")}); // the archive's spelling
    }
    // Sorted by id although the archive held 3, 4, 1; note 1's old profile is replaced, not
    // doubled.
    EXPECT_EQ(profileIDs, (QList<QUuid>{numberedID(1), numberedID(2), numberedID(3), numberedID(4)}));
    for (const auto& r : merged.relationships)
        EXPECT_EQ(r.topic, QStringLiteral("Garden"));
    EXPECT_TRUE(merged.topicPreviews.isEmpty());
    EXPECT_EQ(merged.processedMilestone, 3); // not lowered to the pass's 1
    EXPECT_EQ(merged.updatedAt, Date(50));
}

} // namespace
} // namespace pinwharf::test
