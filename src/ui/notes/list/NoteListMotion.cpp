/*
 * Animates the list across a change of its rows by comparing two moments: where rows stood before
 * it and where they stand after. Each difference becomes a value kept by note id: a pixel offset
 * that runs to 0, a fade out of a stored image or a fade in. Callers capture first, change the
 * model, then start the motion, which uses up the capture. All values run on one clock and end in
 * `changed`, after which the painting code reads the current offsets and opacities back.
 */
#include "ui/notes/list/NoteListMotion.h"

#include "ui/motion/AnimatedValue.h"
#include "ui/notes/NoteListModel.h"
#include "ui/notes/NotesViewModel.h" // the rows model holds it by pointer

#include <QtGui/QPainter>
#include <QtWidgets/QListView>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pinwharf {

// The selection value starts at its end position, so marks do not slide in when the list first
// appears.
NoteListMotion::NoteListMotion(Clock& clock, bool selecting, QObject* parent)
    : QObject(parent), m_clock(clock), m_selection(new AnimatedValue(clock, selecting ? 1 : 0, this))
{
    connect(m_selection, &AnimatedValue::valueChanged, this, &NoteListMotion::changed);
}

NoteListMotion::~NoteListMotion() = default;

void NoteListMotion::captureRows(const QListView& list, const NoteListModel& rows, bool images)
{
    m_captured.clear();
    m_capturedImages.clear();
    // Taken from the whole list and not just the viewport, so a row that scrolls into view is not
    // mistaken for a new one.
    m_capturedListed = QSet<QUuid>(rows.noteIDs().cbegin(), rows.noteIDs().cend());
    const QRect visible = list.viewport()->rect();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QRect rect = list.visualRect(rows.index(row));
        if (!rect.isValid() || !rect.intersects(visible))
            continue;
        const QUuid id = rows.noteIDs().at(row);
        // A row still on its way is captured where it is drawn.
        m_captured.insert(id, rect.top() + int(std::lround(rowOffset(id))));
        if (images)
            m_capturedImages.insert(id, {list.viewport()->grab(rect), rect.left()});
    }
}

void NoteListMotion::moveRows(const QListView& list, const NoteListModel& rows, const Motion& motion)
{
    // The exchange empties the members, so one capture serves one call. Called without a capture,
    // the listed set is empty and every visible row would fade in as new.
    const QHash<QUuid, int> captured = std::exchange(m_captured, {});
    const QHash<QUuid, std::pair<QPixmap, int>> images = std::exchange(m_capturedImages, {});
    const QSet<QUuid> listed = std::exchange(m_capturedListed, {});
    const QRect visible = list.viewport()->rect();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QUuid id = rows.noteIDs().at(row);
        if (listed.contains(id))
            continue;
        const QRect rect = list.visualRect(rows.index(row));
        if (rect.isValid() && rect.intersects(visible))
            startEntering(id, motion);
    }
    for (auto it = captured.cbegin(); it != captured.cend(); ++it) {
        const int row = rows.rowOf(it.key());
        if (row < 0) {
            // Without a stored image there is nothing to fade, and the removed row just
            // disappears.
            if (const auto image = images.constFind(it.key()); image != images.cend())
                startLeaving(it.key(), image->first, QPoint(image->second, it.value()), motion);
            continue;
        }
        // The list must already be laid out for the new rows. An old top of 120 and a new top of
        // 180 give -60: the row starts 60 pixels above its place.
        const int distance = it.value() - list.visualRect(rows.index(row)).top();
        if (distance == 0)
            continue;
        // A new key yields a null pointer, which tells a first move from one that interrupts
        // another.
        AnimatedValue*& offset = m_offsets[it.key()];
        if (!offset) {
            offset = new AnimatedValue(m_clock, 0, this);
            connect(offset, &AnimatedValue::valueChanged, this, &NoteListMotion::changed);
        }
        // Jumps to the old place without motion, then runs to 0 from there.
        offset->setTarget(distance, Motion::none());
        offset->setTarget(0, motion);
    }
    // Rows at rest need nothing kept.
    for (auto it = m_offsets.begin(); it != m_offsets.end();) {
        if (!it.value()->isAnimating() && it.value()->value() == 0) {
            it.value()->deleteLater();
            it = m_offsets.erase(it);
        } else {
            ++it;
        }
    }
}

