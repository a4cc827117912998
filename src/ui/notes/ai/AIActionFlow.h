#pragma once

#include "model/NoteAnalysis.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace pinwharf {

class NotesAICardsHost;
class NotesViewModel;

/// The AI action proposed for the open note: run it once, reveal what the AI appended, or dismiss it for
/// good. The running flag and the reveal live on the page (`isExecutingAIAction`, `aiInkReveal`).
///
/// While an action runs the page's editor is read-only: the AI appends to the stored note, and edits typed
/// meanwhile would keep the editor from reloading it and then be saved over the appended text.
class AIActionFlow : public QObject {
    Q_OBJECT
public:
    static constexpr double kRevealSeconds = 3.2;
    static constexpr double kReducedMotionRevealSeconds = 1.2;

    AIActionFlow(NotesViewModel& model, std::shared_ptr<NotesAICardsHost> host, QObject* parent = nullptr);

    /// The pending suggestion of the selected note: set, not consumed, not dismissed.
    [[nodiscard]] std::optional<NoteAIActionSuggestion> suggestion() const;
    [[nodiscard]] bool isExecuting() const;

    /// The card's click. Nothing without a selected note or while an action runs. Otherwise saves the open
    /// draft, marks the page running and asks the AI; an appended result is loaded into the editor and
    /// revealed. The page leaves the running state however the request ends.
    void performAIActionSuggestion(const QString& title, const QString& contentSignature);
    /// The close button: the selected note never offers an AI action again. Works while an action runs.
    void dismissAIActionSuggestion();

    /// Shows `text` over the editor under a new id and takes it away 3.2 s later (1.2 s with reduce motion),
    /// unless a newer reveal replaced it meanwhile.
    void showAIInkReveal(const QString& text);
    [[nodiscard]] static double revealDuration(bool reduceMotion);

Q_SIGNALS:
    /// `suggestion` or `isExecuting` may have changed.
    void changed();

private:
    QCoro::Task<void> perform(QString title, QString contentSignature, QUuid noteID);

    NotesViewModel& m_model;
    std::shared_ptr<NotesAICardsHost> m_host;
};

} // namespace pinwharf
