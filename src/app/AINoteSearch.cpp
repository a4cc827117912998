/*
 * Finds notes for a typed query by having the AI service score note profiles slice by slice.
 * searchNotesWithAI leads the way: it leaves out notes with original sources, orders the remaining
 * profiles by embedding similarity, or by keyword hits when no vectors can be had, and sends the
 * first of them on. Both orders share one comparison and one candidate limit. The answers are
 * merged by note id, then sorted and cut. The coroutines take query and lists by value so that
 * they last through each suspension, while the stores in Dependencies are references that must
 * stay alive until the search ends.
 */
#include "app/AINoteSearch.h"

#include "ai/operations/NoteSearchOperation.h"
#include "platform/Json.h"

#include <algorithm>

namespace pinwharf::ai_note_search {

namespace {
// With slices of 60, this limit means at most two requests per search; 75 candidates go out as 60
// and 15.
constexpr qsizetype kMaxCandidates = 120;
constexpr qsizetype kSliceSize = 60;
constexpr qsizetype kMaxResults = 12;


// The id text as last key fixes the order of profiles equal in value and time, so the cut at
// kMaxCandidates does not depend on the order they came in.
template <class V>
bool rankBy(const std::pair<NoteRelationshipProfile, V>& a, const std::pair<NoteRelationshipProfile, V>& b)
{
    if (a.second != b.second)
        return a.second > b.second;
    if (a.first.generatedAt != b.first.generatedAt)
        return a.first.generatedAt > b.first.generatedAt;
    return uuidString(a.first.noteID) < uuidString(b.first.noteID);
}
} // namespace

// "Fix C++ bug 42" gives "fix", "bug" and "42": each "+" or space ends a piece, and the "c" is
// dropped as too short.
QSet<QString> queryTokens(const QString& query)
{
    QSet<QString> tokens;
    QString current;
    const QString lower = query.trimmed().toLower();
    auto flush = [&] {
        if (current.size() > 1)
            tokens.insert(current);
        current.clear();
    };
    for (qsizetype i = 0; i < lower.size(); ++i) {
        // A surrogate pair is joined first, since the letter test needs the whole code point; a
        // high surrogate at the very end is tested as it stands.
        const char32_t c = lower.at(i).isHighSurrogate() && i + 1 < lower.size()
                               ? QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1))
                               : lower.at(i).unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c))
            current += lower.mid(i, width);
        else
            flush();
        // The loop header adds one itself, so only the second half of a pair is left to skip.
        i += width - 1;
    }
    // No separator follows the last piece, so it would be lost without this flush.
    flush();
    return tokens;
}

QString profileText(const NoteRelationshipProfile& profile)
{
    return profile.summary + u' ' + profile.topics.join(u' ');
}

// Tokens also match inside words, so "art" hits "party"; a token found several times still counts
// once.
qsizetype keywordHitCount(const NoteRelationshipProfile& profile, const QSet<QString>& tokens)
{
    const QString text = profileText(profile).toLower();
    return std::count_if(tokens.begin(), tokens.end(), [&](const QString& t) { return text.contains(t); });
}

bool rankProfilesByScore(const std::pair<NoteRelationshipProfile, double>& a,
                         const std::pair<NoteRelationshipProfile, double>& b)
{
    return rankBy(a, b);
}

bool rankProfilesByCount(const std::pair<NoteRelationshipProfile, qsizetype>& a,
                         const std::pair<NoteRelationshipProfile, qsizetype>& b)
{
    return rankBy(a, b);
}

QList<NoteRelationshipProfile> rankProfilesByKeywords(const QList<NoteRelationshipProfile>& profiles,
                                                      const QSet<QString>& tokens)
{
    QList<std::pair<NoteRelationshipProfile, qsizetype>> pairs;
    for (const auto& profile : profiles)
        pairs.append({profile, keywordHitCount(profile, tokens)});
    std::sort(pairs.begin(), pairs.end(), rankProfilesByCount);
    QList<NoteRelationshipProfile> out;
    for (const auto& pair : pairs.mid(0, kMaxCandidates))
        out.append(pair.first);
    return out;
}

