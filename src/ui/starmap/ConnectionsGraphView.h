#pragma once

#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "ui/motion/Motion.h"
#include "ui/starmap/StarMapCards.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace pinwharf {

class ConnectionsGraphModel;
class GenerationStatusOverlay;
class GraphJourneyArrivalCard;
class GraphJourneyCompletionCard;
class GraphNotePreviewPopover;
class JourneyPanel;
class NoteRelationshipStore;
class RelationshipReasonCard;
class StarMapCanvas;

/// The star map: a top bar (close, title, reset), the map area (the painted canvas, or the generation status
/// while there is nothing to draw) with its cards and preview over it, and the bottom panel (legend or journey
/// panel; absent while the archive holds no relationship). Always dark.
class ConnectionsGraphView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<NoteRecord> notes;
        std::optional<QSet<QUuid>> includedNoteIDs;
        std::optional<QString> initialTopicID;
        std::function<void(const QUuid&)> onOpenNote;
        /// The close button's action (the sheet's dismissal).
        std::function<void()> onClose;
        /// Default: the shared store and clock.
        NoteRelationshipStore* store = nullptr;
        Clock* clock = nullptr;
        /// Default: the note store's cached text.
        std::function<QString(const NoteRecord&)> plainText;
    };
    explicit ConnectionsGraphView(Options options, QWidget* parent = nullptr);
    ~ConnectionsGraphView() override;

    [[nodiscard]] ConnectionsGraphModel& model() { return *m_model; }
    [[nodiscard]] StarMapCanvas* canvas() const { return m_canvas; }
    [[nodiscard]] QWidget* mapArea() const { return m_mapArea; }
    void setNotes(QList<NoteRecord> notes);
    void setShowsCloseButton(bool shows);

    // Parts on screen now (null when absent), for the tests.
    [[nodiscard]] GenerationStatusOverlay* statusOverlay() const { return m_status; }
    [[nodiscard]] bool showsStatusOverlay() const;
    [[nodiscard]] QWidget* bottomPanel() const { return m_bottomPanel; }
    [[nodiscard]] QWidget* legend() const { return m_legend; }
    [[nodiscard]] JourneyPanel* journeyPanel() const { return m_journeyPanel; }
    [[nodiscard]] RelationshipReasonCard* reasonCard() const { return m_reasonCard; }
    [[nodiscard]] GraphNotePreviewPopover* notePreview() const { return m_preview; }
    [[nodiscard]] GraphJourneyArrivalCard* arrivalCard() const { return m_arrivalCard; }
    [[nodiscard]] GraphJourneyCompletionCard* completionCard() const { return m_completionCard; }
    [[nodiscard]] QWidget* closeButton() const { return m_closeButton; }
    [[nodiscard]] QWidget* resetButton() const { return m_resetButton; }
    [[nodiscard]] QLabel* secondTitleLine() const { return m_secondTitle; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildTopBar();
    QWidget* buildBottomPanel();
    void refresh(const Motion& motion = Motion::none());
    /// Inserts and removes the cards and the preview, with `motion` where the change brings them.
    void refreshOverlays(const Motion& motion);
    void placeOverlays();
    /// Wheel turns over `overlay` zoom and pan the map instead.
    void passWheelToCanvas(QWidget* overlay);

    Clock& m_clock;
    NoteRelationshipStore& m_store;
    ConnectionsGraphModel* m_model;
    std::function<void()> m_onClose;
    QWidget* m_mapArea = nullptr;
    QStackedLayout* m_mapStack = nullptr;
    StarMapCanvas* m_canvas = nullptr;
    GenerationStatusOverlay* m_status = nullptr;
    QWidget* m_closeButton = nullptr;
    QWidget* m_resetButton = nullptr;
    QLabel* m_secondTitle = nullptr;
    QWidget* m_bottomPanel = nullptr;
    QWidget* m_legend = nullptr;
    JourneyPanel* m_journeyPanel = nullptr;

    QPointer<RelationshipReasonCard> m_reasonCard;
    QString m_reasonCardFor;
    bool m_refreshing = false;
    QPointer<GraphNotePreviewPopover> m_preview;
    QString m_previewFor;
    QPointer<QWidget> m_arrivalCatcher;
    QPointer<GraphJourneyArrivalCard> m_arrivalCard;
    QUuid m_arrivalFor;
    QPointer<QWidget> m_completionScrim;
    QPointer<GraphJourneyCompletionCard> m_completionCard;
};

} // namespace pinwharf
