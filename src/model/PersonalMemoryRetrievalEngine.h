#pragma once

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
    /// The ids of the usable candidates: not archived or superseded, not pending/denied/skipped, not expired at
    /// `asOf`, and confirmed or active; newest first (then higher confidence, then id text), at most
    /// `perCategoryLimit` per category and `limit` in all. Limits of 0 or less select nothing.
    [[nodiscard]] static QList<QUuid> selectPolicyCandidates(const QList<PersonalMemoryRetrievalPolicyCandidate>& candidates,
                                                             Date asOf, qint64 perCategoryLimit, qint64 limit);
};

} // namespace pinwharf
