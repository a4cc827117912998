/*
 * Keeps the interactive state of the star map: selection, camera, line cross-fades and journeys
 * from star to star. An immutable layout is built from the notes and the relationship archive, and
 * everything changeable sits in m_state. Actions edit m_state first and then call publish(), which
 * starts a line cross-fade if the emphasis changed and signals listeners with a motion; plain
 * gesture and view updates signal directly. A journey flight and the completion reveal share one
 * cancellable task slot, and a flight keeps the layout it took off with until it lands.
 */
#include "ui/starmap/ConnectionsGraphModel.h"

#include "platform/AppLanguage.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/starmap/StarMapCamera.h"
#include "ui/starmap/StarStyles.h"

#include <algorithm>
#include <cmath>

namespace pinwharf {

/// The one slot of the journey's timed work: a flight or the completion reveal, cancellable as a whole.
struct ConnectionsGraphModel::ClockTask {
    // The callbacks hold the task by shared pointer and test this flag, so a cancelled task stays
    // inert even after the slot has let go of it.
    bool cancelled = false;
    TimerHandle timer;
    void cancel()
    {
        cancelled = true;
        timer.cancel();
    }
};

ConnectionsGraphModel::ConnectionsGraphModel(QList<NoteRecord> notes, std::optional<QSet<QUuid>> includedNoteIDs,
                                             std::optional<QString> initialTopicID,
                                             std::function<void(const QUuid&)> onOpenNote, NoteRelationshipStore& store,
                                             Clock& clock, std::function<QString(const NoteRecord&)> plainText,
                                             QObject* parent)
    : QObject(parent),
      m_store(store),
      m_clock(clock),
      m_notes(std::move(notes)),
      m_includedNoteIDs(std::move(includedNoteIDs)),
      m_initialTopicID(std::move(initialTopicID)),
      m_onOpenNote(std::move(onOpenNote)),
      m_plainText(std::move(plainText))
{
    // Has to be filled in before the first buildLayout() below, which hands m_plainText on to the
    // layout.
    if (!m_plainText)
        m_plainText = [](const NoteRecord& note) { return NoteStore::shared().plainText(note); };
    m_state.lineTransitionGeneration = QUuid::createUuid();
    // Shared and const, so a flight can hold on to this layout while a rebuild puts another one in
    // m_layout.
    m_layout = std::make_shared<const ConnectionGraphLayout>(buildLayout(m_store.archive()));
    if (m_initialTopicID) {
        const auto it = m_layout->topicNodesByID.constFind(*m_initialTopicID);
        if (it != m_layout->topicNodesByID.cend()) {
            m_state.selectedTopicID = it->id;
            // Moves the canvas so that the topic lands in the middle: a topic 100 to the right of
            // the centre gives a width of -100. A key without a topic star leaves both selection
            // and camera as they were.
            m_state.settledOffset = QSizeF(canvasSize / 2 - it->position.x(), canvasSize / 2 - it->position.y());
        }
    }
    // Taken after the initial topic is selected, so that selection is the baseline and the first
    // publish() does not fade the lines for it.
    m_publishedEmphasis = emphasis();
    // Belongs to the archive just laid out; onArchiveChanged() compares against it to skip signals
    // that bring nothing new.
    m_seenArchiveRevision = m_store.archiveRevision();
    connect(&m_store, &NoteRelationshipStore::archiveChanged, this, &ConnectionsGraphModel::onArchiveChanged);
}

// Both pending callbacks capture this model, so neither may outlive it.
ConnectionsGraphModel::~ConnectionsGraphModel()
{
    m_lineSettleTimer.cancel();
    if (m_journeyFlightTask)
        m_journeyFlightTask->cancel();
}

// ---- Layout ---------------------------------------------------------------------------------------

ConnectionGraphLayout ConnectionsGraphModel::buildLayout(const NoteRelationshipArchive& archive) const
{
    return ConnectionGraphLayout::build(archive, m_notes, m_includedNoteIDs, m_initialTopicID, canvasSize,
                                        LayoutTexts{m_plainText, L(QStringLiteral("未命名随手记"))});
}

// Reduces each note to what makes setNotes() lay the map out again: id, display date and the ids
// of its original sources. The list comparison is ordered, so moving a note counts as a change
// too.
QList<NoteLayoutSignature> ConnectionsGraphModel::layoutSignatures() const
{
    QList<NoteLayoutSignature> signatures;
    signatures.reserve(m_notes.size());
    for (const NoteRecord& note : m_notes) {
        NoteLayoutSignature s{note.id, note.displayDate(), {}};
        for (const NoteOriginalSource& source : note.originalSources)
            s.originalSourceIDs.append(source.id);
        signatures.append(std::move(s));
    }
    return signatures;
}

void ConnectionsGraphModel::setNotes(QList<NoteRecord> notes)
{
    // Must be taken before the move below replaces the notes it describes. The new notes are
    // stored in either case; an edit that leaves the signatures equal reaches the map with the
    // next rebuild.
    const QList<NoteLayoutSignature> before = layoutSignatures();
    m_notes = std::move(notes);
    if (layoutSignatures() != before)
        rebuildLayoutFromStore();
}

void ConnectionsGraphModel::onArchiveChanged()
{
    // Every assignment is signalled; only a different archive lays the map out again.
    if (m_store.archiveRevision() == m_seenArchiveRevision)
        return;
    m_seenArchiveRevision = m_store.archiveRevision();
    rebuildLayout(m_store.archive());
}

void ConnectionsGraphModel::rebuildLayoutFromStore() { rebuildLayout(m_store.archive()); }

void ConnectionsGraphModel::rebuildLayout(const NoteRelationshipArchive& archive)
{
    // Replaces the pointer and not the layout behind it, so a flight under way still lands with
    // its own. Of the stored ids only the selected topic is checked against the new layout; the
    // node lookups answer a vanished note with null.
    m_layout = std::make_shared<const ConnectionGraphLayout>(buildLayout(archive));
    if (m_state.selectedTopicID && !m_layout->topicNodesByID.contains(*m_state.selectedTopicID))
        m_state.selectedTopicID.reset();
    // The lines jump to the new layout; a cross-fade still waiting to settle must not bring back the old one.
    m_lineSettleTimer.cancel();
    // A settle callback that runs despite the cancel finds a different generation and returns
    // without touching the styles.
    m_state.lineTransitionGeneration = QUuid::createUuid();
    m_state.settledLineStyles = currentLineStyleSnapshot();
    m_state.lineTransition.reset();
    // Dropping the topic may have changed the emphasis. Recording it here keeps the next publish()
    // from fading towards styles that are already settled.
    m_publishedEmphasis = emphasis();
    Q_EMIT layoutChanged();
    Q_EMIT stateChanged(Motion::none());
}

// ---- Derived --------------------------------------------------------------------------------------

GraphEmphasis ConnectionsGraphModel::emphasis() const
{
    // The part of the state whose change makes publish() fade the lines. Camera, viewport and card
    // visibility are left out, so panning or dismissing a card starts no cross-fade.
    return GraphEmphasis{m_state.selectedTopicID,         m_state.selectedNoteID,        m_state.selectedRelationshipID,
                         m_state.pathStartNoteID,         m_state.pathDestinationNoteID, m_state.pathEdgeIDs,
                         m_state.journeyCurrentNoteID,    m_state.journeyEdgeID,         m_state.journeyCandidateEdgeIDs,
                         m_state.journeyTrailEdgeIDs,     m_state.journeyCompletionRevealProgress};
}

const NoteNode* ConnectionsGraphModel::arrivalNoteNode() const
{
    // The result points into m_layout, so don't keep it across a rebuild. It is null without an
    // arrival card and also when the arrival star is missing from the current layout.
    if (!m_state.journeyArrivalNoteID)
        return nullptr;
    for (const NoteNode& node : m_layout->noteNodes)
        if (node.id == *m_state.journeyArrivalNoteID)
            return &node;
    return nullptr;
}

const NoteNode* ConnectionsGraphModel::selectedNoteNode() const
{
    if (!m_state.selectedNoteID)
        return nullptr;
    for (const NoteNode& node : m_layout->noteNodes)
        if (node.id == *m_state.selectedNoteID)
            return &node;
    return nullptr;
}

QSet<QString> ConnectionsGraphModel::selectedNoteRelationshipIDs() const
{
    // The qualifier is needed: inside the class the plain name finds this member, which takes no
    // arguments, and hides the free function.
    return pinwharf::selectedNoteRelationshipIDs(*m_layout, m_state.selectedNoteID);
}

QSet<QUuid> ConnectionsGraphModel::selectedNoteNeighbourhood() const
{
    return pinwharf::selectedNoteNeighbourhood(*m_layout, m_state.selectedNoteID);
}

double ConnectionsGraphModel::journeyFlightProgress() const
{
    // Also keeps a zero duration out of the division. A flight of 2 s that began at 10 reads 0.25
    // at 10.5, and the clamp holds it at 1 between its nominal end and the slightly later landing.
    if (!m_state.journeyFlight || m_state.journeyFlight->duration <= 0)
        return 0;
    return std::clamp((m_clock.monotonic() - m_state.journeyFlight->startedAt) / m_state.journeyFlight->duration, 0.0,
                      1.0);
}

bool ConnectionsGraphModel::reduceMotion() const { return DesignEnvironment::reduceMotion(); }
bool ConnectionsGraphModel::reduceTransparency() const { return DesignEnvironment::reduceTransparency(); }

Motion ConnectionsGraphModel::unlessReduced(const Motion& motion) const
{
    return reduceMotion() ? Motion::none() : motion;
}

void ConnectionsGraphModel::publish(const Motion& motion)
{
    // Callers must have finished their edits by now, since only the state as it stands is
    // compared. Several changes followed by one publish() therefore give one cross-fade.
    const GraphEmphasis now = emphasis();
    if (now != m_publishedEmphasis) {
        m_publishedEmphasis = now;
        startLineTransition();
    }
    Q_EMIT stateChanged(motion);
}

// ---- Selection and navigation ---------------------------------------------------------------------

void ConnectionsGraphModel::selectNoteStar(const QUuid& noteID)
{
    // An open reason card closes even during a flight, but the star itself is selected only when
    // nothing is flying, so the flight's state is not disturbed.
    m_state.selectedRelationshipID.reset();
    if (!m_state.journeyFlight) {
        m_state.journeyArrivalNoteID.reset();
        m_state.selectedNoteID = noteID;
        m_state.isGraphFocused = true;
    }
    publish(Motion::none());
}

bool ConnectionsGraphModel::handleExit()
{
    // The result tells the caller whether the exit was used up by closing a selection; false
    // leaves it free to act on the exit itself.
    if (!m_state.selectedNoteID)
        return false;
    clearNoteSelection();
    return true;
}

void ConnectionsGraphModel::clearNoteSelection()
{
    // Without a selection nothing is published and a dismissed arrival card stays dismissed, which
    // matters because handleMapTap() comes here for a tap on empty sky.
    if (!m_state.selectedNoteID)
        return;
    m_state.selectedNoteID.reset();
    publish(reduceMotion() ? Motion::easeOut(0.12) : Motion::spring(0.28, 1));
    restoreJourneyArrival();
}

void ConnectionsGraphModel::openPreviewedNote(const NoteNode& node)
{
    // Copied first, because the node may live in the layout and publish() runs listeners before
    // the id is used. The selection is gone by the time the callback opens the note.
    const QUuid target = node.openNoteID;
    m_state.selectedNoteID.reset();
    publish(Motion::none());
    if (m_onOpenNote)
        m_onOpenNote(target);
}

void ConnectionsGraphModel::dismissArrivalCard()
{
    m_state.journeyArrivalNoteID.reset();
    publish(Motion::none());
}

void ConnectionsGraphModel::dismissJourneyCompletion()
{
    withGraphAnimation([this] { m_state.showsJourneyCompletion = false; });
}

void ConnectionsGraphModel::restoreJourneyArrival()
{
    // Brings the card of the current star back once another card closes. During a flight there is
    // no arrival to show, and without a journey there is no current star.
    if (m_state.journeyFlight || !m_state.journeyCurrentNoteID)
        return;
    m_state.journeyArrivalNoteID = m_state.journeyCurrentNoteID;
    publish(unlessReduced(Motion::spring(0.28, 1)));
}

void ConnectionsGraphModel::closeReasonCard()
{
    m_state.selectedRelationshipID.reset();
    publish(Motion::none());
    restoreJourneyArrival();
}

void ConnectionsGraphModel::withGraphAnimation(const std::function<void()>& body)
{
    // Runs before publish() so that its edits are part of the emphasis comparison. Reduced motion
    // still gets a short ease here, whereas unlessReduced() drops the motion entirely.
    body();
    publish(reduceMotion() ? Motion::easeInOut(0.16) : Motion::spring(0.36, 1));
}

void ConnectionsGraphModel::setGraphFocused(bool focused)
{
    // Focus is not part of the emphasis, so the signal goes out directly and no line fade is
    // considered; the close button and viewport setters do the same.
    m_state.isGraphFocused = focused;
    Q_EMIT stateChanged(Motion::none());
}

void ConnectionsGraphModel::setShowsCloseButton(bool shows)
{
    m_state.showsCloseButton = shows;
    Q_EMIT stateChanged(Motion::none());
}

// ---- Camera ---------------------------------------------------------------------------------------

double ConnectionsGraphModel::lowerScaleBound() const
{
    // Depends on the completion view as well as the viewport, so the same zoom request can be
    // limited differently once a journey is complete.
    return StarMapCamera::lowerScaleBound(m_state.isPresentingJourneyCompletion, m_state.viewportSize);
}

void ConnectionsGraphModel::setViewportSize(QSizeF size)
{
    m_state.viewportSize = size;
    Q_EMIT stateChanged(Motion::none());
}

double ConnectionsGraphModel::fittingScale() const { return StarMapCamera::fittingScale(m_state.viewportSize); }

// Combines the settled camera with the gesture in progress. Gesture updates write only the gesture
// fields, and the finishing calls fold them into the settled ones.
double ConnectionsGraphModel::effectiveScale() const
{
    return StarMapCamera::effectiveScale(m_state.settledScale, m_state.gestureScale, lowerScaleBound());
}

QSizeF ConnectionsGraphModel::effectiveOffset() const
{
    return StarMapCamera::effectiveOffset(m_state.settledOffset, m_state.gestureOffset,
                                          m_state.gestureMagnificationOffset);
}

void ConnectionsGraphModel::zoom(double factor, std::optional<QPointF> anchor)
{
    const auto camera = StarMapCamera::zoom({m_state.settledScale, m_state.settledOffset}, factor, anchor,
                                            m_state.viewportSize, lowerScaleBound());
    // No camera means the zoom changes nothing, so neither state nor signal is touched.
    if (!camera)
        return;
    m_state.settledScale = camera->scale;
    m_state.settledOffset = camera->offset;
    publish(unlessReduced(Motion::spring(0.28, 1)));
}

void ConnectionsGraphModel::resetZoom()
{
    m_state.settledScale = 1;
    m_state.settledOffset = QSizeF(0, 0);
    publish(unlessReduced(Motion::spring(0.36, 1)));
}

void ConnectionsGraphModel::resetStarMap()
{
    m_state.settledScale = 1;
    m_state.settledOffset = QSizeF(0, 0);
    m_state.selectedTopicID.reset();
    m_state.selectedRelationshipID.reset();
    // This and clearJourney() only edit state; the single publish() below shows the whole reset as
    // one step.
    endThoughtPath();
    clearJourney();
    publish(unlessReduced(Motion::spring(0.36, 1)));
}

void ConnectionsGraphModel::settleOffset(QSizeF proposed)
{
    m_state.settledOffset = StarMapCamera::clampOffset(proposed, m_state.settledScale);
    publish(unlessReduced(Motion::spring(0.36, 1)));
}

void ConnectionsGraphModel::setClampedOffset(QSizeF proposed)
{
    m_state.settledOffset = StarMapCamera::clampOffset(proposed, m_state.settledScale);
    publish(Motion::none());
}

void ConnectionsGraphModel::updatePan(QSizeF translation)
{
    m_state.gestureOffset = translation;
    Q_EMIT stateChanged(Motion::none());
}

void ConnectionsGraphModel::finishPan(QSizeF predictedEndTranslation)
{
    // Cleared before the translation enters the settled offset, otherwise it would count twice.
    // With a settled width of 40 and a predicted end of 100, 140 is proposed and then clamped.
    m_state.gestureOffset = QSizeF(0, 0);
    settleOffset(m_state.settledOffset + predictedEndTranslation);
}

QSizeF ConnectionsGraphModel::magnificationAnchorOffset(double magnification, QPointF anchor) const
{
    return StarMapCamera::magnificationAnchorOffset(m_state.settledScale, magnification, anchor, lowerScaleBound());
}

void ConnectionsGraphModel::updateMagnification(double magnification, QPointF anchor)
{
    m_state.gestureScale = magnification;
    m_state.gestureMagnificationOffset = magnificationAnchorOffset(magnification, anchor);
    Q_EMIT stateChanged(Motion::none());
}

void ConnectionsGraphModel::finishMagnification(double magnification, QPointF anchor)
{
    // The target scale and the offset are both worked out from the old settled scale, so they must
    // come before the assignments below. A settled 1.5 magnified by 1.2 aims at 1.8 before
    // clamping.
    const double target = StarMapCamera::clampScale(m_state.settledScale * magnification, lowerScaleBound());
    const QSizeF offset =
        StarMapCamera::clampOffset(m_state.settledOffset + magnificationAnchorOffset(magnification, anchor), target);
    m_state.settledScale = target;
    m_state.settledOffset = offset;
    // The gesture scale is a factor, so its resting value is 1 and not 0. Leaving the old factor
    // would apply the magnification a second time on top of the settled scale.
    m_state.gestureScale = 1;
    m_state.gestureMagnificationOffset = QSizeF(0, 0);
    publish(Motion::none());
}

void ConnectionsGraphModel::toggleTopicSelection(const QString& topicID)
{
    if (m_state.selectedTopicID == topicID)
        m_state.selectedTopicID.reset();
    else
        m_state.selectedTopicID = topicID;
    publish(unlessReduced(Motion::spring(0.28, 1)));
}

void ConnectionsGraphModel::showRelationshipReason(const NoteEdgeSegment& segment)
{
    // A flight sets its own selection and arrival state, so the card has to wait until it has
    // landed.
    if (m_state.journeyFlight)
        return;
    m_state.journeyArrivalNoteID.reset();
    m_state.selectedNoteID.reset();
    m_state.selectedRelationshipID = segment.relationship.id;
    publish(Motion::none());
}

void ConnectionsGraphModel::handleMapTap(QPointF canvasPoint)
{
    // The effective scale includes a pinch in progress, so the hit test matches what is on screen.
    // A line opens its reason card, empty sky clears the note selection, and other results change
    // nothing here.
    const StarStyles::MapTap tap = StarStyles::mapTap(canvasPoint, *m_layout, m_state, effectiveScale());
    if (tap.result == StarStyles::MapTapResult::line) {
        m_state.journeyArrivalNoteID.reset();
        m_state.selectedNoteID.reset();
        m_state.selectedRelationshipID = tap.segment->relationship.id;
        publish(Motion::none());
    } else if (tap.result == StarStyles::MapTapResult::nothing) {
        clearNoteSelection();
    }
}

// ---- Line styles ----------------------------------------------------------------------------------

GraphLineStyleSnapshot ConnectionsGraphModel::currentLineStyleSnapshot() const
{
    // The completion flag is passed beside the emphasis because it affects the styles without
    // being part of it.
    const GraphEmphasis now = emphasis();
    return pinwharf::currentLineStyleSnapshot(LineStyleInputs{*m_layout, now, m_state.isPresentingJourneyCompletion});
}

GraphLineStyleSnapshot ConnectionsGraphModel::displayedLineStyles() const
{
    // Until something has settled or a fade is running there is nothing stored to show, so the
    // styles come straight from the state. Afterwards the stored ones are used, blended by the
    // clock during a fade.
    if (!m_state.lineTransition && !m_state.settledLineStyles)
        return currentLineStyleSnapshot();
    return pinwharf::displayedLineStyles(m_state.lineTransition,
                                         m_state.settledLineStyles.value_or(GraphLineStyleSnapshot{}),
                                         m_clock.monotonic());
}

void ConnectionsGraphModel::settleLineStyles()
{
    // Computed afresh from the state instead of taken from the running fade, which is dropped
    // along with its start and target.
    m_state.settledLineStyles = currentLineStyleSnapshot();
    m_state.lineTransition.reset();
    Q_EMIT stateChanged(Motion::none());
}

void ConnectionsGraphModel::startLineTransition()
{
    GraphLineStyleSnapshot target = currentLineStyleSnapshot();
    // Settles on the target at once. No signal is sent from here, because publish() emits one
    // right after this returns.
    if (reduceMotion()) {
        m_lineSettleTimer.cancel();
        m_state.settledLineStyles = std::move(target);
        m_state.lineTransition.reset();
        return;
    }
    const double now = m_clock.monotonic();
    // Read before the running transition is replaced, so a fade interrupted halfway continues from
    // the mixed styles on screen instead of jumping.
    GraphLineStyleSnapshot from = displayedLineStyles();
    const QUuid generation = QUuid::createUuid();
    m_state.lineTransitionGeneration = generation;
    // The slower fade goes with the completion reveal and matches the motion of 0.95 published
    // with it.
    const double duration =
        m_state.isPresentingJourneyCompletion && m_state.journeyCompletionRevealProgress > 0 ? 0.95 : 0.32;
    m_state.lineTransition = GraphLineTransition{std::move(from), target, now, duration};
    // Whole milliseconds plus 20, so the fade has reached its end before it is settled: 0.32 s
    // settles after 0.34 s and 0.95 s after 0.97 s.
    const double delay = (std::floor(duration * 1000) + 20) / 1000;
    m_lineSettleTimer = m_clock.schedule(delay, this, [this, generation, target = std::move(target)] {
        // A newer fade or a rebuild has replaced the generation, and this target is out of date.
        if (m_state.lineTransitionGeneration != generation)
            return;
        m_state.settledLineStyles = target;
        m_state.lineTransition.reset();
        Q_EMIT stateChanged(Motion::none());
    });
}

// ---- Journeys -------------------------------------------------------------------------------------

bool ConnectionsGraphModel::hasVisitedEveryStar() const
{
    // all_of is true for an empty list, so without this an empty sky would count as a completed
    // journey.
    if (m_layout->noteNodes.isEmpty())
        return false;
    return std::all_of(m_layout->noteNodes.cbegin(), m_layout->noteNodes.cend(),
                       [&](const NoteNode& node) { return m_state.journeyVisitedNoteIDs.contains(node.id); });
}

void ConnectionsGraphModel::endThoughtPath()
{
    // Clearing the start also unblocks journeys, since startJourneyFlight() refuses to fly while a
    // path start is set. Callers publish.
    m_state.pathStartNoteID.reset();
    m_state.pathDestinationNoteID.reset();
    m_state.pathEdgeIDs.clear();
    m_state.pathNoteIDs.clear();
    m_state.pathFailureMessage.reset();
}

void ConnectionsGraphModel::cancelFlightTaskSlot()
{
    // The cancelled task stays in the slot; callers that go on to replace or release it do so
    // themselves.
    if (m_journeyFlightTask)
        m_journeyFlightTask->cancel();
}

void ConnectionsGraphModel::cancelJourneyFlightTask() { cancelFlightTaskSlot(); }

void ConnectionsGraphModel::beginJourney(const QUuid& star, const std::optional<JourneyHop>& next,
                                         const QSet<QUuid>& visited)
{
    m_state.selectedNoteID.reset();
    m_state.selectedRelationshipID.reset();
    m_state.selectedTopicID.reset();
    endThoughtPath();
    m_state.journeyCurrentNoteID = star;
    // The planned hop is also the only candidate. Without one, all four fields are empty and
    // advanceJourney() looks for a warp instead.
    m_state.journeyNextNoteID = next ? std::optional(next->noteID) : std::nullopt;
    m_state.journeyEdgeID = next ? std::optional(next->relationshipID) : std::nullopt;
    m_state.journeyCandidateNoteIDs = next ? QSet<QUuid>{next->noteID} : QSet<QUuid>{};
    m_state.journeyCandidateEdgeIDs = next ? QSet<QString>{next->relationshipID} : QSet<QString>{};
    // Inserted and not assigned, so the trail grows from earlier journeys; `visited` likewise
    // arrives with the star already added by startJourney().
    m_state.journeyTrailNoteIDs.insert(star);
    m_state.journeyVisitedNoteIDs = visited;
    m_state.journeyCurrentTitle = m_layout->noteTitle(star).value_or(QString());
    m_state.journeyNextTitle = next ? m_layout->noteTitle(next->noteID).value_or(QString()) : QString();
    m_state.journeyFlight.reset();
    m_state.journeyArrivalNoteID = star;
    m_state.showsJourneyCompletion = false;
    m_state.isPresentingJourneyCompletion = false;
    m_state.journeyCompletionRevealProgress = 0;
    publish(unlessReduced(Motion::spring(0.36, 1)));
}

void ConnectionsGraphModel::focusCamera(const QUuid& star)
{
    const std::optional<QPointF> p = notePosition(star, *m_layout, m_clock.now());
    if (!p)
        return;
    // Zooms in to at least 1.22 but never out. From scale 1, a star 100 right of the centre gives
    // a width of -122 before clamping; from scale 2 the scale stays and the width is -200.
    const double scale = std::max(1.22, m_state.settledScale);
    m_state.settledScale = scale;
    m_state.settledOffset = StarMapCamera::clampOffset(
        QSizeF((canvasSize / 2 - p->x()) * scale, (canvasSize / 2 - p->y()) * scale), scale);
    publish(unlessReduced(Motion::spring(0.6, 0.9)));
}

void ConnectionsGraphModel::startJourneyFlight(const QUuid& target, const std::optional<QString>& edgeID, bool isWarp)
{
    // A flight needs a current star to leave from, a different star to reach, no thought path and
    // no other flight.
    if (m_state.pathStartNoteID || !m_state.journeyCurrentNoteID || target == *m_state.journeyCurrentNoteID
        || m_state.journeyFlight)
        return;
    cancelFlightTaskSlot();
    const double duration = isWarp ? journeyWarpDuration : journeyFlightDuration;
    const GraphJourneyFlight flight{QUuid::createUuid(), edgeID,   *m_state.journeyCurrentNoteID, target, isWarp,
                                    duration,            m_clock.monotonic()};
    focusCamera(target);
    // Held until landing, so the titles and the next hop come from the layout the flight started
    // with even if the archive changes on the way.
    const std::shared_ptr<const ConnectionGraphLayout> layout = m_layout;
    // Departs and lands within this call, so listeners are never told of a flight in progress.
    if (reduceMotion()) {
        applyFlightDeparture(edgeID, target, flight, *layout);
        completeJourneyFlight(flight, *layout);
        return;
    }
    applyFlightDeparture(edgeID, target, flight, *layout);
    publish(Motion::none());
    auto task = std::make_shared<ClockTask>();
    m_journeyFlightTask = task;
    // Truncated to milliseconds plus 50, so the landing follows the moment the progress reaches 1;
    // a duration of 1.5 s would land after 1.55 s.
    const double delay = double(qint64(duration * 1000) + 50) / 1000;
    task->timer = m_clock.schedule(delay, this, [this, task, flight, layout] {
        if (task->cancelled)
            return;
        // The id ties the landing to its own flight, so it does nothing once that flight has been
        // cleared or another has taken its place.
        if (!m_state.journeyFlight || m_state.journeyFlight->id != flight.id)
            return;
        completeJourneyFlight(flight, *layout);
    });
}

void ConnectionsGraphModel::applyFlightDeparture(const std::optional<QString>& edgeID, const QUuid& target,
                                                 const GraphJourneyFlight& flight, const ConnectionGraphLayout& layout)
{
    m_state.selectedNoteID.reset();
    m_state.selectedRelationshipID.reset();
    m_state.journeyArrivalNoteID.reset();
    m_state.journeyNextNoteID.reset();
    m_state.journeyEdgeID = edgeID;
    m_state.journeyCandidateNoteIDs = {target};
    // A warp follows no relationship, so it has a target star but no candidate line. The current
    // star stays the departure star until the landing.
    m_state.journeyCandidateEdgeIDs = edgeID ? QSet<QString>{*edgeID} : QSet<QString>{};
    m_state.journeyNextTitle = layout.noteTitle(target).value_or(QString());
    m_state.journeyFlight = flight;
}

void ConnectionsGraphModel::completeJourneyFlight(const GraphJourneyFlight& flight, const ConnectionGraphLayout& layout)
{
    QSet<QUuid> visited = m_state.journeyVisitedNoteIDs;
    // Added before the next hop is chosen, because the search only offers unvisited stars.
    visited.insert(flight.toNoteID);
    const std::optional<JourneyHop> next = layout.nextJourneyHop(flight.toNoteID, visited);
    applyJourneyArrival(flight, next, visited, layout);
    publish(Motion::none());
    checkJourneyCompletion();
}

void ConnectionsGraphModel::applyJourneyArrival(const GraphJourneyFlight& flight, const std::optional<JourneyHop>& next,
                                                const QSet<QUuid>& visited, const ConnectionGraphLayout& layout)
{
    m_state.journeyCurrentNoteID = flight.toNoteID;
    m_state.journeyNextNoteID = next ? std::optional(next->noteID) : std::nullopt;
    m_state.journeyEdgeID = next ? std::optional(next->relationshipID) : std::nullopt;
    m_state.journeyCandidateNoteIDs = next ? QSet<QUuid>{next->noteID} : QSet<QUuid>{};
    m_state.journeyCandidateEdgeIDs = next ? QSet<QString>{next->relationshipID} : QSet<QString>{};
    m_state.journeyTrailNoteIDs.insert(flight.fromNoteID);
    m_state.journeyTrailNoteIDs.insert(flight.toNoteID);
    // A warp adds its two stars to the trail but no line between them.
    if (flight.edgeID)
        m_state.journeyTrailEdgeIDs.insert(*flight.edgeID);
    m_state.journeyVisitedNoteIDs = visited;
    m_state.journeyCurrentTitle = layout.noteTitle(flight.toNoteID).value_or(QString());
    m_state.journeyNextTitle = next ? layout.noteTitle(next->noteID).value_or(QString()) : QString();
    // The flight passed in is the caller's own copy, so it can still be read below after the
    // stored one is gone.
    m_state.journeyFlight.reset();
    m_state.journeyArrivalNoteID = flight.toNoteID;
    m_journeyFlightTask.reset();
}

void ConnectionsGraphModel::checkJourneyCompletion()
{
    // The second condition makes repeated calls harmless: a completion already on show is not
    // started again.
    if (!hasVisitedEveryStar() || m_state.isPresentingJourneyCompletion)
        return;
    cancelFlightTaskSlot();
    m_state.journeyArrivalNoteID.reset();
    if (reduceMotion()) {
        // Goes straight to the end state of the animated branch below, with full reveal and card
        // in one publish().
        m_state.isPresentingJourneyCompletion = true;
        m_state.journeyCompletionRevealProgress = 0;
        m_state.settledScale = fittingScale();
        m_state.settledOffset = QSizeF(0, 0);
        m_state.journeyCompletionRevealProgress = 1;
        m_state.showsJourneyCompletion = true;
        m_journeyFlightTask.reset();
        publish(Motion::none());
        return;
    }
    m_state.isPresentingJourneyCompletion = true;
    m_state.journeyCompletionRevealProgress = 0;
    m_state.settledScale = fittingScale();
    m_state.settledOffset = QSizeF(0, 0);
    // The camera pulls back first. The reveal progress is still 0, and the lines get their slow
    // fade when it rises to 1.
    publish(Motion::easeInOut(0.72));
    auto task = std::make_shared<ClockTask>();
    m_journeyFlightTask = task;
    revealJourneyCompletion(task);
}

void ConnectionsGraphModel::revealJourneyCompletion(const std::shared_ptr<ClockTask>& task)
{
    task->timer = m_clock.schedule(0.46, this, [this, task] {
        // Checked again because a rebuild during the wait can add an unvisited star, and the
        // journey is then no longer complete.
        if (task->cancelled || !hasVisitedEveryStar() || !m_state.isPresentingJourneyCompletion)
            return;
        m_state.journeyCompletionRevealProgress = 1;
        publish(Motion::easeInOut(0.95));
        // Stored in the same task, so one cancel stops whichever stage is pending. 1.02 s leaves
        // room for the 0.95 s fade; the card appears about 1.48 s after the camera begins to pull
        // back.
        task->timer = m_clock.schedule(1.02, this, [this, task] {
            if (task->cancelled || !hasVisitedEveryStar() || m_state.journeyCompletionRevealProgress < 1)
                return;
            withGraphAnimation([this] { m_state.showsJourneyCompletion = true; });
            // publish() has just run listeners, which may have put other work in the slot; only
            // this task's own entry is released.
            if (m_journeyFlightTask == task)
                m_journeyFlightTask.reset();
        });
    });
}

void ConnectionsGraphModel::clearJourney()
{
    // Comes first so that no landing or reveal acts on the cleared state. The visited and trail
    // sets are kept, and the next startJourney() builds on them.
    cancelFlightTaskSlot();
    m_state.journeyCurrentNoteID.reset();
    m_state.journeyNextNoteID.reset();
    m_state.journeyEdgeID.reset();
    m_state.journeyCandidateNoteIDs.clear();
    m_state.journeyCandidateEdgeIDs.clear();
    m_state.journeyCurrentTitle.clear();
    m_state.journeyNextTitle.clear();
    m_state.journeyFlight.reset();
    m_state.journeyArrivalNoteID.reset();
    m_journeyFlightTask.reset();
    m_state.showsJourneyCompletion = false;
    m_state.isPresentingJourneyCompletion = false;
    m_state.journeyCompletionRevealProgress = 0;
}

void ConnectionsGraphModel::endJourney()
{
    clearJourney();
    publish(Motion::none());
}

// ---- Journey actions ------------------------------------------------------------------------------

std::optional<QString> ConnectionsGraphModel::journeyActionTitle(const NoteNode& node) const
{
    if (!m_state.journeyCurrentNoteID)
        return L(QStringLiteral("从这里出发"));
    // The current star offers no action; performJourneyAction() on it ends in rerouteJourney(),
    // which returns at once.
    if (*m_state.journeyCurrentNoteID == node.id)
        return std::nullopt;
    return L(QStringLiteral("改道到这里"));
}

void ConnectionsGraphModel::performJourneyAction(const NoteNode& node)
{
    if (!m_state.journeyCurrentNoteID)
        startJourney(node.id);
    else
        rerouteJourney(node.id);
}

void ConnectionsGraphModel::startJourney(const QUuid& star)
{
    cancelFlightTaskSlot();
    QSet<QUuid> visited = m_state.journeyVisitedNoteIDs;
    // Added before the search so the star counts as seen. On a map with a single star this already
    // completes the journey, and the check at the end starts the reveal.
    visited.insert(star);
    const std::optional<JourneyHop> next = m_layout->nextJourneyHop(star, visited);
    beginJourney(star, next, visited);
    focusCamera(star);
    checkJourneyCompletion();
}

void ConnectionsGraphModel::rerouteJourney(const QUuid& star)
{
    if (!m_state.journeyCurrentNoteID || *m_state.journeyCurrentNoteID == star || m_state.journeyFlight)
        return;
    // With a direct relationship the flight follows its line and later adds it to the trail;
    // without one it becomes a warp.
    const NoteEdgeSegment* segment = m_layout->edgeSegmentBetween(*m_state.journeyCurrentNoteID, star);
    startJourneyFlight(star, segment ? std::optional(segment->relationship.id) : std::nullopt, segment == nullptr);
}

void ConnectionsGraphModel::advanceJourney()
{
    if (m_state.journeyFlight || !m_state.journeyCurrentNoteID)
        return;
    // Order matters: completion first, then the planned hop, then a warp. With A linked to B and C
    // on its own, a journey from A flies to B, finds no next hop there, warps to C and completes
    // on landing.
    if (hasVisitedEveryStar()) {
        checkJourneyCompletion();
        return;
    }
    if (m_state.journeyNextNoteID) {
        startJourneyFlight(*m_state.journeyNextNoteID, m_state.journeyEdgeID, false);
        return;
    }
    if (const std::optional<QUuid> target = m_layout->warpTarget(m_state.journeyVisitedNoteIDs))
        startJourneyFlight(*target, std::nullopt, true);
    else
        checkJourneyCompletion();
}

} // namespace pinwharf
