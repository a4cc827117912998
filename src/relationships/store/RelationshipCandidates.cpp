/*
 * Ranks the existing note profiles worth comparing with a new note, has the AI service compare
 * profiles, and folds the answers into a relationship archive. A pool built once from the existing
 * profiles and a query built per note feed the scoring, whose ordered result is cut to a limit.
 * The comparison sends profiles in batches and returns relationships, or the first error. The
 * merge then builds a fresh archive from the old one and one analysed chunk. The functions share
 * no state: what they need comes in as arguments, and the caller assigns or saves the result.
 */
#include "relationships/store/RelationshipCandidates.h"

#include "platform/Json.h"
#include "relationships/RelationshipOrderings.h"
#include "relationships/Topics.h"

#include <algorithm>

namespace pinwharf {

namespace {

// With a vector a candidate scores 3 per topic hit, plus its capped relationship count, plus 100
// times the similarity: one hit, 2 relationships and similarity 0.8 give 3 + 2 + 80 = 85. Without
// one, 5 per shared word replaces the similarity, so 4 shared words give 3 + 2 + 20 = 25.
constexpr double kTopicWeight = 3.0;
constexpr double kSharedWordWeight = 5.0;
constexpr int kRelationshipCountCap = 5;
constexpr double kSimilarityWeight = 100.0;
constexpr qsizetype kComparisonBatch = 100;
// Lies below zero so that a relationship of strength 0 is still accepted when none with its id is
// held; the test is a strict "greater than".
constexpr double kStrengthFloor = -1.0;

qsizetype sharedWordCount(const QSet<QString>& a, const QSet<QString>& b)
{
    const QSet<QString>& small = a.size() <= b.size() ? a : b;
    const QSet<QString>& large = a.size() <= b.size() ? b : a;
    qsizetype shared = 0;
    for (const QString& word : small)
        shared += large.contains(word) ? 1 : 0;
    return shared;
}

} // namespace

QString relationshipInputText(const NoteRelationshipInput& input)
{
    return input.title + u' ' + input.tags.join(u' ') + u' ' + input.content;
}

QString relationshipProfileText(const NoteRelationshipProfile& profile)
{
    return profile.summary + u' ' + profile.topics.join(u' ');
}

// The signature is part of the key, so a note whose signature changed no longer matches a vector
// stored under its former one.
QString relationshipVectorKey(const QUuid& noteID, const QString& contentSignature)
{
    return uuidString(noteID) + u'#' + contentSignature;
}

// The lists in the pool run parallel: entry i of each belongs to profile i, and scoring indexes
// them together. A change here must append exactly once per profile to every list.
CandidatePool makeCandidatePool(QList<NoteRelationshipProfile> existing,
                                const QHash<QUuid, NoteRelationshipInput>& inputsByID,
                                const QList<NoteRelationship>& relationships)
{
    QHash<QUuid, int> counts;
    // A relationship counts for both of its notes. The cap applied below keeps a much-linked note
    // from dominating: 8 relationships add 5 points, less than two topic hits.
    for (const NoteRelationship& relationship : relationships) {
        ++counts[relationship.firstNoteID];
        ++counts[relationship.secondNoteID];
    }
    CandidatePool pool;
    const qsizetype n = existing.size();
    pool.texts.reserve(n);
    pool.words.reserve(n);
    pool.vectorKeys.reserve(n);
    pool.foldedTopics.reserve(n);
    pool.relationshipCounts.reserve(n);
    for (const NoteRelationshipProfile& profile : existing) {
        const auto input = inputsByID.constFind(profile.noteID);
        // A profile whose note has no input falls back on its summary and topics, so it can still
        // be scored by words.
        QString text = input != inputsByID.cend() ? relationshipInputText(*input) : relationshipProfileText(profile);
        // The words must be taken before the text is moved into the pool on the next step.
        pool.words.append(keywordTokens(text));
        pool.texts.append(std::move(text));
        pool.vectorKeys.append(relationshipVectorKey(profile.noteID, profile.contentSignature));
        QStringList folded;
        folded.reserve(profile.topics.size());
        for (const QString& topic : profile.topics)
            folded.append(foldCaseFully(topic));
        pool.foldedTopics.append(std::move(folded));
        pool.relationshipCounts.append(std::min(counts.value(profile.noteID), kRelationshipCountCap));
    }
    // Moved only after the loop, which still reads the profiles.
    pool.profiles = std::move(existing);
    return pool;
}

CandidateQuery makeCandidateQuery(const NoteRelationshipInput& input, const QList<NoteRelationship>& relationships)
{
    CandidateQuery query;
    query.words = keywordTokens(relationshipInputText(input));
    query.foldedTitle = foldCaseFully(input.title);
    // The note may stand on either side of a relationship, so both ends are checked and the
    // opposite one is collected.
    for (const NoteRelationship& relationship : relationships) {
        if (relationship.firstNoteID == input.id)
            query.relatedIDs.insert(relationship.secondNoteID);
        else if (relationship.secondNoteID == input.id)
            query.relatedIDs.insert(relationship.firstNoteID);
    }
    return query;
}

// Candidate vectors are matched to profiles by position. A missing query vector, a list that is
// too short or an empty entry makes that candidate fall back on shared words.
QList<ScoredCandidate> scoreCandidateProfiles(const CandidateQuery& query, const CandidatePool& pool,
                                              const std::optional<EmbeddingVector>& queryVector,
                                              const QList<std::optional<EmbeddingVector>>& candidateVectors)
{
    QList<std::pair<NoteRelationshipProfile, double>> related;
    QList<std::pair<NoteRelationshipProfile, double>> others;
    for (qsizetype i = 0; i < pool.profiles.size(); ++i) {
        int topicHits = 0;
        // Every string contains the empty string, so without the emptiness check a blank topic
        // would count as a hit for each title.
        for (const QString& topic : pool.foldedTopics[i])
            topicHits += !topic.isEmpty() && query.foldedTitle.contains(topic) ? 1 : 0;
        const double base = kTopicWeight * topicHits + pool.relationshipCounts[i];
        const std::optional<EmbeddingVector>* candidateVector =
            queryVector && i < candidateVectors.size() ? &candidateVectors[i] : nullptr;
        const double score = candidateVector && *candidateVector
                                 ? base + kSimilarityWeight * embeddingSimilarity(*queryVector, **candidateVector)
                                 : base + kSharedWordWeight * double(sharedWordCount(query.words, pool.words[i]));
        auto& group = query.relatedIDs.contains(pool.profiles[i].noteID) ? related : others;
        group.append({pool.profiles[i], score});
    }
    sortStably(related, scoredProfileOrder);
    sortStably(others, scoredProfileOrder);
    QList<ScoredCandidate> scored;
    scored.reserve(pool.profiles.size());
    // Notes already related come first whatever their score: a related one with 4 points precedes
    // an unrelated one with 90. A limit therefore drops unrelated candidates first.
    for (auto* group : {&related, &others})
        for (auto& pair : *group)
            scored.append({std::move(pair.first), pair.second});
    return scored;
}

// Returns fewer than `limit` profiles when the pool is smaller, and none when the limit is zero or
// negative.
QList<NoteRelationshipProfile> selectCandidateProfiles(const CandidateQuery& query, const CandidatePool& pool,
                                                       const std::optional<EmbeddingVector>& queryVector,
                                                       const QList<std::optional<EmbeddingVector>>& candidateVectors,
                                                       qsizetype limit)
{
    QList<ScoredCandidate> scored = scoreCandidateProfiles(query, pool, queryVector, candidateVectors);
    QList<NoteRelationshipProfile> chosen;
    for (qsizetype i = 0; i < scored.size() && i < limit; ++i)
        chosen.append(std::move(scored[i].profile));
    return chosen;
}

// The lists are taken by value because the coroutine still needs them after it suspends. With 250
// existing profiles it makes three requests, of 100, 100 and 50, one after another. If either list
// is empty, nothing is sent.
QCoro::Task<AIResult<QList<NoteRelationship>>> compareProfilesInBatches(QList<NoteRelationshipProfile> newProfiles,
                                                                        QList<NoteRelationshipProfile> existing,
                                                                        AIOperations service)
{
    QList<NoteRelationship> found;
    if (newProfiles.isEmpty() || existing.isEmpty())
        co_return found;
    for (qsizetype offset = 0; offset < existing.size(); offset += kComparisonBatch) {
        QCoro::Task<AIResult<QList<NoteRelationship>>> comparing =
            service.compareRelationships(newProfiles, existing.mid(offset, kComparisonBatch));
        AIResult<QList<NoteRelationship>> batch = co_await std::move(comparing);
        // One failed batch fails the whole comparison; relationships found by earlier batches are
        // discarded.
        if (!batch)
            co_return std::unexpected(batch.error());
        found.append(std::move(*batch));
    }
    co_return found;
}

// The chunk's notes are replaced, not added to: their old profiles and every old relationship
// touching them go first, so a chunk note without a new profile ends up with none. `archive`
// itself is left unchanged.
NoteRelationshipArchive mergeAnalysisResult(const NoteRelationshipArchive& archive,
                                            const QList<NoteRelationshipProfile>& newProfiles,
                                            const QList<NoteRelationship>& relationships, const QSet<QUuid>& chunkIDs,
                                            qint64 milestone, const QSet<QUuid>& validNoteIDs, Date now)
{
    QHash<QUuid, NoteRelationshipProfile> profiles;
    for (const NoteRelationshipProfile& profile : archive.profiles)
        if (!chunkIDs.contains(profile.noteID))
            profiles.insert(profile.noteID, profile);
    for (const NoteRelationshipProfile& profile : newProfiles)
        if (validNoteIDs.contains(profile.noteID))
            profiles.insert(profile.noteID, profile);

    QHash<QString, NoteRelationship> byID;
    for (const NoteRelationship& relationship : archive.relationships)
        if (!chunkIDs.contains(relationship.firstNoteID) && !chunkIDs.contains(relationship.secondNoteID))
            byID.insert(relationship.id, relationship);
    // Links from a note to itself or to a note that is not valid are skipped. For a repeated id
    // the stronger one wins and a tie keeps the one held: after 0.6, another 0.6 changes nothing
    // and 0.7 replaces it.
    for (const NoteRelationship& relationship : relationships) {
        if (relationship.firstNoteID == relationship.secondNoteID || !validNoteIDs.contains(relationship.firstNoteID)
            || !validNoteIDs.contains(relationship.secondNoteID))
            continue;
        const auto held = byID.constFind(relationship.id);
        if (relationship.strength > (held == byID.cend() ? kStrengthFloor : held->strength))
            byID.insert(relationship.id, relationship);
    }
    QList<NoteRelationship> limited =
        NoteRelationshipArchive::limitRelationshipsPerNote(byID, NoteRelationshipArchive::kRelationshipsPerNote);
    // Sorted by id so that the order does not depend on hash iteration; the profiles below, taken
    // from a hash too, are sorted for the same reason.
    sortStably(limited, relationshipIDOrder);

    QHash<QString, QString> titles = NoteRelationshipArchive::collectTopicTitles(archive);
    NoteRelationshipArchive answered;
    answered.profiles = newProfiles;
    answered.relationships = relationships;
    const QHash<QString, QString> answeredTitles = NoteRelationshipArchive::collectTopicTitles(answered);
    // Titles already in the archive take precedence; the answer only supplies titles for new keys,
    // since an insert would overwrite the existing one.
    for (auto it = answeredTitles.cbegin(); it != answeredTitles.cend(); ++it)
        if (!titles.contains(it.key()))
            titles.insert(it.key(), it.value());

    NoteRelationshipArchive interim;
    interim.profiles = profiles.values();
    sortStably(interim.profiles, profileOrder);
    interim.relationships = std::move(limited);
    interim.archivedSources = archive.archivedSources;
    interim.archivedSourceDeletionDates = archive.archivedSourceDeletionDates;
    // A cloud merge may have raised the milestone while the chunk was at the AI; lowering it would re-run a batch.
    interim.processedMilestone = std::max(milestone, archive.processedMilestone);
    interim.updatedAt = now;

    NoteRelationshipArchive result = NoteRelationshipArchive::canonicalizeTopics(titles, std::move(interim));
    // Previews are filtered last because they are checked against the result, whose topics are
    // settled only by the canonical step above.
    result.topicPreviews = NoteRelationshipArchive::retainValidTopicPreviews(archive.topicPreviews, result);
    return result;
}

} // namespace pinwharf
