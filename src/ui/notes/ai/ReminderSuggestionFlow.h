#pragma once

#include "model/NoteAnalysis.h"
#include "platform/Date.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QObject>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace pinwharf {

class NotesViewModel;
struct ReminderSuggestionConfirmation;

/// The reminder offered for the open note: the one the AI stored on the note, else a time expression
/// found in the text being edited. A note that has written its reminder is never offered another.
///
/// The suggestion is worked out again when the page's note, draft or store changes (a draft save
/// included), not on every keystroke, and a local one is never stored.
class ReminderSuggestionFlow : public QObject {
    Q_OBJECT
public:
    /// The signature of a suggestion found in the text.
    static constexpr const char16_t* kLocalSignature = u"local-time-suggestion";

    /// `calendar`: the user's calendar for the local detection (default: the system's, asked each time).
    explicit ReminderSuggestionFlow(NotesViewModel& model, std::function<ZonedCalendar()> calendar = {},
                                    QObject* parent = nullptr);

    /// What the card offers now (as last worked out).
    [[nodiscard]] const std::optional<NoteReminderSuggestion>& suggestion() const { return m_suggestion; }
    /// Works the suggestion out from the page as it is: none without a selected note or once the note
    /// created a reminder; the note's stored suggestion; else the time expression found in the live draft
    /// at the clock's current date ("明天下午3点开会" → headline "明天 下午3点", title "明天下午3点开会").
    [[nodiscard]] std::optional<NoteReminderSuggestion> effectiveReminderSuggestion() const;
    /// Works the suggestion out again; `changed` when it differs.
    void refresh();

    /// The card's click: the page asks for confirmation of `suggestion` for the selected note.
    void presentReminderConfirmation(const NoteReminderSuggestion& suggestion);
    /// The sheet's confirm: the page writes the suggestion with the chosen due date (none removes it).
    void confirmReminder(const ReminderSuggestionConfirmation& confirmation, std::optional<Date> dueDate);

Q_SIGNALS:
    void changed();

private:
    NotesViewModel& m_model;
    std::function<ZonedCalendar()> m_calendar;
    std::optional<NoteReminderSuggestion> m_suggestion;
};

} // namespace pinwharf
