#pragma once

#include "ai/operations/AIAnswerFormats.h"
#include "app/AIFlowServices.h"
#include "model/NoteRecord.h"

#include <QtCore/QHash>

namespace pinwharf {

/// A scored candidate with what the pick compares.
struct HomeFollowUpRankedCandidate {
    HomeFollowUpCandidate candidate;
    QString contentSignature;
    Date createdAt;
    double score = 0.0;
};

struct HomeFollowUpCandidateSelection {
    /// At most 20, in pick order.
    QList<HomeFollowUpCandidate> candidates;
    /// SHA-256 hex over every qualifying note's "ID#signature"; empty when none qualified.
    QString inputSignature;
};

/// The pieces between whitespace runs, empty pieces left out.
[[nodiscard]] QStringList splitOnWhitespace(const QString& text);
/// Recency, length, open-thread markers, relationships, shared topics and penalties for noise and
/// link-only content. Example: a fresh 20-character note with one "?" and a named title scores ≈ 43.
[[nodiscard]] double scoreHomeFollowUpCandidate(const HomeFollowUpRankedCandidate& ranked,
                                                const QHash<QString, int>& topicFrequency, Date now);
/// |A ∩ B| / |A ∪ B| over topic keys; 0 when both are empty.
[[nodiscard]] double topicJaccardSimilarity(const QStringList& a, const QStringList& b);
using FollowUpVectors = QHash<QUuid, QList<float>>;
[[nodiscard]] bool isNearDuplicateFollowUpCandidate(const HomeFollowUpRankedCandidate& candidate,
                                                    const QList<HomeFollowUpRankedCandidate>& picked,
                                                    const FollowUpVectors& vectors);
[[nodiscard]] double followUpPickUtility(const HomeFollowUpRankedCandidate& candidate,
                                         const QList<HomeFollowUpRankedCandidate>& picked,
                                         const QSet<QString>& coveredTopics, const FollowUpVectors& vectors);

/// The qualifying notes as scored candidates in score order (score, newer, smaller id), with the signature.
struct RankedFollowUpCandidates {
    QList<HomeFollowUpRankedCandidate> ordered;
    QString inputSignature;
};
[[nodiscard]] RankedFollowUpCandidates rankHomeFollowUpCandidates(const QList<NoteRecord>& notes,
                                                                  const QHash<QUuid, QString>& plainTexts,
                                                                  const RelationshipArchiveView& archive, Date now);
/// Passes 12 by score, 16 by recency, 20 by utility, skipping near-duplicates throughout.
[[nodiscard]] QList<HomeFollowUpCandidate> pickFollowUpCandidates(const QList<HomeFollowUpRankedCandidate>& ordered,
                                                                  const FollowUpVectors& vectors);

/// Ranks, embeds the best 60 when the store has a model, and picks.
[[nodiscard]] QCoro::Task<HomeFollowUpCandidateSelection>
selectHomeFollowUpCandidates(QList<NoteRecord> notes, QHash<QUuid, QString> plainTexts,
                             RelationshipArchiveView archive, NoteEmbeddingStore& embeddingStore, Date now);

} // namespace pinwharf
