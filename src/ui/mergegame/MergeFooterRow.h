#pragma once

#include <QtWidgets/QWidget>

class QLabel;

namespace pinwharf {

class AnimatedValue;
class MergeCapsuleButton;
class MergeGameModel;

/// The drawn pile: up to five card backs, or a dashed place when it is empty.
class MergePileView : public QWidget {
    Q_OBJECT
public:
    MergePileView(const MergeGameModel& model, QWidget* parent);
    /// Backs drawn for the waiting cards.
    [[nodiscard]] int backCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const MergeGameModel& m_model;
};

/// Under the board: the pile, its count with a hint, and "换一批".
class MergeFooterRow : public QWidget {
    Q_OBJECT
public:
    MergeFooterRow(MergeGameModel& model, QWidget* parent);
    void refresh();

    [[nodiscard]] MergePileView* pile() const { return m_pile; }
    [[nodiscard]] QLabel* countLine() const { return m_count; }
    [[nodiscard]] QLabel* hintLine() const { return m_hint; }
    [[nodiscard]] MergeCapsuleButton* swapButton() const { return m_swap; }

private:
    void showCount(qint64 waiting);

    MergeGameModel& m_model;
    MergePileView* m_pile;
    QLabel* m_count;
    AnimatedValue* m_countValue;
    QLabel* m_hint;
    MergeCapsuleButton* m_swap;
};

} // namespace pinwharf
