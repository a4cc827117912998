#pragma once

#include "platform/ZonedCalendar.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

class QWidget;

namespace pinwharf {

class AIActionFlow;
class AISearchFlow;
class AppModel;
class NotesAICardsHost;
class NotesViewModel;
class ReminderSuggestionFlow;

/// The AI parts of one notes page, without widgets: the search by meaning, the AI action of the open note
/// and its reveal, and the reminder suggestion. They live as a child of the page's view model, so every
/// card of the page shares them, and they go with the page.
class NotesAICards : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default: the host set with `installNotesAICards` (the base host when none was).
        std::shared_ptr<NotesAICardsHost> host;
        /// The user's calendar for the local reminder detection. Default: the system's.
        std::function<ZonedCalendar()> calendar;
    };

    /// Makes the page's AI parts; there is at most one per view model.
    NotesAICards(NotesViewModel& model, Environment environment);
    ~NotesAICards() override;

    /// The AI parts of `model`'s page, made with the installed host on first ask.
    [[nodiscard]] static NotesAICards& forPage(NotesViewModel& model);

    [[nodiscard]] NotesViewModel& model() const { return m_model; }
    [[nodiscard]] NotesAICardsHost& host() const { return *m_host; }
    [[nodiscard]] std::shared_ptr<NotesAICardsHost> sharedHost() const { return m_host; }
    [[nodiscard]] AISearchFlow& search() const { return *m_search; }
    [[nodiscard]] AIActionFlow& action() const { return *m_action; }
    [[nodiscard]] ReminderSuggestionFlow& reminder() const { return *m_reminder; }

    /// Shows the confirmation sheet of the page's `reminderConfirmation`, once: while it is open the same
    /// sheet is answered. Null when there is nothing to confirm.
    QDialog* presentReminderConfirmation(QWidget* parent);
    /// The open confirmation sheet; null when none.
    [[nodiscard]] QDialog* confirmationSheet() const { return m_sheet; }

private:
    NotesViewModel& m_model;
    std::shared_ptr<NotesAICardsHost> m_host;
    AISearchFlow* m_search = nullptr;
    AIActionFlow* m_action = nullptr;
    ReminderSuggestionFlow* m_reminder = nullptr;
    QPointer<QDialog> m_sheet;
};

/// Puts the AI cards into the notes page: the no-keyword-results panel of the list and the AI action and
/// reminder cards of the editor pane, all over the app model (none: the base host, which offers no AI).
/// Pages built afterwards have them.
void installNotesAICards(AppModel* appModel);

/// The page's reminder confirmation (`NotesAICards::presentReminderConfirmation` of the page): confirming
/// writes the reminder; either button closes the sheet and clears the field.
QDialog* presentReminderConfirmation(NotesViewModel& model, QWidget* parent);

} // namespace pinwharf
