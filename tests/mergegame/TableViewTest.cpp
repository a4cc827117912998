/*
 * Drives a whole MergeGameView without putting it on screen: synthetic mouse events go to the
 * board input, and the tests read the model, the drawn values, the header chips or a grabbed
 * picture. showTable has to run first in a test, since the other helpers use the view it builds.
 * Pending taps and the deal move on when a test advances the fixture's clock. Slots are numbered 0
 * to 8, and their rectangles come from the canvas geometry.
 */
#include "MergeGameFixture.h"

#include "support/PictureProbe.h"
#include "ui/mergegame/MergeBoardCanvas.h"
#include "ui/mergegame/MergeBoardInput.h"
#include "ui/mergegame/MergeCardCell.h"
#include "ui/mergegame/MergeTableHeader.h"
#include "ui/mergegame/MergeGameView.h"

#include <QtCore/QDir>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>

namespace pinwharf::test {
namespace {

// The environment variable wins over the path compiled in by the macro of the same name. The saved
// pictures are for looking at; the checks use the images in memory.
QString mergePicturesFolder()
{
    const QString folder = qEnvironmentVariableIsSet("PINWHARF_MERGEGAME_PICTURES")
        ? qEnvironmentVariable("PINWHARF_MERGEGAME_PICTURES")
        : QStringLiteral(PINWHARF_MERGEGAME_PICTURES);
    QDir().mkpath(folder);
    return folder;
}

class TableViewTest : public MergeGameFixture {
protected:
    // The view's model was given pointers to the base fixture's store, clock and random generator,
    // so the view has to go before they do.
    ~TableViewTest() override { view.reset(); }

    MergeGameView& showTable(const QList<NoteRecord>& notes, bool reduceMotion = false,
                             std::optional<qint64> practice = std::nullopt)
    {
        openNotes(notes);
        // A fixed seed makes the random choices repeatable from run to run.
        random = QRandomGenerator(11);
        MergeGameModel::Environment env;
        env.store = store.get();
        env.clock = &clock;
        env.random = &random;
        env.reduceMotion = reduceMotion;
        view = std::make_unique<MergeGameView>(std::move(env), practice);
        view->resize(1060, 740);
        // Pictures are grabbed; painting every animation frame on screen would only slow the clock down.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    [[nodiscard]] MergeGameModel& m() { return view->model(); }

    /// The centre of `slot` in the board input's coordinates.
    [[nodiscard]] QPointF slotPoint(int slot) const
    {
        // slotRect is in canvas coordinates, and the canvas fills the view from its top left
        // corner, so taking off the input's position gives input coordinates.
        return view->canvas()->boardGeometry().slotRect(slot).center() - QPointF(view->boardInput()->pos());
    }

    // Delivers straight to the input and returns once the event is handled, so the model can be
    // read on the next line. A move reports no pressed buttons and is thus a hover, not a drag.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::NoButton)
    {
        QWidget* input = view->boardInput();
        QMouseEvent event(type, at, input->mapToGlobal(at), button, type == QEvent::MouseMove ? Qt::NoButton : button,
                          Qt::NoModifier);
        QApplication::sendEvent(input, &event);
    }

    void tap(int slot)
    {
        send(QEvent::MouseButtonPress, slotPoint(slot), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, slotPoint(slot), Qt::LeftButton);
    }

    // The extra 10 ms puts the clock past the interval instead of exactly on it.
    void waitOutTap() { clock.advance(MergeBoardInput::doubleTapInterval() + 0.01); }

    std::unique_ptr<MergeGameView> view;
};

TEST_F(TableViewTest, AThirdTapDropsTheOldestSelectionAndRenumbers)
{
    showTable(userNotes(15), true);
    const QUuid a = *m().boardIDs[0];
    const QUuid b = *m().boardIDs[4];
    const QUuid c = *m().boardIDs[8];
    tap(0);
    EXPECT_TRUE(m().selectedIDs.isEmpty()) << "a single tap waits for a possible second one";
    waitOutTap();
    EXPECT_EQ(m().selectedIDs, QList<QUuid>{a});
    tap(4);
    waitOutTap();
    tap(8);
    waitOutTap();
    // At most two cards stay selected: adding c to a and b pushes out a, and b moves up from 2 to
    // 1.
    EXPECT_EQ(m().selectedIDs, (QList<QUuid>{b, c}));
    EXPECT_EQ(mergeSelectionOrder(m(), b), 1);
    EXPECT_EQ(mergeSelectionOrder(m(), c), 2);
    EXPECT_EQ(mergeSelectionOrder(m(), a), std::nullopt);
    tap(4);
    waitOutTap();
    EXPECT_EQ(m().selectedIDs, QList<QUuid>{c});

    m().isMerging = true;
    tap(0);
    waitOutTap();
    EXPECT_EQ(m().selectedIDs, QList<QUuid>{c}) << "taps are ignored while merging";
}

TEST_F(TableViewTest, ADoubleTapOpensThePreviewAndLeavesTheSelection)
{
    showTable(userNotes(15), true);
    const QUuid a = *m().boardIDs[2];
    QTest::mouseDClick(view->boardInput(), Qt::LeftButton, Qt::NoModifier, slotPoint(2).toPoint());
    // A single tap still waiting would fire here and select the card, so the empty selection below
    // proves that none is left.
    waitOutTap();
    ASSERT_TRUE(m().previewNote);
    EXPECT_EQ(m().previewNote->id, a);
    EXPECT_TRUE(m().selectedIDs.isEmpty());

    // Two quick presses count as one double tap too.
    m().previewNote.reset();
    tap(3);
    clock.advance(MergeBoardInput::doubleTapInterval() / 2);
    tap(3);
    waitOutTap();
    ASSERT_TRUE(m().previewNote);
    EXPECT_EQ(m().previewNote->id, *m().boardIDs[3]);
    EXPECT_TRUE(m().selectedIDs.isEmpty());
}

TEST_F(TableViewTest, HoverFollowsThePointerButNotWhileDragging)
{
    showTable(userNotes(15));
    send(QEvent::MouseMove, slotPoint(0));
    EXPECT_EQ(m().hoveredSlot, 0);
    // Crossing to the next card: leaving the first does not clear the second one's hover.
    send(QEvent::MouseMove, slotPoint(1));
    EXPECT_EQ(m().hoveredSlot, 1);
    // Set by hand to stand for a drag under way; the hover then stays on slot 1 although the
    // pointer moves to slot 2.
    m().draggedNoteID = m().boardIDs[0];
    send(QEvent::MouseMove, slotPoint(2));
    EXPECT_EQ(m().hoveredSlot, 1);
    m().draggedNoteID.reset();
    send(QEvent::MouseMove, slotPoint(3));
    EXPECT_EQ(m().hoveredSlot, 3);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->boardInput(), &leave);
    EXPECT_EQ(m().hoveredSlot, std::nullopt);

