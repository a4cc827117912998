#pragma once

#include "ai/operations/AIAnswerFormats.h"
#include "ai/operations/AIOperations.h"
#include "relationships/RelationshipOrderings.h"

#include <QtCore/QSet>

namespace pinwharf {

[[nodiscard]] QString relationshipAnalysisSystemPrompt();
[[nodiscard]] QString relationshipComparisonSystemPrompt();

/// The checks of an analysis answer: the first acceptable profile per input (summary cut to 160 characters,
/// topics by `normalizeProfileTopics`), returned in input order; fails with `incompleteRelationshipProfiles`
/// unless every distinct input got one. Profiles are dated `now`, relationships by `clock` as each is built.
[[nodiscard]] AIResult<NoteRelationshipAnalysisResult>
makeRelationshipAnalysisResult(const QList<NoteRelationshipAnalysisResponse::Profile>& answerProfiles,
                               const QList<NoteRelationshipAnalysisResponse::Relationship>& answerRelationships,
                               const QList<NoteRelationshipInput>& inputs, const Clock& clock);

/// At most three normalised topics, the first spelling of each topic key kept.
/// ["AI", "ai", " ＡＩ ", "Notes"] → ["AI", "Notes"].
[[nodiscard]] QStringList normalizeProfileTopics(const QStringList& topics);

/// Relationships between two allowed notes, strength ≥ 0.55 (capped at 1), with a topic and evidence; the
/// strictly strongest per pair wins. In `relationshipOrder`.
[[nodiscard]] QList<NoteRelationship>
normalizeAnalyzedRelationships(const QList<NoteRelationshipAnalysisResponse::Relationship>& answerRelationships,
                               const QSet<QUuid>& allowedIDs, const Clock& clock);
/// As above, but each pair must join a new note with an existing one (in either order).
[[nodiscard]] QList<NoteRelationship>
normalizeComparedRelationships(const QList<NoteRelationshipAnalysisResponse::Relationship>& answerRelationships,
                               const QSet<QUuid>& newIDs, const QSet<QUuid>& existingIDs, const Clock& clock);

} // namespace pinwharf
