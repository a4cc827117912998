/*
 * Builds fixed dates, notes and memories for the memory review tests, and stands in for the memory
 * store and the AI settings. The builders derive ids and default texts from a small number, so
 * passing the same number names the same record again; the entry builders wrap the record
 * builders. FakeMemoryStore keeps its profile in memory and logs the store requests it gets, while
 * LoopbackAISettings sets up a real chat client aimed at a local server. runToEnd drives a
 * coroutine on the event loop, so a plain test can wait for asynchronous work.
 */
#pragma once

#include "ai/AITestSupport.h"
#include "ai/operations/AIOperations.h"
#include "ai/service/OpenAICompatibleAIService.h"
#include "app/services/AppAIAccess.h"
#include "platform/AppLanguage.h"
#include "platform/Clock.h"
#include "platform/Timing.h"
#include "platform/ZonedCalendar.h"
#include "support/TestSupport.h"
#include "ui/memory/review/MemoryReviewEntry.h"
#include "ui/memory/review/MemoryReviewMemoryStore.h"
#include "ui/memory/review/MemoryReviewSectionState.h"

#include <gtest/gtest.h>

namespace pinwharf::test {

/// `seconds` before `date`.
[[nodiscard]] inline Date operator-(Date date, double seconds)
{
    // Built on the existing addition, so a negative `seconds` gives a later date.
    return date + -seconds;
}

inline ZonedCalendar shanghaiCalendar()
{
    return ZonedCalendar(QByteArrayLiteral("Asia/Shanghai"));
}

/// A moment on the Shanghai wall clock.
inline Date shanghai(int year, int month, int day, int hour = 0, int minute = 0, double second = 0)
{
    // Seconds are added after the wall clock conversion, so fractions and values past 59 simply
    // shift the moment: 10:00 with 90 gives 10:01:30.
    return shanghaiCalendar().moment(QDate(year, month, day), hour, minute).value() + second;
}

/// Wednesday 2025-03-05 10:00 and Thursday 2025-03-20 10:00 in Shanghai.
inline Date wednesday()
{
    return shanghai(2025, 3, 5, 10);
}
inline Date thursday()
{
    return shanghai(2025, 3, 20, 10);
}

/// A note of the user's own, created and last changed at `createdAt`.
inline NoteRecord userNote(int n, Date createdAt, const QString& title = {})
{
    NoteRecord note;
    note.id = numberedID(n);
    // An empty title counts as not given: number 3 becomes "记录 3". A test that needs a truly empty
    // title must clear it afterwards.
    note.title = title.isEmpty() ? QStringLiteral("记录 %1").arg(n) : title;
    note.createdAt = createdAt;
    note.syncUpdatedAt = createdAt;
    note.lastContentEditor = NoteContentEditor::makeUserEditor(createdAt);
    note.wasCreatedByAgent = false;
    return note;
}

inline MemoryReviewEntry noteEntry(int n, Date createdAt, const QString& title = {}, const QString& text = {})
{
    return MemoryReviewEntry::fromNote(userNote(n, createdAt, title), text.isEmpty() ? QStringLiteral("正文 %1").arg(n) : text);
}

inline PersonalMemoryItem memoryItem(int n, Date observedAt, const QString& statement = {}, const QString& detail = {})
{
    PersonalMemoryItem item;
    // Shifted by 1000 so that a memory and a note built from the same small number get different
    // ids: memory 1 takes number 1001.
    item.id = numberedID(1000 + n);
    item.statement = statement.isEmpty() ? QStringLiteral("记忆 %1").arg(n) : statement;
    item.detail = detail;
    item.firstObservedAt = observedAt;
    item.lastObservedAt = observedAt;
    item.updatedAt = observedAt;
    item.reviewStatus = PersonalMemoryReviewStatus::confirmed;
    item.formation = PersonalMemoryFormation::explicit_;
    return item;
}

inline MemoryReviewEntry memoryEntry(int n, Date observedAt, const QString& statement = {}, const QString& detail = {})
{
    return MemoryReviewEntry::fromMemory(memoryItem(n, observedAt, statement, detail));
}

inline QList<MemoryReviewEntry> notesOf(const QList<MemoryReviewEntry>& entries)
{
    // Keeps the order of `entries`, so a test can compare the result with an expected sequence.
    QList<MemoryReviewEntry> notes;
    for (const MemoryReviewEntry& entry : entries)
        if (entry.kind == MemoryReviewEntryKind::note)
            notes.append(entry);
    return notes;
}

/// The memory store as the review sees it; refuses like a store in recovery mode when asked to.
class FakeMemoryStore final : public MemoryReviewMemoryStore {
public:
    // The arguments of one request exactly as they were passed in.
    struct StoreCall {
        QString text;
        QString key;
        QString signature;
        std::optional<QList<MemoryReviewCitationSnapshot>> citations;
    };

