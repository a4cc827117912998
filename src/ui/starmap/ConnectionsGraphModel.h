#pragma once

#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "ui/motion/Motion.h"
#include "ui/starmap/ConnectionGraphLayout.h"
#include "ui/starmap/GraphLineStyles.h"

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

class NoteRelationshipStore;

/// One flight of a journey from the current star to a target. `startedAt` is the clock's monotonic time, so
/// a step of the wall clock neither freezes nor jumps the drawn flight.
struct GraphJourneyFlight {
    QUuid id;
    std::optional<QString> edgeID;
    QUuid fromNoteID;
    QUuid toNoteID;
    bool isWarp = false;
    double duration = 0;
    double startedAt = 0;
    friend bool operator==(const GraphJourneyFlight&, const GraphJourneyFlight&) = default;
};

/// What of a note changes its star: its id, display date and merged sources.
struct NoteLayoutSignature {
    QUuid id;
    Date updatedAt;
    QList<QUuid> originalSourceIDs;
    friend bool operator==(const NoteLayoutSignature&, const NoteLayoutSignature&) = default;
};

/// The star map's stored state, under the names the view and its parts read.
struct ConnectionsGraphState {
    std::optional<QString> selectedTopicID;
    std::optional<QUuid> selectedNoteID;
    std::optional<QString> selectedRelationshipID;
    // A thought path is never entered; its fields only ever get cleared.
    std::optional<QUuid> pathStartNoteID;
    std::optional<QUuid> pathDestinationNoteID;
    QSet<QString> pathEdgeIDs;
    QSet<QUuid> pathNoteIDs;
    std::optional<QString> pathFailureMessage;
    std::optional<QUuid> journeyCurrentNoteID;
    std::optional<QUuid> journeyNextNoteID;
    std::optional<QString> journeyEdgeID;
    QSet<QUuid> journeyCandidateNoteIDs;
    QSet<QString> journeyCandidateEdgeIDs;
    QSet<QUuid> journeyTrailNoteIDs;
    QSet<QString> journeyTrailEdgeIDs;
    QSet<QUuid> journeyVisitedNoteIDs;
    QString journeyCurrentTitle;
    QString journeyNextTitle;
    std::optional<GraphJourneyFlight> journeyFlight;
    std::optional<QUuid> journeyArrivalNoteID;
    bool showsJourneyCompletion = false;
    bool isPresentingJourneyCompletion = false;
    double journeyCompletionRevealProgress = 0;
    QSizeF viewportSize{0, 0};
    double settledScale = 1;
    QSizeF settledOffset{0, 0};
    double gestureScale = 1;
    QSizeF gestureOffset{0, 0};
    QSizeF gestureMagnificationOffset{0, 0};
    std::optional<GraphLineStyleSnapshot> settledLineStyles;
    std::optional<GraphLineTransition> lineTransition;
    QUuid lineTransitionGeneration;
    bool isGraphFocused = false;
    bool showsCloseButton = true;
};

/// The star map without its widget: the layout over the relationship store's archive, the selection, the
/// camera, the line styles with their cross-fades and the journeys. Every operation stores its values at once
/// and then signals `stateChanged` with the motion the view should animate them with (none under reduce
/// motion, except the note deselection and `withGraphAnimation`, which use short ease curves). Timed steps
/// (line settling, flights, the completion reveal) run on the injected clock.
class ConnectionsGraphModel : public QObject {
    Q_OBJECT
public:
    static constexpr double canvasSize = 1000;
    static constexpr double journeyFlightDuration = 1.8;
    static constexpr double journeyWarpDuration = 1.35;

    /// `plainText` gives a note's plain text; empty means the shared note store's cached text.
    ConnectionsGraphModel(QList<NoteRecord> notes, std::optional<QSet<QUuid>> includedNoteIDs,
                          std::optional<QString> initialTopicID, std::function<void(const QUuid&)> onOpenNote,
                          NoteRelationshipStore& store, Clock& clock,
                          std::function<QString(const NoteRecord&)> plainText = {}, QObject* parent = nullptr);
    ~ConnectionsGraphModel() override;

