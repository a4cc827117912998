#pragma once

#include "app/StatusToastCenter.h"
#include "model/NoteRecord.h"
#include "ui/mergegame/MergeGameGeometry.h"
#include "platform/Clock.h"
#include "storage/NoteStore.h"
#include "ui/motion/Motion.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <array>
#include <memory>
#include <optional>

namespace pinwharf {

/// The plain texts of practice cards by id, filled as cards are drawn; shared for the life of a table.
struct PracticePlainTextMemo {
    QHash<QUuid, QString> texts;
};

/// The state of one merge table and its operations, without widgets. Fields carry the names of the table's
/// state; the view animates what it draws from the motions the model asks for (`motionRequested`).
class MergeGameModel : public QObject {
    Q_OBJECT
public:
    struct Environment {
        NoteStore* store = nullptr;
        Clock* clock = nullptr;
        /// Default `StatusToastCenter::shared()`.
        StatusToastCenter* toasts = nullptr;
        /// The shuffles' source; `QRandomGenerator::global()` when null.
        QRandomGenerator* random = nullptr;
        /// Default `DesignEnvironment::reduceMotion()`, followed as it changes.
        std::optional<bool> reduceMotion;
    };

    /// A value the view draws with an animation.
    /// `swapProgress` (0 at rest, 1 gone), `mergePulse` (0 apart, 1 leaning together) and `snapBack` (1 where the
    /// drag let go of the card on `slot`, 0 home) are drawn with their motion under reduce motion too.
    enum class Animated { dealProgress, revealPop, revealShine, discardProgress, swapProgress, mergePulse, snapBack };

    MergeGameModel(Environment environment, std::optional<qint64> practiceRemainingCount, QObject* parent = nullptr);
    ~MergeGameModel() override;

    static constexpr int kSlotCount = 9;
    static constexpr double gridSpacing = 14;
    static constexpr qsizetype maxVisibleTags = 2;
    static constexpr double edgePadding = 26;
    static constexpr QSizeF pileCardSize{46, 62};