    // The hover-only preview button opens the preview at once.
    send(QEvent::MouseMove, slotPoint(5));
    const QRectF button = mergePreviewButtonRect(view->canvas()->boardGeometry().slotRect(5));
    // The press alone is enough here, with no release and no wait for a second tap. The move
    // before it matters, as the button belongs to the hovered card.
    send(QEvent::MouseButtonPress, button.center() - QPointF(view->boardInput()->pos()), Qt::LeftButton);
    ASSERT_TRUE(m().previewNote);
    EXPECT_EQ(m().previewNote->id, *m().boardIDs[5]);
}

TEST_F(TableViewTest, TheSlotPitchFollowsTheBoardArea)
{
    showTable(userNotes(9));
    const QSizeF first = m().mergeCellStep;
    EXPECT_NE(first, QSizeF(112, 155));
    // The model keeps the pitch as a value of its own, which has to follow each new layout.
    EXPECT_EQ(first, view->canvas()->boardGeometry().pitch());
    EXPECT_EQ(view->canvas()->boardGeometry().frame, QRectF(view->boardInput()->geometry()));
    view->resize(1300, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(m().mergeCellStep, view->canvas()->boardGeometry().pitch());
    EXPECT_GT(m().mergeCellStep.width(), first.width());
    EXPECT_GT(m().mergeCellStep.height(), first.height());
}

TEST_F(TableViewTest, TheDealSettlesInSlotOrderOnTheClockAndThenRests)
{
    MergeGameView& v = showTable(userNotes(9));
    const Motion spring = MergeGameModel::dealSpring();
    EXPECT_EQ(v.drawnValues().dealProgress[0], 0.0);
    clock.advance(0.06);
    EXPECT_GT(v.drawnValues().dealProgress[0], 0.0);
    EXPECT_EQ(v.drawnValues().dealProgress[1], 0.0) << "the second card starts 70 ms after the first";
    clock.advance(0.24);
    // At 0.30 s slot 1 has been moving for 0.23 s and slot 3 for 0.09 s, while slot 8 waits until
    // 8 * 0.07 = 0.56 s.
    for (int slot : {0, 1, 3}) {
        EXPECT_NEAR(v.drawnValues().dealProgress[size_t(slot)], spring.delayed(0.07 * slot).progress(0.3), 1e-6) << slot;
    }
    EXPECT_EQ(v.drawnValues().dealProgress[8], 0.0);
    const QImage midDeal = v.grab().toImage();
    midDeal.save(mergePicturesFolder() + QStringLiteral("/table-mid-deal.png"));
    const MergeBoardGeometry& g = v.canvas()->boardGeometry();
    // Slot 0's card is almost home; slot 8's is still in the pile, so its slot shows the table.
    // A bare spot of the card's face, clear of its centred text.
    const QRectF first = g.slotRect(0);
    const QPointF bareSpot = first.center() + QPointF(first.width() * 0.3, -first.height() * 0.2);
    // The card is still on its way, so the spot is carried through its current pose rather than
    // read at the slot.
    const QPointF cardSpot = mergeCardPose(v.model(), 0, g, v.drawnValues(), 0).transform.map(bareSpot);
    EXPECT_GT(qGray(midDeal.pixel(cardSpot.toPoint())), 180);
    EXPECT_LT(qGray(midDeal.pixel(g.slotRect(8).center().toPoint())), 80);

    // The clock reaches 3.3 s, which is 2.74 s after the last card set off and enough for the
    // spring to end.
    clock.advance(3);
    EXPECT_FALSE(v.isAnimating());
    for (double p : v.drawnValues().dealProgress)
        EXPECT_EQ(p, 1.0);
    EXPECT_EQ(clock.pendingCount(), 0) << "no frame is pending once the table rests";
}

TEST_F(TableViewTest, WithReduceMotionEveryCardIsAtRestAtOnce)
{
    MergeGameView& v = showTable(userNotes(12), true);
    EXPECT_FALSE(v.isAnimating());
    for (double p : v.drawnValues().dealProgress)
        EXPECT_EQ(p, 1.0);
    const QImage picture = v.grab().toImage();
    picture.save(mergePicturesFolder() + QStringLiteral("/table-reduce-motion.png"));
    const MergeBoardGeometry& g = v.canvas()->boardGeometry();
    // A bare spot of each card's face: its centred text covers the centre in some desktops' fonts (a Chinese
    // desktop draws the digits of "正文 10" in the CJK face, wider).
    for (int slot = 0; slot < 9; ++slot) {
        const QRectF card = g.slotRect(slot);
        const QPointF bareSpot = card.center() + QPointF(card.width() * 0.3, -card.height() * 0.2);
        EXPECT_GT(qGray(picture.pixel(bareSpot.toPoint())), 150) << slot;
    }
    // The header counts the table, the pile and the merges.
    EXPECT_EQ(v.header()->tableChip()->label(), QStringLiteral("桌上 9"));
    EXPECT_EQ(v.header()->pileChip()->label(), QStringLiteral("牌堆 3"));
    EXPECT_EQ(v.header()->mergedChip()->label(), QStringLiteral("已合成 0"));
    // The pile had three cards left, yet the table count falls to 8: the freed slot is not
    // refilled at this point.
    store->trashNotes({*v.model().boardIDs[0]});
    QCoreApplication::processEvents();
    EXPECT_EQ(v.header()->tableChip()->label(), QStringLiteral("桌上 8"));
    // The board is painted over the whole table, above the header and footer.
    EXPECT_EQ(v.canvas()->geometry(), v.rect());
    // Lying on top, the canvas would otherwise catch the clicks meant for the widgets below it.
    EXPECT_TRUE(v.canvas()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(TableViewTest, ThePracticeTableDealsItsSampleCards)
{
    MergeGameView& v = showTable(userNotes(3), true, 0);
    // The store was opened with three notes, so 9 + 6 can only be the fifteen sample cards.
    EXPECT_EQ(v.header()->tableChip()->label(), QStringLiteral("桌上 9"));
    EXPECT_EQ(v.header()->pileChip()->label(), QStringLiteral("牌堆 6"));
}

} // namespace
} // namespace pinwharf::test
