/*
 * Decides which reminder to offer for the selected note and tells the card when that changes.
 * Signals of the page model lead to refresh, which works the suggestion out afresh and emits
 * changed only if it differs from m_suggestion. A click travels the other way:
 * presentReminderConfirmation puts a confirmation on the model, and confirmReminder passes the
 * user's answer to it.
 */
#include "ui/notes/ai/ReminderSuggestionFlow.h"

#include "reminders/TimeReminderSuggestion.h"
#include "storage/NoteStore.h"
#include "ui/notes/NotesViewModel.h"

namespace pinwharf {

ReminderSuggestionFlow::ReminderSuggestionFlow(NotesViewModel& model, std::function<ZonedCalendar()> calendar,
                                               QObject* parent)
    : QObject(parent), m_model(model), m_calendar(std::move(calendar))
{
    if (!m_calendar)
        m_calendar = [] { return ZonedCalendar::current(); };
    // Typing only touches the draft; the card follows at the save (or any other change of the page).
    connect(&m_model, &NotesViewModel::selectedNoteChanged, this, &ReminderSuggestionFlow::refresh);
    connect(&m_model, &NotesViewModel::draftChanged, this, &ReminderSuggestionFlow::refresh);
    // The turn to an unsaved draft is skipped; only the turn back to saved works the suggestion
    // out again.
    connect(&m_model, &NotesViewModel::needsSaveChanged, this, [this] {
        if (!m_model.desktopDraft().needsSave)
            refresh();
    });
    // Set directly, without a signal: nothing can be connected to changed during construction.
    m_suggestion = effectiveReminderSuggestion();
}

std::optional<NoteReminderSuggestion> ReminderSuggestionFlow::effectiveReminderSuggestion() const
{
    const std::optional<NoteRecord> note = m_model.selectedNote();
    if (!note)
        return std::nullopt;
    const NoteStore& store = m_model.store();
    // Checked first, so a created reminder rules out the stored suggestion as well as one found in
    // the text.
    if (store.hasLocallyCreatedReminder(note->id))
        return std::nullopt;
    if (std::optional<NoteReminderSuggestion> stored = store.pendingReminderSuggestion(note->id))
        return stored;
    const std::optional<TimeReminderSuggestion> found =
        detectTimeReminderSuggestion(m_model.liveDraftString(), m_model.clock().now(), m_calendar());
    if (!found)
        return std::nullopt;
    NoteReminderSuggestion local;
    local.displayText = found->timeText;
    local.title = found->intent.title;
    if (found->intent.dueDate)
        local.dueDate = FiniteDate(*found->intent.dueDate);
    local.contentSignature = QString::fromUtf16(kLocalSignature);
    return local;
}

void ReminderSuggestionFlow::refresh()
{
    std::optional<NoteReminderSuggestion> suggestion = effectiveReminderSuggestion();
    if (suggestion == m_suggestion)
        return;
    m_suggestion = std::move(suggestion);
    Q_EMIT changed();
}

void ReminderSuggestionFlow::presentReminderConfirmation(const NoteReminderSuggestion& suggestion)
{
    const std::optional<NoteRecord> note = m_model.selectedNote();
    if (!note)
        return;
    // The note's id and title are fixed at the click, so the confirmation still names that note if
    // the selection changes.
    m_model.setReminderConfirmation(ReminderSuggestionConfirmation{QUuid::createUuid(), suggestion, note->id, note->title});
}

void ReminderSuggestionFlow::confirmReminder(const ReminderSuggestionConfirmation& confirmation,
                                             std::optional<Date> dueDate)
{
    // The app model reports the outcome; a written reminder reaches the card through the store's change.
    m_model.confirmReminderSuggestion(confirmation, dueDate);
}

} // namespace pinwharf
