/*
 * Narrows a list of notes to at most 20 that a follow-up question could be asked about. Ranking
 * filters and scores the notes, and the pick then walks that order three times, dropping
 * near-duplicates as it goes. The asynchronous entry point runs both stages on worker threads and
 * fetches embeddings in between. Vectors are optional throughout: a note without one is compared
 * by content signature, topics and summary instead. The input signature is taken at ranking time,
 * so it describes the notes that qualified and not the ones picked.
 */
#include "app/FollowUpCandidates.h"

#include "ai/operations/OperationText.h"
#include "app/RelationshipSources.h"
#include "model/Tags.h"
#include "platform/Json.h"
#include "relationships/Topics.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QCryptographicHash>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace pinwharf {

using operation_text::characterCount;
using operation_text::firstCharacters;

namespace {


// Looked up with the lower-cased, trimmed title, so each entry must be lower case and without
// outer spaces or it can never match.
const QSet<QString>& genericTitles()
{
    static const QSet<QString> set{QString(), u"随手记"_qs, u"未命名随手记"_qs, u"jot"_qs, u"untitled"_qs, u"new jot"_qs};
    return set;
}
// Matched as substrings of lower-cased text, so entries must be lower case. Each marker counts
// once however often it occurs.
const QStringList& reflectionMarkers()
{
    static const QStringList list{u"?"_qs,       u"？"_qs,      u"为什么"_qs,    u"怎么"_qs,     u"是否"_qs,
                                  u"但是"_qs,    u"不过"_qs,    u"也许"_qs,      u"可能"_qs,     u"选择"_qs,
                                  u"决定"_qs,    u"矛盾"_qs,    u"还没"_qs,      u"没有想清"_qs, u"why"_qs,
                                  u"how"_qs,     u"whether"_qs, u"however"_qs,   u"but"_qs,      u"maybe"_qs,
                                  u"perhaps"_qs, u"trade-off"_qs, u"decision"_qs, u"unsure"_qs,  u"unresolved"_qs};
    return list;
}
// One hit is enough for the full penalty and further hits add nothing. Entries must be lower case,
// like the reflection markers.
const QStringList& noiseMarkers()
{
    static const QStringList list{u"验证码"_qs, u"快递"_qs,   u"物流"_qs,     u"订单"_qs,
                                  u"发票"_qs,   u"receipt"_qs, u"tracking"_qs, u"verification code"_qs};
    return list;
}

// Collapses topics that share a key, so callers can count notes per topic instead of mentions.
QSet<QString> topicKeys(const QStringList& topics)
{
    QSet<QString> keys;
    for (const QString& topic : topics)
        keys.insert(topicKey(topic));
    return keys;
}

double dot(const QList<float>& a, const QList<float>& b)
{
    return embeddingSimilarity(a, b);
}

// A linear scan is enough here because the picked list never grows beyond 20.
bool isPicked(const QUuid& id, const QList<HomeFollowUpRankedCandidate>& picked)
{
    return std::any_of(picked.begin(), picked.end(), [&](const auto& p) { return p.candidate.noteID == id; });
}

} // namespace

QStringList splitOnWhitespace(const QString& text)
{
    QStringList pieces;
    QString current;
    for (const QChar c : text) {
        if (c.isSpace()) {
            // The exchange hands over the finished piece and empties the buffer in one step, ready
            // for the next piece.
            if (!current.isEmpty())
                pieces.append(std::exchange(current, {}));
        } else {
            current += c;
        }
    }
    // Text that does not end in whitespace still has its last piece in the buffer.
    if (!current.isEmpty())
        pieces.append(current);
    return pieces;
}

