#pragma once

#include "platform/Clock.h"

#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <optional>

namespace pinwharf {

class MergeBoardCanvas;
class MergeGameModel;

/// Takes the board's mouse input where the board area lies: hover, taps (a single tap waits out the
/// double-click interval on the clock), double taps, the preview button and drags (from 6 px on; the
/// implicit grab keeps them going outside the board). Hits use slot rects in table
/// coordinates, not card shapes.
class MergeBoardInput : public QWidget {
    Q_OBJECT
public:
    MergeBoardInput(MergeGameModel& model, const MergeBoardCanvas& canvas, QWidget* table);
    ~MergeBoardInput() override;

    /// Seconds a single tap waits for a second one.
    [[nodiscard]] static double doubleTapInterval();
    [[nodiscard]] bool hasPendingTap() const { return m_pendingTap.isActive(); }
    /// The tooltip at a point of the table: "只读预览" over the hovered card's preview button, else empty.
    [[nodiscard]] QString toolTipAt(QPointF tablePoint) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    [[nodiscard]] QPointF toTable(QPointF local) const;
    /// The slot under `tablePoint` that shows a card, or -1.
    [[nodiscard]] int cardSlotAt(QPointF tablePoint) const;
    void hoverAt(int slot);
    /// Runs the single tap still waiting for a second one at once.
    void flushPendingTap();

    MergeGameModel& m_model;
    const MergeBoardCanvas& m_canvas;
    std::optional<int> m_pointerSlot;
    TimerHandle m_pendingTap;
    std::optional<QUuid> m_pendingTapID;
    /// The card pressed: where (table coordinates), which and on which slot; a drag once it moved 6 px.
    struct Press {
        QPointF at;
        QUuid id;
        int slot = -1;
        bool dragging = false;
    };
    std::optional<Press> m_press;
};

} // namespace pinwharf
