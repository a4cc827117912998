#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QPainter;
class QVBoxLayout;

namespace pinwharf {

/// The tinted card a review card wears: padding 18 around its content, the control background under a
/// diagonal tint gradient, and a tinted hairline. Its shadow is drawn by the parent (`paintShadow`), since a
/// widget cannot paint beyond its own rectangle.
class TodayReviewSurface : public QWidget {
    Q_OBJECT
public:
    explicit TodayReviewSurface(QColor tint, QWidget* parent = nullptr);

    [[nodiscard]] QVBoxLayout* contentLayout() const { return m_layout; }
    [[nodiscard]] const QColor& tint() const { return m_tint; }
    /// Draws this surface's shadow into `painter` of its parent, at its geometry.
    void paintShadow(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace pinwharf
