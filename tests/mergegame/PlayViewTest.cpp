/*
 * Plays the complete table widget with mouse events sent straight to its board input, and checks
 * what the player would see: bars, banner, footer, preview and the drawn motion. Time comes from
 * the fixture's manual clock, so an animation can be stopped midway and compared with its ends.
 * Model and widgets are looked at side by side, because an event passes from the input through the
 * model to the store and back to the overlays. Some tests also save pictures of the view. The last
 * test runs the game inside the notes page.
 */
#include "MergeGameFixture.h"

#include "storage/RichTextSupport.h"
#include "support/MotionProbe.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PresenceMotion.h"
#include "ui/mergegame/MergeBoardCanvas.h"
#include "ui/mergegame/MergeBoardInput.h"
#include "ui/mergegame/MergeFooterRow.h"
#include "ui/mergegame/MergeGameGeometry.h"
#include "ui/mergegame/MergeGameView.h"
#include "ui/mergegame/MergeNotePreview.h"
#include "ui/mergegame/MergeTableHeader.h"
#include "ui/mergegame/MergeTableOverlays.h"
#include "ui/notes/NotesPage.h"
#include "ui/notes/list/NotesToolbarItems.h"

#include <QtCore/QDir>
#include <QtGui/QMouseEvent>
#include <QtGui/QShortcut>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace pinwharf::test {
namespace {

// The environment variable wins over the folder built in through the macro of the same name, which
// has to expand to a string literal.
QString mergePlayPictures()
{
    const QString folder = qEnvironmentVariableIsSet("PINWHARF_MERGEGAME_PICTURES")
        ? qEnvironmentVariable("PINWHARF_MERGEGAME_PICTURES")
        : QStringLiteral(PINWHARF_MERGEGAME_PICTURES);
    // QWidget pictures are saved without creating folders, so the folder has to exist first.
    QDir().mkpath(folder);
    return folder;
}

/// The real table, played with synthesised mouse events on the manual clock.
class PlayViewTest : public MergeGameFixture {
protected:
    ~PlayViewTest() override { view.reset(); }

    MergeGameView& showTable(const QList<NoteRecord>& notes, bool reduceMotion = false,
                             std::optional<qint64> practice = std::nullopt)
    {
        openNotes(notes);
        return showTableAgain(reduceMotion, practice);
    }

    /// A new table over the store as it is now.
    MergeGameView& showTableAgain(bool reduceMotion = false, std::optional<qint64> practice = std::nullopt)
    {
        // The old view's model borrows the random generator, the store and the clock, so it goes
        // before the generator is reseeded.
        view.reset();
        random = QRandomGenerator(11);
        MergeGameModel::Environment env;
        env.store = store.get();
        env.clock = &clock;
        env.random = &random;
        env.reduceMotion = reduceMotion;
        view = std::make_unique<MergeGameView>(std::move(env), practice);
        view->resize(1060, 740);
        // The widget is laid out and counts as visible without a window appearing on the screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        QCoreApplication::processEvents();
        // The view deals its opening hand by itself; three seconds later the cards lie still and
        // can be tapped and dragged.
        clock.advance(3);
        return *view;
    }

    [[nodiscard]] MergeGameModel& m() { return view->model(); }

    /// A point of the table in the board input's coordinates.
    [[nodiscard]] QPointF local(QPointF table) const { return table - QPointF(view->boardInput()->pos()); }
    [[nodiscard]] QPointF slotCentre(int slot) const
    {
        return view->canvas()->boardGeometry().slotRect(slot).center();
    }

    void mouse(QEvent::Type type, QPointF table, Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget* input = view->boardInput();
        const QPointF at = local(table);
        // As in real Qt events, a release no longer lists its button as held. A move lists the
        // left button even when no press came before it, so the hover tests rely on the input
        // having seen no press rather than on this value.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, at, input->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                          Qt::NoModifier);
        // Sent directly to the input, without hit testing, so points outside the board still
        // arrive there as they would under a mouse grab.
        QApplication::sendEvent(input, &event);
    }
    void press(QPointF table) { mouse(QEvent::MouseButtonPress, table); }
    void moveTo(QPointF table) { mouse(QEvent::MouseMove, table); }
    /// Picks up the card on `slot` and holds it over the trash area, whose centre it gives (none when no trash
    /// area showed once the card was lifted).
    std::optional<QPointF> holdOverTrash(int slot)
    {
        press(slotCentre(slot));
        // 40 px is well past the 6 px that start a drag. The trash area reports its frame only
        // while a card is lifted, so this move has to come before the frame is read.
        moveTo(slotCentre(slot) + QPointF(0, -40));
        if (!m().trashFrameInTable)
            return std::nullopt;
        const QPointF overTrash = m().trashFrameInTable->center();
        moveTo(overTrash);
        return overTrash;
    }
    void release(QPointF table) { mouse(QEvent::MouseButtonRelease, table); }

