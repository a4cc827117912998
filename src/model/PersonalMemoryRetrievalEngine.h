#pragma once

#include "model/ContextRecords.h"
#include "model/Finite.h"
#include "model/Hashing.h"

namespace pinwharf {

/// The summary of one memory item that the retrieval policy judges. No JSON form.
struct PersonalMemoryRetrievalPolicyCandidate {
    QUuid id;
    /// Raw values of the item's category, lifecycle and review status.
    QString category;
    FiniteDate updatedAt;
    FiniteDouble confidence;
    QString lifecycle;
    QString acceptanceState;
    std::optional<FiniteDate> expiresAt;

    friend bool operator==(const PersonalMemoryRetrievalPolicyCandidate&, const PersonalMemoryRetrievalPolicyCandidate&) = default;
    friend size_t qHash(const PersonalMemoryRetrievalPolicyCandidate& c, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(c.id, c.category, c.updatedAt, c.confidence, c.lifecycle, c.acceptanceState, c.expiresAt)
            .result();
    }
};

/// Decides which memory items may enter AI prompts. Pure; any thread.
class PersonalMemoryRetrievalEngine {
public:
    /// The candidates `query` may see, scored lexically against its text, best first, at most `limit`.
    /// Tokens are the lower-cased text split at white space (a Chinese sentence is one token); a candidate's
    /// score is the count of non-overlapping occurrences of every token in "title text keywords", lower-cased.
    /// With tokens a score of 0 drops it; without, all stay. Order: score, later `updatedAt`, `itemID`.
    /// E.g. "Reading  plan" against title "Reading plan", text "Plan the reading list", keyword "books": 4.
    [[nodiscard]] static QList<ContextResult> retrieveContextResults(const QList<ContextResult>& candidates,
                                                                     const ContextQuery& query);
    /// The query's tokens: `QString::toLower`, then split at `QChar::isSpace`; empty pieces dropped.
    [[nodiscard]] static QStringList queryTokens(const QString& text);
    /// The occurrences of every token in the candidate's lower-cased "title text keywords".
    [[nodiscard]] static qint64 lexicalScore(const ContextResult& candidate, const QStringList& tokens);
    /// Whether the candidate's policy, content type, scope, lifecycle, acceptance and expiry admit it.
    [[nodiscard]] static bool isEligible(const ContextResult& candidate, const ContextQuery& query);

    /// The ids of the usable candidates: not archived or superseded, not pending/denied/skipped, not expired at
    /// `asOf`, and confirmed or active; newest first (then higher confidence, then id text), at most
    /// `perCategoryLimit` per category and `limit` in all. Limits of 0 or less select nothing.
    [[nodiscard]] static QList<QUuid> selectPolicyCandidates(const QList<PersonalMemoryRetrievalPolicyCandidate>& candidates,
                                                             Date asOf, qint64 perCategoryLimit, qint64 limit);
};

} // namespace pinwharf
