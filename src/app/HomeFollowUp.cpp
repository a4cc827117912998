/*
 * Decides whether the today page shows a follow-up question and keeps one day's state in the user
 * defaults. An evaluation waits for the notes to settle, reuses a stored question when its note
 * still qualifies, and otherwise gathers candidates and sends a request. Dismissing or completing
 * a question rewrites the same stored cache and can happen while an evaluation is suspended. That
 * is why an evaluation reads the cache again after the answer and checks after its waits that the
 * flow still exists.
 */
#include "app/HomeFollowUp.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "app/FollowUpCandidates.h"
#include "app/InsightInputs.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

namespace pinwharf {

namespace {
constexpr double kRepeatGuardSeconds = 60.0;
// Compared with the count of completed requests before a new one: counts 0, 1 and 2 pass, so a day
// has at most three.
constexpr qint64 kMaxCompletedRequestIndex = 2;
constexpr int kCandidateDays = 14;
// Seven days of 86400 seconds: how long a note that was asked about is left alone.
constexpr double kHistorySeconds = 604800.0;
// Four hours between completed requests on the same day.
constexpr double kRetrySeconds = 14400.0;
// Added to reference seconds to get Unix seconds, so reference 0 becomes 978307200000 ms in
// localDateTime.
constexpr double kUnixOffset = 978307200.0;

QDateTime localDateTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((date.referenceSeconds() + kUnixOffset) * 1000.0));
}
} // namespace

// The single reads are not checked here; the outcome comes from finish. Field names must match
// those in toJson, or saved items can't be read back.
Decoded<HomeFollowUpHistoryItem> HomeFollowUpHistoryItem::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    HomeFollowUpHistoryItem item;
    reader->required(u"sourceNoteID", item.sourceNoteID);
    reader->required(u"question", item.question);
    reader->required(u"shownAt", item.shownAt);
    return reader->finish(std::move(item));
}

QJsonValue HomeFollowUpHistoryItem::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("sourceNoteID"), sourceNoteID)
        .put(QStringLiteral("question"), question)
        .put(QStringLiteral("shownAt"), shownAt)
        .object();
}

// The three optional fields are those a fresh day has not filled yet. The names must stay in step
// with toJson.
Decoded<HomeFollowUpCache> HomeFollowUpCache::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    HomeFollowUpCache cache;
    reader->required(u"day", cache.day);
    reader->required(u"evaluationCount", cache.evaluationCount);
    reader->optional(u"lastEvaluatedAt", cache.lastEvaluatedAt);
    reader->optional(u"lastInputSignature", cache.lastInputSignature);
    reader->optional(u"suggestion", cache.suggestion);
    reader->required(u"isHidden", cache.isHidden);
    reader->required(u"history", cache.history);
    return reader->finish(std::move(cache));
}

QJsonValue HomeFollowUpCache::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("day"), day)
        .put(QStringLiteral("evaluationCount"), evaluationCount)
        .put(QStringLiteral("lastEvaluatedAt"), lastEvaluatedAt)
        .put(QStringLiteral("lastInputSignature"), lastInputSignature)
        .put(QStringLiteral("suggestion"), suggestion)
        .put(QStringLiteral("isHidden"), isHidden)
        .put(QStringLiteral("history"), history)
        .object();
}

// Uses the first moment of the local calendar day, which is later than 00:00 where a clock change
// skips midnight.
Date HomeFollowUpFlow::startOfDay(Date now) { return Date::fromDateTime(localDateTime(now).date().startOfDay()); }

// Compares the whole title after trimming and lower-casing, so new entries must be lower case.
bool HomeFollowUpFlow::isGeneratedCardTitle(const QString& title)
{
    static const QSet<QString> titles{u"昨日回声"_qs, u"昨日回聲"_qs, u"yesterday's echo"_qs, u"行为洞察"_qs,
                                      u"行為洞察"_qs, u"behavior insight"_qs, u"来一句"_qs,  u"來一句"_qs,
                                      u"a line for you"_qs, u"你知道吗"_qs, u"你知道嗎"_qs, u"did you know?"_qs,
                                      u"冷芝士"_qs,   u"cold cheese"_qs};
    return titles.contains(title.trimmed().toLower());
}

// A note dated exactly at the cutoff still passes. The credential check over title and text comes
// last, so it runs only for notes that passed all the other tests.
bool HomeFollowUpFlow::isCandidateNote(const NoteRecord& note, Date cutoff, const QSet<QUuid>& recentlyAsked,
                                       const QString& reviewText)
{
    return note.isPersonalInferenceEligible() && note.originalSources.isEmpty()
           && !isGeneratedCardTitle(note.title) && note.displayDate() >= cutoff && !recentlyAsked.contains(note.id)
           && !SensitiveContentPolicy::holdsCredential(note.title, reviewText);
}

