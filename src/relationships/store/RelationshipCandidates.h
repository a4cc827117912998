#pragma once

#include "ai/operations/AIOperations.h"
#include "relationships/NoteRelationship.h"
#include "relationships/NoteRelationshipArchive.h"
#include "relationships/NoteRelationshipInput.h"
#include "relationships/NoteRelationshipProfile.h"
#include "relationships/store/NoteEmbeddingStore.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>

#include <optional>

namespace pinwharf {

/// Title, tags and content, joined by single spaces.
[[nodiscard]] QString relationshipInputText(const NoteRelationshipInput& input);
/// Summary and topics, joined by single spaces.
[[nodiscard]] QString relationshipProfileText(const NoteRelationshipProfile& profile);
/// The note id's upper-case text, "#", the content signature: what vectors of that note are cached under.
[[nodiscard]] QString relationshipVectorKey(const QUuid& noteID, const QString& contentSignature);

/// What scoring needs of the existing profiles, built once per chunk (off the GUI thread).
struct CandidatePool {
    QList<NoteRelationshipProfile> profiles;
    /// Per profile: the text scored (the run's input of that note when there is one, else the profile text),
    /// its words, its vector key, its case-folded topics and its relationship count (at most 5).
    QStringList texts;
    QList<QSet<QString>> words;
    QStringList vectorKeys;
    QList<QStringList> foldedTopics;
    QList<int> relationshipCounts;
};

/// One new note as scoring sees it.
struct CandidateQuery {
    QSet<QString> words;
    QString foldedTitle;
    /// Notes the archive already relates to it.
    QSet<QUuid> relatedIDs;
};

struct ScoredCandidate {
    NoteRelationshipProfile profile;
    double score = 0.0;
};

[[nodiscard]] CandidatePool makeCandidatePool(QList<NoteRelationshipProfile> existing,
                                              const QHash<QUuid, NoteRelationshipInput>& inputsByID,
                                              const QList<NoteRelationship>& relationships);
[[nodiscard]] CandidateQuery makeCandidateQuery(const NoteRelationshipInput& input,
                                                const QList<NoteRelationship>& relationships);

/// Every profile of the pool scored for `query` and ordered: already related notes first, each group by score,
/// then newer profile, then note id. A profile scores 3 per topic found in the new note's title, plus its
/// relationship count, plus 100 × the similarity of the two vectors when both exist (`candidateVectors` empty
/// or a missing entry: none), else 5 per shared word.
[[nodiscard]] QList<ScoredCandidate> scoreCandidateProfiles(const CandidateQuery& query, const CandidatePool& pool,
                                                            const std::optional<EmbeddingVector>& queryVector,
                                                            const QList<std::optional<EmbeddingVector>>& candidateVectors);
/// The first `limit` profiles of `scoreCandidateProfiles`.
[[nodiscard]] QList<NoteRelationshipProfile>
selectCandidateProfiles(const CandidateQuery& query, const CandidatePool& pool,
                        const std::optional<EmbeddingVector>& queryVector,
                        const QList<std::optional<EmbeddingVector>>& candidateVectors, qsizetype limit);

/// Asks the AI to relate `newProfiles` to `existing` in batches of 100, one request after another; the first
/// failure fails the whole call and no later batch is sent. Either side empty: nothing sent.
[[nodiscard]] QCoro::Task<AIResult<QList<NoteRelationship>>>
compareProfilesInBatches(QList<NoteRelationshipProfile> newProfiles, QList<NoteRelationshipProfile> existing,
                         AIOperations service);

/// `archive` with a chunk's results merged in: the chunk's notes get their new profiles and are judged afresh
/// (self-links and links to notes outside `validNoteIDs` dropped, the strongest judgement of a pair kept, the
/// first of equal ones), at most 5 relationships per note, known topics keep their spelling, previews that no
/// longer match are dropped. The milestone never goes below the archive's own.
[[nodiscard]] NoteRelationshipArchive mergeAnalysisResult(const NoteRelationshipArchive& archive,
                                                          const QList<NoteRelationshipProfile>& newProfiles,
                                                          const QList<NoteRelationship>& relationships,
                                                          const QSet<QUuid>& chunkIDs, qint64 milestone,
                                                          const QSet<QUuid>& validNoteIDs, Date now);

} // namespace pinwharf
