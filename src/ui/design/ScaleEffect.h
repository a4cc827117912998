#pragma once

#include <QtWidgets/QGraphicsEffect>

namespace pinwharf {

/// Draws a widget (with its children) scaled about its centre; the grown edge may spill over the
/// widget's frame, as the card hover lift does; `opacity` fades it. At 1 and 1 the widget draws as usual.
class ScaleEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ScaleEffect(QObject* parent = nullptr);

    void setScale(qreal scale);
    [[nodiscard]] qreal scale() const { return m_scale; }
    void setOpacity(qreal opacity);
    [[nodiscard]] qreal opacity() const { return m_opacity; }
    [[nodiscard]] QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_scale = 1;
    qreal m_opacity = 1;
};

} // namespace pinwharf
