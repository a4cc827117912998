/*
 * Sends the page's search text to the AI host and works out what the fallback panel shows from
 * fields kept on the page model. runAISearch raises the running flag and starts the search
 * coroutine, which writes the answer into the model. The signals of the model and the host come
 * out as changed, upon which a listener reads panelState again.
 */
#include "ui/notes/ai/AISearchFlow.h"

#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/NotesSearch.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/ai/NotesAICardsHost.h"

#include <QtCore/QPointer>

namespace pinwharf {

AISearchFlow::AISearchFlow(NotesViewModel& model, std::shared_ptr<NotesAICardsHost> host, QObject* parent)
    : QObject(parent), m_model(model), m_host(std::move(host))
{
    connect(&m_model, &NotesViewModel::aiSearchChanged, this, &AISearchFlow::changed);
    connect(&m_model, &NotesViewModel::searchChanged, this, &AISearchFlow::changed);
    connect(m_host.get(), &NotesAICardsHost::relationshipProfilesChanged, this, &AISearchFlow::changed);
}

AISearchFlow::PanelState AISearchFlow::panelState() const
{
    PanelState state;
    const std::optional<QString>& message = m_model.aiSearchMessage();
    if (message)
        state.caption = *message;
    else
        state.caption = L(QString::fromUtf16(m_model.aiSearchDidRun() ? kNoMatchCaption : kOfferCaption));
    if (m_model.isAISearching())
        state.accessory = Accessory::progress;
    else if (m_model.aiSearchDidRun() && !message)
        state.accessory = Accessory::none;
    else
        state.accessory = Accessory::button;
    state.buttonEnabled = m_host->hasRelationshipProfiles();
    return state;
}

void AISearchFlow::runAISearch()
{
    const QString query = trimmedNotesQuery(m_model.searchText());
    if (query.isEmpty() || m_model.isAISearching())
        return;
    // Raised before the request starts: a QCoro task runs at once up to its first suspension, so a
    // host that answers without waiting lowers the flag inside the search call below.
    m_model.setAISearching(true);
    m_model.setAISearchMessage(std::nullopt);
    detach(search(query));
}

QCoro::Task<void> AISearchFlow::search(QString query)
{
    QPointer<AISearchFlow> self(this);
    // The host may outlive the page, never the other way round while the request runs.
    const std::shared_ptr<NotesAICardsHost> host = m_host;
    QCoro::Task<NotesAICardsHost::SearchResult> searching = host->searchNotesWithAI(query);
    NotesAICardsHost::SearchResult result = co_await std::move(searching);
    // The flow can be destroyed during the wait, and m_model is reached through it, so no member
    // may be touched before this check.
    if (!self)
        co_return;
    NotesViewModel& model = m_model;
    // Sent as "tea", the answer still counts for " tea " but not for "teapot".
    const bool current = trimmedNotesQuery(model.searchText()) == query;
    if (result) {
        if (current) {
            model.setAISearchNoteIDs(std::move(*result));
            model.setAISearchDidRun(true);
        }
        // Lowered for a stale answer too, otherwise runAISearch would refuse the next query.
        model.setAISearching(false);
    } else {
        model.setAISearching(false);
        if (current) {
            model.setAISearchDidRun(true);
            model.setAISearchMessage(fillPlaceholders(L(QStringLiteral("AI 搜索暂不可用：%@")), {result.error()}));
        }
    }
}

} // namespace pinwharf