    void tap(int slot)
    {
        press(slotCentre(slot));
        release(slotCentre(slot));
        // A tap takes effect only once no second tap can follow, so the selection is not settled
        // before this interval has passed.
        clock.advance(MergeBoardInput::doubleTapInterval() + 0.01);
    }

    void picture(const QString& name)
    {
        view->grab().save(mergePlayPictures() + u'/' + name + QStringLiteral(".png"));
    }

    /// On the table and not on its way out.
    [[nodiscard]] bool shown(QWidget* w) const
    {
        // A widget on its way out is still visible while it fades, so visibility alone would
        // report it too long. Widgets without a presence motion are judged by visibility only.
        const PresenceMotion* presence = PresenceMotion::of(w);
        return w->isVisibleTo(view.get()) && (!presence || presence->isShown());
    }

    std::unique_ptr<MergeGameView> view;
};

TEST_F(PlayViewTest, DraggingOneCardOntoAnotherMergesRevealsRefillsAndUndoes)
{
    showTable(userNotes(15));
    // Fixed by hand so that the expected reveal start does not depend on the window's size: slots
    // 4 and 1 are one row apart, and 155 / 2 = 77.5.
    m().mergeCellStep = QSizeF(112, 155);
    const QUuid source = *m().boardIDs[4];
    const QUuid target = *m().boardIDs[1];
    const QList<QUuid> pile = m().deckIDs;

    press(slotCentre(4));
    moveTo(slotCentre(4) + QPointF(0, -3));
    EXPECT_FALSE(m().draggedNoteID) << "no drag before 6 px";
    moveTo(slotCentre(1));
    EXPECT_EQ(m().draggedNoteID, source);
    EXPECT_EQ(m().hoveredSlot, 1);
    EXPECT_TRUE(shown(view->trashArea()));
    ASSERT_TRUE(m().trashFrameInTable);
    // The bar is centred in the table: (1060 - 520) / 2 = 270.
    EXPECT_EQ(*m().trashFrameInTable, QRectF(270, 76, 520, 74));
    picture(QStringLiteral("drag-over-card"));

    const QRectF trash = *m().trashFrameInTable;
    // 9 px below the bar is outside its 8 px band and 7 px is inside.
    moveTo(QPointF(trash.center().x(), trash.bottom() + 9));
    EXPECT_FALSE(m().isTrashTargeted);
    moveTo(QPointF(trash.center().x(), trash.bottom() + 7));
    EXPECT_TRUE(m().isTrashTargeted);
    EXPECT_EQ(*m().trashFrameInTable, trash) << "the targeted scale does not change the frame";
    picture(QStringLiteral("drag-over-trash"));

    moveTo(slotCentre(1));
    release(slotCentre(1));
    EXPECT_FALSE(shown(view->trashArea()));
    EXPECT_FALSE(m().trashFrameInTable);
    // The revision is compared as well as the notes, so nothing at all may be written while the
    // cards lean together.
    const qint64 revision = store->localRevision();
    clock.advance(0.47);
    EXPECT_EQ(store->localRevision(), revision);
    EXPECT_TRUE(store->noteByID(source));
    // Crosses the landing at 0.48 s: 0.47 + 0.0101 = 0.4801.
    clock.advance(0.0101);
    ASSERT_TRUE(m().undoToken);
    const QUuid merged = m().undoToken->mergedNoteID;
    EXPECT_TRUE(store->noteByID(merged));
    EXPECT_FALSE(store->noteByID(source));
    EXPECT_FALSE(store->noteByID(target));
    EXPECT_EQ(m().boardIDs[1], merged);
    EXPECT_EQ(m().revealStart, QSizeF(0, 77.5));
    EXPECT_EQ(m().boardIDs[4], pile.first());
    EXPECT_EQ(view->header()->mergedChip()->label(), QStringLiteral("已合成 1"));
    EXPECT_TRUE(shown(view->mergedBanner()));
    EXPECT_EQ(view->mergedBanner()->message(), QStringLiteral("合成完毕，两张旧便签已并入新便签"));
    clock.advance(0.3);
    picture(QStringLiteral("merged-banner-mid-reveal"));
    EXPECT_TRUE(view->isAnimating());
    // 0.3 + 1.01 = 1.31 s after the merge, just past the end of the reveal.
    clock.advance(1.01);
    EXPECT_EQ(m().revealSlot, std::nullopt) << "1.3 s after the merge";

    // Still well inside the five seconds of the offer, so the button has a token to undo.
    QTest::mouseClick(view->mergedBanner()->undoButton(), Qt::LeftButton);
    EXPECT_TRUE(store->noteByID(source));
    EXPECT_TRUE(store->noteByID(target));
    EXPECT_FALSE(store->noteByID(merged));
    EXPECT_EQ(m().deckIDs, pile);
    // The first source takes the merged card's slot and the second the refilled one, so the two
    // cards come back in exchanged places.
    EXPECT_EQ(m().boardIDs[1], source);
    EXPECT_EQ(m().boardIDs[4], target);
    EXPECT_EQ(view->header()->mergedChip()->label(), QStringLiteral("已合成 0"));
    EXPECT_FALSE(shown(view->mergedBanner()));
}

TEST_F(PlayViewTest, TheBannerLeavesFiveSecondsAfterTheMergeAndSaysWhenTheUndoIsRefused)
{
    showTable(userNotes(15), true);
    press(slotCentre(0));
    moveTo(slotCentre(2));
    release(slotCentre(2));
    clock.advance(0.1);
    ASSERT_TRUE(shown(view->mergedBanner()));
    enterRecoveryMode();
    // The click is refused but does not restart the offer: the banner changes its text and still
    // leaves on time.
    QTest::mouseClick(view->mergedBanner()->undoButton(), Qt::LeftButton);
    EXPECT_EQ(view->mergedBanner()->message(), QStringLiteral("暂时无法撤销合成，请稍后再试。"));
    EXPECT_EQ(view->header()->mergedChip()->label(), QStringLiteral("已合成 1"));
    picture(QStringLiteral("undo-refused-banner"));
    // Together with the 0.1 s before it this makes 4.9 s since the drop, and the next step makes
    // 5.1 s.
    clock.advance(4.8);
    EXPECT_TRUE(shown(view->mergedBanner()));
    clock.advance(0.2);
    EXPECT_FALSE(shown(view->mergedBanner()));
}

TEST_F(PlayViewTest, ASmallMoveIsATapAndAReleaseOverTheBarDiscards)
{
    showTable(userNotes(12));
    const QUuid id = *m().boardIDs[3];
    press(slotCentre(3));
    // 5 px stays below the 6 px that turn a press into a drag.
    moveTo(slotCentre(3) + QPointF(5, 0));
    release(slotCentre(3) + QPointF(5, 0));
    EXPECT_FALSE(m().draggedNoteID);
    clock.advance(MergeBoardInput::doubleTapInterval() + 0.01);
    EXPECT_EQ(m().selectedIDs, QList<QUuid>{id}) << "a 5 px move stays a click";

    // Up past the board: the grab keeps the moves coming to the board.
    const std::optional<QPointF> overTrash = holdOverTrash(3);
    ASSERT_TRUE(overTrash);
    EXPECT_TRUE(m().isTrashTargeted);
    release(*overTrash);
    EXPECT_EQ(m().discardingNoteID, id);
    EXPECT_TRUE(shown(view->trashArea())) << "the bar stays while the card flies";
    EXPECT_TRUE(m().trashFrameInTable);
    // Just past the 0.34 s flight. Until then the bar and its frame have to stay, because the card
    // flies towards that frame.
    clock.advance(0.35);
    EXPECT_FALSE(store->noteByID(id));
    // The card was selected by the tap above, so the discard has to take it out of the selection
    // as well.
    EXPECT_FALSE(m().selectedIDs.contains(id));
    EXPECT_FALSE(shown(view->trashArea()));
    EXPECT_TRUE(m().boardIDs[3]) << "refilled from the pile";
}

TEST_F(PlayViewTest, ATapCountsFromItsReleaseSoAHeldPressThatDragsNeverSelects)
{
    showTable(userNotes(12));
    const double wait = MergeBoardInput::doubleTapInterval() + 0.01;
    const QUuid third = *m().boardIDs[3];

    press(slotCentre(3));
    // Longer than the double tap interval: if the wait were counted from the press, the card would
    // be selected by now.
    clock.advance(wait + 0.3);
    EXPECT_TRUE(m().selectedIDs.isEmpty()) << "a held press is no tap yet";
    moveTo(slotCentre(3) + QPointF(0, 40));
    EXPECT_EQ(m().draggedNoteID, third);
    release(slotCentre(3) + QPointF(0, 40));
    clock.advance(wait);
    EXPECT_TRUE(m().selectedIDs.isEmpty()) << "the drag snapped back without selecting";

    press(slotCentre(3));
    clock.advance(1);
    release(slotCentre(3));
    clock.advance(wait);
    EXPECT_EQ(m().selectedIDs, QList<QUuid>{third}) << "a long press released in place is a tap";
    // A second separate tap takes the card out of the selection again, which clears the way for
    // the next part.
    tap(3);
    ASSERT_TRUE(m().selectedIDs.isEmpty());

    // Two cards tapped in quick succession both count.
    press(slotCentre(0));
    release(slotCentre(0));
    // The second press falls inside the first tap's waiting time. As it hits another card it is no
    // double tap, and it must not swallow the first tap either.
    press(slotCentre(1));
    release(slotCentre(1));
    clock.advance(wait);
    EXPECT_EQ(m().selectedIDs, (QList<QUuid>{*m().boardIDs[0], *m().boardIDs[1]}));
}

TEST_F(PlayViewTest, NoSwapWhileADiscardedCardIsFlyingToTheTrash)
{
    showTable(userNotes(15));
    const QUuid discarded = *m().boardIDs[3];
    const std::optional<QPointF> overTrash = holdOverTrash(3);
    ASSERT_TRUE(overTrash);
    release(*overTrash);
    ASSERT_EQ(m().discardingNoteID, discarded);
    EXPECT_FALSE(view->footerRow()->swapButton()->isEnabled());
    // The model is asked directly too, because the disabled button only stops clicks.
    m().swapTable();
    EXPECT_FALSE(m().isSwapping) << "refused until the card lands";

    clock.advance(1);
    EXPECT_TRUE(view->footerRow()->swapButton()->isEnabled());
    QSet<QUuid> seen;
    for (const std::optional<QUuid>& id : m().boardIDs) {
        ASSERT_TRUE(id) << "every slot holds a card";
        EXPECT_NE(*id, discarded);
        seen.insert(*id);
    }
    // The set drops repeats, so board and pile together reach 15 - 1 = 14 only if each remaining
    // card is there exactly once.
    for (const QUuid& id : m().deckIDs)
        seen.insert(id);
    EXPECT_EQ(seen.size(), 14) << "no card was lost or dealt twice";
}

TEST_F(PlayViewTest, TheSwapExitThePulseAndTheSnapBackMoveOnTheClock)
{
    // Thirty notes leave 21 in the pile, enough for two swaps and the merge that follow on the
    // same table.
    showTable(userNotes(30));
    const auto drawn = [&] { return view->drawnValues(); };
    const auto cardOpacity = [&](int slot) {
        return mergeCardPose(m(), slot, view->canvas()->boardGeometry(), drawn(), 0).opacity;
    };
    // Each call is a whole drag that ends without a target, so the card is left to travel back to
    // its slot.
    const auto snapAway = [&] {
        press(slotCentre(4));
        moveTo(slotCentre(4) + QPointF(0, 40));
        release(slotCentre(4) + QPointF(0, 40));
    };
    // The value runs from `from` to `to`; it is sampled `mid` seconds after the start and again
    // `rest` seconds later, when it must be at `end`. `end` may differ from `to`: the swap
    // progress runs towards 1 but is back at 0 once the new cards are dealt.
    struct Case {
        const char* name;
        bool reduceMotion;
        std::function<void()> start;
        std::function<double()> value;
        double from;
        double to;
        double mid;
        double rest;
        double end;
        double tolerance = 1e-3;
    };
    // The cases share one table and depend on their order. The refused pulse leaves the store in
    // recovery mode, so only selections, which need no store, come after it; and the case of the
    // leaving badge deselects the card that the ring case selected.
    const std::vector<Case> cases = {
        {"swap exit", false, [&] { m().swapTable(); }, [&] { return *drawn().swapProgress; }, 0, 1, 0.17, 0.3, 0},
        {"swap exit, reduced", true, [&] { m().swapTable(); }, [&] { return *drawn().swapProgress; }, 0, 1, 0.03,
         0.1, 0},
        {"snap back", false, snapAway, [&] { return drawn().snapBack; }, 1, 0, 0.05, 0.6, 0},
        {"snap back, reduced", true, snapAway, [&] { return drawn().snapBack; }, 1, 0, 0.04, 0.1, 0},
        // A spring of 0.36 s comes within half a percent of its end just before the merge lands at 0.48 s.
        {"merge pulse", false, [&] { m().beginMerge(*m().boardIDs[0], *m().boardIDs[1]); },
         [&] { return *drawn().mergePulse; }, 0, 1, 0.08, 0.38, 1, 5e-3},
        // The store refuses in recovery mode; the pair eases back apart.
        {"refused pulse", false,
         [&] {
             clock.advance(3);
             enterRecoveryMode();
             m().beginMerge(*m().boardIDs[0], *m().boardIDs[1]);
             // Passes the landing at 0.48 s, so the refusal has happened and the value starts its
             // way back from 1.
             clock.advance(0.49);
             ASSERT_FALSE(m().isMerging);
         },
         [&] { return *drawn().mergePulse; }, 1, 0, 0.06, 1, 0},
        // A card's selection: its ring and badge come in on the card spring and go out again.
        {"selection ring", false, [&] { m().toggleSelection(*m().boardIDs[2]); },
         [&] { return drawn().cardLooks->at(2).ring; }, 0, 3, 0.05, 0.5, 3},
        {"order badge leaves", false, [&] { m().toggleSelection(*m().boardIDs[2]); },
         [&] { return drawn().cardLooks->at(2).orderBadge; }, 1, 0, 0.05, 0.5, 0},
        {"selection lift, reduced", true, [&] { m().toggleSelection(*m().boardIDs[3]); },
         [&] { return drawn().cardLooks->at(3).lift; }, 0, -5, 0.04, 0.1, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m().reduceMotion = c.reduceMotion;
        c.start();
        clock.advance(c.mid);
        // Turns any range and direction into a share of the way: a lift of -2 on the way from 0 to
        // -5 gives 0.4, and a snap back at 0.6 on the way from 1 to 0 gives 0.4 as well.
        const double share = (c.value() - c.from) / (c.to - c.from);
        EXPECT_GT(share, 0.02);
        EXPECT_LT(share, 0.98);
        if (std::string_view(c.name).starts_with("swap")) {
            // The exit must reach the card's pose too, not just the progress value.
            EXPECT_GT(cardOpacity(0), 0);
            EXPECT_LT(cardOpacity(0), 1);
        }
        clock.advance(c.rest);
        EXPECT_NEAR(c.value(), c.end, c.tolerance);
        // The switch was changed on the live model, so it is put back before the pause that lets
        // everything settle for the next case.
        m().reduceMotion = false;
        clock.advance(3);
    }
    EXPECT_FALSE(m().isSwapping);
}

TEST_F(PlayViewTest, TheBarsAndThePreviewComeInWithTheTablesMotion)
{
    QList<NoteRecord> notes = userNotes(20);
    showTable(notes);
    struct Case {
        const char* name;
        bool reduceMotion;
        std::function<void()> start;
        QWidget* overlay;
        double mid;
        std::function<void()> end;
    };
    // Each case brings one overlay in and names the step that sends it away again. The banner has
    // no such step because it leaves by itself; its start runs 0.481 s ahead, just past the
    // landing, since the banner appears only then.
    const std::vector<Case> cases = {
        {"trash bar", false, [&] { press(slotCentre(4)); moveTo(slotCentre(4) + QPointF(0, -40)); }, view->trashArea(),
         0.05, [&] { release(slotCentre(4) + QPointF(0, -40)); }},
        {"pair bar", false, [&] { m().toggleSelection(*m().boardIDs[0]); m().toggleSelection(*m().boardIDs[1]); },
         view->pairBar(), 0.05, [&] { m().clearSelection(); }},
        {"pair bar, reduced", true, [&] { m().toggleSelection(*m().boardIDs[0]); m().toggleSelection(*m().boardIDs[1]); },
         view->pairBar(), 0.06, [&] { m().clearSelection(); }},
        {"banner", false, [&] { m().beginMerge(*m().boardIDs[0], *m().boardIDs[1]); clock.advance(0.481); },
         view->mergedBanner(), 0.05, [] {}},
        {"preview", false, [&] { m().openPreview(*m().cardNote(m().boardIDs[2])); }, view->notePreview(), 0.05,
         [&] { m().closePreview(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m().reduceMotion = c.reduceMotion;
        c.start();
        const PresenceMotion* presence = PresenceMotion::of(c.overlay);
        // Without a presence motion there is nothing to measure, and the lines below would
        // dereference null.
        ASSERT_TRUE(presence);
        EXPECT_TRUE(shown(c.overlay));
        clock.advance(c.mid);
        // Well away from both ends, so an overlay that simply switches on fails here.
        EXPECT_GT(presence->drawnOpacity(), 0.02);
        EXPECT_LT(presence->drawnOpacity(), 0.98);
        clock.advance(1);
        EXPECT_DOUBLE_EQ(presence->drawnOpacity(), 1);
        EXPECT_EQ(presence->drawnOffset(), QPointF(0, 0));
        c.end();
        m().reduceMotion = false;
        // Long enough for the banner as well: with the steps before it, more than seven seconds
        // have passed since the merge, against five for the offer.
        clock.advance(6);
        EXPECT_FALSE(c.overlay->isVisible()) << "gone once its way out ends";
    }
}

TEST_F(PlayViewTest, TheEyeButtonAndTheTrashAreasTargetedLookMoveWithTheDragMotion)
{
    openNotes(userNotes(12));
    // Each probe gives a time within the motion and a time by which it has ended, for the normal
    // and the reduced case. The store is opened once, and each pass lays a new table over it.
    for (const MotionProbe& t : kPressMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        showTableAgain(t.reduceMotion);
        // The eye button fades in with the hover.
        moveTo(slotCentre(2));
        ASSERT_EQ(m().hoveredSlot, 2);
        const auto eye = [this] { return view->drawnValues().cardLooks->at(2).previewButton; };
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(eye(), 0, 1)) << eye();
        // Steps the clock by the difference, so that the total since the hover is exactly the
        // probe's end.
        clock.advance(t.end - t.mid);
        EXPECT_EQ(eye(), 1);

        // The trash area takes its targeted look, and gives it up, with the drag.
        ASSERT_TRUE(holdOverTrash(3));
        ASSERT_TRUE(m().isTrashTargeted);
        const MergeTrashArea* trash = view->trashArea();
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(trash->targetedAmount(), 0, 1)) << trash->targetedAmount();
        clock.advance(t.end - t.mid);
        EXPECT_EQ(trash->targetedAmount(), 1);
        // The card is still held: moving back over its own slot takes the target away from the
        // trash without ending the drag.
        moveTo(slotCentre(3));
        ASSERT_FALSE(m().isTrashTargeted);
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(trash->targetedAmount(), 0, 1)) << trash->targetedAmount();
        clock.advance(t.end - t.mid);
        EXPECT_EQ(trash->targetedAmount(), 0);
        // Let go over its own slot, the card snaps back, so no note is lost.
        release(slotCentre(3));
        clock.advance(1);
    }
}

TEST_F(PlayViewTest, ADiscardedCardFadesOnItsWayOutAlsoWithReduceMotion)
{
    openNotes(userNotes(12));
    // Ease-in 0.34 s, or a linear 0.06 s.
    const MotionProbe discard[] = {{false, 0.17, 0.4}, {true, 0.03, 0.07}};
    for (const MotionProbe& t : discard) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "ease-in");
        showTableAgain(t.reduceMotion);
        const QUuid id = *m().boardIDs[3];
        const std::optional<QPointF> overTrash = holdOverTrash(3);
        ASSERT_TRUE(overTrash);
        release(*overTrash);
        ASSERT_EQ(m().discardingNoteID, id);
        const auto opacity = [this] {
            // The opacity is taken from the pose the card is drawn with, so model state and drawn
            // progress have to work together.
            return mergeCardPose(m(), 3, view->canvas()->boardGeometry(), view->drawnValues(), 0).opacity;
        };
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(opacity(), 0, 1)) << opacity();
        clock.advance(t.end - t.mid);
        EXPECT_FALSE(m().discardingNoteID);
        EXPECT_FALSE(store->noteByID(id));
    }
}

