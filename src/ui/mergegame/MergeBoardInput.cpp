#include "ui/mergegame/MergeBoardInput.h"

#include "ui/mergegame/MergeBoardCanvas.h"
#include "ui/mergegame/MergeCardCell.h"
#include "ui/mergegame/MergeGameModel.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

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
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

MergeBoardInput::~MergeBoardInput()
{
    m_pendingTap.cancel();
}

double MergeBoardInput::doubleTapInterval()
{
    return QApplication::doubleClickInterval() / 1000.0;
}

QPointF MergeBoardInput::toTable(QPointF local) const
{
    return parentWidget() ? QPointF(mapTo(parentWidget(), QPoint(0, 0))) + local : local;
}

int MergeBoardInput::cardSlotAt(QPointF tablePoint) const
{
    const int slot = m_canvas.boardGeometry().slotAt(tablePoint);
    if (slot < 0 || !m_model.cardNote(m_model.boardIDs[size_t(slot)]))
        return -1;
    return slot;
}

void MergeBoardInput::hoverAt(int slot)
{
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
        const QPointF moved = at - m_press->at;
        if (!m_press->dragging && std::hypot(moved.x(), moved.y()) >= kDragDistance) {
            m_press->dragging = true;
            // A drag is no tap.
            m_pendingTap.cancel();
            m_pendingTapID.reset();
        }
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
    const std::optional<Press> press = std::exchange(m_press, std::nullopt);
    if (press && press->dragging)
        m_model.handleDragEnd(toTable(event->position()), press->id, press->slot, m_canvas.boardGeometry());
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
    m_press = Press{at, note->id, slot, false};
    if (m_model.hoveredSlot == slot && mergePreviewButtonRect(m_canvas.boardGeometry().slotRect(slot)).contains(at)) {
        m_press.reset();
        m_model.openPreview(*note);
        return;
    }
    if (m_pendingTap.isActive() && m_pendingTapID == note->id) {
        // The second press of a double tap: the preview opens, the selection stays.
        m_pendingTap.cancel();
        m_pendingTapID.reset();
        m_press.reset();
        m_model.openPreview(*note);
        return;
    }
    m_pendingTap.cancel();
    m_pendingTapID = note->id;
    const QUuid id = note->id;
    m_pendingTap = m_model.clock().schedule(doubleTapInterval(), this, [this, id] {
        m_pendingTapID.reset();
        m_model.toggleSelection(id);
    });
}

void MergeBoardInput::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int slot = cardSlotAt(toTable(event->position()));
    m_press.reset();
    m_pendingTap.cancel();
    m_pendingTapID.reset();
    if (slot < 0)
        return;
    if (const std::optional<NoteRecord> note = m_model.cardNote(m_model.boardIDs[size_t(slot)]))
        m_model.openPreview(*note);
}

} // namespace pinwharf
