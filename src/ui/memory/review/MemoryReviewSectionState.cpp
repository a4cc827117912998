/*
 * Holds the entries of one review range and derives from them the month groups, the index numbers,
 * the task key and the summary. setInputs() replaces the entries and signals the change; the
 * derived lists are computed on request. generateSummary() picks its sources on a worker thread,
 * prepares sample, signature and digest, and then either reuses the stored summary or asks the AI
 * service and stores the reply. Because the object may be destroyed or the request cancelled
 * during a wait, the coroutine checks both before it goes on.
 */
#include "ui/memory/review/MemoryReviewSectionState.h"

#include "app/InsightInputs.h"
#include "app/services/AppAIAccess.h"
#include "platform/AppLanguage.h"
#include "ui/memory/review/MemoryReviewMemoryStore.h"
#include "ui/memory/review/MemoryReviewSummaryInputs.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QScopeGuard>

#include <qcorofuture.h>

#include <algorithm>

namespace pinwharf {

namespace {

constexpr int kMonthsInSixMonths = 6;
constexpr int kMonthsInOneYear = 12;
// The day ranges span at most two months; the cap only stops a calendar that never reaches the limit.
constexpr int kMostDayRangeMonths = 13;

} // namespace

MemoryReviewSectionState::MemoryReviewSectionState(MemoryReviewRange range, Environment environment, QObject* parent)
    : QObject(parent)
    , m_range(range)
    , m_memoryStore(environment.memoryStore)
    , m_aiSettings(environment.aiSettings)
    , m_clock(environment.clock ? *environment.clock : Clock::shared())
    , m_calendar(environment.calendar.value_or(ZonedCalendar::current()))
{
}

MemoryReviewSectionState::~MemoryReviewSectionState() = default;

Date MemoryReviewSectionState::now() const
{
    return m_clock.now();
}

// Identical inputs emit nothing, which spares the section a rebuild that would close its open
// previews. All three fields are set before the signal, because listeners read them together.
void MemoryReviewSectionState::setInputs(bool isUnlocked, QList<MemoryReviewEntry> summaryEntries,
                                         QList<MemoryReviewEntry> indexEntries)
{
    if (m_isUnlocked == isUnlocked && m_summaryEntries == summaryEntries && m_indexEntries == indexEntries)
        return;
    m_isUnlocked = isUnlocked;
    m_summaryEntries = std::move(summaryEntries);
    m_indexEntries = std::move(indexEntries);
    Q_EMIT inputsChanged();
}

qsizetype MemoryReviewSectionState::summaryNoteCount() const
{
    return std::count_if(m_summaryEntries.cbegin(), m_summaryEntries.cend(),
                         [](const MemoryReviewEntry& e) { return e.kind == MemoryReviewEntryKind::note; });
}

// Every entry that is not a note counts as a memory, so the two counts add up to the number of
// summary entries.
qsizetype MemoryReviewSectionState::summaryMemoryCount() const
{
    return m_summaryEntries.size() - summaryNoteCount();
}

// Joins range, entries and expansion into one text, for example sevenDays:a:12.5|b:20.25:true for
// entries a and b with those version times. Adding, removing, reordering or re-versioning an entry
// therefore changes the key, and so does collapsing the section.
QString MemoryReviewSectionState::taskIdentity(bool isExpanded) const
{
    QStringList items;
    items.reserve(m_summaryEntries.size());
    for (const MemoryReviewEntry& entry : m_summaryEntries)
        items.append(entry.id + u':' + insight_inputs::shortestDoubleText(entry.versionDate.referenceSeconds()));
    return memory_review_range::rawValue(m_range) + u':' + items.join(u'|') + u':' +
           (isExpanded ? QStringLiteral("true") : QStringLiteral("false"));
}

// Falls back to the date itself when the calendar cannot form the day or its month, so callers
// always have a usable group key.
Date MemoryReviewSectionState::monthStart(Date date) const
{
    const QDate day = m_calendar.day(date);
    if (!day.isValid())
        return date;
    return m_calendar.startOfDay(QDate(day.year(), day.month(), 1)).value_or(date);
}

// Lists the month starts newest first. It steps back from the first of the current month, a day
// that exists in every month, so no step is clamped.
QList<Date> MemoryReviewSectionState::monthStarts() const
{
    const QDate today = m_calendar.day(now());
    if (!today.isValid())
        return {};
    const QDate currentMonth(today.year(), today.month(), 1);
    QList<Date> starts;
    switch (m_range) {
    case MemoryReviewRange::sixMonths:
    case MemoryReviewRange::oneYear: {
        const int count = m_range == MemoryReviewRange::sixMonths ? kMonthsInSixMonths : kMonthsInOneYear;
        for (int k = 0; k < count; ++k)
            if (const auto start = m_calendar.startOfDay(currentMonth.addMonths(-k)))
                starts.append(*start);
        break;
    }
    case MemoryReviewRange::sevenDays:
    case MemoryReviewRange::thirtyDays: {
        // The limit is the start of the month in which the range begins. From 2025-03-05 thirty
        // days reach back to 02-04, so the limit is 02-01 and March and February are listed. From
        // 2025-03-01 they reach 01-31, and January is listed as well.
        const Date limit = monthStart(memory_review_range::startDate(m_range, now(), m_calendar));
        std::optional<Date> start = m_calendar.startOfDay(currentMonth);
        // k starts at 1 because the current month is already in start. A month the calendar cannot
        // form ends the loop.
        for (int k = 1; start && *start >= limit && k <= kMostDayRangeMonths; ++k) {
            starts.append(*start);
            start = m_calendar.startOfDay(currentMonth.addMonths(-k));
        }
        break;
    }
    }
    return starts;
}

// Entries are grouped by the exact seconds of their month start. Comparing doubles works here
// because both sides of the lookup come from the same calendar calculation. Months without entries
// are returned too, with an empty list.
QList<MemoryReviewMonth> MemoryReviewSectionState::months() const
{
    QHash<double, QList<MemoryReviewEntry>> groups;
    for (const MemoryReviewEntry& entry : m_indexEntries)
        groups[monthStart(entry.date).referenceSeconds()].append(entry);
    QList<MemoryReviewMonth> result;
    for (const Date start : monthStarts()) {
        QList<MemoryReviewEntry> entries = groups.value(start.referenceSeconds());
        // Newest first; the stable sort keeps entries with equal dates in their input order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const MemoryReviewEntry& a, const MemoryReviewEntry& b) { return a.date > b.date; });
        result.append(MemoryReviewMonth{start, std::move(entries)});
    }
    return result;
}

QHash<QString, qint64> MemoryReviewSectionState::indexNumberByEntryID() const
{
    return memory_review_inputs::indexNumbers(m_indexEntries);
}

QList<MemoryReviewEntry> MemoryReviewSectionState::summarySourceEntries() const
{
    return memory_review_inputs::summarySourceEntries(m_summaryEntries);
}

QString MemoryReviewSectionState::summaryStorageKey() const
{
    return memory_review_range::summaryStorageKey(m_range);
}

// Does the selection on the calling thread, unlike generateSummary(), and then shares
// applyPrepared() with it.
void MemoryReviewSectionState::prepareSummaryInputs()
{
    applyPrepared(m_summaryEntries, m_indexEntries,
                  memory_review_inputs::selectSummarySources(m_summaryEntries).sample);
}

// Works on the lists it is given and not on the members, so generateSummary() can pass the
// snapshot it took before waiting. The sample is stored first because signature and digest are
// computed from it. The counts cover all summary entries, not just the sample: 12 entries with 9
// notes give the digest 3 memories and 9 notes.
void MemoryReviewSectionState::applyPrepared(const QList<MemoryReviewEntry>& summaryEntries,
                                             const QList<MemoryReviewEntry>& indexEntries,
                                             QList<MemoryReviewEntry> sample)
{
    const auto notes = std::count_if(summaryEntries.cbegin(), summaryEntries.cend(),
                                     [](const MemoryReviewEntry& e) { return e.kind == MemoryReviewEntryKind::note; });
    m_preparedSummarySourceEntries = std::move(sample);
    m_preparedSummarySignature =
        memory_review_inputs::contentSignature(m_range, summaryEntries.size(), m_preparedSummarySourceEntries);
    // The calendar's own time zone is used, so dates in the digest fall on the same days as in the
    // month groups.
    const DateTextLocale where{DateTextLocale::current().localeIdentifier, m_calendar.timeZoneId()};
    m_preparedSummaryDigest =
        memory_review_inputs::digest(summaryEntries.size() - notes, notes, m_preparedSummarySourceEntries,
                                     memory_review_inputs::indexNumbers(indexEntries), where);
    Q_EMIT preparedInputsChanged();
}

// Shows the stored summary if it is still usable and reports whether it did. A snapshot dated in
// the future, without citations or with blank text is rejected.
bool MemoryReviewSectionState::reuseStoredSummary(const QList<MemoryReviewEntry>& sourceEntries)
{
    if (!m_memoryStore)
        return false;
    const auto& stored = m_memoryStore->profile().reviewSummaries;
    const auto found = stored.constFind(summaryStorageKey());
    if (found == stored.constEnd())
        return false;
    const MemoryReviewSummarySnapshot& snapshot = *found;
    const Date generatedAt = snapshot.generatedAt;
    if (generatedAt > now() || !snapshot.citations || snapshot.text.trimmed().isEmpty())
        return false;
    // Only notes dated after the summary count; newer memories do not. For the seven-day range 10
    // newer notes still allow reuse and 11 do not.
    const auto newNotes = std::count_if(sourceEntries.cbegin(), sourceEntries.cend(), [&](const MemoryReviewEntry& e) {
        return e.kind == MemoryReviewEntryKind::note && e.date > generatedAt;
    });
    if (newNotes > memory_review_range::summaryReuseLimit(m_range))
        return false;
    setSummary(snapshot.text, std::nullopt, memory_review_inputs::citationEntries(*snapshot.citations));
    return true;
}

QCoro::Task<void> MemoryReviewSectionState::generateSummary(bool force, CancellationToken token)
{
    if (!m_isUnlocked || m_summaryEntries.isEmpty())
        co_return;
    const QPointer<MemoryReviewSectionState> self(this);
    // The filter reads every entry of the range, too slow for the GUI thread in a long year.
    const QList<MemoryReviewEntry> summaryEntries = m_summaryEntries;
    const QList<MemoryReviewEntry> indexEntries = m_indexEntries;
    QFuture<memory_review_inputs::SummarySources> selecting = QtConcurrent::run(
        QThreadPool::globalInstance(),
        [summaryEntries] { return memory_review_inputs::selectSummarySources(summaryEntries); });
    // The object may be gone after any wait, so self is tested before a member is touched.
    memory_review_inputs::SummarySources selected = co_await selecting;
    if (!self || token.isCancelled())
        co_return;
    applyPrepared(summaryEntries, indexEntries, std::move(selected.sample));
    const QString key = summaryStorageKey();
    const QString signature = m_preparedSummarySignature;
    // Checked before the empty-sample test, so a stored summary can still be shown when the
    // present entries yield no sample.
    if (!force && reuseStoredSummary(selected.sources))
        co_return;
    if (m_preparedSummarySourceEntries.isEmpty()) {
        setMessage(L(QStringLiteral("这段时间没有适合用于生成总结的内容。")));
        co_return;
    }

    setGenerating(true);
    setMessage(std::nullopt);
    // Cancelling stops the spinner at once; the reply, when it comes, is dropped.
    const quint64 stopSpinner = token.onCancel([self] {
        if (self)
            self->setGenerating(false);
    });
    // Removes the callback on every way out. Otherwise a later cancel of the same token could
    // switch off the spinner of a newer run.
    const auto forgetStopSpinner = qScopeGuard([token, stopSpinner] { token.removeCallback(stopSpinner); });
    const QString title = memory_review_range::title(m_range);
    const QString digest = m_preparedSummaryDigest;

    // Without AI settings this initial value remains, and the user gets its message through the
    // error branch below.
    AIResult<QString> reply = std::unexpected(AIError(AIServiceError::notConfigured));
    if (m_aiSettings) {
        QCoro::Task<AIResult<AIOperations>> building = m_aiSettings->makeOperations(false);
        const AIResult<AIOperations> operations = co_await std::move(building);
        if (!self)
            co_return;
        // Stops before the request is sent. The spinner needs no reset here because the cancel
        // callback has already done it.
        if (token.isCancelled())
            co_return;
        if (operations) {
            const AIOperations service = *operations;
            QCoro::Task<AIResult<QString>> asking = service.summarizeMemoryReview(title, digest, true);
            reply = co_await std::move(asking);
            if (!self)
                co_return;
        } else {
            reply = std::unexpected(operations.error());
        }
    }
    if (token.isCancelled())
        co_return;
    // A failure replaces only the message; the text and citations of an earlier summary stay in
    // place.
    if (!reply) {
        setMessage(reply.error().message());
        setGenerating(false);
        co_return;
    }

    // Numbered against the entries as they are now: the page may have reloaded meanwhile.
    const QList<MemoryReviewCitationSnapshot> citations =
        memory_review_inputs::citations(m_preparedSummarySourceEntries, indexNumberByEntryID());
    setSummary(*reply, m_summaryMessage, memory_review_inputs::citationEntries(citations));
    if (m_memoryStore)
        m_memoryStore->storeReviewSummary(*reply, key, signature, citations);
    // Storing runs code outside this object, so self is tested once more before the flag is
    // cleared.
    if (self)
        setGenerating(false);
}

// Signals only real changes, so a cancel callback and a normal finish can both clear the flag
// without a second signal.
void MemoryReviewSectionState::setGenerating(bool generating)
{
    if (m_isGeneratingSummary == generating)
        return;
    m_isGeneratingSummary = generating;
    Q_EMIT isGeneratingSummaryChanged();
}

// Text, message and citations change together before the one signal, so a listener never pairs new
// text with the old citation numbers.
void MemoryReviewSectionState::setSummary(QString text, std::optional<QString> message,
                                          QMap<qint64, MemoryReviewEntry> citations)
{
    m_generatedSummary = std::move(text);
    m_summaryMessage = std::move(message);
    m_summaryCitationEntries = std::move(citations);
    Q_EMIT summaryChanged();
}

void MemoryReviewSectionState::setMessage(std::optional<QString> message)
{
    m_summaryMessage = std::move(message);
    Q_EMIT summaryChanged();
}

} // namespace pinwharf
