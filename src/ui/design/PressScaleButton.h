#pragma once

#include <QtWidgets/QAbstractButton>

class QVariantAnimation;

namespace pinwharf {

/// The press feedback used across the app: while pressed the label shrinks to 0.975 (not with reduce
/// motion) and dims to 0.74.
struct PressScaleButtonStyle {
    static constexpr qreal kPressedScale = 0.975;
    static constexpr qreal kPressedOpacity = 0.74;
    [[nodiscard]] static qreal scale(bool pressed, bool reduceMotion)
    {
        return pressed && !reduceMotion ? kPressedScale : 1.0;
    }
    [[nodiscard]] static qreal opacity(bool pressed) { return pressed ? kPressedOpacity : 1.0; }
};

/// A button whose label (drawn by `paintLabel`) follows `PressScaleButtonStyle`, animated.
class PressScaleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PressScaleButton(QWidget* parent = nullptr);

    /// The current animated values (1 and 1 at rest).
    [[nodiscard]] qreal currentScale() const;
    [[nodiscard]] qreal currentOpacity() const;

protected:
    /// Draws the label into `rect` (the whole button); the painter is already scaled and dimmed.
    virtual void paintLabel(QPainter& painter, const QRectF& rect);
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_animation = nullptr;
    qreal m_pressProgress = 0;
};

} // namespace pinwharf
