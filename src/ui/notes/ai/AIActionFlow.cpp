/*
 * Runs the AI action suggested for the selected note. A click saves the draft, sets the running
 * flag and starts a detached coroutine, which waits for the host, reloads the editor, starts the
 * timed reveal and clears the flag. Model signals are passed on as changed, so a view can read the
 * suggestion and flag again.
 */
#include "ui/notes/ai/AIActionFlow.h"

#include "platform/Timing.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/ai/NotesAICardsHost.h"

#include <QtCore/QPointer>

namespace pinwharf {

AIActionFlow::AIActionFlow(NotesViewModel& model, std::shared_ptr<NotesAICardsHost> host, QObject* parent)
    : QObject(parent), m_model(model), m_host(std::move(host))
{
    connect(&m_model, &NotesViewModel::selectedNoteChanged, this, &AIActionFlow::changed);
    connect(&m_model, &NotesViewModel::presentationChanged, this, &AIActionFlow::changed);
}

std::optional<NoteAIActionSuggestion> AIActionFlow::suggestion() const
{
    const std::optional<NoteRecord> note = m_model.selectedNote();
    if (!note)
        return std::nullopt;
    return m_model.store().pendingAIActionSuggestion(note->id);
}

bool AIActionFlow::isExecuting() const { return m_model.isExecutingAIAction(); }

void AIActionFlow::performAIActionSuggestion(const QString& title, const QString& contentSignature)
{
    const std::optional<NoteRecord> note = m_model.selectedNote();
    if (!note || m_model.isExecutingAIAction())
        return;
    // What was typed just before the click is part of the note the AI reads.
    m_model.saveLoadedDesktopNote();
    // Set before the coroutine starts, so that a second click is turned away by the check above.
    m_model.setExecutingAIAction(true);
    detach(perform(title, contentSignature, note->id));
}

// Arguments come by value because the detached coroutine can outlive the caller's strings. The
// local host copy keeps the host alive during the wait, and self is checked before a member is
// used again.
QCoro::Task<void> AIActionFlow::perform(QString title, QString contentSignature, QUuid noteID)
{
    QPointer<AIActionFlow> self(this);
    const std::shared_ptr<NotesAICardsHost> host = m_host;
    QCoro::Task<std::optional<QString>> running =
        host->performNoteAIAction(std::move(title), std::move(contentSignature), noteID);
    const std::optional<QString> appended = co_await std::move(running);
    if (!self)
        co_return;
    if (appended) {
        m_model.loadSelectedDesktopNote();
        showAIInkReveal(*appended);
    }
    m_model.setExecutingAIAction(false);
}

void AIActionFlow::dismissAIActionSuggestion()
{
    const std::optional<NoteRecord> note = m_model.selectedNote();
    if (note)
        m_model.store().dismissAIActionSuggestion(note->id);
}

double AIActionFlow::revealDuration(bool reduceMotion)
{
    return reduceMotion ? kReducedMotionRevealSeconds : kRevealSeconds;
}

void AIActionFlow::showAIInkReveal(const QString& text)
{
    const AIInkReveal reveal{QUuid::createUuid(), text};
    m_model.setAIInkReveal(reveal);
    // Each timer ends only its own reveal: a newer one has another id and its own timer.
    m_model.clock().schedule(revealDuration(DesignEnvironment::reduceMotion()), this, [this, id = reveal.id] {
        const std::optional<AIInkReveal>& shown = m_model.aiInkReveal();
        // With full motion, reveal A at 0 s and B at 2 s: A's timer fires at 3.2 s, finds B's id
        // and does nothing; B goes at 5.2 s.
        if (shown && shown->id == id)
            m_model.setAIInkReveal(std::nullopt);
    });
}

} // namespace pinwharf
