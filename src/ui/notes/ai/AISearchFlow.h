#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcorotask.h>

#include <memory>

namespace pinwharf {

class NotesAICardsHost;
class NotesViewModel;

/// The search by meaning offered when a keyword search found nothing. It keeps no state of its own: the
/// fields live on the page (`NotesViewModel::aiSearchNoteIDs`, `isAISearching`, `aiSearchDidRun`,
/// `aiSearchMessage`), which clears them whenever the search text changes.
///
/// One request at a time, sent only on a click. An answer counts only while the trimmed search text is still
/// the query it was sent for; a request is never cancelled, its stale answer is dropped.
class AISearchFlow : public QObject {
    Q_OBJECT
public:
    /// What the panel shows under its caption.
    enum class Accessory { button, progress, none };

    struct PanelState {
        QString caption;
        Accessory accessory = Accessory::button;
        /// The button works only once the relationship engine has profiled notes.
        bool buttonEnabled = false;
        friend bool operator==(const PanelState&, const PanelState&) = default;
    };

    /// Looked up when shown.
    static constexpr const char16_t* kOfferCaption = u"可以让 AI 按含义继续查找。";
    static constexpr const char16_t* kNoMatchCaption = u"AI 也没有找到足够相关的随手记。";

    AISearchFlow(NotesViewModel& model, std::shared_ptr<NotesAICardsHost> host, QObject* parent = nullptr);

    /// The caption is the failure text when there is one, else the no-match text once a search finished,
    /// else the offer. The accessory is the progress indicator while a request runs, nothing after a search
    /// that failed nothing, else the button.
    [[nodiscard]] PanelState panelState() const;

    /// The button: sends the trimmed search text, unless it is blank or a request is running.
    void runAISearch();

Q_SIGNALS:
    /// `panelState` may have changed.
    void changed();

private:
    QCoro::Task<void> search(QString query);

    NotesViewModel& m_model;
    std::shared_ptr<NotesAICardsHost> m_host;
};

} // namespace pinwharf
