/*
 * Runs the generation of note relationships as a chain of coroutines.
 * generateRelationshipsIfNeeded works when the note count reaches a new milestone, and
 * refreshChangedProfiles covers changed notes between milestones. Both hand their work to
 * runAnalysisPass, which analyses a chunk, picks older profiles to compare it with, and merges and
 * saves the result before taking the next chunk. m_isGenerating keeps the two from overlapping,
 * and a failure count with a date in the defaults spaces out the attempts. The store may be
 * destroyed while a coroutine waits, so a QPointer is checked before its members are used again.
 */
#include "relationships/store/NoteRelationshipStore.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "relationships/RelationshipOrderings.h"
#include "relationships/store/RelationshipCandidates.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QPointer>

#include <QCoroFuture>

#include <deque>

namespace pinwharf {

namespace {

// Seconds to wait after the first failure (5 minutes), the second (1 hour) and any later one (6
// hours).
constexpr double kFirstFailureWait = 300;
constexpr double kSecondFailureWait = 3600;
constexpr double kLaterFailureWait = 21600;

// Errors for which the pass tries again with half the notes; any other error ends the pass at
// once.
bool isHalvable(const AIError& error)
{
    return error.is(AIServiceError::incompleteRelationshipProfiles) || error.is(AIServiceError::invalidRelationshipJSON)
        || error.is(AIServiceError::outputTruncated);
}

// What the first worker run hands to the second. `queries` follows the order of the chunk, so
// entry i belongs with input vector i.
struct ChunkScoringBasis {
    CandidatePool pool;
    QList<CandidateQuery> queries;
};

} // namespace

// Allows an attempt when no failure is counted or the date is missing. With two failures counted,
// the next attempt is allowed from 3600 seconds after the last one.
bool NoteRelationshipStore::canRetryRelationshipGeneration() const
{
    const qint64 failures = m_defaults.integerValue(QString::fromLatin1(failureCountKey)).value_or(0);
    if (failures < 1)
        return true;
    const std::optional<Date> last = m_defaults.dateValue(QString::fromLatin1(lastFailureDateKey));
    if (!last)
        return true;
    const double wait = failures == 1 ? kFirstFailureWait : failures == 2 ? kSecondFailureWait : kLaterFailureWait;
    return m_clock.now().secondsSince(*last) >= wait;
}

void NoteRelationshipStore::recordRelationshipFailure()
{
    const QString countKey = QString::fromLatin1(failureCountKey);
    m_defaults.setValue(countKey, m_defaults.integerValue(countKey).value_or(0) + 1);
    m_defaults.setValue(QString::fromLatin1(lastFailureDateKey), QVariant::fromValue(m_clock.now()));
}

void NoteRelationshipStore::resetGenerationBackoff()
{
    m_defaults.removeValue(QString::fromLatin1(failureCountKey));
    m_defaults.removeValue(QString::fromLatin1(lastFailureDateKey));
}

// A note is pending when it has no profile or when its text signature differs from the one its
// profile was made from. The map points into m_archive, which must not change while this runs. The
// order of `inputs` is kept.
QList<NoteRelationshipInput> NoteRelationshipStore::pendingInputs(const QList<NoteRelationshipInput>& inputs) const
{
    QHash<QUuid, const NoteRelationshipProfile*> profiles;
    profiles.reserve(m_archive.profiles.size());
    for (const NoteRelationshipProfile& profile : m_archive.profiles)
        profiles.insert(profile.noteID, &profile);
    QList<NoteRelationshipInput> pending;
    for (const NoteRelationshipInput& input : inputs) {
        const NoteRelationshipProfile* profile = profiles.value(input.id);
        if (!profile || profile->contentSignature != input.contentSignature)
            pending.append(input);
    }
    return pending;
}

void NoteRelationshipStore::finishGeneration()
{
    resetGenerationBackoff();
    // The status is announced while m_isGenerating is still set, so a slot that directly asks for
    // another generation is turned away.
    setStatus(m_archive.relationships.isEmpty() ? NoteRelationshipGenerationStatus::idle()
                                                : NoteRelationshipGenerationStatus::ready());
    m_isGenerating = false;
}

void NoteRelationshipStore::failGeneration(const AIError& error)
{
    // Recorded before the status signal, so whoever reacts to the failure already sees the new
    // waiting time.
    recordRelationshipFailure();
    setStatus(NoteRelationshipGenerationStatus::failed(error.message()));
    m_isGenerating = false;
}

QCoro::Task<void> NoteRelationshipStore::generateRelationshipsIfNeeded(QList<NoteRelationshipInput> inputs,
                                                                      qsizetype noteCount, QSet<QUuid> validNoteIDs,
                                                                      AIOperations service)
{
    // Before the file's load is applied the milestone is unknown; the next pass runs it.
    const qint64 target = noteCount / notesPerMilestone;
    if (!m_isLoaded || m_archive.processedMilestone >= target || noteCount < notesPerMilestone || inputs.isEmpty()
        || m_isGenerating || !canRetryRelationshipGeneration())
        co_return;
    // Set before the first suspension; otherwise a second call made during the pruning would start
    // a second generation.
    m_isGenerating = true;
    QPointer<NoteRelationshipStore> self(this);
    // The local copy of the shared pointer keeps the embedding store alive while the pruning runs,
    // even if this object goes away.
    std::shared_ptr<NoteEmbeddingStore> embeddings = m_embeddings;
    QCoro::Task<void> pruning = embeddings->pruneCache(validNoteIDs);
    co_await std::move(pruning);
    if (!self)
        co_return;

    QList<NoteRelationshipInput> work = pendingInputs(inputs);
    // When a later milestone is reached with no changed note, the first notes in
    // relationshipInputOrder are analysed again. At milestone 0 with nothing pending, no analysis
    // runs and only the milestone is raised.
    if (m_archive.processedMilestone != 0 && work.isEmpty()) {
        work = inputs;
        sortStably(work, relationshipInputOrder);
        work = work.mid(0, reanalysisBatch);
    }
    if (!work.isEmpty()) {
        // The pass gets the old milestone, because the new one counts as processed only after the
        // last chunk. If a chunk fails, earlier chunks stay merged and a later call can start from
        // what is still pending.
        QCoro::Task<std::optional<AIError>> passing =
            runAnalysisPass(std::move(work), inputs, validNoteIDs, m_archive.processedMilestone, service);
        const std::optional<AIError> failure = co_await std::move(passing);
        if (!self)
            co_return;
        if (failure) {
            failGeneration(*failure);
            co_return;
        }
    }
    // Copied only now, since the pass has replaced m_archive chunk by chunk.
    NoteRelationshipArchive raised = m_archive;
    // The maximum keeps the milestone from going down, for instance when a cloud sync brought in a
    // higher one during the pass.
    raised.processedMilestone = std::max(target, raised.processedMilestone);
    raised.updatedAt = m_clock.now();
    setArchive(std::move(raised));
    saveRelationshipArchive();
    finishGeneration();
}

QCoro::Task<void> NoteRelationshipStore::refreshChangedProfiles(QList<NoteRelationshipInput> inputs,
                                                               qsizetype noteCount, QSet<QUuid> validNoteIDs,
                                                               AIOperations service)
{
    // Requires that the current milestone is already processed, so this call leaves the work to
    // generateRelationshipsIfNeeded whenever that one is due.
    if (!m_isLoaded || noteCount < notesPerMilestone || m_archive.processedMilestone < 1
        || m_archive.processedMilestone < noteCount / notesPerMilestone || inputs.isEmpty() || m_isGenerating
        || !canRetryRelationshipGeneration())
        co_return;
    QList<NoteRelationshipInput> pending = pendingInputs(inputs);
    // Returns before touching the status or the failure count: having nothing to do is not a
    // success that would reset the wait.
    if (pending.isEmpty())
        co_return;
    m_isGenerating = true;
    QPointer<NoteRelationshipStore> self(this);
    QCoro::Task<std::optional<AIError>> passing =
        runAnalysisPass(std::move(pending), inputs, validNoteIDs, m_archive.processedMilestone, service);
    const std::optional<AIError> failure = co_await std::move(passing);
    if (!self)
        co_return;
    if (failure)
        failGeneration(*failure);
    else
        finishGeneration();
}

// Returns the error that stopped the pass, or nothing. Nothing also comes back when the store was
// destroyed, so callers check their own QPointer before reading it as success. `inputs` holds more
// than the pending notes because the candidate pool is built from them.
QCoro::Task<std::optional<AIError>> NoteRelationshipStore::runAnalysisPass(QList<NoteRelationshipInput> pending,
                                                                           QList<NoteRelationshipInput> inputs,
                                                                           QSet<QUuid> validNoteIDs, qint64 milestone,
                                                                           AIOperations service)
{
    QPointer<NoteRelationshipStore> self(this);
    QHash<QUuid, NoteRelationshipInput> inputsByID;
    inputsByID.reserve(inputs.size());
    for (const NoteRelationshipInput& input : inputs)
        inputsByID.insert(input.id, input);
    std::deque<QList<NoteRelationshipInput>> queue;
    for (qsizetype offset = 0; offset < pending.size(); offset += chunkSize)
        queue.push_back(pending.mid(offset, chunkSize));
    const int total = int(pending.size());
    int completed = 0;
    setStatus(NoteRelationshipGenerationStatus::generating(completed, total));

    while (!queue.empty()) {
        QList<NoteRelationshipInput> chunk = std::move(queue.front());
        queue.pop_front();
        // Puts both halves back at the front in their old order: five notes become two, then
        // three. The second half is pushed first so that the first ends up ahead. Callers make
        // sure the chunk has more than one note, so neither half is empty and the splitting comes
        // to an end.
        const auto halve = [&queue, &chunk] {
            const qsizetype half = chunk.size() / 2;
            queue.push_front(chunk.mid(half));
            queue.push_front(chunk.first(half));
        };

        QCoro::Task<AIResult<NoteRelationshipAnalysisResult>> analysing = service.analyzeRelationships(chunk);
        AIResult<NoteRelationshipAnalysisResult> analysis = co_await std::move(analysing);
        if (!self)
            co_return std::nullopt;
        if (!analysis) {
            if (isHalvable(analysis.error()) && chunk.size() > 1) {
                halve();
                continue;
            }
            co_return analysis.error();
        }

        QCoro::Task<void> warming = warmEmbeddings(chunk);
        co_await std::move(warming);
        if (!self)
            co_return std::nullopt;

        QSet<QUuid> chunkIDs;
        for (const NoteRelationshipInput& input : chunk)
            chunkIDs.insert(input.id);
        // Relationships inside the chunk come from the analysis itself, so its own notes are left
        // out here. The archive is read anew for each chunk, which lets later chunks be compared
        // with profiles from earlier ones.
        QList<NoteRelationshipProfile> existing;
        existing.reserve(m_archive.profiles.size());
        for (const NoteRelationshipProfile& profile : m_archive.profiles)
            if (!chunkIDs.contains(profile.noteID))
                existing.append(profile);

        QCoro::Task<QList<NoteRelationshipProfile>> selecting =
            selectChunkCandidates(chunk, std::move(existing), inputsByID);
        QList<NoteRelationshipProfile> candidates = co_await std::move(selecting);
        if (!self)
            co_return std::nullopt;

        QCoro::Task<AIResult<QList<NoteRelationship>>> comparing =
            compareProfilesInBatches(analysis->profiles, std::move(candidates), service);
        AIResult<QList<NoteRelationship>> compared = co_await std::move(comparing);
        if (!self)
            co_return std::nullopt;
        if (!compared) {
            // Nothing of this chunk has been merged yet, so its analysis can be dropped; both
            // halves are analysed and compared from the start.
            if (isHalvable(compared.error()) && chunk.size() > 1) {
                halve();
                continue;
            }
            co_return compared.error();
        }

        QList<NoteRelationship> relationships = std::move(analysis->relationships);
        relationships.append(std::move(*compared));
        applyAnalysisResult(analysis->profiles, relationships, chunkIDs, milestone, validNoteIDs);
        // Counted only after the merge, so a chunk that was halved is not counted twice: ten notes
        // split into five and five add up to ten.
        completed += int(chunk.size());
        setStatus(NoteRelationshipGenerationStatus::generating(completed, total));
    }
    co_return std::nullopt;
}

// The vectors are thrown away; the point is the cache. selectChunkCandidates asks for the same
// texts under the same keys. Without a model it returns at once.
QCoro::Task<void> NoteRelationshipStore::warmEmbeddings(QList<NoteRelationshipInput> chunk)
{
    std::shared_ptr<NoteEmbeddingStore> embeddings = m_embeddings;
    if (!embeddings->hasContextualModel())
        co_return;
    QList<EmbeddingRequest> requests;
    requests.reserve(chunk.size());
    for (const NoteRelationshipInput& input : chunk)
        requests.append({relationshipInputText(input), relationshipVectorKey(input.id, input.contentSignature)});
    QCoro::Task<QList<std::optional<EmbeddingVector>>> embedding = embeddings->embedTexts(std::move(requests));
    co_await std::move(embedding);
}

// Finds the existing profiles worth comparing with the chunk. The pool and the scoring run on
// worker threads, with the embedding calls between them. The arguments are taken by value because
// they must outlive the suspensions.
QCoro::Task<QList<NoteRelationshipProfile>>
NoteRelationshipStore::selectChunkCandidates(QList<NoteRelationshipInput> chunk, QList<NoteRelationshipProfile> existing,
                                             QHash<QUuid, NoteRelationshipInput> inputsByID)
{
    QPointer<NoteRelationshipStore> self(this);
    std::shared_ptr<NoteEmbeddingStore> embeddings = m_embeddings;
    // The worker gets copies, including the relationships, and never touches the store. `existing`
    // is copied rather than moved because the scoring step needs it again.
    QFuture<ChunkScoringBasis> building =
        QtConcurrent::run([chunk, existing, inputsByID = std::move(inputsByID), relationships = m_archive.relationships] {
            ChunkScoringBasis basis{makeCandidatePool(existing, inputsByID, relationships), {}};
            for (const NoteRelationshipInput& input : chunk)
                basis.queries.append(makeCandidateQuery(input, relationships));
            return basis;
        });
    ChunkScoringBasis basis = co_await building;

    // Starts with one empty entry per note, so scoring can run without vectors when there is no
    // model.
    QList<std::optional<EmbeddingVector>> inputVectors(chunk.size());
    QList<std::optional<EmbeddingVector>> candidateVectors;
    // If the store is gone the embedding is skipped; the scoring still finishes, and the caller
    // discards the result after its own check.
    if (self && embeddings->hasContextualModel()) {
        QList<EmbeddingRequest> requests;
        for (const NoteRelationshipInput& input : chunk)
            requests.append({relationshipInputText(input), relationshipVectorKey(input.id, input.contentSignature)});
        QCoro::Task<QList<std::optional<EmbeddingVector>>> embeddingInputs = embeddings->embedTexts(std::move(requests));
        inputVectors = co_await std::move(embeddingInputs);
        const bool anyInputVector =
            std::any_of(inputVectors.cbegin(), inputVectors.cend(), [](const auto& v) { return v.has_value(); });
        // Candidate vectors are of use only against an input vector, so this larger request is
        // skipped when no input has one or the pool is empty.
        if (anyInputVector && !basis.pool.profiles.isEmpty()) {
            QList<EmbeddingRequest> candidateRequests;
            candidateRequests.reserve(basis.pool.profiles.size());
            // `texts` and `vectorKeys` are read by the index of `profiles`; the three lists must
            // stay parallel.
            for (qsizetype i = 0; i < basis.pool.profiles.size(); ++i)
                candidateRequests.append({basis.pool.texts[i], basis.pool.vectorKeys[i]});
            QCoro::Task<QList<std::optional<EmbeddingVector>>> embeddingCandidates =
                embeddings->embedTexts(std::move(candidateRequests));
            candidateVectors = co_await std::move(embeddingCandidates);
        }
    }

    QFuture<QList<NoteRelationshipProfile>> scoring =
        QtConcurrent::run([basis = std::move(basis), inputVectors = std::move(inputVectors),
                           candidateVectors = std::move(candidateVectors), existing = std::move(existing)] {
            // One set for the whole chunk, so a profile picked by two notes is compared once.
            QSet<QUuid> chosen;
            for (qsizetype i = 0; i < basis.queries.size(); ++i) {
                const QList<NoteRelationshipProfile> picked = selectCandidateProfiles(
                    basis.queries[i], basis.pool, inputVectors.value(i), candidateVectors, candidatesPerNote);
                for (const NoteRelationshipProfile& profile : picked)
                    chosen.insert(profile.noteID);
            }
            QList<NoteRelationshipProfile> candidates;
            // Walks `existing` rather than the set, which gives the result the order of the
            // archive instead of hash order.
            for (const NoteRelationshipProfile& profile : existing)
                if (chosen.contains(profile.noteID))
                    candidates.append(profile);
            return candidates;
        });
    QList<NoteRelationshipProfile> candidates = co_await scoring;
    co_return candidates;
}

void NoteRelationshipStore::applyAnalysisResult(const QList<NoteRelationshipProfile>& newProfiles,
                                                const QList<NoteRelationship>& relationships,
                                                const QSet<QUuid>& chunkIDs, qint64 milestone,
                                                const QSet<QUuid>& validNoteIDs)
{
    // Merges into the archive as it is now, not as it was when the chunk started, so changes made
    // during the awaits are kept. The save must follow, since it copies m_archive.
    setArchive(mergeAnalysisResult(m_archive, newProfiles, relationships, chunkIDs, milestone, validNoteIDs,
                                   m_clock.now()));
    saveRelationshipArchive();
}

} // namespace pinwharf
