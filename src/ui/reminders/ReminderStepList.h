#pragma once

#include "model/ReminderRecords.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace pinwharf {

class AppModel;

/// The review card of the AI's steps. Rows are bound to the app model's `reminderSteps` by position: every
/// toggle and keystroke is written back at once. Rows are rebuilt only when the list of ids changes, and
/// otherwise updated in place, so a title field keeps its focus and cursor while the user types.
class ReminderStepList : public QWidget {
    Q_OBJECT
public:
    explicit ReminderStepList(AppModel& model, QWidget* parent = nullptr);
    ~ReminderStepList() override;

    /// Sets every step's selection, element by element in index order.
    void setAllStepsSelected(bool selected);
    /// Brings the rows in line with the model's steps.
    void sync();

    [[nodiscard]] int rowCount() const { return int(m_rows.size()); }
    [[nodiscard]] QAbstractButton* toggle(int index) const;
    [[nodiscard]] QLabel* number(int index) const;
    [[nodiscard]] QPlainTextEdit* titleField(int index) const;
    [[nodiscard]] QWidget* row(int index) const;
    /// The row's drawn opacity: 1, or 0.45 when deselected.
    [[nodiscard]] qreal rowOpacity(int index) const;
    [[nodiscard]] bool hasDividerAfter(int index) const;
    [[nodiscard]] QLabel* badge() const { return m_badge; }
    [[nodiscard]] QPushButton* selectAllButton() const { return m_selectAll; }

private:
    class Row;
    void rebuild();
    void toggleStep(int index);
    void editTitle(int index, const QString& title);

    QPointer<AppModel> m_model;
    QLabel* m_badge = nullptr;
    QPushButton* m_selectAll = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<Row*> m_rows;
    QList<QUuid> m_ids;
};

} // namespace pinwharf
