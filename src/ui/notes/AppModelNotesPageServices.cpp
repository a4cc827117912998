/*
 * Passes the notes page's requests on to the app model. The model is held through a QPointer,
 * which turns null when the model is destroyed, so a later call is dropped silently instead of
 * reaching a dead object.
 */
#include "ui/notes/AppModelNotesPageServices.h"

#include "app/AppModel.h"
#include "platform/Timing.h"

namespace pinwharf {

// Taking a reference means the pointer starts out set; the model is not owned.
AppModelNotesPageServices::AppModelNotesPageServices(AppModel& model) : m_model(&model) {}

void AppModelNotesPageServices::scheduleAutomaticTagging(const QUuid& noteID, const QString& title,
                                                         const QString& plainText)
{
    if (m_model)
        m_model->scheduleAutomaticTagging(noteID, title, plainText);
}

void AppModelNotesPageServices::addSuggestedReminder(const NoteReminderSuggestion& suggestion, const QUuid& noteID,
                                                     const QString& parentTitle)
{
    // The model reports the outcome in a toast; nothing here waits for it.
    if (m_model)
        detach(m_model->addSuggestedReminder(suggestion, noteID, parentTitle));
}

} // namespace pinwharf
