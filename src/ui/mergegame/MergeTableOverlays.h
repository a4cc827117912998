#pragma once

#include <QtCore/QRectF>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QShortcut;

namespace pinwharf {

class AnimatedValue;
class MergeGameModel;
struct Motion;

/// A button drawn as a label with an optional symbol on an optional capsule.
class MergeCapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Fill { none, gold, white };
    MergeCapsuleButton(const QString& text, const QString& symbol, QWidget* parent);

    void setFill(Fill fill) { m_fill = fill; update(); }
    /// White fill opacity and foreground while enabled and while disabled.
    void setWhiteLevels(double enabledFill, double disabledFill);
    void setForeground(const QColor& enabled, const QColor& disabled);
    void setPadding(QSizeF padding);
    void setBoldText(QFont::Weight weight);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    Fill m_fill = Fill::none;
    double m_fillEnabled = 0.16;
    double m_fillDisabled = 0.08;
    QColor m_foreground;
    QColor m_foregroundDisabled;
    QSizeF m_padding{0, 0};
};

/// The red bar at the top of the table while a card is dragged or discarded. It takes no mouse input;
/// it reports its unscaled frame in table coordinates whenever it is shown, moved or resized.
class MergeTrashArea : public QWidget {
    Q_OBJECT
public:
    MergeTrashArea(const MergeGameModel& model, QWidget* table);
    /// The bar counts as there (and reports its frame) from its arrival until it starts to leave.
    void setPresent(bool present);
    /// Moves the targeted look towards the state's with `motion` (the drag's).
    void followTargeted(const Motion& motion);
    /// 0 idle … 1 targeted: how far the scale, shadow, fill and symbol are towards the targeted look.
    [[nodiscard]] double targetedAmount() const;

Q_SIGNALS:
    /// The frame in table coordinates, or none once hidden.
    void frameReported(std::optional<QRectF> frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void report();
    const MergeGameModel& m_model;
    bool m_present = false;
    AnimatedValue* m_targeted;
};

/// A floating bar on a dark capsule: a message and buttons.
class MergeCapsuleBar : public QWidget {
    Q_OBJECT
public:
    MergeCapsuleBar(double fillOpacity, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fillOpacity;
};

/// Two selected cards: a hint on their tags, "合成这两张" (also Return) and "取消".
class MergePairBar : public MergeCapsuleBar {
    Q_OBJECT
public:
    MergePairBar(MergeGameModel& model, QWidget* table);
    void refresh();
    [[nodiscard]] QString message() const;
    [[nodiscard]] MergeCapsuleButton* mergeButton() const { return m_merge; }
    [[nodiscard]] MergeCapsuleButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] QShortcut* returnShortcut() const { return m_return; }

private:
    MergeGameModel& m_model;
    QLabel* m_message;
    MergeCapsuleButton* m_merge;
    MergeCapsuleButton* m_cancel;
    QShortcut* m_return;
};

/// The offer to take the last merge back.
class MergedBanner : public MergeCapsuleBar {
    Q_OBJECT
public:
    MergedBanner(MergeGameModel& model, QWidget* table);
    void refresh();
    [[nodiscard]] QString message() const;
    [[nodiscard]] MergeCapsuleButton* undoButton() const { return m_undo; }

private:
    MergeGameModel& m_model;
    QLabel* m_message;
    MergeCapsuleButton* m_undo;
};

} // namespace pinwharf