namespace {
// An empty optional tells searchNotesWithAI to rank by keywords instead: no contextual model, no
// query vector, or not one profile vector. Once at least one profile has a vector, those without
// one are left out of the result.
QCoro::Task<std::optional<QList<NoteRelationshipProfile>>> rankByEmbeddings(NoteEmbeddingStore& embeddings,
                                                                            QString query,
                                                                            QList<NoteRelationshipProfile> profiles)
{
    QCoro::Task<void> preparing = embeddings.prepare();
    co_await std::move(preparing);
    if (!embeddings.hasContextualModel())
        co_return std::nullopt;
    const std::optional<QString> noIdentifier;
    QCoro::Task<std::optional<QList<float>>> embeddingQuery = embeddings.embedText(query, noIdentifier);
    const auto queryVector = co_await std::move(embeddingQuery);
    if (!queryVector)
        co_return std::nullopt;
    QList<EmbeddingRequest> requests;
    requests.reserve(profiles.size());
    // The identifier carries the content signature, so a profile whose signature has changed is
    // not looked up under its former identifier.
    for (const auto& profile : profiles)
        requests.append({profileText(profile), uuidString(profile.noteID) + u'#' + profile.contentSignature});
    QCoro::Task<QList<std::optional<EmbeddingVector>>> embeddingProfiles = embeddings.embedTexts(std::move(requests));
    const QList<std::optional<EmbeddingVector>> vectors = co_await std::move(embeddingProfiles);
    QList<std::pair<NoteRelationshipProfile, double>> pairs;
    // Vectors belong to profiles by position; the second bound covers an answer shorter than the
    // request list.
    for (qsizetype i = 0; i < profiles.size() && i < vectors.size(); ++i) {
        if (vectors[i])
            pairs.append({profiles[i], embeddingSimilarity(*vectors[i], *queryVector)});
    }
    if (pairs.isEmpty())
        co_return std::nullopt;
    std::sort(pairs.begin(), pairs.end(), rankProfilesByScore);
    QList<NoteRelationshipProfile> out;
    for (const auto& pair : pairs.mid(0, kMaxCandidates))
        out.append(pair.first);
    co_return out;
}
} // namespace

QCoro::Task<AIResult<QList<NoteAISearchResult>>> searchNotesWithAI(QString query, QList<NoteRecord> notes,
                                                                   Dependencies deps)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        co_return QList<NoteAISearchResult>{};
    // This set decides both what pruneCache is given and which profiles become candidates, so it
    // holds searchable notes even if they have no profile yet.
    QSet<QUuid> searchable;
    for (const NoteRecord& note : notes)
        if (note.originalSources.isEmpty())
            searchable.insert(note.id);
    QCoro::Task<void> pruning = deps.embeddings.pruneCache(searchable);
    co_await std::move(pruning);

    QList<NoteRelationshipProfile> candidates;
    for (const auto& profile : deps.relationships.archive().profiles)
        if (searchable.contains(profile.noteID))
            candidates.append(profile);
    const QSet<QString> tokens = queryTokens(trimmed);

    QCoro::Task<std::optional<QList<NoteRelationshipProfile>>> ranking =
        rankByEmbeddings(deps.embeddings, trimmed, candidates);
    auto ranked = co_await std::move(ranking);
    const QList<NoteRelationshipProfile> list = ranked ? std::move(*ranked) : rankProfilesByKeywords(candidates, tokens);
    // Empty only when there were no candidates, as the keyword order keeps profiles without hits;
    // the service is then not even built.
    if (list.isEmpty())
        co_return QList<NoteAISearchResult>{};

    QCoro::Task<AIResult<AIOperations>> building = deps.makeService(false);
    auto service = co_await std::move(building);
    if (!service)
        co_return std::unexpected(service.error());
    QHash<QUuid, NoteAISearchResult> kept;
    for (qsizetype offset = 0; offset < list.size(); offset += kSliceSize) {
        const QList<NoteRelationshipProfile> slice = list.mid(offset, kSliceSize);
        QCoro::Task<AIResult<QList<NoteAISearchResult>>> asking = service->searchNotes(trimmed, slice);
        auto results = co_await std::move(asking);
        if (!results)
            co_return std::unexpected(results.error());
        for (const auto& result : *results) {
            const auto at = kept.constFind(result.noteID);
            // The -1.0 stands in for a note not seen yet, so a first score of 0 is kept. For
            // repeated ids the higher score wins: 0.4 then 0.7 leaves 0.7, and an equal score
            // leaves the earlier result.
            if (result.score > (at == kept.cend() ? -1.0 : at->score))
                kept.insert(result.noteID, result);
        }
    }
    // A hash yields its values in no fixed order, so the sort has to come before the cut.
    QList<NoteAISearchResult> out = kept.values();
    std::sort(out.begin(), out.end(), searchResultOrder);
    co_return out.mid(0, kMaxResults);
}

} // namespace pinwharf::ai_note_search
