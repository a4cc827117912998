#pragma once

#include "app/AIFlowServices.h"
#include "model/NoteRecord.h"

namespace pinwharf {

/// Search by meaning over the AI profiles of the searchable notes (never their titles or bodies).
namespace ai_note_search {

/// Lower-cased trimmed query split at non-alphanumerics, pieces of two or more characters.
[[nodiscard]] QSet<QString> queryTokens(const QString& query);
/// Summary, one space, topics joined by spaces.
[[nodiscard]] QString profileText(const NoteRelationshipProfile& profile);
/// Distinct tokens that occur in the lower-cased profile text.
[[nodiscard]] qsizetype keywordHitCount(const NoteRelationshipProfile& profile, const QSet<QString>& tokens);
/// Higher value first, then the later `generatedAt`, then the smaller id text.
[[nodiscard]] bool rankProfilesByScore(const std::pair<NoteRelationshipProfile, double>& a,
                                       const std::pair<NoteRelationshipProfile, double>& b);
[[nodiscard]] bool rankProfilesByCount(const std::pair<NoteRelationshipProfile, qsizetype>& a,
                                       const std::pair<NoteRelationshipProfile, qsizetype>& b);
/// At most 120 profiles by hit count; profiles without hits stay.
[[nodiscard]] QList<NoteRelationshipProfile> rankProfilesByKeywords(const QList<NoteRelationshipProfile>& profiles,
                                                                    const QSet<QString>& tokens);

struct Dependencies {
    NoteEmbeddingStore& embeddings;
    const NoteRelationshipStoreAccess& relationships;
    AIOperationsFactory makeService;
};

/// At most 12 results best first. Blank query: empty, nothing sent. Profiles go out 60 per request, one
/// request after another; any error fails the whole search.
[[nodiscard]] QCoro::Task<AIResult<QList<NoteAISearchResult>>> searchNotesWithAI(QString query,
                                                                                  QList<NoteRecord> notes,
                                                                                  Dependencies deps);

} // namespace ai_note_search

} // namespace pinwharf
