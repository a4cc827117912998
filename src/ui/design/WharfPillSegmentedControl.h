#pragma once

#include <QtCore/QList>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace pinwharf {

/// A row of capsule choices with one selected. Titles are shown verbatim (not looked up).
/// Clicking a pill writes its value through `selectionChanged`, also when it is already selected.
class WharfPillSegmentedControl : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QVariant value;
        QString title;
    };

    explicit WharfPillSegmentedControl(QList<Option> options = {}, QVariant selection = {},
                                       QWidget* parent = nullptr);

    void setOptions(QList<Option> options);
    [[nodiscard]] const QList<Option>& options() const { return m_options; }
    /// Pills whose value equals `selection` show as selected (none when it matches nothing).
    void setSelection(const QVariant& selection);
    [[nodiscard]] QVariant selection() const { return m_selection; }
    [[nodiscard]] bool isSelected(qsizetype index) const;

    // Accepted from callers for parity with the other pages' calls; they change nothing.
    void setUsesGlass(bool on) { m_usesGlass = on; }
    void setCounts(QList<std::pair<QVariant, int>> counts) { m_counts = std::move(counts); }
    void setAllowsDragging(bool on) { m_allowsDragging = on; }
    void setInteractivePosition(std::function<double()> f) { m_interactivePosition = std::move(f); }
    void setOnDragPositionChange(std::function<void(std::optional<double>)> f) { m_onDrag = std::move(f); }

    /// Geometry of pill `index` in widget coordinates.
    [[nodiscard]] QRectF pillRect(qsizetype index) const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    static constexpr qreal kRowPadding = 4;
    static constexpr qreal kSpacing = 3;
    static constexpr qreal kVerticalPadding = 10;

Q_SIGNALS:
    /// The user chose `value` (the binding's write).
    void selectionChanged(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] qsizetype pillAt(QPointF pos) const;
    void animateFrom(const QVariant& previous);

    QList<Option> m_options;
    QVariant m_selection;
    QVariant m_previousSelection;
    qreal m_progress = 1.0;
    QVariantAnimation* m_animation = nullptr;
    qsizetype m_pressed = -1;

    bool m_usesGlass = false;
    QList<std::pair<QVariant, int>> m_counts;
    bool m_allowsDragging = false;
    std::function<double()> m_interactivePosition;
    std::function<void(std::optional<double>)> m_onDrag;
};

} // namespace pinwharf
