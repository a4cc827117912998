#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QLabel;

namespace pinwharf {

class MergeGameModel;

/// One counter of the header: a symbol and a label on a faint capsule.
class MergeCounterChip : public QWidget {
    Q_OBJECT
public:
    MergeCounterChip(const QString& symbol, QWidget* parent);
    void setLabel(const QString& label);
    [[nodiscard]] const QString& label() const { return m_label; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_label;
    QPixmap m_icon;
};

/// The title block, the three counters and the exit button.
class MergeTableHeader : public QWidget {
    Q_OBJECT
public:
    MergeTableHeader(MergeGameModel& model, QWidget* parent);

    /// Reads the counters from the table.
    void refresh();
    [[nodiscard]] MergeCounterChip* tableChip() const { return m_table; }
    [[nodiscard]] MergeCounterChip* pileChip() const { return m_pile; }
    [[nodiscard]] MergeCounterChip* mergedChip() const { return m_merged; }
    [[nodiscard]] QWidget* exitButton() const { return m_exit; }

Q_SIGNALS:
    void exitRequested();

private:
    MergeGameModel& m_model;
    MergeCounterChip* m_table;
    MergeCounterChip* m_pile;
    MergeCounterChip* m_merged;
    QWidget* m_exit;
};

} // namespace pinwharf
