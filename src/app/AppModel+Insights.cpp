/*
 * Turns the notes and the stated preferences into long-term insights through one AI request, and
 * stores the answer with a signature of the notes behind it. A run first passes a chain of exits:
 * hour and due date, trusted notes, something to read, enough change since the last digest, a
 * configured AI. Forcing a run skips the schedule and change checks, not the rest. The generating
 * flag goes up only after those exits and, while the model lives, comes down on each way out.
 */
#include "app/AppModel.h"

#include "ai/service/AIEndpoint.h"
#include "app/AppMessages.h"
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"

#include <algorithm>

namespace pinwharf {

namespace {

constexpr qsizetype kPlayfulInsightMinimumNotes = 5;
constexpr qsizetype kMinimumChangedNotes = 3;
constexpr qint64 kDigestSchemaVersion = 8;

} // namespace

QCoro::Task<void> AppModel::generatePersonalMemory(bool force, CancellationToken cancel)
{
    if (cancel.isCancelled() || m_isGeneratingPersonalMemory)
        co_return;
    AppAISettings& ai = *m_services.aiSettings;
    PersonalMemoryAccess& memory = *m_services.personalMemory;

    // The official service takes automatic passes only overnight (UTC+8), and marks them as such.
    const bool overnightRequest = !force && ai.usesOfficialAI();
    if (!force) {
        if (overnightRequest && !isOvernightHour(m_clock.now()))
            co_return;
        // An automatic run that is not due still puts the time of the last insight in the message,
        // if there is one.
        if (!memory.isInsightRefreshDue()) {
            if (const auto generatedAt = memory.profile().generatedAt)
                setPersonalMemoryMessage(
                    fillArgument(L(QStringLiteral("上次洞察：%@")), formatLongDateTime(Date(*generatedAt))));
            co_return;
        }
    }

    QPointer<AppModel> self(this);
    co_await waitForDiskLoad();
    // Without trusted notes an extraction would drop every memory it no longer finds in them.
    if (!self || !m_noteStore->hasTrustedNotes())
        co_return;

    // From here to the flag no step waits, so two callers that got this far together run one pass.
    if (cancel.isCancelled() || m_isGeneratingPersonalMemory)
        co_return;
    const QList<NoteRecord> sourceNotes = m_services.workflows->insightSourceNotes(*this);
    const QString notesText = m_services.workflows->insightNotesText(*this, sourceNotes);
    const PersonalMemoryProfile profile = memory.profile();
    qsizetype eligible = 0;
    // Counted over the reviewable notes, not over sourceNotes: 4 eligible ones leave the playful
    // part out, 5 ask for it.
    m_noteStore->forEachReviewableNote(
        [&eligible](const NoteRecord& note) { eligible += note.isPersonalInferenceEligible() ? 1 : 0; });
    const bool includesPlayful = eligible >= kPlayfulInsightMinimumNotes;

    if (notesText.isEmpty() && profile.preferences.trimmed().isEmpty()) {
        setPersonalMemoryMessage(L(QStringLiteral("先写一些随手记或补充个人偏好，再生成洞察。")));
        co_return;
    }

    const QString signature = m_services.workflows->memoryDigestSignature(sourceNotes);
    // A profile stored under a lower schema version skips both checks and is digested again even
    // if no note changed. Otherwise an equal signature ends the run, and a different one still
    // needs 3 source notes dated after generatedAt: with 2 the run ends, with 3 it goes on.
    if (!force && profile.insightSchemaVersion >= kDigestSchemaVersion) {
        if (profile.lastDigestSignature == signature)
            co_return;
        if (profile.generatedAt) {
            const Date generatedAt(*profile.generatedAt);
            const auto changed = std::count_if(sourceNotes.begin(), sourceNotes.end(), [&](const NoteRecord& note) {
                return note.displayDate() > generatedAt;
            });
            if (changed < kMinimumChangedNotes)
                co_return;
        }
    }

    if (!ai.isConfigured()) {
        if (force)
            setPersonalMemoryMessage(L(QStringLiteral("请先在设置中配置 AI。")));
        co_return;
    }

    setGeneratingPersonalMemory(true);
    setPersonalMemoryMessage(L(QStringLiteral("AI 正在整理你的长期偏好…")));

    // The stores are held by the services, so the request may outlive the model.
    const auto memoryStore = m_services.personalMemory;
    std::optional<AIError> failure;
    std::optional<PersonalMemoryAIResult> result;
    auto service = co_await m_services.aiSettings->makeService(overnightRequest);
    if (!self)
        co_return;
    if (!service) {
        failure = service.error();
    } else {
        const QString context = memoryStore->buildMinimalPersonalContext();
        // Named before it is awaited: g++ 12 would destroy the by-value arguments twice.
        QCoro::Task<AIResult<PersonalMemoryAIResult>> request =
            (*service)->extractPersonalMemory(notesText, profile.preferences, context, includesPlayful);
        auto extracted = co_await request;
        if (!self)
            co_return;
        if (extracted)
            result = std::move(*extracted);
        else
            failure = extracted.error();
    }

    // A cancelled run drops the answer, good or failed, and leaves the profile and its signature
    // as they were.
    if (cancel.isCancelled()) {
        setGeneratingPersonalMemory(false);
        co_return;
    }
    if (result) {
        // The signature was taken before the request, so it stands for the notes that were sent,
        // not for edits made during the wait. A failed run records none.
        memoryStore->applyAIResult(*result);
        memoryStore->recordDigestSignature(signature);
        setPersonalMemoryMessage(L(QStringLiteral("洞察已更新")));
    } else {
        // Without a result, one of the branches above has set failure, so it can be dereferenced
        // here.
        setPersonalMemoryMessage(fillArgument(L(QStringLiteral("洞察失败：%@")), failure->message()));
    }
    setGeneratingPersonalMemory(false);
}

} // namespace pinwharf