// A cache that is absent and one that can't be decoded look the same to callers: loadCache then
// starts a fresh day with no history.
std::optional<HomeFollowUpCache> HomeFollowUpFlow::readStoredCache() const
{
    const auto data = m_deps.defaults.dataValue(QString::fromLatin1(cacheKey));
    if (!data)
        return std::nullopt;
    auto decoded = decodeJson<HomeFollowUpCache>(*data);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

void HomeFollowUpFlow::saveCache(const HomeFollowUpCache& cache)
{
    m_deps.defaults.setValue(QString::fromLatin1(cacheKey), encodeJson(cache));
}

// A new day resets the count, the hidden flag and the question, but the history is carried over so
// that the seven-day rule holds across days. The result is not written back; that is left to the
// caller.
HomeFollowUpCache HomeFollowUpFlow::loadCache(Date startOfToday, Date now) const
{
    const auto stored = readStoredCache();
    QList<HomeFollowUpHistoryItem> history;
    if (stored)
        for (const auto& item : stored->history)
            if (now.referenceSeconds() - item.shownAt.referenceSeconds() < kHistorySeconds)
                history.append(item);
    if (stored && startOfDay(stored->day) == startOfToday) {
        HomeFollowUpCache cache = *stored;
        cache.history = history;
        return cache;
    }
    HomeFollowUpCache fresh;
    fresh.day = startOfToday;
    fresh.history = history;
    return fresh;
}

// The history and request count are kept, so the note stays excluded for its week and the request
// still counts. Without hiding, a later evaluation the same day may bring another question.
void HomeFollowUpFlow::clearQuestion(bool hide)
{
    const Date now = m_deps.clock.now();
    HomeFollowUpCache cache = loadCache(startOfDay(now), now);
    m_deps.publishSuggestion(std::nullopt);
    cache.suggestion.reset();
    if (hide)
        cache.isHidden = true;
    saveCache(cache);
}

void HomeFollowUpFlow::dismiss() { clearQuestion(true); }
void HomeFollowUpFlow::complete() { clearQuestion(false); }

QCoro::Task<void> HomeFollowUpFlow::evaluate(bool force, CancellationToken token)
{
    if (!m_deps.didBootstrap() || m_state.isPreparing)
        co_return;
    m_state.isPreparing = true;
    // Destroying the flow releases the shared pointer, so a failed lock after the wait means that
    // members must no longer be touched. Resetting the flag here covers every early return in run.
    const std::weak_ptr<int> alive = m_lifetime;
    QCoro::Task<void> running = run(force, std::move(token));
    co_await std::move(running);
    if (alive.lock())
        m_state.isPreparing = false;
}

QCoro::Task<void> HomeFollowUpFlow::run(bool force, CancellationToken token)
{
    // The flow may go away while it waits (its owner is gone): every step after a wait checks first.
    const std::weak_ptr<int> alive = m_lifetime;
    NoteStore& store = m_deps.notes;
    QCoro::Task<bool> settling = waitForNoteStoreSettled(store);
    const bool trusted = co_await std::move(settling);
    // Without trusted notes the day's question would look orphaned: the cache is left as it is.
    if (!alive.lock() || !trusted || token.isCancelled())
        co_return;

    // Taken once after the settling wait and used for every later decision. The recorded
    // evaluation time is therefore when the work began, not when the answer came.
    const Date now = m_deps.clock.now();
    const Date today = startOfDay(now);
    // A new day, a changed note snapshot or other AI settings give a different key and pass the
    // repeat guard at once.
    const QString key = insight_inputs::shortestDoubleText(today.referenceSeconds()) + u'|'
                        + QString::number(store.reviewSnapshotVersion()) + u'|' + m_deps.aiSettingsKey();
    if (!force && m_state.lastAttempt && m_state.lastAttempt->first == key
        && now.referenceSeconds() - m_state.lastAttempt->second.referenceSeconds() < kRepeatGuardSeconds)
        co_return;
    // Recorded before the later exits, so an attempt that ends without a request also holds back
    // repeats for 60 seconds.
    m_state.lastAttempt = std::pair{key, now};

    HomeFollowUpCache cache = loadCache(today, now);
    if (cache.isHidden) {
        m_deps.publishSuggestion(std::nullopt);
        co_return;
    }
    // A stored question is shown again without a new request. Only part of isCandidateNote is
    // repeated here, because the question's own note is in the history and would fail the
    // recently-asked test. If the note is gone or no longer eligible, the question is withdrawn
    // and a new one may be sought.
    if (cache.suggestion) {
        const auto note = store.noteByID(cache.suggestion->sourceNoteID);
        if (note && note->isPersonalInferenceEligible() && note->originalSources.isEmpty()
            && !isGeneratedCardTitle(note->title)) {
            m_deps.publishSuggestion(cache.suggestion);
            co_return;
        }
    }
    m_deps.publishSuggestion(std::nullopt);
    if (cache.evaluationCount > kMaxCompletedRequestIndex)
        co_return;
    QCoro::Task<AIResult<AIOperations>> building = m_deps.makeService(false);
    auto service = co_await std::move(building);
    if (!alive.lock() || !service || token.isCancelled())
        co_return;

    // Steps back by calendar days, so a clock change doesn't shift the limit: on the 20th the
    // cutoff is the start of the 6th. An invalid date gives a cutoff far in the past that lets all
    // ordinary dates through.
    const QDate cutoffDay = localDateTime(today).date().addDays(-kCandidateDays);
    const Date cutoff = cutoffDay.isValid() ? Date::fromDateTime(cutoffDay.startOfDay()) : Date(-1.0e300);
    QSet<QUuid> recentlyAsked;
    for (const auto& item : cache.history)
        if (now.referenceSeconds() - item.shownAt.referenceSeconds() < kHistorySeconds)
            recentlyAsked.insert(item.sourceNoteID);
    const QHash<QUuid, QString> texts = store.reviewPlainTextByNoteID();
    QList<NoteRecord> candidates;
    store.forEachReviewableNote([&](const NoteRecord& note) {
        if (isCandidateNote(note, cutoff, recentlyAsked, texts.value(note.id)))
            candidates.append(note);
    });

    QCoro::Task<HomeFollowUpCandidateSelection> selecting = selectHomeFollowUpCandidates(
        std::move(candidates), texts, m_deps.relationships.archive(), m_deps.embeddings, now);
    const HomeFollowUpCandidateSelection selection = co_await std::move(selecting);
    if (!alive.lock() || selection.candidates.isEmpty() || token.isCancelled())
        co_return;
    // The first request of a day goes straight through. Later ones need changed input and four
    // hours since the last: after one at 9:00 nothing is sent before 13:00. Forcing does not skip
    // these checks.
    if (cache.evaluationCount > 0) {
        if (cache.lastInputSignature == selection.inputSignature)
            co_return;
        if (cache.lastEvaluatedAt && now.referenceSeconds() - cache.lastEvaluatedAt->referenceSeconds() < kRetrySeconds)
            co_return;
    }

    // Raised only once a request is certain. Both ways out below lower it again while the flow
    // exists.
    m_deps.publishEvaluating(true);
    const AIOperations operations = *service;
    QCoro::Task<AIResult<std::optional<HomeFollowUpSuggestion>>> asking =
        operations.suggestHomeFollowUp(selection.candidates);
    const auto answer = co_await std::move(asking);
    if (!alive.lock())
        co_return;
    // A failed request leaves the stored cache alone, so it neither uses up one of the day's three
    // nor starts the four-hour wait.
    if (!answer) {
        m_deps.publishSuggestion(std::nullopt);
        m_deps.publishEvaluating(false);
        co_return;
    }

    cache.evaluationCount += 1;
    cache.lastEvaluatedAt = now;
    cache.lastInputSignature = selection.inputSignature;
    // A dismissal made while the request ran wins: the day stays hidden and the answer is neither shown nor
    // added to the history; the completed request still counts.
    const auto current = readStoredCache();
    // Only a hidden flag stored for the day on which this run began counts as a dismissal.
    const bool dismissedMeanwhile = current && startOfDay(current->day) == today && current->isHidden;
    if (dismissedMeanwhile) {
        cache.isHidden = true;
        cache.suggestion.reset();
        m_deps.publishSuggestion(std::nullopt);
    } else {
        // The answer may hold no suggestion. That clears the question but still counts as a
        // completed request.
        cache.suggestion = *answer;
        m_deps.publishSuggestion(*answer);
        if (const auto& suggestion = *answer) {
            // Keeps one entry per note, so asking again restarts its seven days.
            cache.history.removeIf(
                [&](const HomeFollowUpHistoryItem& item) { return item.sourceNoteID == suggestion->sourceNoteID; });
            cache.history.append({suggestion->sourceNoteID, suggestion->question, now});
        }
    }
    // Nothing waits between reading the stored cache again and this write, so a dismissal on the
    // same thread can't slip in and be overwritten.
    saveCache(cache);
    m_deps.publishEvaluating(false);
}

} // namespace pinwharf