void NoteListMotion::startLeaving(const QUuid& id, const QPixmap& image, QPoint topLeft, const Motion& motion)
{
    // If the same note leaves again while fading, its entry is reused with the new image and
    // starts over at full opacity.
    Leaving& leaving = m_leaving[id];
    leaving.image = image;
    leaving.topLeft = topLeft;
    if (!leaving.opacity) {
        leaving.opacity = new AnimatedValue(m_clock, 1, this);
        // Captures the id and looks the entry up again, since references into a hash do not
        // survive its growth.
        connect(leaving.opacity, &AnimatedValue::valueChanged, this, [this, id] {
            const auto it = m_leaving.find(id);
            if (it != m_leaving.end() && !it->opacity->isAnimating() && it->opacity->value() <= 0) {
                // The value is still emitting this signal, so it can only be deleted later.
                it->opacity->deleteLater();
                m_leaving.erase(it);
            }
            // Sent after the erase, so the last repaint no longer finds the image.
            Q_EMIT changed();
        });
    }
    leaving.opacity->setTarget(1, Motion::none());
    // The slot above erases the entry at 0, so `leaving` must not be used after this.
    leaving.opacity->setTarget(0, motion);
}

void NoteListMotion::startEntering(const QUuid& id, const Motion& motion)
{
    AnimatedValue*& opacity = m_entering[id];
    if (!opacity) {
        opacity = new AnimatedValue(m_clock, 0, this);
        connect(opacity, &AnimatedValue::valueChanged, this, [this, id] {
            const auto it = m_entering.find(id);
            // Once the entry is dropped, `rowOpacity` answers 1 for the id, so the end of the fade
            // shows no jump.
            if (it != m_entering.end() && !it.value()->isAnimating() && it.value()->value() >= 1) {
                it.value()->deleteLater();
                m_entering.erase(it);
            }
            Q_EMIT changed();
        });
    }
    opacity->setTarget(0, Motion::none());
    opacity->setTarget(1, motion);
}

qreal NoteListMotion::rowOpacity(const QUuid& id) const
{
    const AnimatedValue* opacity = m_entering.value(id);
    return opacity ? std::clamp(opacity->value(), 0.0, 1.0) : 1;
}

qreal NoteListMotion::leavingOpacity(const QUuid& id) const
{
    const auto it = m_leaving.constFind(id);
    return it == m_leaving.cend() ? 0 : it->opacity->value();
}

void NoteListMotion::paintLeaving(QPainter& painter) const
{
    for (const Leaving& leaving : m_leaving) {
        painter.setOpacity(std::clamp(leaving.opacity->value(), 0.0, 1.0));
        // The target size is in logical units and the source rectangle in pixels: a grab 600
        // pixels wide at ratio 2 is drawn 300 wide.
        const QSizeF size = leaving.image.deviceIndependentSize();
        painter.drawPixmap(QRectF(QPointF(leaving.topLeft), size), leaving.image, QRectF(leaving.image.rect()));
    }
    // Leaves the painter at full opacity, whatever it had on entry.
    painter.setOpacity(1);
}

qreal NoteListMotion::rowOffset(const QUuid& id) const
{
    const AnimatedValue* offset = m_offsets.value(id);
    return offset ? offset->value() : 0;
}

void NoteListMotion::setSelecting(bool selecting, const Motion& motion)
{
    m_selection->setTarget(selecting ? 1 : 0, motion);
}

qreal NoteListMotion::selectionProgress() const
{
    return m_selection->value();
}

} // namespace pinwharf
