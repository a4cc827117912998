#include "app/AppModel.h"

#include "app/AINoteSearch.h"
#include "app/HomeFollowUp.h"
#include "storage/NoteStore.h"

namespace pinwharf {

QCoro::Task<AIResult<QList<NoteAISearchResult>>> AppModel::searchNotesWithAI(QString query)
{
    // The search prunes the embedding cache to the notes it is given: without trusted notes there is nothing
    // to find and nothing may be pruned.
    if (!m_noteStore->hasTrustedNotes())
        co_return QList<NoteAISearchResult>{};
    // Held here so the search may finish after the model.
    const auto embeddings = m_services.embeddings;
    const auto relationships = m_services.relationships;
    const auto ai = m_services.aiSettings;
    ai_note_search::Dependencies deps{*embeddings, *relationships,
                                      [ai](bool overnight) { return ai->makeOperations(overnight); }};
    QCoro::Task<AIResult<QList<NoteAISearchResult>>> searching =
        ai_note_search::searchNotesWithAI(std::move(query), m_noteStore->notes(), std::move(deps));
    co_return co_await std::move(searching);
}

std::unique_ptr<HomeFollowUpFlow> AppModel::makeHomeFollowUpFlow()
{
    const auto ai = m_services.aiSettings;
    return std::make_unique<HomeFollowUpFlow>(HomeFollowUpFlow::Dependencies{
        .notes = *m_noteStore,
        .defaults = *m_defaults,
        .clock = m_clock,
        .embeddings = *m_services.embeddings,
        .relationships = *m_services.relationships,
        .makeService = [ai](bool overnight) { return ai->makeOperations(overnight); },
        .aiSettingsKey =
            [ai] {
                const QString configured = ai->isConfigured() ? QStringLiteral("true") : QStringLiteral("false");
                return QStringList{ai->baseURL(), ai->model(), configured}.join(u'|');
            },
        // The flow goes with the model, so these never outlive it.
        .didBootstrap = [this] { return m_didBootstrap; },
        .publishSuggestion = [this](const std::optional<HomeFollowUpSuggestion>& s) { setHomeFollowUpSuggestion(s); },
        .publishEvaluating = [this](bool evaluating) { setEvaluatingHomeFollowUp(evaluating); },
    });
}

QCoro::Task<void> AppModel::evaluateHomeFollowUp(bool force, CancellationToken token)
{
    // The today page is shown before the start-up has read the AI settings and the notes: what it asks for
    // meanwhile runs once, when the start-up is done.
    if (!m_didBootstrap || m_bootstrapTask) {
        std::optional<bool>& asked = m_homeFollowUp->state().askedBeforeStartUp;
        asked = asked.value_or(false) || force;
        co_return;
    }
    QCoro::Task<void> evaluating = m_homeFollowUp->evaluate(force, std::move(token));
    co_await std::move(evaluating);
}

void AppModel::dismissHomeFollowUp()
{
    m_homeFollowUp->dismiss();
}

void AppModel::completeHomeFollowUp()
{
    m_homeFollowUp->complete();
}

const std::optional<std::pair<QString, Date>>& AppModel::lastHomeFollowUpAttempt() const
{
    return m_homeFollowUp->state().lastAttempt;
}

void AppModel::setLastHomeFollowUpAttempt(std::optional<std::pair<QString, Date>> attempt)
{
    m_homeFollowUp->state().lastAttempt = std::move(attempt);
}

bool AppModel::isPreparingHomeFollowUp() const
{
    return m_homeFollowUp->isPreparing();
}

void AppModel::setHomeFollowUpSuggestion(std::optional<HomeFollowUpSuggestion> suggestion)
{
    m_homeFollowUpSuggestion = std::move(suggestion);
    announce();
}

} // namespace pinwharf
