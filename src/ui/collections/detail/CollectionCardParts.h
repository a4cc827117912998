#pragma once

#include "ui/design/DesignSystem.h"
#include "ui/design/PressScaleButton.h"
#include "ui/design/WharfPanel.h"

#include <QtWidgets/QLabel>

#include <functional>

class QHBoxLayout;
class QLayout;
class QVBoxLayout;

namespace pinwharf {

/// A label that shows its text literally, wraps, and takes `style` / `weight`; an invalid `color` keeps the
/// palette's text colour.
[[nodiscard]] QLabel* makeCollectionLabel(const QString& text, TextStyle style, QFont::Weight weight, const QColor& color,
                                          QWidget* parent);
/// A symbol drawn `size` points square in `color`.
[[nodiscard]] QLabel* makeCollectionSymbol(const QString& symbol, int size, const QColor& color, QWidget* parent);

/// Deletes every widget and inner layout of `layout`, leaving it empty.
void deleteLayoutTree(QLayout* layout);

/// The notes card's add button: a "plus" in the accent colour on an accent circle of `circleSize`, inside a
/// target of at least 44 × 44 that responds over its whole area. Read as "新建随手记".
class CollectionAddButton : public PressScaleButton {
    Q_OBJECT
public:
    static constexpr int kMinimumTarget = 44;
    explicit CollectionAddButton(int circleSize, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] int circleSize() const { return m_circleSize; }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;

private:
    int m_circleSize;
};

/// The frame of the reminders, memories and notes cards: a card (inner margin 14) holding the header row —
/// the title with its symbol in the headline font, and the add button when `onAdd` is given — and below it
/// the content (12 apart).
class CollectionCardFrame : public WharfCard {
    Q_OBJECT
public:
    static constexpr int kAddButtonSize = 30;
    CollectionCardFrame(const QString& titleKey, const QString& symbol, std::function<void()> onAdd,
                        QWidget* parent = nullptr);
    /// Emptied and refilled by the card on every change.
    [[nodiscard]] QVBoxLayout* rows() const { return m_rows; }
    /// Null without an add action.
    [[nodiscard]] CollectionAddButton* addButton() const { return m_add; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    /// Removes every row.
    void clearRows();
    /// The single grey hint of an empty list.
    void addEmptyHint(const QString& key);

protected:
    void changeEvent(QEvent* event) override;

private:
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_symbol = nullptr;
    QString m_symbolName;
    CollectionAddButton* m_add = nullptr;
    QLabel* m_title = nullptr;
};

} // namespace pinwharf
