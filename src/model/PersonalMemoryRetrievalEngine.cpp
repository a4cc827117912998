/*
 * Filters, ranks and cuts lists of memories, once for the profile's prompt text and once for
 * context queries. Both paths drop entries that are retired, expired or not accepted, sort
 * pointers into the caller's list, then copy out the winners up to a limit. The first ranks by
 * recency and adds a quota per category; the second adds scope and content filters and ranks by
 * word matches first. Nothing is kept between calls.
 */
#include "model/PersonalMemoryRetrievalEngine.h"

#include "platform/Json.h"

#include <algorithm>

namespace pinwharf {

QList<QUuid> PersonalMemoryRetrievalEngine::selectPolicyCandidates(
    const QList<PersonalMemoryRetrievalPolicyCandidate>& candidates, Date asOf, qint64 perCategoryLimit, qint64 limit)
{
    // Points into the caller's list, which has to stay unchanged during the call. The id text is
    // made once per entry instead of in every comparison.
    struct Entry {
        const PersonalMemoryRetrievalPolicyCandidate* candidate;
        QString idText;
    };
    std::vector<Entry> kept;
    for (const auto& c : candidates) {
        if (c.lifecycle == QLatin1String("archived") || c.lifecycle == QLatin1String("superseded"))
            continue;
        if (c.acceptanceState == QLatin1String("pending") || c.acceptanceState == QLatin1String("denied")
            || c.acceptanceState == QLatin1String("skipped"))
            continue;
        // Expiry is exclusive: an entry expiring exactly at `asOf` is dropped.
        if (c.expiresAt && !(Date(*c.expiresAt) > asOf))
            continue;
        // Matters for acceptance texts other than the four known ones: such an entry passes only
        // if its lifecycle is active.
        if (c.acceptanceState != QLatin1String("confirmed") && c.lifecycle != QLatin1String("active"))
            continue;
        kept.push_back({&c, uuidString(c.id)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
        if (Date(a.candidate->updatedAt) != Date(b.candidate->updatedAt))
            return Date(a.candidate->updatedAt) > Date(b.candidate->updatedAt);
        if (double(a.candidate->confidence) != double(b.candidate->confidence))
            return double(a.candidate->confidence) > double(b.candidate->confidence);
        return a.idText < b.idText;
    });

    // A negative limit counts as 0 and selects nothing.
    const qint64 overall = std::max<qint64>(limit, 0);
    QHash<QString, qint64> perCategory;
    QList<QUuid> selected;
    for (const Entry& e : kept) {
        if (qint64(selected.size()) >= overall)
            break;
        qint64& count = perCategory[e.candidate->category];
        // A full category is skipped, not a reason to stop. With ranked categories A, A, A, B, a
        // quota of 2 and a limit of 3, the result is A, A, B.
        if (count < perCategoryLimit) {
            ++count;
            selected.append(e.candidate->id);
        }
    }
    return selected;
}

} // namespace pinwharf

namespace pinwharf {

namespace {

// Not symmetric: a global candidate fits every query, but a global query finds only global
// candidates. A query without an identifier accepts any candidate of its kind.
bool scopeMatches(const ContextScope& candidate, const ContextScope& query)
{
    if (candidate.kind == QLatin1String("global"))
        return true;
    if (candidate.kind != query.kind)
        return false;
    const QString wanted = query.identifier ? query.identifier->trimmed() : QString();
    if (wanted.isEmpty())
        return true;
    return candidate.identifier && candidate.identifier->compare(wanted, Qt::CaseInsensitive) == 0;
}

// Counts without overlap: "aa" occurs twice in "aaaa", at 0 and 2. The token must not be empty, or
// the search position would never advance; `queryTokens` produces no empty ones.
qint64 occurrences(const QString& text, const QString& token)
{
    qint64 count = 0;
    for (qsizetype at = text.indexOf(token); at >= 0; at = text.indexOf(token, at + token.size()))
        ++count;
    return count;
}

} // namespace

QStringList PersonalMemoryRetrievalEngine::queryTokens(const QString& text)
{
    const QString lower = text.toLower();
    QStringList tokens;
    qsizetype start = 0;
    // Runs one step past the end so that the last word is closed like the others. " Red  car"
    // gives "red" and "car"; the double blank adds nothing. Text without blanks stays one token.
    for (qsizetype i = 0; i <= lower.size(); ++i) {
        if (i < lower.size() && !lower.at(i).isSpace())
            continue;
        if (i > start)
            tokens.append(lower.mid(start, i - start));
        start = i + 1;
    }
    return tokens;
}

bool PersonalMemoryRetrievalEngine::isEligible(const ContextResult& c, const ContextQuery& query)
{
    if (c.policyVersion != query.policyVersion)
        return false;
    if (!query.contentTypes.isEmpty() && !query.contentTypes.contains(c.contentType))
        return false;
    if (!scopeMatches(c.scope, query.scope))
        return false;
    if (c.lifecycle == QLatin1String("archived") || c.lifecycle == QLatin1String("superseded"))
        return false;
    if (c.expiresAt && !(Date(*c.expiresAt) > Date(query.asOf)))
        return false;
    // Other sources are done here; acceptance is tested for personal memories only.
    if (c.sourceType != QLatin1String("personal_memory_item"))
        return true;
    if (c.acceptanceState == QLatin1String("pending") || c.acceptanceState == QLatin1String("denied")
        || c.acceptanceState == QLatin1String("skipped"))
        return false;
    return c.acceptanceState == QLatin1String("confirmed") || c.lifecycle == QLatin1String("active");
}

// Counts substrings, so "tea" also scores in "steam", and a word repeated in the query counts
// twice. The blanks between the fields stop a match from spanning two of them.
qint64 PersonalMemoryRetrievalEngine::lexicalScore(const ContextResult& c, const QStringList& tokens)
{
    if (tokens.isEmpty())
        return 0;
    const QString searchText =
        (c.title + QLatin1Char(' ') + c.text + QLatin1Char(' ') + c.keywords.join(QLatin1Char(' '))).toLower();
    qint64 score = 0;
    for (const QString& token : tokens)
        score += occurrences(searchText, token);
    return score;
}

QList<ContextResult> PersonalMemoryRetrievalEngine::retrieveContextResults(const QList<ContextResult>& candidates,
                                                                           const ContextQuery& query)
{
    const QStringList tokens = queryTokens(query.query);
    struct Scored {
        qint64 score;
        const ContextResult* result;
    };
    std::vector<Scored> scored;
    for (const ContextResult& c : candidates) {
        if (!isEligible(c, query))
            continue;
        const qint64 score = lexicalScore(c, tokens);
        // Without query words everything eligible stays at score 0, and recency decides the order.
        if (!tokens.isEmpty() && score == 0)
            continue;
        scored.push_back({score, &c});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (Date(a.result->updatedAt) != Date(b.result->updatedAt))
            return Date(a.result->updatedAt) > Date(b.result->updatedAt);
        return textPrecedes(a.result->itemID, b.result->itemID);
    });
    QList<ContextResult> out;
    // The limit is raised to 0 before the unsigned cast; a negative one would otherwise become
    // huge and return everything.
    const std::size_t count = std::min<std::size_t>(scored.size(), std::size_t(std::max<qint64>(query.limit, 0)));
    out.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i)
        out.append(*scored[i].result);
    return out;
}

} // namespace pinwharf