    [[nodiscard]] const ConnectionsGraphState& state() const { return m_state; }
    [[nodiscard]] const ConnectionGraphLayout& layout() const { return *m_layout; }
    [[nodiscard]] const QList<NoteRecord>& notes() const { return m_notes; }
    [[nodiscard]] const std::optional<QSet<QUuid>>& includedNoteIDs() const { return m_includedNoteIDs; }
    [[nodiscard]] const std::optional<QString>& initialTopicID() const { return m_initialTopicID; }

    // ---- Layout -----------------------------------------------------------------------------------

    /// New notes from the host; the layout is rebuilt only when their `layoutSignatures` differ.
    void setNotes(QList<NoteRecord> notes);
    [[nodiscard]] QList<NoteLayoutSignature> layoutSignatures() const;
    /// Lays the map out again; a selected topic that is gone is cleared (note and relationship selections
    /// stay), and the line styles settle on the new layout at once.
    void rebuildLayout(const NoteRelationshipArchive& archive);
    void rebuildLayoutFromStore();

    // ---- Derived ----------------------------------------------------------------------------------

    [[nodiscard]] GraphEmphasis emphasis() const;
    [[nodiscard]] const NoteNode* arrivalNoteNode() const;
    [[nodiscard]] const NoteNode* selectedNoteNode() const;
    [[nodiscard]] QSet<QString> selectedNoteRelationshipIDs() const;
    [[nodiscard]] QSet<QUuid> selectedNoteNeighbourhood() const;
    /// 0 to 1 along the running flight, from the clock; 0 without a flight.
    [[nodiscard]] double journeyFlightProgress() const;
    [[nodiscard]] bool reduceMotion() const;
    [[nodiscard]] bool reduceTransparency() const;

    // ---- Selection and navigation -----------------------------------------------------------------

    /// A click on a note star: the relationship is deselected; unless a flight runs, the arrival card closes
    /// and the note is selected (and the map takes the keyboard focus).
    void selectNoteStar(const QUuid& noteID);
    /// Escape: clears a selected note and answers true; false (nothing done) without one.
    bool handleExit();
    void clearNoteSelection();
    /// Clears the note selection, then opens the star's note (a merged source opens its combined note).
    void openPreviewedNote(const NoteNode& node);
    void dismissArrivalCard();
    void dismissJourneyCompletion();
    /// Shows the current journey star's arrival card again, unless a flight runs or no journey rests.
    void restoreJourneyArrival();
    void closeReasonCard();
    /// Runs `body` and publishes its changes with the map's standard motion.
    void withGraphAnimation(const std::function<void()>& body);
    void setGraphFocused(bool focused);
    void setShowsCloseButton(bool shows);

    // ---- Camera -----------------------------------------------------------------------------------

    void setViewportSize(QSizeF size);
    [[nodiscard]] double fittingScale() const;
    [[nodiscard]] double effectiveScale() const;
    [[nodiscard]] QSizeF effectiveOffset() const;
    void zoom(double factor, std::optional<QPointF> anchor = std::nullopt);
    void resetZoom();
    /// Scale 1, offset zero, no topic or relationship selected, the journey ended; the note stays selected.
    void resetStarMap();
    void settleOffset(QSizeF proposed);
    void setClampedOffset(QSizeF proposed);
    /// A drag changing / ending with the predicted end translation that the view computes.
    void updatePan(QSizeF translation);
    void finishPan(QSizeF predictedEndTranslation);
    [[nodiscard]] QSizeF magnificationAnchorOffset(double magnification, QPointF anchor) const;
    void updateMagnification(double magnification, QPointF anchor);
    void finishMagnification(double magnification, QPointF anchor);
    void toggleTopicSelection(const QString& topicID);
    void showRelationshipReason(const NoteEdgeSegment& segment);
    /// A click at a canvas point that no star took: ignored during a flight or near a star; else the nearest
    /// line within reach shows its reason, and with none the note selection clears.
    void handleMapTap(QPointF canvasPoint);

