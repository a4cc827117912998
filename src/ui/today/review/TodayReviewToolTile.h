#pragma once

#include "platform/Clock.h"
#include "ui/today/review/TodayReviewRules.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QAbstractButton>

namespace pinwharf {

class AnimatedValue;

/// A clickable review tool: icon on a tinted square, title and a subtitle of at most two lines, and the
/// trailing accessory, on a tinted rounded card. Painted in the light or dark values of its scheme; a
/// disabled tile is dimmed to 0.8 unless it shows the progress accessory, and only an enabled tile takes the
/// hover tint.
class TodayReviewToolTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit TodayReviewToolTile(Clock& clock, QWidget* parent = nullptr);

    void setValue(const TodayReviewTileValue& value);
    [[nodiscard]] const TodayReviewTileValue& value() const { return m_value; }
    [[nodiscard]] bool isHovering() const { return m_hovering; }
    /// The whole tile's opacity: 1 enabled or with the progress accessory, else 0.8.
    [[nodiscard]] qreal tileOpacity() const;
    /// The tint over the background: 0.08 while hovered and enabled, else 0.035 (animated between).
    [[nodiscard]] qreal tintOpacity() const;
    /// 0 showing the texts before the last change … 1 only the current ones.
    [[nodiscard]] double textFade() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    void setHovering(bool hovering);
    [[nodiscard]] QStringList subtitleLines(int textWidth) const;
    [[nodiscard]] static QStringList subtitleLines(const QString& subtitle, int textWidth);
    [[nodiscard]] int textWidthFor(int width) const;

    TodayReviewTileValue m_value;
    bool m_hasValue = false;
    bool m_hovering = false;
    AnimatedValue* m_hover;
    AnimatedValue* m_textFade;
    QString m_previousTitle;
    QString m_previousSubtitle;
    QVariantAnimation m_spin;
};

} // namespace pinwharf
