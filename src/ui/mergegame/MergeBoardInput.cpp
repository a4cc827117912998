/*
 * Turns mouse events over the board into calls on the game model: hover, selection, preview and
 * drag. The handlers shift the pointer into table coordinates, and hits are found through the
 * geometry the canvas holds. A press is remembered until its release, which makes it either the
 * end of a drag or a tap. A tap then waits on the clock, so two more members outlive the release:
 * the timer and the note it is for. The next press, a double click or the timer settles that wait.
 */
#include "ui/mergegame/MergeBoardInput.h"

#include "ui/mergegame/MergeBoardCanvas.h"
#include "ui/mergegame/MergeCardCell.h"
#include "ui/mergegame/MergeGameModel.h"

#include "platform/AppLanguage.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include <cmath>
#include <utility>

namespace pinwharf {

namespace {
/// Pixels a pressed card must move before it is dragged.
constexpr double kDragDistance = 6;
} // namespace

MergeBoardInput::MergeBoardInput(MergeGameModel& model, const MergeBoardCanvas& canvas, QWidget* table)
    : QWidget(table), m_model(model), m_canvas(canvas)
{
    // Without tracking, Qt sends moves only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

MergeBoardInput::~MergeBoardInput()
{
    // The scheduled callback captures `this`, so it must not run once the widget is gone.
    m_pendingTap.cancel();
}

double MergeBoardInput::doubleTapInterval()
{
    // Qt gives milliseconds and the clock is handed seconds: 400 becomes 0.4.
    return QApplication::doubleClickInterval() / 1000.0;
}

QPointF MergeBoardInput::toTable(QPointF local) const
{
    return parentWidget() ? QPointF(mapTo(parentWidget(), QPoint(0, 0))) + local : local;
}

int MergeBoardInput::cardSlotAt(QPointF tablePoint) const
{
    const int slot = m_canvas.boardGeometry().slotAt(tablePoint);
    // The sign is tested first, so the cast to `size_t` never sees -1.
    if (slot < 0 || !m_model.cardNote(m_model.boardIDs[size_t(slot)]))
        return -1;
    return slot;
}

void MergeBoardInput::hoverAt(int slot)
{
    // Moves within one slot end at the comparison below, so the model hears only of changes.
    const std::optional<int> previous = m_pointerSlot;
    m_pointerSlot = slot >= 0 ? std::optional<int>(slot) : std::nullopt;
    if (previous == m_pointerSlot)
        return;
    // The new card is entered before the old one is left, as the pointer crosses from one to the other.
    if (m_pointerSlot)
        m_model.handleCardHover(true, *m_pointerSlot);
    if (previous)
        m_model.handleCardHover(false, *previous);
}

void MergeBoardInput::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = toTable(event->position());
    if (m_press && (event->buttons() & Qt::LeftButton)) {
        // The distance is the whole way from the press, not the step since the last move: (4, 4)
        // is 5.7 and still a tap, (5, 4) is 6.4 and a drag. Once set, `dragging` stays set even if
        // the pointer comes back.
        const QPointF moved = at - m_press->at;
        if (!m_press->dragging && std::hypot(moved.x(), moved.y()) >= kDragDistance)
            m_press->dragging = true;
        if (m_press->dragging)
            m_model.handleDragChange(at, QSizeF(moved.x(), moved.y()), m_press->id, m_press->slot,
                                     m_canvas.boardGeometry());
        return;
    }
    hoverAt(cardSlotAt(at));
    QWidget::mouseMoveEvent(event);
}

void MergeBoardInput::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Taking the press out ends it before the model is called. A press that opened the preview has
    // already been cleared, so its release stops here.
    const std::optional<Press> press = std::exchange(m_press, std::nullopt);
    if (!press)
        return;
    if (press->dragging) {
        m_model.handleDragEnd(toTable(event->position()), press->id, press->slot, m_canvas.boardGeometry());
        return;
    }
    // A tap counts from its release: a press held and then dragged never selects.
    m_pendingTapID = press->id;
    const QUuid id = press->id;
    // The id is captured by value because the press is gone by the time the timer fires.
    m_pendingTap = m_model.clock().schedule(doubleTapInterval(), this, [this, id] {
        m_pendingTapID.reset();
        m_model.toggleSelection(id);
    });
}

void MergeBoardInput::flushPendingTap()
{
    if (!m_pendingTap.isActive() || !m_pendingTapID)
        return;
    m_pendingTap.cancel();
    // The id is emptied before the model call, so one tap cannot toggle the selection twice.
    const QUuid id = *std::exchange(m_pendingTapID, std::nullopt);
    m_model.toggleSelection(id);
}

QString MergeBoardInput::toolTipAt(QPointF tablePoint) const
{
    const std::optional<int> slot = m_model.hoveredSlot;
    if (!slot || m_model.draggedNoteID || cardSlotAt(tablePoint) != *slot
        || !mergePreviewButtonRect(m_canvas.boardGeometry().slotRect(*slot)).contains(tablePoint))
        return {};
    return L(QStringLiteral("只读预览"));
}

bool MergeBoardInput::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(toTable(help->pos()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

void MergeBoardInput::leaveEvent(QEvent* event)
{
    hoverAt(-1);
    QWidget::leaveEvent(event);
}

void MergeBoardInput::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = toTable(event->position());
    const int slot = cardSlotAt(at);
    m_press.reset();
    if (slot < 0)
        return;
    const std::optional<NoteRecord> note = m_model.cardNote(m_model.boardIDs[size_t(slot)]);
    if (!note)
        return;
    // The slot is kept with the note, so a drag reports where it began wherever the pointer is
    // now.
    m_press = Press{at, note->id, slot, false};
    if (m_model.hoveredSlot == slot && mergePreviewButtonRect(m_canvas.boardGeometry().slotRect(slot)).contains(at)) {
        m_press.reset();
        m_model.openPreview(*note);
        return;
    }
    // Qt usually reports a quick second press as a double click, handled below; this takes one
    // that arrives as a plain press.
    if (m_pendingTap.isActive() && m_pendingTapID == note->id) {
        // The second press of a double tap: the preview opens, the selection stays.
        m_pendingTap.cancel();
        m_pendingTapID.reset();
        m_press.reset();
        m_model.openPreview(*note);
        return;
    }
    // A press on another card ends the wait for a double tap on the last one: its tap counts now.
    flushPendingTap();
}

void MergeBoardInput::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int slot = cardSlotAt(toTable(event->position()));
    // The release that follows a double click finds no press and so starts no new tap.
    m_press.reset();
    m_pendingTap.cancel();
    m_pendingTapID.reset();
    if (slot < 0)
        return;
    if (const std::optional<NoteRecord> note = m_model.cardNote(m_model.boardIDs[size_t(slot)]))
        m_model.openPreview(*note);
}

} // namespace pinwharf