    // ---- Line styles ------------------------------------------------------------------------------

    [[nodiscard]] GraphLineStyleSnapshot currentLineStyleSnapshot() const;
    /// The snapshot to draw now (by the clock).
    [[nodiscard]] GraphLineStyleSnapshot displayedLineStyles() const;
    void startLineTransition();
    void settleLineStyles();

    // ---- Journeys ---------------------------------------------------------------------------------

    void beginJourney(const QUuid& star, const std::optional<JourneyHop>& next, const QSet<QUuid>& visited);
    void focusCamera(const QUuid& star);
    void startJourneyFlight(const QUuid& target, const std::optional<QString>& edgeID, bool isWarp);
    void completeJourneyFlight(const GraphJourneyFlight& flight, const ConnectionGraphLayout& layout);
    void checkJourneyCompletion();
    void endJourney();
    [[nodiscard]] bool hasVisitedEveryStar() const;
    void endThoughtPath();
    /// The view went away: the running flight or reveal stops (the handle stays).
    void cancelJourneyFlightTask();
    [[nodiscard]] bool hasJourneyFlightTask() const { return m_journeyFlightTask != nullptr; }

    // ---- Journey actions --------------------------------------------------------------------------

    /// "从这里出发" without a journey, none for the journey's current star, "改道到这里" otherwise.
    [[nodiscard]] std::optional<QString> journeyActionTitle(const NoteNode& node) const;
    /// Starts a journey from the star, or re-routes a running one there.
    void performJourneyAction(const NoteNode& node);
    void startJourney(const QUuid& star);
    /// Flies from the current star to `star` at once: along their relationship, else by a warp.
    void rerouteJourney(const QUuid& star);
    /// The panel's wide button: the next hop, a warp to an unvisited star, or the completion check.
    void advanceJourney();

Q_SIGNALS:
    /// Stored values changed; the view animates what it draws towards them with `motion`.
    void stateChanged(const pinwharf::Motion& motion);
    void layoutChanged();

private:
    struct ClockTask;

    [[nodiscard]] ConnectionGraphLayout buildLayout(const NoteRelationshipArchive& archive) const;
    [[nodiscard]] double lowerScaleBound() const;
    [[nodiscard]] Motion unlessReduced(const Motion& motion) const;
    /// Starts a line cross-fade when the emphasis changed, then signals.
    void publish(const Motion& motion);
    void onArchiveChanged();
    void applyFlightDeparture(const std::optional<QString>& edgeID, const QUuid& target, const GraphJourneyFlight& flight,
                              const ConnectionGraphLayout& layout);
    void applyJourneyArrival(const GraphJourneyFlight& flight, const std::optional<JourneyHop>& next,
                             const QSet<QUuid>& visited, const ConnectionGraphLayout& layout);
    void clearJourney();
    void cancelFlightTaskSlot();
    void revealJourneyCompletion(const std::shared_ptr<ClockTask>& task);

    NoteRelationshipStore& m_store;
    Clock& m_clock;
    QList<NoteRecord> m_notes;
    std::optional<QSet<QUuid>> m_includedNoteIDs;
    std::optional<QString> m_initialTopicID;
    std::function<void(const QUuid&)> m_onOpenNote;
    std::function<QString(const NoteRecord&)> m_plainText;
    std::shared_ptr<const ConnectionGraphLayout> m_layout;
    ConnectionsGraphState m_state;
    GraphEmphasis m_publishedEmphasis;
    qint64 m_seenArchiveRevision = 0;
    TimerHandle m_lineSettleTimer;
    std::shared_ptr<ClockTask> m_journeyFlightTask;
};

} // namespace pinwharf
