#pragma once

#include "model/NoteAnalysis.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <memory>

namespace pinwharf {

/// What the notes page asks of the app model and the clipboard. The app-model defaults do nothing; the app
/// installs `AppModelNotesPageServices`.
class NotesPageServices {
public:
    virtual ~NotesPageServices() = default;

    /// After a saved edit: schedule (or cancel) the note's automatic tagging for this title and plain text.
    virtual void scheduleAutomaticTagging(const QUuid& /*noteID*/, const QString& /*title*/,
                                          const QString& /*plainText*/)
    {
    }
    /// Writes a reminder from a confirmed suggestion and reports the outcome in a toast.
    virtual void addSuggestedReminder(const NoteReminderSuggestion& /*suggestion*/, const QUuid& /*noteID*/,
                                      const QString& /*parentTitle*/)
    {
    }
    /// Puts `text` on the clipboard as plain text; false when the write failed.
    virtual bool writePasteboardText(const QString& text);

    /// The services with every default.
    [[nodiscard]] static std::shared_ptr<NotesPageServices> defaults();
};

} // namespace pinwharf
