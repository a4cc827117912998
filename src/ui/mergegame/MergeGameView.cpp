/*
 * Lays out the merge table and turns the model's state into what the canvas draws. The model
 * reports in two ways: changed runs stateChanged, which refreshes the rows, card looks and
 * overlays, and motionRequested runs animate, which moves one animated value. A moving value
 * schedules a shared redraw, in which drawnValues gathers them into one snapshot for the canvas.
 * The canvas covers the whole table but takes the board's place from the input widget, so
 * layoutBoard has to follow that widget. The model is made before the widgets that refer to it and
 * goes after them.
 */
#include "ui/mergegame/MergeGameView.h"

#include "ui/design/PresenceMotion.h"
#include "ui/design/StatusToastOverlay.h"
#include "ui/mergegame/MergeBoardCanvas.h"
#include "ui/mergegame/MergeBoardInput.h"
#include "ui/mergegame/MergeFooterRow.h"
#include "ui/mergegame/MergeNotePreview.h"
#include "ui/mergegame/MergeTableOverlays.h"
#include "ui/mergegame/MergeTableHeader.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/notes/NotesViewModel.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>

#include <algorithm>

namespace pinwharf {

MergeGameView::MergeGameView(MergeGameModel::Environment environment, std::optional<qint64> practiceRemainingCount,
                             QWidget* parent)
    : QWidget(parent)
{
    // The model comes first: the animated values below run on its clock, and the rows, board and
    // overlays are handed a reference to it.
    m_model = std::make_unique<MergeGameModel>(std::move(environment), practiceRemainingCount);
    Clock& clock = m_model->clock();
    // The starting values are the resting state: the deal, reveal and discard rest at 1, the swap,
    // pulse and snap at 0, so nothing looks half moved before the first request.
    for (auto& value : m_dealProgress)
        value = new AnimatedValue(clock, 1.0, this);
    m_revealPop = new AnimatedValue(clock, 1.0, this);
    m_revealShine = new AnimatedValue(clock, 1.0, this);
    m_discard = new AnimatedValue(clock, 1.0, this);
    m_swap = new AnimatedValue(clock, 0.0, this);
    m_pulse = new AnimatedValue(clock, 0.0, this);
    m_snap = new AnimatedValue(clock, 0.0, this);
    for (CardLookValues& look : m_cardLooks) {
        look.restingScale = new AnimatedValue(clock, 1.0, this);
        look.lift = new AnimatedValue(clock, 0.0, this);
        look.ring = new AnimatedValue(clock, 0.0, this);
        look.orderBadge = new AnimatedValue(clock, 0.0, this);
        look.mergeBadge = new AnimatedValue(clock, 0.0, this);
        look.previewButton = new AnimatedValue(clock, 0.0, this);
    }

    setMinimumSize(kMinimumSize);
    // Qt no longer clears the widget before painting, so paintEvent has to cover the whole exposed
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const int padding = int(MergeGameModel::edgePadding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new MergeTableHeader(*m_model, this);
    auto* headerRow = new QVBoxLayout;
    headerRow->setContentsMargins(padding, 22, padding, 14);
    headerRow->addWidget(m_header);
    column->addLayout(headerRow);

    // The canvas is not put in a layout, so layoutBoard sizes it by hand.
    m_canvas = new MergeBoardCanvas(*m_model, this);
    m_input = new MergeBoardInput(*m_model, *m_canvas, this);
    auto* boardRow = new QHBoxLayout;
    boardRow->setContentsMargins(padding, 0, padding, 0);
    boardRow->addWidget(m_input);
    column->addLayout(boardRow, 1);

    m_footer = new MergeFooterRow(*m_model, this);
    auto* footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(padding, 0, padding, 0);
    footerRow->addWidget(m_footer);
    column->addLayout(footerRow);

    m_input->installEventFilter(this);
    // Raised over the rows; the overlays made after this start above the canvas, as Qt stacks a
    // new child on top.
    m_canvas->raise();
    m_trash = new MergeTrashArea(*m_model, this);
    m_pairBar = new MergePairBar(*m_model, this);
    m_banner = new MergedBanner(*m_model, this);
    m_preview = new MergeNotePreview(*m_model, this);
    for (QWidget* overlay : std::initializer_list<QWidget*>{m_trash, m_pairBar, m_banner, m_preview})
        new PresenceMotion(overlay, clock);
    connect(m_trash, &MergeTrashArea::frameReported, this,
            [this](std::optional<QRectF> frame) { m_model->setTrashFrame(frame); });

    connect(m_model.get(), &MergeGameModel::changed, this, &MergeGameView::stateChanged);
    connect(m_model.get(), &MergeGameModel::motionRequested, this, &MergeGameView::animate);
    // One redraw per frame however many values moved in it.
    auto redraw = [this] {
        // A pending redraw is enough for later changes too, since the values are read when it runs
        // and not when it is scheduled.
        if (m_redraw.isActive())
            return;
        m_redraw = m_model->clock().schedule(0, this, [this] {
            m_canvas->setDrawn(drawnValues());
            m_canvas->update();
        });
    };
    for (AnimatedValue* value : m_dealProgress)
        connect(value, &AnimatedValue::valueChanged, this, redraw);
    connect(m_revealPop, &AnimatedValue::valueChanged, this, redraw);
    connect(m_revealShine, &AnimatedValue::valueChanged, this, redraw);
    for (AnimatedValue* value : {m_discard, m_swap, m_pulse, m_snap})
        connect(value, &AnimatedValue::valueChanged, this, redraw);
    for (const CardLookValues& look : m_cardLooks)
        for (AnimatedValue* value :
             {look.restingScale, look.lift, look.ring, look.orderBadge, look.mergeBadge, look.previewButton})
            connect(value, &AnimatedValue::valueChanged, this, redraw);
    connect(m_header, &MergeTableHeader::exitRequested, this, &MergeGameView::exitRequested);
}

MergeGameView::~MergeGameView()
{
    // Called while the widgets still exist, because a change signalled from here would reach
    // stateChanged, which uses them.
    m_model->tableDisappeared();
    // The pending callback draws through m_canvas, which is deleted next.
    m_redraw.cancel();
    // The rows and the board read the model: they go before it does.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Joins the progress values with the start points that animate stored, since the canvas needs both
// to place a moving card. A new animated value has to be made and connected in the constructor,
// read here and tested in isAnimating.
MergeDrawnValues MergeGameView::drawnValues() const
{
    MergeDrawnValues drawn;
    for (size_t i = 0; i < m_dealProgress.size(); ++i)
        drawn.dealProgress[i] = m_dealProgress[i]->value();
    drawn.revealPop = m_revealPop->value();
    drawn.revealShine = m_revealShine->value();
    drawn.discardProgress = m_discard->value();
    drawn.discardFrom = m_discardFrom;
    drawn.swapProgress = m_swap->value();
    drawn.mergePulse = m_pulse->value();
    drawn.pulsePull = m_pulsePull;
    drawn.pulseTilt = m_pulseTilt;
    drawn.snapSlot = m_snapSlot;
    drawn.snapFrom = m_snapFrom;
    drawn.snapBack = m_snap->value();
    std::array<MergeCardDrawnLook, MergeGameModel::kSlotCount> looks;
    for (size_t i = 0; i < looks.size(); ++i) {
        const CardLookValues& v = m_cardLooks[i];
        // Filled by position, so the order here has to match the fields of MergeCardDrawnLook.
        looks[i] = {v.restingScale->value(), v.lift->value(),       v.ring->value(),          v.orderBadge->value(),
                    v.order,                 v.mergeBadge->value(), v.previewButton->value(), v.id};
    }
    drawn.cardLooks = looks;
    return drawn;
}

bool MergeGameView::isAnimating() const
{
    for (AnimatedValue* value : m_dealProgress)
        if (value->isAnimating())
            return true;
    for (const CardLookValues& look : m_cardLooks)
        for (AnimatedValue* value :
             {look.restingScale, look.lift, look.ring, look.orderBadge, look.mergeBadge, look.previewButton})
            if (value->isAnimating())
                return true;
    return m_revealPop->isAnimating() || m_revealShine->isAnimating() || m_discard->isAnimating()
           || m_swap->isAnimating() || m_pulse->isAnimating() || m_snap->isAnimating();
}

AnimatedValue* MergeGameView::drawnValue(MergeGameModel::Animated field, int slot) const
{
    switch (field) {
    // The clamp turns slot -1 into 0 and slot 12 into 8, so a request without a usable slot still
    // gets a value. The 8 is written out and has to stay below kSlotCount.
    case MergeGameModel::Animated::dealProgress: return m_dealProgress[size_t(std::clamp(slot, 0, 8))];
    case MergeGameModel::Animated::revealPop: return m_revealPop;
    case MergeGameModel::Animated::revealShine: return m_revealShine;
    case MergeGameModel::Animated::discardProgress: return m_discard;
    case MergeGameModel::Animated::swapProgress: return m_swap;
    case MergeGameModel::Animated::mergePulse: return m_pulse;
    case MergeGameModel::Animated::snapBack: return m_snap;
    }
    // Reached just for a value outside the enumerators; animate dereferences the result, so it
    // must not be null.
    return m_revealPop;
}

// Stores where a movement starts, then sets the target. The start is told by the target that is
// opposite to the resting value: 0 for the discard, 1 for the snap and the pulse. The return to
// rest therefore leaves the stored start alone.
void MergeGameView::animate(MergeGameModel::Animated field, int slot, double target, const Motion& motion)
{
    // A discard flies from where the drag left the card, asked for before the drag is cleared.
    if (field == MergeGameModel::Animated::discardProgress && target == 0.0)
        m_discardFrom = m_model->dragTranslation;
    // The same for a card snapping back, before the drag is cleared.
    if (field == MergeGameModel::Animated::snapBack && target == 1.0) {
        m_snapSlot = slot;
        m_snapFrom = m_model->dragTranslation;
    }
    // The pair's pull and tilt are taken as the pulse begins; they stay while a refused pair eases back.
    if (field == MergeGameModel::Animated::mergePulse && target == 1.0) {
        // The pull is worked out from the card size, so the canvas needs its board geometry from
        // layoutBoard before a pulse begins.
        const QSizeF cardSize = m_canvas->boardGeometry().cardSize;
        for (int i = 0; i < MergeGameModel::kSlotCount; ++i) {
            m_pulsePull[size_t(i)] = mergePulseOffset(*m_model, i, cardSize);
            m_pulseTilt[size_t(i)] = mergePulseTilt(*m_model, i);
        }
    }
    // These keep their own reduce-motion form (the discard fades in place); the deal and reveal rest at once
    // under it.
    const bool ownForm = field == MergeGameModel::Animated::swapProgress
                         || field == MergeGameModel::Animated::discardProgress
                         || field == MergeGameModel::Animated::mergePulse
                         || field == MergeGameModel::Animated::snapBack;
    // With reduceMotion on, an animated dealProgress to 1 jumps there at once, while an animated
    // swapProgress keeps the motion it was given.
    drawnValue(field, slot)->setTarget(
        target, m_model->reduceMotion && motion.isAnimated() && !ownForm ? Motion::none() : motion);
    // Passed on at once instead of waiting for valueChanged, because the stored start points have
    // no signal of their own.
    m_canvas->setDrawn(drawnValues());
    m_canvas->update();
}

// Compares the card now in each slot with the one seen last time. When a card goes from slot 2 to
// an empty slot 5, both ids differ, so slot 2 drops to the empty look and slot 5 takes the card's
// look, both without motion.
void MergeGameView::followCardLooks()
{
    const MergeGameModel& model = *m_model;
    for (int slot = 0; slot < MergeGameModel::kSlotCount; ++slot) {
        CardLookValues& values = m_cardLooks[size_t(slot)];
        const std::optional<QUuid>& id = model.boardIDs[size_t(slot)];
        // An empty slot keeps the defaults of this target, so its old look is not carried over to
        // the next card.
        MergeCardDrawnLook target;
        if (id) {
            const MergeCardFlags flags = mergeCardFlags(model, *id, slot);
            const MergeCardLook look = mergeCardLook(flags);
            const std::optional<int> order = mergeSelectionOrder(model, *id);
            target = {mergeCardRestingScale(model, *id, flags.selected, slot),
                      look.lift,
                      look.selectionWidth,
                      order ? 1.0 : 0.0,
                      order.value_or(0),
                      flags.dropTarget ? 1.0 : 0.0,
                      flags.hovered ? 1.0 : 0.0};
            // A badge on its way out keeps its number.
            if (order)
                values.order = *order;
        }
        // A card new to the slot takes its look at once; the same card moves to its new one.
        const Motion motion = id == values.id ? model.cardMotion() : Motion::none();
        // Stored after the comparison above, which needs the previous id; drawnValues hands this
        // id on to the canvas.
        values.id = id;
        values.restingScale->setTarget(target.restingScale, motion);
        values.lift->setTarget(target.lift, motion);
        values.ring->setTarget(target.ring, motion);
        values.orderBadge->setTarget(target.orderBadge, motion);
        values.mergeBadge->setTarget(target.mergeBadge, motion);
        values.previewButton->setTarget(target.previewButton, motion);
    }
}

void MergeGameView::stateChanged()
{
    m_header->refresh();
    m_footer->refresh();
    // Comes before the snapshot below, so looks that jump to a new value are already in it.
    followCardLooks();
    layoutOverlays();
    m_canvas->setDrawn(drawnValues());
    m_canvas->update();
}

// Works from the outside in: the canvas, the board geometry, the model's cell step, then the
// overlays. It runs on show, on resize and when the input widget moves.
void MergeGameView::layoutBoard()
{
    m_canvas->setGeometry(rect());
    m_canvas->raise();
    // The input's frame is in the table's coordinates, and the canvas starts at the table's
    // origin, so the geometry fits the canvas without conversion.
    const MergeBoardGeometry geometry = MergeBoardGeometry::fromFrame(QRectF(m_input->geometry()));
    m_canvas->setGeometryOfBoard(geometry);
    // The model is told just when the pitch differs, so a layout that leaves the cells alone does
    // not touch it.
    if (m_model->mergeCellStep != geometry.pitch())
        m_model->updateMergeCellStep(geometry.pitch());
    layoutOverlays();
    m_canvas->update();
}

void MergeGameView::layoutOverlays()
{
    // The event filter is installed before the overlays are made, so a layout that early must stop
    // here instead of using null pointers.
    if (!m_trash)
        return;
    const MergeGameModel& model = *m_model;
    // The trash bar: 74 high, 76 from the top, 34 in from the sides and at most 520 wide; its widget keeps
    // 30 around the bar for the shadow.
    const double barWidth = std::min(520.0, width() - 2.0 * (MergeGameModel::edgePadding + 8));
    // In a table 760 wide with a bar of 520, the bar starts at x 120 and covers y 76 to 149.
    // QRect::bottom() gives that 149, so the hidden place lies 149 higher, where the bar's last
    // row is at y 0.
    const QRect bar(int((width() - barWidth) / 2), 76, int(barWidth), 74);
    m_trash->setGeometry(bar.adjusted(-30, -30, 30, 30));
    // The bars and the preview come and go with the table's motion: the trash bar from above the table, the
    // pair bar and the banner from below it.
    const Motion motion = model.tableMotion();
    m_trash->setPresent(model.isTrashAreaShown());
    m_trash->followTargeted(model.cardMotion());
    PresenceMotion::of(m_trash)->setShown(model.isTrashAreaShown(), motion, {true, 1, QPointF(0, -bar.bottom())});
    m_trash->update();

    // With a table 740 high and a size hint 88 high, y is 740 - 108 - 88 + 22 = 566. The widget
    // ends at 654, and taking off its 22 margin puts the capsule's bottom at 632, which is 108
    // above the table's.
    auto placeBottom = [this](QWidget* widget) {
        widget->adjustSize();
        const QSize size = widget->sizeHint();
        // The capsule's bottom sits 108 above the table's; the widget keeps 22 around it for the shadow.
        widget->setGeometry((width() - size.width()) / 2, height() - 108 - size.height() + 22, size.width(), size.height());
    };
    // Reads the widget's y, so it has to be called after placeBottom; with y 566 in a table 740
    // high the offset is 174.
    const auto fromBelow = [this](const QWidget* w) { return PresenceTransition{true, 1, QPointF(0, height() - w->y())}; };
    // Refreshed before it is placed, because the size comes from the content. A bar on its way out
    // is not placed again and leaves from where it stood.
    m_pairBar->refresh();
    if (model.isPairBarShown())
        placeBottom(m_pairBar);
    PresenceMotion::of(m_pairBar)->setShown(model.isPairBarShown(), motion, fromBelow(m_pairBar));
    m_banner->refresh();
    if (model.undoToken)
        placeBottom(m_banner);
    PresenceMotion::of(m_banner)->setShown(model.undoToken.has_value(), motion, fromBelow(m_banner));

    if (model.previewNote) {
        m_preview->setGeometry(rect());
        // A preview already open on the same note is not filled again at each state change. When
        // previewNote is cleared, the widget keeps its last note while it leaves.
        if (!PresenceMotion::of(m_preview)->isShown() || m_preview->noteID() != model.previewNote->id)
            m_preview->showNote(*model.previewNote);
    }
    PresenceMotion::of(m_preview)->setShown(model.previewNote.has_value(), motion, {});
    // layoutBoard raises the canvas over everything, so the overlays are put back on top each
    // time, with the preview last to cover the others.
    m_trash->raise();
    m_pairBar->raise();
    m_banner->raise();
    m_preview->raise();
}

bool MergeGameView::eventFilter(QObject* watched, QEvent* event)
{
    // The input can move while the table keeps its size, for instance when the header's height
    // changes, so resizeEvent alone would miss it. The event still goes on to the input.
    if (watched == m_input && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        layoutBoard();
    return QWidget::eventFilter(watched, event);
}

void MergeGameView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBoard();
}

void MergeGameView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The board is laid out before the deal is asked for, so the canvas and the model already have
    // the geometry of the size shown.
    layoutBoard();
    m_model->dealOpeningHand();
}

void MergeGameView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A table that is hidden and then destroyed makes this call twice, so it has to bear being
    // repeated.
    m_model->tableDisappeared();
}

void MergeGameView::paintEvent(QPaintEvent* event)
{
    const qreal ratio = devicePixelRatioF();
    if (m_background.isNull() || m_background.deviceIndependentSize() != QSizeF(size())
        || m_background.devicePixelRatio() != ratio) {
        // Made in device pixels: 760 x 560 at ratio 2 gives 1520 x 1120. With the ratio set on the
        // pixmap, paintBackground can keep drawing in widget coordinates.
        m_background = QPixmap((QSizeF(size()) * ratio).toSize());
        m_background.setDevicePixelRatio(ratio);
        QPainter background(&m_background);
        paintBackground(background);
    }
    QPainter painter(this);
    // The source rectangle counts in the pixmap's own pixels, hence the ratio: at 2, an exposed
    // area of 200 x 50 at (100, 40) is read as 400 x 100 at (200, 80).
    painter.drawPixmap(event->rect(), m_background,
                       QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

void MergeGameView::paintBackground(QPainter& painter)
{
    QLinearGradient base(0, 0, 0, height());
    base.setColorAt(0, QColor::fromRgbF(0.043f, 0.208f, 0.208f));
    base.setColorAt(1, QColor::fromRgbF(0.016f, 0.125f, 0.133f));
    painter.fillRect(rect(), base);
    QRadialGradient light(QPointF(width() * 0.5, height() * 0.32), 560);
    // The light stays even for the first 60 of its 560 radius, then fades to nothing at the edge.
    light.setColorAt(60.0 / 560.0, QColor::fromRgbF(1, 1, 1, 0.07f));
    light.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.07f));
    light.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillRect(rect(), light);
}

// The environment holds pointers into notes, so notes has to outlive the sheet. The sheet belongs
// to parent; without one, the caller has to delete it.
QDialog* MergeGameView::makeSheet(NotesViewModel& notes, QWidget* parent)
{
    auto* sheet = new QDialog(parent);
    // Never larger than the window it hangs over, whose smallest size is below the table's ideal one.
    sheet->setMinimumSize(kMinimumSize);
    // Width and height are limited separately: over a window of 900 x 800 the sheet opens at 900 x
    // 740. The minimum is applied last and so wins over the window's size.
    QSize size(1060, 740);
    if (parent)
        size = size.boundedTo(parent->window()->size()).expandedTo(kMinimumSize);
    sheet->resize(size);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    MergeGameModel::Environment environment;
    environment.store = &notes.store();
    environment.clock = &notes.clock();
    environment.toasts = &notes.toasts();
    auto* table = new MergeGameView(std::move(environment), std::nullopt, sheet);
    layout->addWidget(table);
    // The window's toasts are drawn under the sheet: what a move on the table is told (a refused merge) shows
    // over the table, above the place of the pair bar and the merged banner (108 from the bottom, 44 high).
    new StatusToastOverlay(notes.toasts(), 108 + 44 + 12, table);
    // Rejecting hides the dialog without deleting it, as WA_DeleteOnClose is not set here; the
    // table then gets its hideEvent.
    connect(table, &MergeGameView::exitRequested, sheet, &QDialog::reject);
    return sheet;
}

} // namespace pinwharf