    // The clock is kept by reference and must outlive the store.
    explicit FakeMemoryStore(Clock& clock) : m_clock(clock) {}

    // Hands out the live profile, so a caller holding the reference sees later summaries too.
    [[nodiscard]] const PersonalMemoryProfile& profile() const override { return storedProfile; }
    [[nodiscard]] QList<PersonalMemoryItem> activeMemoryItems() const override { return items; }
    void storeReviewSummary(const QString& text, const QString& key, const QString& contentSignature,
                            const std::optional<QList<MemoryReviewCitationSnapshot>>& citations) override
    {
        // Logged before the check below, so a refused or blank request still shows up in `calls`,
        // with its text untrimmed.
        calls.append({text, key, contentSignature, citations});
        if (refuses || text.trimmed().isEmpty())
            return;
        MemoryReviewSummarySnapshot snapshot;
        snapshot.text = text.trimmed();
        snapshot.contentSignature = contentSignature;
        snapshot.generatedAt = m_clock.now();
        snapshot.citations = citations;
        storedProfile.reviewSummaries.insert(key, snapshot);
        storedProfile.updatedAt = m_clock.now();
        // Sent last, so a slot that reads the profile already finds the new summary. A refused
        // request sends nothing.
        Q_EMIT profileChanged();
    }

    PersonalMemoryProfile storedProfile;
    // Returned as it is, without any filter; changing it sends no signal.
    QList<PersonalMemoryItem> items;
    bool refuses = false;
    QList<StoreCall> calls;

private:
    Clock& m_clock;
};

/// The real AI client pointed at a loopback chat service; `configured` false fails like missing settings.
class LoopbackAISettings final : public AppAISettings {
public:
    explicit LoopbackAISettings(LoopbackServer& server) : m_server(server) {}

    QCoro::Task<AIResult<AIOperations>> makeOperations(bool /*overnight*/) override
    {
        // Counted before the settings check, so a failed build counts as well.
        ++buildCount;
        if (!configured)
            co_return std::unexpected(AIError(AIServiceError::notConfigured));
        OpenAICompatibleAIService service;
        service.endpoint = m_server.url(QStringLiteral("/v1/chat/completions"));
        service.model = QStringLiteral("loopback-model");
        service.apiKey = QStringLiteral("sk-loopback");
        co_return AIOperations::forService(service);
    }

    bool configured = true;
    int buildCount = 0;

private:
    LoopbackServer& m_server;
};

/// Runs `task` to its end on the event loop; false when it did not end in time.
inline bool runToEnd(QCoro::Task<void> task)
{
    // Shared with the runner, because after a timeout this function returns while the task may
    // still finish and write the flag.
    auto done = std::make_shared<bool>(false);
    // Captures nothing: the coroutine can outlive this lambda object, and only parameters are kept
    // in the coroutine's own frame.
    auto runner = [](QCoro::Task<void> running, std::shared_ptr<bool> finished) -> QCoro::Task<void> {
        co_await std::move(running);
        *finished = true;
    };
    detach(runner(std::move(task), done));
    return waitUntil([&] { return *done; }, 15000);
}

} // namespace pinwharf::test
