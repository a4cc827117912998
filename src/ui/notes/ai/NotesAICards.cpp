/*
 * Ties the AI flows to a notes page and plugs their cards into the page's component hooks.
 * installNotesAICards stores a host factory and the widget builders; when a builder runs, forPage
 * finds or makes the page's NotesAICards, so the cards of one page share its flows and host. The
 * reminder sheet is opened here from the model's confirmation field, and its closing clears that
 * field again.
 */
#include "ui/notes/ai/NotesAICards.h"

#include "app/AppModel.h"
#include "ui/notes/NotesPageComponents.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/ai/AIActionFlow.h"
#include "ui/notes/ai/AIActionSuggestionCard.h"
#include "ui/notes/ai/AISearchFlow.h"
#include "ui/notes/ai/NoKeywordResultsPanel.h"
#include "ui/notes/ai/NotesAICardsHost.h"
#include "ui/notes/ai/ReminderSuggestionCard.h"
#include "ui/notes/ai/ReminderSuggestionConfirmationSheet.h"
#include "ui/notes/ai/ReminderSuggestionFlow.h"
#include "ui/notes/editor/EditorPaneComponents.h"

namespace pinwharf {
namespace {

/// Makes the host of each new page; set by `installNotesAICards`.
std::function<std::shared_ptr<NotesAICardsHost>()>& hostFactory()
{
    static std::function<std::shared_ptr<NotesAICardsHost>()> factory;
    return factory;
}

// Falls back to the base host both when no factory is installed and when the factory returns null,
// so the flows get a host in either case.
std::shared_ptr<NotesAICardsHost> defaultHost()
{
    if (const auto& factory = hostFactory())
        if (std::shared_ptr<NotesAICardsHost> host = factory())
            return host;
    return std::make_shared<NotesAICardsHost>();
}

} // namespace

// Being a child of the model is what lets forPage find this object and what ends its life with the
// page. m_host is set in the initialiser list, before the flows that take it.
NotesAICards::NotesAICards(NotesViewModel& model, Environment environment)
    : QObject(&model), m_model(model), m_host(environment.host ? std::move(environment.host) : defaultHost())
{
    setObjectName(QStringLiteral("notesAICards"));
    m_search = new AISearchFlow(model, m_host, this);
    m_action = new AIActionFlow(model, m_host, this);
    m_reminder = new ReminderSuggestionFlow(model, std::move(environment.calendar), this);
}

NotesAICards::~NotesAICards()
{
    // The sheet belongs to the widget it was opened over, not to this object, so it has to be
    // dismissed here.
    if (m_sheet)
        m_sheet->deleteLater();
}

NotesAICards& NotesAICards::forPage(NotesViewModel& model)
{
    // The empty name matches a child of any name, so the type decides. The constructor adds the
    // new object to the model's children, where the next call finds it.
    if (auto* cards = model.findChild<NotesAICards*>(QString(), Qt::FindDirectChildrenOnly))
        return *cards;
    return *new NotesAICards(model, {});
}

QDialog* NotesAICards::presentReminderConfirmation(QWidget* parent)
{
    const std::optional<ReminderSuggestionConfirmation> confirmation = m_model.reminderConfirmation();
    if (!confirmation)
        return nullptr;
    // An open sheet is returned as it is, even if the model's confirmation has been replaced since
    // it opened.
    if (m_sheet)
        return m_sheet;
    // The callback is held by the sheet, which may outlast the flow; the weak pointer turns a late
    // confirmation into a no-op.
    QPointer<ReminderSuggestionFlow> flow(m_reminder);
    auto* sheet = new ReminderSuggestionConfirmationSheet(
        confirmation->suggestion,
        [flow, confirmation = *confirmation](std::optional<Date> dueDate) {
            if (flow)
                flow->confirmReminder(confirmation, dueDate);
        },
        m_model.clock(), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, id = confirmation->id] {
        const std::optional<ReminderSuggestionConfirmation>& shown = m_model.reminderConfirmation();
        // Compared by id so that closing the sheet of an earlier confirmation leaves a newer one
        // in the model.
        if (shown && shown->id == id)
            m_model.setReminderConfirmation(std::nullopt);
    });
    sheet->open();
    return sheet;
}

void installNotesAICards(AppModel* appModel)
{
    // The factory stays in a static and can outlive the app model. Once the model is gone, new
    // pages get the base host.
    QPointer<AppModel> model(appModel);
    hostFactory() = [model]() -> std::shared_ptr<NotesAICardsHost> {
        return model ? makeAppModelAICardsHost(*model) : std::make_shared<NotesAICardsHost>();
    };
    notesPageComponents().searchFallbackPanel = [](NotesViewModel& page, QWidget* parent) -> QWidget* {
        return new NoKeywordResultsPanel(NotesAICards::forPage(page).search(), parent);
    };
    NoteEditorPaneComponents& pane = noteEditorPaneComponents();
    pane.aiActionCard = [](NotesViewModel& page, QWidget* parent) -> QWidget* {
        return new AIActionSuggestionCard(NotesAICards::forPage(page).action(), parent);
    };
    pane.reminderCard = [](NotesViewModel& page, QWidget* parent) -> QWidget* {
        return new ReminderSuggestionCard(NotesAICards::forPage(page).reminder(), parent);
    };
}

QDialog* presentReminderConfirmation(NotesViewModel& model, QWidget* parent)
{
    return NotesAICards::forPage(model).presentReminderConfirmation(parent);
}

} // namespace pinwharf