// Adds capped bonuses and subtracts flat penalties, so the result can be negative. For the
// 20-character example in the header: length 1.8 * log2(21) ≈ 7.9, recency 30, one marker 2.5 and
// the title 2.5 make about 42.9.
double scoreHomeFollowUpCandidate(const HomeFollowUpRankedCandidate& ranked, const QHash<QString, int>& topicFrequency,
                                  Date now)
{
    const HomeFollowUpCandidate& c = ranked.candidate;
    const QString text = (c.title + u'\n' + c.content).toLower();
    const double n = double(characterCount(text));
    // Length counts logarithmically and reaches the cap of 15 at about 322 characters, so long
    // notes don't win on size alone.
    double score = std::min(1.8 * std::log2(std::max(n, 1.0) + 1.0), 15.0);

    // Falls in a straight line from 30 points to 0 over 14 days: a note 7 days old gets 15. The
    // clamp keeps a date after now from earning more than 30.
    const double days = std::max(0.0, (now.referenceSeconds() - c.updatedAt.referenceSeconds()) / 86400.0);
    score += 30.0 * std::max(0.0, 1.0 - days / 14.0);

    const auto markers = std::count_if(reflectionMarkers().begin(), reflectionMarkers().end(),
                                       [&](const QString& m) { return text.contains(m); });
    // The fifth distinct marker reaches the cap: 5 * 2.5 = 12.5 becomes 12.
    score += std::min(2.5 * double(markers), 12.0);
    score += std::min(1.8 * double(c.relationshipCount), 10.0);

    double shared = 0.0;
    for (const QString& topic : c.topics) {
        // The frequency includes this note itself, so a topic must occur in at least two notes to
        // count. A topic found in 3 notes adds 2 and one found in 9 adds 4; the sum over the
        // topics is capped at 10 below.
        const int f = topicFrequency.value(topicKey(topic));
        if (f >= 2)
            shared += std::min(f - 1, 4);
    }
    score += std::min(shared, 10.0);
    if (!c.summary.isEmpty())
        score += 3.5;
    // More than an hour between creation and the candidate's date earns a bonus for a note that
    // was returned to later.
    if (c.updatedAt.referenceSeconds() - ranked.createdAt.referenceSeconds() > 3600.0)
        score += 4.0;
    if (!genericTitles().contains(c.title.toLower().trimmed()))
        score += 2.5;

    // Pieces are joined without spaces, so the limit below counts only characters outside links
    // and whitespace. A link followed by "ok" leaves 2 characters and loses 24 points. The title
    // plays no part in this test.
    QString withoutLinks;
    for (const QString& piece : splitOnWhitespace(c.content)) {
        const QString lower = piece.toLower();
        if (!lower.startsWith(u"http://") && !lower.startsWith(u"https://"))
            withoutLinks += piece;
    }
    if (characterCount(withoutLinks) < 8)
        score -= 24.0;
    if (std::any_of(noiseMarkers().begin(), noiseMarkers().end(), [&](const QString& m) { return text.contains(m); }))
        score -= 8.0;
    return score;
}

double topicJaccardSimilarity(const QStringList& a, const QStringList& b)
{
    const QSet<QString> ka = topicKeys(a);
    const QSet<QString> kb = topicKeys(b);
    // Without this exit two empty sets would give 0 / 0, which is NaN and would spoil later
    // comparisons.
    if (ka.isEmpty() && kb.isEmpty())
        return 0.0;
    // intersect and unite change the set they are called on, hence the copies. For keys {a, b} and
    // {b, c} the result is 1 / 3.
    const qsizetype common = QSet<QString>(ka).intersect(kb).size();
    const qsizetype all = QSet<QString>(ka).unite(kb).size();
    return double(common) / double(all);
}

