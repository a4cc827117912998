#pragma once

#include "model/ReminderRecords.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <qcorotask.h>

#include <expected>
#include <memory>
#include <optional>

namespace pinwharf {

class AppModel;

/// What the AI cards of the notes page ask of the app besides the page's own services: the AI search and the
/// AI action on a note. Each operation reports to the user itself (toasts); the results only tell the cards
/// what happened. The base class is the app without AI: nothing searchable, nothing run. (A confirmed
/// reminder goes through the page, `NotesViewModel::confirmReminderSuggestion`.)
class NotesAICardsHost : public QObject {
    Q_OBJECT
public:
    /// Note ids in the order the AI ranked them, or the failure's description for the user.
    using SearchResult = std::expected<QList<QUuid>, QString>;

    ~NotesAICardsHost() override;

    /// Notes that match `query` by meaning, best first; empty when nothing is relevant enough.
    [[nodiscard]] virtual QCoro::Task<SearchResult> searchNotesWithAI(QString query);
    /// Runs the note's pending action and appends the result to the note; the appended text, trimmed, or
    /// none when nothing was appended.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> performNoteAIAction(QString actionTitle,
                                                                                QString contentSignature,
                                                                                QUuid noteID);
    /// Writes the note's selected steps as one reminder with subtasks (all steps passed, with their flags);
    /// the write's own failure text when it failed. The base class has no reminders to write to.
    [[nodiscard]] virtual QCoro::Task<std::expected<void, QString>> writeNoteSteps(QUuid noteID,
                                                                                 QList<ReminderStep> steps);
    /// The search by meaning works over the notes the relationship engine has profiled: without any
    /// profile it cannot find anything.
    [[nodiscard]] virtual bool hasRelationshipProfiles() const;

Q_SIGNALS:
    /// `hasRelationshipProfiles` may have changed.
    void relationshipProfilesChanged();
};

/// The host over the app model (held weakly: once the model is gone it answers like the base class).
/// Every publication of the relationship archive is passed on as `relationshipProfilesChanged`.
[[nodiscard]] std::shared_ptr<NotesAICardsHost> makeAppModelAICardsHost(AppModel& model);

} // namespace pinwharf
