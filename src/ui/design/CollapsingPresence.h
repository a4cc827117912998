#pragma once

#include "platform/Clock.h"

#include <QtWidgets/QWidget>

class QGraphicsOpacityEffect;

namespace pinwharf {

class AnimatedValue;

/// Holds one row of a vertical list and lets it come and go by its height: the slot is the row's height times
/// its share (0 gone … 1 in place) and the row fades with it, so the rows below close the gap (or open it) as
/// it moves. The row keeps its own height and is clipped; it rides on the slot's bottom edge, sliding to the
/// top edge, or stays at its top while it fades in place. The share follows `presence()` on the clock.
class CollapsingSlot : public QWidget {
public:
    enum class Anchor { top, bottom };

    /// Takes `content` in (as its child); the share starts at 1.
    CollapsingSlot(QWidget* content, Clock& clock, Anchor anchor, QWidget* parent = nullptr);
    ~CollapsingSlot() override;

    [[nodiscard]] QWidget* content() const { return m_content; }
    [[nodiscard]] AnimatedValue& presence() const { return *m_presence; }
    /// The share of its height the row takes, and its opacity: the presence within 0 … 1.
    [[nodiscard]] double share() const;
    /// The slot is deleted once its presence has come to rest at 0.
    void deleteWhenGone();
    /// The row's full height at `width`.
    [[nodiscard]] int naturalHeight(int width) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyPresence();
    void placeContent();

    QWidget* m_content;
    AnimatedValue* m_presence;
    Anchor m_anchor;
    QGraphicsOpacityEffect* m_opacity = nullptr;
};

} // namespace pinwharf