    // ---- State -------------------------------------------------------------------------------------------
    bool reduceMotion = false;
    const std::optional<qint64> practiceRemainingCount;
    std::array<std::optional<QUuid>, kSlotCount> boardIDs;
    QList<QUuid> deckIDs;
    QList<QUuid> selectedIDs;
    std::optional<NoteRecord> previewNote;
    std::array<double, kSlotCount> slotDealProgress{1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::optional<int> revealSlot;
    QSizeF revealStart{0, 0};
    double revealPop = 1.0;
    double revealShine = 1.0;
    CancellationToken revealTask;
    bool hasRevealTask = false;
    QSizeF mergeCellStep{112, 155};
    bool isMerging = false;
    bool mergePulse = false;
    qint64 mergedCount = 0;
    std::optional<NoteStore::MergeUndoToken> undoToken;
    CancellationToken undoTask;
    bool hasUndoTask = false;
    std::optional<int> lastAutoFilledSlot;
    std::optional<int> hoveredSlot;
    std::optional<QUuid> draggedNoteID;
    QSizeF dragTranslation{0, 0};
    std::optional<QUuid> discardingNoteID;
    bool isTrashTargeted = false;
    bool isSwapping = false;
    bool hasDealt = false;
    std::optional<QRectF> trashFrameInTable;
    QList<NoteRecord> practiceNotes;
    qint64 practiceBatchIndex = 0;
    std::shared_ptr<PracticePlainTextMemo> practiceTextMemo = std::make_shared<PracticePlainTextMemo>();
    /// The store refused the last undo: the banner says so until the offer ends.
    bool undoRefused = false;

    [[nodiscard]] bool isPractice() const { return practiceRemainingCount.has_value(); }
    [[nodiscard]] NoteStore& store() const { return *m_store; }
    [[nodiscard]] Clock& clock() const { return *m_clock; }

    // ---- Rules over values ---------------------------------------------------------------------------------

    /// Deal order of the user's notes: nine around the most shared tag (on six or more notes) when there is
    /// one, image notes held back; the rest follow as the pile.
    [[nodiscard]] static QList<NoteRecord> orderUserCandidates(const QList<NoteRecord>& notes, QRandomGenerator& random);
    /// Attachments whose lower-cased content type starts with "image/".
    [[nodiscard]] static qsizetype imageAttachmentCount(const NoteRecord& note);
    /// Pinned cards, then four unpinned ones from (4 × batch) mod count on, then the other unpinned ones.
    [[nodiscard]] static QList<NoteRecord> orderPracticeCandidates(const QList<NoteRecord>& cards, qint64 batchIndex);
    /// The fifteen sample cards, dated back from `clock`'s now; fresh ids on every call.
    [[nodiscard]] static QList<NoteRecord> makePracticeNotes(const Clock& clock);
    /// The first attachment whose content type starts with "image".
    [[nodiscard]] static std::optional<NoteAttachment> firstImageAttachment(const NoteRecord& note);

    // ---- Lookups ------------------------------------------------------------------------------------------

    /// The card an id stands for: a practice card, or a mergeable note of the store.
    [[nodiscard]] std::optional<NoteRecord> cardNote(const std::optional<QUuid>& id) const;
    [[nodiscard]] qsizetype cardsOnTableCount() const;
    [[nodiscard]] QList<NoteRecord> candidateNotes() const;
    /// The text shown on a card, trimmed; practice texts are served from the memo.
    [[nodiscard]] QString cardPlainText(const NoteRecord& note) const;
    /// False for a note whose body cannot be read (`NoteStore::canReadBody`); practice cards always read.
    [[nodiscard]] bool cardBodyIsReadable(const NoteRecord& note) const;

    // ---- Dealing ------------------------------------------------------------------------------------------

    void dealOpeningHand();
    void placeDealtCard(int slot, const QUuid& id);
    void settleDealtCard(int slot, const Motion& motion);
    [[nodiscard]] std::optional<QUuid> drawFromDeck();
    void dealIntoSlot(const QUuid& id, int slot, double delaySeconds);
    /// Waits for the old cards to leave, then lays the new set; never awaited by its starter.
    QCoro::Task<void> dealNewSet(std::optional<QList<NoteRecord>> practiceCards, QList<NoteRecord> candidates);
    [[nodiscard]] static Motion dealSpring();

    // ---- Merging ------------------------------------------------------------------------------------------

    /// The store's merge, or in practice mode the local merge of two practice cards.
    [[nodiscard]] std::optional<NoteStore::MergeUndoToken> mergeCards(const QUuid& source, const QUuid& target);

    // ---- Card interaction -----------------------------------------------------------------------------------

    void toggleSelection(const QUuid& id);
    void handleCardHover(bool hovering, int slot);
    void openPreview(const NoteRecord& note);
    void updateMergeCellStep(QSizeF pitch);
    /// The table went away: the undo timer and the reveal stop.
    void tableDisappeared();

    // ---- Play (MergeGamePlay.cpp) ----------------------------------------------------------------------

    /// A drag of the card `id` on `slot` moved to `location` (table coordinates), `translation` from its start.
    void handleDragChange(QPointF location, QSizeF translation, const QUuid& id, int slot,
                          const MergeBoardGeometry& board);
    /// The drag of `id` ended at `location`: a discard, a merge request or a snap back.
    void handleDragEnd(QPointF location, const QUuid& id, int slot, const MergeBoardGeometry& board);
    /// Asks for a merge of two cards on the board; refused while one runs.
    void beginMerge(const QUuid& source, const QUuid& target);
    /// Throws a card on the board away and refills its slot; one discard at a time.
    void discardCard(const QUuid& id);
    /// The trash area's frame in table coordinates, or none while it is not shown.
    void setTrashFrame(std::optional<QRectF> frame);
    /// The reported trash frame grown by 8 on every side.
    [[nodiscard]] std::optional<QRectF> trashHitFrame() const;
    [[nodiscard]] bool isTrashAreaShown() const { return draggedNoteID || discardingNoteID; }

    /// Waits while the cards lean together, then merges and reveals; nothing aborts it once started.
    QCoro::Task<void> runMerge(QUuid source, QUuid target, int sourceSlot, int targetSlot);
    void setMergePulse(bool on, const Motion& motion = Motion::none());
    void clearMergedSlots(int sourceSlot, int targetSlot);
    void revealMergedCard(const QUuid& mergedID, int revealSlot, int sourceSlot, int targetSlot);
    void placeMergedCardAtRest(const QUuid& mergedID, int slot);
    void placeMergedCardForReveal(const QUuid& mergedID, int slot, QSizeF start);
    void endReveal();
    void offerUndo(const NoteStore::MergeUndoToken& token);
    /// Where a merged card on `revealSlot` starts: the middle of the two merged slots, in pitches.
    [[nodiscard]] static QSizeF revealOffset(int revealSlot, int sourceSlot, int targetSlot, QSizeF pitch);

    /// Takes the last merge back while it is offered; false when the store refused.
    bool undoLastMerge();

    [[nodiscard]] bool canSwap() const;
    /// Gathers the table and deals a new set.
    void swapTable();

    [[nodiscard]] bool isPairBarShown() const { return selectedIDs.size() == 2 && !isMerging; }
    /// The two selected notes share a tag, compared exactly.
    [[nodiscard]] bool selectionSharesTag() const;
    void confirmPairMerge();
    void clearSelection();
    void closePreview();

    /// The table's animation for selection, hover and presentation changes.
    [[nodiscard]] Motion tableMotion() const;
    /// Hover and selection of a card.
    [[nodiscard]] Motion cardMotion() const;

Q_SIGNALS:
    /// Some state changed; redraw.
    void changed();
    /// `field` (of `slot` for the deal progress) now has `target` and asks to get there with `motion`.
    void motionRequested(MergeGameModel::Animated field, int slot, double target, const Motion& motion);

private:
    QCoro::Task<void> runDiscard(QUuid id, int slot);
    QCoro::Task<void> runReveal(CancellationToken token);
    QCoro::Task<void> runUndoOffer(CancellationToken token);
    [[nodiscard]] std::optional<int> slotTargetAt(QPointF location, int ownSlot, const MergeBoardGeometry& board) const;
    void resetDrag();
    [[nodiscard]] std::optional<NoteStore::MergeUndoToken> practiceMerge(const QUuid& source, const QUuid& target);

    NoteStore* m_store;
    Clock* m_clock;
    QPointer<StatusToastCenter> m_toasts;
    QRandomGenerator* m_random;
};

} // namespace pinwharf