TEST_F(PlayViewTest, TheHoveredCardsPreviewButtonExplainsItself)
{
    showTable(userNotes(12));
    MergeBoardInput* input = view->boardInput();
    // The button's rectangle is derived from the slot's, so the point is known before the button
    // shows.
    const QPointF eye = mergePreviewButtonRect(view->canvas()->boardGeometry().slotRect(2)).center();
    EXPECT_EQ(input->toolTipAt(eye), QString()) << "no button before the card is hovered";
    moveTo(slotCentre(2));
    ASSERT_EQ(m().hoveredSlot, 2);
    EXPECT_EQ(input->toolTipAt(eye), QStringLiteral("只读预览"));
    // The text belongs to the button's rectangle and not to the whole card, even while the card is
    // hovered.
    EXPECT_EQ(input->toolTipAt(slotCentre(2)), QString());
    // toolTipAt() takes table coordinates, while an event carries the input widget's own, hence
    // the conversion here only.
    QHelpEvent help(QEvent::ToolTip, local(eye).toPoint(), input->mapToGlobal(local(eye).toPoint()));
    QApplication::sendEvent(input, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("只读预览"));
}

TEST_F(PlayViewTest, ThePairBarMergesOnReturnInSelectionOrder)
{
    QList<NoteRecord> notes = userNotes(12);
    notes[0].tags = {QStringLiteral("旅行"), QStringLiteral("海边")};
    notes[1].tags = {QStringLiteral("海边")};
    showTable(notes, true);
    int first = -1;
    int second = -1;
    // The shuffle decides where the two tagged notes lie, so their slots are looked up.
    for (int slot = 0; slot < 9; ++slot) {
        if (m().boardIDs[size_t(slot)] == notes[1].id)
            first = slot;
        if (m().boardIDs[size_t(slot)] == notes[0].id)
            second = slot;
    }
    // Three of the twelve notes stay in the pile, so both tagged ones being dealt is a
    // precondition that depends on the seed.
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_FALSE(view->pairBar()->returnShortcut()->isEnabled());
    // notes[1] is tapped first on purpose: the merge has to follow the order of the taps, not the
    // order of the notes.
    tap(first);
    tap(second);
    ASSERT_TRUE(shown(view->pairBar()));
    EXPECT_EQ(view->pairBar()->message(), QStringLiteral("同标签，天生一对"));
    EXPECT_TRUE(view->pairBar()->returnShortcut()->isEnabled());
    picture(QStringLiteral("pair-bar"));

    // Qt triggers a shortcut only in the active window, and a view that is kept off the screen
    // does not become active by itself.
    QApplication::setActiveWindow(view.get());
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(m().isMerging);
    EXPECT_FALSE(shown(view->pairBar())) << "hidden while the merge runs";
    // Were it still enabled, a second Return could ask for another merge while this one runs.
    EXPECT_FALSE(view->pairBar()->returnShortcut()->isEnabled());
    clock.advance(0.1);
    ASSERT_TRUE(m().undoToken);
    EXPECT_EQ(m().undoToken->originalNotes.first().id, notes[1].id) << "the first tapped card is the source";

    // Both slots hold cards again after the refill, so a new pair can be chosen.
    tap(0);
    tap(1);
    QTest::mouseClick(view->pairBar()->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(m().selectedIDs.isEmpty());
    EXPECT_FALSE(shown(view->pairBar()));
}

TEST_F(PlayViewTest, TheFooterShowsThePileAndTheSwapButtonsState)
{
    showTable(userNotes(12), true);
    MergeFooterRow* footer = view->footerRow();
    // Twelve notes less nine on the board leave three.
    EXPECT_EQ(footer->pile()->backCount(), 3);
    EXPECT_EQ(footer->countLine()->text(), QStringLiteral("牌堆剩 3 张"));
    EXPECT_EQ(footer->hintLine()->text(), QStringLiteral("空位会自动发牌"));
    EXPECT_TRUE(footer->swapButton()->isEnabled());
    EXPECT_TRUE(footer->swapButton()->toolTip().contains(QStringLiteral("把整桌牌收回牌堆底，重新发一桌")));
    // Makes seven cards in the pile, of which at most five are drawn as backs.
    for (int n = 0; n < 4; ++n)
        m().deckIDs.append(QUuid::createUuid());
    // The pile was changed behind the model's operations, so the footer has to be told to read it
    // again.
    footer->refresh();
    EXPECT_EQ(footer->pile()->backCount(), 5);

    m().deckIDs.clear();
    footer->refresh();
    EXPECT_EQ(footer->pile()->backCount(), 0);
    // The count passes through the numbers between (the reduce-motion ease-out here) before the empty text.
    clock.advance(0.04);
    const QString between = footer->countLine()->text();
    EXPECT_TRUE(between != QStringLiteral("牌堆剩 7 张") && between.startsWith(QStringLiteral("牌堆剩 ")))
        << between.toStdString();
    clock.advance(1);
    EXPECT_EQ(footer->countLine()->text(), QStringLiteral("牌堆空了"));
    EXPECT_EQ(footer->hintLine()->text(), QStringLiteral("去多记几条随手记吧"));
    EXPECT_FALSE(footer->swapButton()->isEnabled());
    EXPECT_TRUE(footer->swapButton()->toolTip().contains(QStringLiteral("牌堆是空的，没得换")));
}

TEST_F(PlayViewTest, TheSwapButtonIsOffDuringAMergeAndASwapAndStaysOnInPractice)
{
    showTable(userNotes(12), true, 0);
    MergeCapsuleButton* swap = view->footerRow()->swapButton();
    // An empty pile would switch the button off on a table over the store, so this shows that
    // practice mode is exempt.
    m().deckIDs.clear();
    view->footerRow()->refresh();
    EXPECT_TRUE(swap->isEnabled()) << "practice tables always swap";
    QTest::mouseClick(swap, Qt::LeftButton);
    EXPECT_FALSE(swap->isEnabled()) << "during the swap";
    clock.advance(0.1);
    EXPECT_EQ(m().practiceBatchIndex, 1);
    EXPECT_TRUE(swap->isEnabled());
    press(slotCentre(0));
    // A drag onto the neighbouring card starts the merge directly, without the pair bar.
    moveTo(slotCentre(1));
    release(slotCentre(1));
    EXPECT_FALSE(swap->isEnabled()) << "during a merge";
    clock.advance(0.1);
    EXPECT_TRUE(swap->isEnabled());
}

TEST_F(PlayViewTest, ThePreviewShowsTheWholeNoteAndClosesFromTheDimLayer)
{
    NoteRecord untitled = userNote(1, {QStringLiteral("旅行"), QStringLiteral("海边")}, 2);
    // Without a title the preview has to fall back to its general heading.
    untitled.title.clear();
    QString body;
    // Eighty lines are far more than a sheet of at most 460 px can show, which forces the text to
    // scroll.
    for (int line = 0; line < 80; ++line)
        body += QStringLiteral("第 %1 行，一段很长的随手记正文。\n").arg(line);
    untitled.richTextData = richTextData(AttributedText(body));
    showTable(QList<NoteRecord>{untitled} + userNotes(8, 2), true);
    m().openPreview(*store->noteByID(untitled.id));
    MergeNotePreview* preview = view->notePreview();
    ASSERT_TRUE(shown(preview));
    EXPECT_EQ(preview->geometry(), view->rect());
    EXPECT_EQ(preview->titleLabel()->text(), QStringLiteral("随手记"));
    EXPECT_TRUE(preview->remarkLabel()->text().startsWith(QStringLiteral("记于 ")));
    EXPECT_TRUE(preview->remarkLabel()->text().endsWith(QStringLiteral(" · 只读，不能改")));
    EXPECT_EQ(preview->images().size(), 1);
    EXPECT_EQ(preview->tagTexts(), (QStringList{QStringLiteral("旅行"), QStringLiteral("海边")}));
    EXPECT_LE(preview->sheet()->height(), 460);
    EXPECT_EQ(preview->sheet()->width(), 520);
    EXPECT_GT(preview->textView()->verticalScrollBar()->maximum(), 0) << "a long note scrolls";
    // Loading a long text must not leave the view scrolled down to its end.
    EXPECT_EQ(preview->textView()->verticalScrollBar()->value(), 0) << "from its start";
    EXPECT_TRUE(preview->textView()->isReadOnly());
    // Read-only must still allow the text to be selected with the mouse.
    EXPECT_TRUE(preview->textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    picture(QStringLiteral("preview"));

    // The point is inside the sheet but near its top, in the sheet's own coordinates.
    QTest::mouseClick(preview->sheet(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 30));
    EXPECT_TRUE(m().previewNote) << "a click on the sheet keeps it";
    // The sheet is 520 px wide in a table of 1060 px, so (20, 20) hits the layer around it.
    QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_FALSE(m().previewNote);
    EXPECT_FALSE(shown(preview));

    // The practice preview shows the card's plain text, without the card's formatting.
    view.reset();
    table.reset();
    store.reset();
    showTable(userNotes(3), true, 0);
    NoteRecord card = *m().cardNote(m().boardIDs[0]);
    TextAttributes bold;
    bold.bold = true;
    card.richTextData = richTextData(AttributedText(QStringLiteral("粗体的练习"), bold));
    m().practiceNotes[0] = card;
    // Texts are remembered by card id, so the entry has to go or the preview could show the text
    // from before the change.
    m().practiceTextMemo->texts.remove(card.id);
    m().openPreview(card);
    QTextEdit* text = view->notePreview()->textView();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("粗体的练习"));
    QTextCursor cursor(text->document());
    // charFormat() describes the character before the cursor, so position 2 looks at the second
    // character, inside the text that is bold in the note.
    cursor.setPosition(2);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(PlayViewTest, PicturesInTheDarkScheme)
{
    // Set before the view is built so that the widgets start out in the dark colours.
    QApplication::setPalette(designPalette(ColorScheme::dark));
    showTable(userNotes(12), true);
    view->setPalette(designPalette(ColorScheme::dark));
    m().openPreview(*m().cardNote(m().boardIDs[0]));
    picture(QStringLiteral("preview-dark"));
    // The palette belongs to the whole application and would otherwise carry over into later
    // tests.
    QApplication::setPalette(designPalette(ColorScheme::light));
}

TEST_F(PlayViewTest, AMergeInTheGameReachesTheNotesPageToolbar)
{
    openNotes(userNotes(9));
    keeper = std::make_unique<NotesDraftKeeper>(*store, toasts, services);
    NotesViewModel::Environment env;
    env.store = store.get();
    env.clock = &clock;
    env.toasts = &toasts;
    env.services = services;
    env.draftKeeper = keeper.get();
    // Jobs run at once on the calling thread, so the page has no background work left over when
    // the test goes on.
    env.runInBackground = [](std::function<void()> job) { job(); };
    auto page = std::make_unique<NotesPage>(std::move(env), nullptr);
    page->resize(1100, 800);
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    settle();
    NotesToolbarItems items(page->model());
    // Kept from the state with nine notes, to prove later that the text really changed.
    const QString nineTip = items.mergeGameButton()->toolTip();
    items.mergeGameButton()->click();
    settle();
    MergeGameView* game = nullptr;
    // The game opens in a dialog below the page; hidden dialogs are passed over so that only the
    // open one counts.
    for (QDialog* dialog : page->findChildren<QDialog*>())
        if (dialog->isVisible())
            game = dialog->findChild<MergeGameView*>();
    ASSERT_TRUE(game);
    game->model().beginMerge(*game->model().boardIDs[0], *game->model().boardIDs[1]);
    // Past the 0.48 s wait, so the merge has landed before the game is closed.
    advance(0.6);
    ASSERT_TRUE(game->model().undoToken);
    QTest::mouseClick(game->header()->exitButton(), Qt::LeftButton);
    settle();
    // Two notes became one, 9 - 2 + 1 = 8, and the merged note counts as written by the user.
    // Eight are too few for a table, so the toolbar button has to switch off.
    EXPECT_EQ(store->userAuthoredNoteCount(), 8);
    EXPECT_FALSE(items.mergeGameButton()->isEnabled());
    EXPECT_EQ(items.mergeGameButton()->toolTip(), plainTextToolTip(mergeGameToolTip(8)));
    EXPECT_NE(items.mergeGameButton()->toolTip(), nineTip);
    // Runs past the five seconds of the undo offer that was still open when the game closed; its
    // end must not touch the store.
    advance(5.5);
    EXPECT_EQ(store->userAuthoredNoteCount(), 8) << "closing leaves the merge";
}

} // namespace
} // namespace pinwharf::test
