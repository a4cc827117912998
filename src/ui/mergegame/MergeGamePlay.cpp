/*
 * Plays out the moves on the table: dragging, discarding, merging, undoing and swapping cards. A
 * discard, merge or swap marks itself as running (discardingNoteID, isMerging or isSwapping), asks
 * for its motion and starts a detached coroutine, which sleeps while the motion plays and then
 * changes the board. The coroutines here hold a QPointer to the model and check it after the wait,
 * since the model may be gone by then. A merge that succeeds refills one slot from the deck and
 * starts an undo offer, and without reduce motion also a timed reveal; each has its own
 * cancellation token, so that a later merge can end the earlier one's wait.
 */
#include "ui/mergegame/MergeGameModel.h"

#include "app/NoteChangeRefusal.h"
#include "platform/Timing.h"

#include <algorithm>

namespace pinwharf {

namespace {

std::optional<int> mergePlaySlotOf(const std::array<std::optional<QUuid>, MergeGameModel::kSlotCount>& board,
                                   const QUuid& id)
{
    // An empty slot never equals an id, not even a null one.
    for (int i = 0; i < MergeGameModel::kSlotCount; ++i)
        if (board[size_t(i)] == id)
            return i;
    return std::nullopt;
}

} // namespace

// ---- Dragging ---------------------------------------------------------------------------------------------

void MergeGameModel::setTrashFrame(std::optional<QRectF> frame)
{
    if (trashFrameInTable == frame)
        return;
    trashFrameInTable = frame;
}

std::optional<QRectF> MergeGameModel::trashHitFrame() const
{
    if (!trashFrameInTable)
        return std::nullopt;
    // A frame of 80 by 60 is hit as one of 96 by 76 around the same centre.
    return trashFrameInTable->adjusted(-8, -8, 8, 8);
}

std::optional<int> MergeGameModel::slotTargetAt(QPointF location, int ownSlot, const MergeBoardGeometry& board) const
{
    const int slot = board.slotAt(location);
    // A card's own slot is no target, so letting go over it leads to the snap back. An empty slot
    // can be returned; handleDragEnd checks that a card lies there.
    if (slot < 0 || slot == ownSlot)
        return std::nullopt;
    return slot;
}

void MergeGameModel::handleDragChange(QPointF location, QSizeF translation, const QUuid& id, int slot,
                                      const MergeBoardGeometry& board)
{
    if (discardingNoteID || isMerging || isSwapping)
        return;
    draggedNoteID = id;
    dragTranslation = translation;
    const std::optional<QRectF> hit = trashHitFrame();
    // The trash is tested before the slots, here and in handleDragEnd, so where the two overlap
    // the drop does what was highlighted.
    const bool overTrash = hit && hit->contains(location);
    isTrashTargeted = overTrash;
    hoveredSlot = overTrash ? std::nullopt : slotTargetAt(location, slot, board);
    Q_EMIT changed();
}

void MergeGameModel::resetDrag()
{
    draggedNoteID.reset();
    hoveredSlot.reset();
    dragTranslation = QSizeF(0, 0);
    isTrashTargeted = false;
}

void MergeGameModel::handleDragEnd(QPointF location, const QUuid& id, int slot, const MergeBoardGeometry& board)
{
    // A drag whose changes were all refused (a discard, merge or swap ran) ends as it began: with nothing.
    if (draggedNoteID != id)
        return;
    const std::optional<QRectF> hit = trashHitFrame();
    if (hit && hit->contains(location)) {
        discardCard(id);
        return;
    }
    if (const std::optional<int> target = slotTargetAt(location, slot, board); target && boardIDs[size_t(*target)]) {
        beginMerge(id, *boardIDs[size_t(*target)]);
        return;
    }
    // The card flies back to its slot from where it was let go.
    Q_EMIT motionRequested(Animated::snapBack, slot, 1.0, Motion::none());
    // The first request goes out before this reset clears dragTranslation, so a listener can still
    // read where the card was let go.
    resetDrag();
    Q_EMIT motionRequested(Animated::snapBack, slot, 0.0, cardMotion());
    Q_EMIT changed();
}

void MergeGameModel::beginMerge(const QUuid& sourceID, const QUuid& targetID)
{
    // Copies: the ids may live in `selectedIDs`, which changes below.
    const QUuid source = sourceID;
    const QUuid target = targetID;
    if (source == target || isMerging)
        return;
    // Both cards must lie on the board. Their slots are looked up now and handed to runMerge,
    // which needs them after the wait.
    const std::optional<int> sourceSlot = mergePlaySlotOf(boardIDs, source);
    const std::optional<int> targetSlot = mergePlaySlotOf(boardIDs, target);
    if (!sourceSlot || !targetSlot)
        return;
    selectedIDs = {source, target};
    resetDrag();
    // Set before the coroutine starts: from here on further merges, drags, selection changes and
    // swaps are refused until runMerge clears it.
    isMerging = true;
    setMergePulse(true, reduceMotion ? Motion::easeInOut(0.16) : Motion::spring(0.36, 1.0));
    Q_EMIT changed();
    detach(runMerge(source, target, *sourceSlot, *targetSlot));
}

void MergeGameModel::discardCard(const QUuid& discardedID)
{
    // A copy, because the reference may point into draggedNoteID, which resetDrag clears below.
    const QUuid id = discardedID;
    if (discardingNoteID)
        return;
    const std::optional<int> slot = mergePlaySlotOf(boardIDs, id);
    if (!slot)
        return;
    // The flight starts where the drag left the card.
    Q_EMIT motionRequested(Animated::discardProgress, *slot, 0.0, Motion::none());
    // One of draggedNoteID and discardingNoteID has to be set for the trash area to count as
    // shown; this one takes over before the drag is reset.
    discardingNoteID = id;
    resetDrag();
    Q_EMIT motionRequested(Animated::discardProgress, *slot, 1.0,
                           reduceMotion ? Motion::linear(0.06) : Motion::easeIn(0.34));
    Q_EMIT changed();
    detach(runDiscard(id, *slot));
}

QCoro::Task<void> MergeGameModel::runDiscard(QUuid id, int slot)
{
    QPointer<MergeGameModel> self(this);
    QCoro::Task<bool> sleeping = m_clock->sleep(reduceMotion ? 0.06 : 0.34);
    const bool slept = co_await std::move(sleeping);
    Q_UNUSED(slept);
    // After the wait the model may be gone, or the discard may no longer be the current one; in
    // both cases nothing is touched.
    if (!self || discardingNoteID != id)
        co_return;
    selectedIDs.removeAll(id);
    // The id leaves the deck before drawFromDeck runs, so the discarded card cannot come back as
    // its own replacement.
    deckIDs.removeAll(id);
    if (previewNote && previewNote->id == id)
        previewNote.reset();
    boardIDs[size_t(slot)].reset();
    discardingNoteID.reset();
    if (isPractice())
        practiceNotes.removeIf([&](const NoteRecord& card) { return card.id == id; });
    else
        // A refusal (recovery mode) still takes the card off the table; the note stays safe in the store.
        (void)m_store->trashNotes({id});
    // With an empty deck the slot simply stays empty.
    if (const std::optional<QUuid> next = drawFromDeck())
        dealIntoSlot(*next, slot, reduceMotion ? 0.05 : 0.28);
    Q_EMIT changed();
}

// ---- Merging ----------------------------------------------------------------------------------------------

void MergeGameModel::setMergePulse(bool on, const Motion& motion)
{
    mergePulse = on;
    Q_EMIT motionRequested(Animated::mergePulse, -1, on ? 1.0 : 0.0, motion);
}

QSizeF MergeGameModel::revealOffset(int revealSlot, int sourceSlot, int targetSlot, QSizeF pitch)
{
    // Slots run row by row, three to a row. Merging slots 0 and 5 and revealing on 0 gives a
    // middle column of 1 and a middle row of 0.5; with a pitch of 112 by 155 the card starts 112
    // to the right and 77.5 down.
    auto column = [](int slot) { return double(slot % 3); };
    auto row = [](int slot) { return double(slot / 3); };
    return QSizeF(((column(sourceSlot) + column(targetSlot)) * 0.5 - column(revealSlot)) * pitch.width(),
                  ((row(sourceSlot) + row(targetSlot)) * 0.5 - row(revealSlot)) * pitch.height());
}

QCoro::Task<void> MergeGameModel::runMerge(QUuid source, QUuid target, int sourceSlot, int targetSlot)
{
    QPointer<MergeGameModel> self(this);
    // Store, toasts and the mode are copied before the wait, because the members cannot be read
    // once the model is gone. A practice merge is dropped in that case, as its cards went with the
    // model.
    QPointer<NoteStore> store(m_store);
    QPointer<StatusToastCenter> toasts(m_toasts);
    const bool practice = isPractice();
    QCoro::Task<bool> sleeping = m_clock->sleep(reduceMotion ? 0.08 : 0.48);
    const bool slept = co_await std::move(sleeping);
    Q_UNUSED(slept);
    if (!self) {
        // The sheet closed while the cards leaned together: the merge the user asked for still happens.
        if (!practice && store && !store->mergeNotes(source, target) && toasts)
            showUnreadableNoteBody(*toasts, *store, {source, target});
        co_return;
    }
    const std::optional<NoteStore::MergeUndoToken> token = mergeCards(source, target);
    // In practice mode this happens when one of the two ids no longer resolves to a card.
    if (!token) {
        if (!practice && m_toasts)
            showUnreadableNoteBody(*m_toasts, *m_store, {source, target});
        // Refused: the two cards ease back apart.
        setMergePulse(false, tableMotion());
        isMerging = false;
        selectedIDs.clear();
        Q_EMIT changed();
        co_return;
    }
    // Both slots are cleared before the reveal, which puts the merged card into one of them.
    clearMergedSlots(sourceSlot, targetSlot);
    isMerging = false;
    ++mergedCount;
    // Merging slots 6 and 2 shows the merged card on 2 and refills 6, whichever card was dragged.
    const int revealAt = std::min(sourceSlot, targetSlot);
    const int refillAt = std::max(sourceSlot, targetSlot);
    revealMergedCard(token->mergedNoteID, revealAt, sourceSlot, targetSlot);
    // Reset first, so that it stays empty when the deck has no card to give. undoLastMerge reads
    // it to decide where the second card goes.
    lastAutoFilledSlot.reset();
    if (const std::optional<QUuid> next = drawFromDeck()) {
        dealIntoSlot(*next, refillAt, 0.48);
        lastAutoFilledSlot = refillAt;
    }
    offerUndo(*token);
    Q_EMIT changed();
}

void MergeGameModel::clearMergedSlots(int sourceSlot, int targetSlot)
{
    boardIDs[size_t(sourceSlot)].reset();
    boardIDs[size_t(targetSlot)].reset();
    // The pulse drops to 0 without motion, so the card that next lands in one of these slots is
    // not drawn leaning.
    setMergePulse(false);
    selectedIDs.clear();
}

void MergeGameModel::placeMergedCardAtRest(const QUuid& mergedID, int slot)
{
    slotDealProgress[size_t(slot)] = 1.0;
    Q_EMIT motionRequested(Animated::dealProgress, slot, 1.0, Motion::none());
    boardIDs[size_t(slot)] = mergedID;
    // An earlier reveal had its wait cancelled and will not reach endReveal, so its slot is
    // cleared here.
    revealSlot.reset();
}

void MergeGameModel::placeMergedCardForReveal(const QUuid& mergedID, int slot, QSizeF start)
{
    slotDealProgress[size_t(slot)] = 1.0;
    Q_EMIT motionRequested(Animated::dealProgress, slot, 1.0, Motion::none());
    boardIDs[size_t(slot)] = mergedID;
    revealSlot = slot;
    revealStart = start;
    // Both values jump to 0 without motion first; the motions to 1 that revealMergedCard asks for
    // start from there.
    revealPop = 0;
    revealShine = 0;
    Q_EMIT motionRequested(Animated::revealPop, slot, 0, Motion::none());
    Q_EMIT motionRequested(Animated::revealShine, slot, 0, Motion::none());
}

void MergeGameModel::revealMergedCard(const QUuid& mergedID, int slot, int sourceSlot, int targetSlot)
{
    // Otherwise the earlier wait would run out during the new reveal and end it too soon.
    if (hasRevealTask)
        revealTask.cancel();
    if (reduceMotion) {
        placeMergedCardAtRest(mergedID, slot);
        return;
    }
    placeMergedCardForReveal(mergedID, slot, revealOffset(slot, sourceSlot, targetSlot, mergeCellStep));
    revealPop = 1.0;
    Q_EMIT motionRequested(Animated::revealPop, slot, 1.0,
                           Motion::timingCurve(QPointF(0.22, 0.72), QPointF(0.25, 1.0), 0.58));
    revealShine = 1.0;
    Q_EMIT motionRequested(Animated::revealShine, slot, 1.0, Motion::easeOut(1.25));
    // A fresh token is needed, since the old one may be cancelled and would stop the new wait.
    revealTask = CancellationToken();
    hasRevealTask = true;
    detach(runReveal(revealTask));
}

QCoro::Task<void> MergeGameModel::runReveal(CancellationToken token)
{
    QPointer<MergeGameModel> self(this);
    // Slightly longer than the 1.25 seconds of the shine, the longest reveal motion, so the state
    // is cleared after it has played.
    QCoro::Task<bool> sleeping = m_clock->sleep(1.3, token);
    const bool slept = co_await std::move(sleeping);
    Q_UNUSED(slept);
    // A cancelled sleep resumes as well, so the token decides whether this reveal is still the
    // current one.
    if (!self || token.isCancelled())
        co_return;
    endReveal();
}

void MergeGameModel::endReveal()
{
    revealSlot.reset();
    revealStart = QSizeF(0, 0);
    Q_EMIT changed();
}

void MergeGameModel::offerUndo(const NoteStore::MergeUndoToken& token)
{
    // One offer exists at a time: a new merge replaces the token, and the merge before it can no
    // longer be undone here. Left running, the old wait would withdraw the new offer early.
    if (hasUndoTask)
        undoTask.cancel();
    undoToken = token;
    undoRefused = false;
    undoTask = CancellationToken();
    hasUndoTask = true;
    detach(runUndoOffer(undoTask));
}

// The token comes by value, because offerUndo assigns a new one to undoTask and this wait has to
// keep watching its own.
QCoro::Task<void> MergeGameModel::runUndoOffer(CancellationToken token)
{
    QPointer<MergeGameModel> self(this);
    QCoro::Task<bool> sleeping = m_clock->sleep(NoteStore::kMergeUndoWindow, token);
    const bool slept = co_await std::move(sleeping);
    Q_UNUSED(slept);
    if (!self || token.isCancelled())
        co_return;
    undoToken.reset();
    undoRefused = false;
    Q_EMIT changed();
}

// ---- Undo -------------------------------------------------------------------------------------------------

bool MergeGameModel::undoLastMerge()
{
    if (!undoToken)
        return false;
    // A copy, since undoToken is reset below while the originals are still needed.
    const NoteStore::MergeUndoToken token = *undoToken;
    // The store goes first. If it refuses, the token and its timer are left alone, so the undo can
    // be tried again until the offer ends.
    if (!isPractice() && !m_store->undoMerge(token)) {
        // Nothing was restored: the table keeps showing the merge, and the banner says the undo failed.
        undoRefused = true;
        Q_EMIT changed();
        return false;
    }
    if (hasUndoTask)
        undoTask.cancel();
    undoToken.reset();
    undoRefused = false;
    if (hasRevealTask)
        revealTask.cancel();
    revealSlot.reset();
    mergedCount = std::max<qint64>(mergedCount - 1, 0);
    if (isPractice()) {
        practiceNotes.removeIf([&](const NoteRecord& card) { return card.id == token.mergedNoteID; });
        // An original is added back only if no card with its id is present, which keeps ids unique
        // in practiceNotes.
        for (const NoteRecord& original : token.originalNotes)
            if (std::none_of(practiceNotes.begin(), practiceNotes.end(),
                             [&](const NoteRecord& card) { return card.id == original.id; }))
                practiceNotes.append(original);
    }
    // The older original takes over the merged card's slot. If the merged card has left the board
    // meanwhile, this step does nothing.
    if (const std::optional<int> slot = mergePlaySlotOf(boardIDs, token.mergedNoteID)) {
        if (token.originalNotes.isEmpty())
            boardIDs[size_t(*slot)].reset();
        else
            boardIDs[size_t(*slot)] = token.originalNotes.first().id;
    }
    if (token.originalNotes.size() >= 2) {
        const QUuid second = token.originalNotes.at(1).id;
        // The refill card returns to the front of the deck and is next to be drawn. Example: slots
        // 2 and 6 were merged and d was dealt to 6; now the older card lies on 2, the newer on 6,
        // and d heads the deck.
        if (lastAutoFilledSlot) {
            if (const std::optional<QUuid>& lying = boardIDs[size_t(*lastAutoFilledSlot)])
                deckIDs.prepend(*lying);
            dealIntoSlot(second, *lastAutoFilledSlot, 0);
        } else {
            // Nothing was refilled, so the second card takes the first slot that is empty or whose
            // id no longer resolves. On a full table it goes to the front of the deck.
            std::optional<int> free;
            for (int i = 0; i < kSlotCount && !free; ++i)
                if (!cardNote(boardIDs[size_t(i)]))
                    free = i;
            if (free)
                dealIntoSlot(second, *free, 0);
            else
                deckIDs.prepend(second);
        }
    }
    lastAutoFilledSlot.reset();
    Q_EMIT changed();
    return true;
}

// ---- Swap -------------------------------------------------------------------------------------------------

bool MergeGameModel::canSwap() const
{
    // A card still flying to the trash refills its slot from the pile when it lands; a swap before then would
    // deal over that slot and lose the card it draws.
    if (isMerging || isSwapping || discardingNoteID)
        return false;
    // Practice mode makes a new set of cards for each swap and so needs no pile.
    return isPractice() || !deckIDs.isEmpty();
}

void MergeGameModel::swapTable()
{
    if (!canSwap())
        return;
    selectedIDs.clear();
    // The offer is withdrawn because its slots are about to hold other cards; an undo afterwards
    // would write into the new set.
    if (hasUndoTask)
        undoTask.cancel();
    undoToken.reset();
    undoRefused = false;
    lastAutoFilledSlot.reset();
    // Stays empty for the store's notes, which is how dealNewSet tells the two modes apart.
    std::optional<QList<NoteRecord>> freshCards;
    QList<NoteRecord> candidates;
    if (isPractice()) {
        ++practiceBatchIndex;
        freshCards = makePracticeNotes(*m_clock);
        candidates = orderPracticeCandidates(*freshCards, practiceBatchIndex);
        // The previewed card belongs to the set that is being replaced.
        previewNote.reset();
    } else {
        // The candidates are drawn from the whole collection again, cards on the table included.
        // With 20 of them, 11 go to the deck now and nine are laid after the wait.
        candidates = candidateNotes();
        deckIDs.clear();
        for (qsizetype i = kSlotCount; i < candidates.size(); ++i)
            deckIDs.append(candidates.at(i).id);
    }
    isSwapping = true;
    Q_EMIT motionRequested(Animated::swapProgress, -1, 1.0, reduceMotion ? Motion::linear(0.06) : Motion::easeIn(0.34));
    Q_EMIT changed();
    detach(dealNewSet(std::move(freshCards), std::move(candidates)));
}

// ---- Pair bar and preview ---------------------------------------------------------------------------------

bool MergeGameModel::selectionSharesTag() const
{
    if (selectedIDs.size() != 2)
        return false;
    // A selected id may have stopped resolving since it was picked; then no tag counts as shared.
    const std::optional<NoteRecord> first = cardNote(selectedIDs.at(0));
    const std::optional<NoteRecord> second = cardNote(selectedIDs.at(1));
    if (!first || !second)
        return false;
    // Two spellings of a tag count as different here, whereas orderUserCandidates and
    // practiceMerge compare canonical forms.
    return std::any_of(first->tags.begin(), first->tags.end(),
                       [&](const QString& tag) { return second->tags.contains(tag, Qt::CaseSensitive); });
}

void MergeGameModel::confirmPairMerge()
{
    if (selectedIDs.size() != 2 || isMerging)
        return;
    // The card picked first becomes the source, the second the target.
    beginMerge(selectedIDs.at(0), selectedIDs.at(1));
}

void MergeGameModel::clearSelection()
{
    selectedIDs.clear();
    Q_EMIT changed();
}

void MergeGameModel::closePreview()
{
    previewNote.reset();
    Q_EMIT changed();
}

} // namespace pinwharf