bool isNearDuplicateFollowUpCandidate(const HomeFollowUpRankedCandidate& candidate,
                                      const QList<HomeFollowUpRankedCandidate>& picked, const FollowUpVectors& vectors)
{
    const auto own = vectors.constFind(candidate.candidate.noteID);
    for (const auto& p : picked) {
        if (candidate.contentSignature == p.contentSignature)
            return true;
        if (own != vectors.cend()) {
            const auto other = vectors.constFind(p.candidate.noteID);
            // Vectors of different lengths are not comparable, so such a pair is left to the other
            // tests.
            if (other != vectors.cend() && !own->isEmpty() && own->size() == other->size()
                && dot(*own, *other) >= 0.91)
                return true;
        }
        // Ranking keeps at most six topics per note, and the closest unequal sets of that size
        // reach 5 / 6 ≈ 0.83. For ranked notes 0.95 therefore means identical topic keys.
        const bool bothEmpty = topicKeys(candidate.candidate.topics).isEmpty() && topicKeys(p.candidate.topics).isEmpty();
        if (!bothEmpty && topicJaccardSimilarity(candidate.candidate.topics, p.candidate.topics) >= 0.95
            && QString::compare(candidate.candidate.summary, p.candidate.summary, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Weighs novelty well above score: one uncovered topic is worth 6, as much as 75 score points. A
// score of 43, diversity 0.4 and two new topics give 3.44 + 4.8 + 12 = 20.24.
double followUpPickUtility(const HomeFollowUpRankedCandidate& candidate,
                           const QList<HomeFollowUpRankedCandidate>& picked, const QSet<QString>& coveredTopics,
                           const FollowUpVectors& vectors)
{
    const auto newTopics = std::count_if(candidate.candidate.topics.begin(), candidate.candidate.topics.end(),
                                         [&](const QString& t) { return !coveredTopics.contains(topicKey(t)); });
    double diversity = 1.0;
    const auto own = vectors.constFind(candidate.candidate.noteID);
    // The candidate's own vector decides the branch. If it has one but no picked note does,
    // nothing is compared and diversity stays 1; if it has none, topic overlap is used.
    if (!vectors.isEmpty() && own != vectors.cend() && !picked.isEmpty()) {
        // Starts unset so that the first comparison sets the maximum, even when it is negative.
        std::optional<double> largest;
        for (const auto& p : picked) {
            const auto other = vectors.constFind(p.candidate.noteID);
            if (other == vectors.cend())
                continue;
            const double d = dot(*own, *other);
            largest = largest ? std::max(*largest, d) : d;
        }
        if (largest)
            diversity = std::max(0.0, 1.0 - *largest);
    } else if (!picked.isEmpty()) {
        double largest = 0.0;
        for (const auto& p : picked)
            largest = std::max(largest, topicJaccardSimilarity(candidate.candidate.topics, p.candidate.topics));
        diversity = 1.0 - largest;
    }
    return 0.08 * candidate.score + 12.0 * diversity + 6.0 * double(newTopics);
}

// Works in two passes, because topic frequencies are known only after every qualifying note has
// been collected. It touches nothing but its arguments, which lets it run on a worker.
RankedFollowUpCandidates rankHomeFollowUpCandidates(const QList<NoteRecord>& notes,
                                                    const QHash<QUuid, QString>& plainTexts,
                                                    const RelationshipArchiveView& archive, Date now)
{
    QHash<QUuid, NoteRelationshipProfile> profiles;
    for (const auto& profile : archive.profiles)
        if (!profiles.contains(profile.noteID)) // the first one wins should an archive ever hold two
            profiles.insert(profile.noteID, profile);
    QHash<QUuid, qint64> relationshipCounts;
    // A relationship counts for the notes at both of its ends.
    for (const auto& relationship : archive.relationships) {
        ++relationshipCounts[relationship.firstNoteID];
        ++relationshipCounts[relationship.secondNoteID];
    }

    RankedFollowUpCandidates out;
    for (const NoteRecord& note : notes) {
        const QString content = plainTexts.value(note.id).trimmed();
        const QString title = note.title.trimmed();
        // A title of 5 and a content of 12 characters make 17 and are dropped. A note absent from
        // the plain texts has empty content and must qualify by its title alone.
        if (characterCount(title) + characterCount(content) < 18)
            continue;
        const auto profile = profiles.constFind(note.id);
        QStringList topics;
        // Profile topics win when there are any; otherwise the note's tags stand in, without the
        // preset categories.
        if (profile != profiles.cend() && !profile->topics.isEmpty()) {
            topics = profile->topics;
        } else {
            for (const QString& tag : note.tags)
                if (!presetTagCategories().contains(tag))
                    topics.append(tag);
        }
        topics = topics.mid(0, 6);
        // An existing profile decides the summary even when its own is empty. Such a note does not
        // fall back to its content and misses the summary bonus.
        const QString summary = firstCharacters(
            profile != profiles.cend() ? profile->summary.trimmed() : firstCharacters(content, 160), 160);

        HomeFollowUpRankedCandidate ranked;
        // Filled by position, so the order must follow the fields of HomeFollowUpCandidate.
        // Scoring sees only the first 600 characters of content, while the signature below is
        // built from the full trimmed text.
        ranked.candidate = {note.id,    title, firstCharacters(content, 600), summary, topics,
                            relationshipCounts.value(note.id), note.displayDate()};
        ranked.contentSignature = makeNoteRelationshipInput(note, content).contentSignature;
        ranked.createdAt = Date(note.createdAt);
        out.ordered.append(std::move(ranked));
    }
    if (out.ordered.isEmpty())
        return out;

    QHash<QString, int> frequency;
    for (const auto& ranked : out.ordered)
        for (const QString& key : topicKeys(ranked.candidate.topics))
            ++frequency[key];
    for (auto& ranked : out.ordered)
        ranked.score = scoreHomeFollowUpCandidate(ranked, frequency, now);
    // Breaking ties by date and then by id makes the order repeatable, which std::sort alone would
    // not do for equal scores.
    std::sort(out.ordered.begin(), out.ordered.end(), [](const auto& a, const auto& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.candidate.updatedAt != b.candidate.updatedAt)
            return a.candidate.updatedAt > b.candidate.updatedAt;
        return uuidString(a.candidate.noteID) < uuidString(b.candidate.noteID);
    });

    QStringList parts;
    for (const auto& ranked : out.ordered)
        parts.append(uuidString(ranked.candidate.noteID) + u'#' + ranked.contentSignature);
    // Score order shifts as time passes. Sorting the parts first keeps the signature the same for
    // the same notes and contents.
    parts.sort();
    out.inputSignature = QString::fromLatin1(
        QCryptographicHash::hash(parts.join(u'|').toUtf8(), QCryptographicHash::Sha256).toHex());
    return out;
}

// The three passes share one list, so a later pass also rejects near-duplicates of earlier picks.
QList<HomeFollowUpCandidate> pickFollowUpCandidates(const QList<HomeFollowUpRankedCandidate>& ordered,
                                                    const FollowUpVectors& vectors)
{
    QList<HomeFollowUpRankedCandidate> picked;
    for (const auto& c : ordered) {
        if (picked.size() >= 12)
            break;
        if (!isNearDuplicateFollowUpCandidate(c, picked, vectors))
            picked.append(c);
    }

    // Sorts a copy, since the utility pass still needs the score order.
    QList<HomeFollowUpRankedCandidate> byRecency = ordered;
    std::stable_sort(byRecency.begin(), byRecency.end(), [](const auto& a, const auto& b) {
        if (a.candidate.updatedAt != b.candidate.updatedAt)
            return a.candidate.updatedAt > b.candidate.updatedAt;
        return uuidString(a.candidate.noteID) < uuidString(b.candidate.noteID);
    });
    for (const auto& c : byRecency) {
        // The limit is a total: after 12 score picks at most 4 recent notes follow, but after only
        // 9 up to 7 can.
        if (picked.size() >= 16)
            break;
        if (!isPicked(c.candidate.noteID, picked) && !isNearDuplicateFollowUpCandidate(c, picked, vectors))
            picked.append(c);
    }

    const qsizetype target = std::min<qsizetype>(ordered.size(), 20);
    while (picked.size() < target) {
        // Rebuilt each round because the last pick may have covered topics that made other
        // candidates look new.
        QSet<QString> covered;
        for (const auto& p : picked)
            covered.unite(topicKeys(p.candidate.topics));
        const HomeFollowUpRankedCandidate* best = nullptr;
        double bestUtility = 0.0;
        for (const auto& c : ordered) {
            if (isPicked(c.candidate.noteID, picked) || isNearDuplicateFollowUpCandidate(c, picked, vectors))
                continue;
            const double utility = followUpPickUtility(c, picked, covered, vectors);
            // The strict comparison lets the earlier, higher-ranked candidate win a tie.
            if (!best || utility > bestUtility) {
                best = &c;
                bestUtility = utility;
            }
        }
        // All that remains is picked or a near-duplicate, so the result stays below the target.
        // Without this exit the loop would dereference null.
        if (!best)
            break;
        picked.append(*best);
    }

    QList<HomeFollowUpCandidate> out;
    for (const auto& p : picked)
        out.append(p.candidate);
    return out;
}

// The data arrives by value because it must survive the waits. The embedding store is held by
// reference and has to outlive the task.
QCoro::Task<HomeFollowUpCandidateSelection> selectHomeFollowUpCandidates(QList<NoteRecord> notes,
                                                                         QHash<QUuid, QString> plainTexts,
                                                                         RelationshipArchiveView archive,
                                                                         NoteEmbeddingStore& embeddingStore, Date now)
{
    // Scoring and the pick run on a worker over copies; only the embedding calls come back to the caller.
    QFuture<RankedFollowUpCandidates> ranking =
        QtConcurrent::run([notes = std::move(notes), plainTexts = std::move(plainTexts),
                           archive = std::move(archive), now] {
            return rankHomeFollowUpCandidates(notes, plainTexts, archive, now);
        });
    const RankedFollowUpCandidates ranked = co_await ranking;
    // With nothing to embed, the store is not even prepared, and the signature stays empty.
    if (ranked.ordered.isEmpty())
        co_return HomeFollowUpCandidateSelection{};
    FollowUpVectors vectors;
    QCoro::Task<void> preparing = embeddingStore.prepare();
    co_await std::move(preparing);
    if (embeddingStore.hasContextualModel()) {
        // Notes ranked after the 60th stay in the pick without vectors.
        const auto embedded = ranked.ordered.mid(0, 60);
        QList<EmbeddingRequest> requests;
        for (const auto& c : embedded) {
            const QString text = c.candidate.title + u'\n' + c.candidate.summary + u'\n'
                                 + c.candidate.topics.join(u' ') + u'\n' + c.candidate.content;
            // The key joins the note id with its content signature, so changed content asks under
            // a different key.
            requests.append({text, uuidString(c.candidate.noteID) + u'#' + c.contentSignature});
        }
        QCoro::Task<QList<std::optional<EmbeddingVector>>> embedding = embeddingStore.embedTexts(std::move(requests));
        QList<std::optional<EmbeddingVector>> found = co_await std::move(embedding);
        // Answers are matched to notes by position. Those that are missing leave the note without
        // a vector.
        for (qsizetype i = 0; i < embedded.size() && i < found.size(); ++i)
            if (found[i])
                vectors.insert(embedded[i].candidate.noteID, std::move(*found[i]));
    }
    QFuture<QList<HomeFollowUpCandidate>> picking =
        QtConcurrent::run([ordered = ranked.ordered, vectors = std::move(vectors)] {
            return pickFollowUpCandidates(ordered, vectors);
        });
    QList<HomeFollowUpCandidate> picked = co_await picking;
    co_return HomeFollowUpCandidateSelection{std::move(picked), ranked.inputSignature};
}

} // namespace pinwharf
