#pragma once

#include "ui/notes/NotesPageServices.h"

#include <QtCore/QPointer>

namespace pinwharf {

class AppModel;

/// The notes page's services from the app model: automatic tagging after a save and reminders written from
/// confirmed suggestions. Does nothing once the model is gone.
class AppModelNotesPageServices final : public NotesPageServices {
public:
    explicit AppModelNotesPageServices(AppModel& model);
    void scheduleAutomaticTagging(const QUuid& noteID, const QString& title, const QString& plainText) override;
    void addSuggestedReminder(const NoteReminderSuggestion& suggestion, const QUuid& noteID,
                              const QString& parentTitle) override;

private:
    QPointer<AppModel> m_model;
};

} // namespace pinwharf
