#pragma once

#include "model/NoteAnalysis.h"
#include "platform/Clock.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QDateTimeEdit;
class QPushButton;

namespace pinwharf {

/// The sheet that confirms a suggested reminder: headed "确认提醒", it shows the reminder's title and lets
/// the user keep, change or switch off the due date (switched on when the suggestion has one). "添加提醒"
/// calls back with the chosen date, or none when switched off, and closes; "取消", Escape or closing the
/// window calls nothing.
class ReminderSuggestionConfirmationSheet : public QDialog {
    Q_OBJECT
public:
    using ConfirmCallback = std::function<void(std::optional<Date>)>;

    /// `clock`: where a date switched on for a suggestion without one starts (the next full hour).
    ReminderSuggestionConfirmationSheet(NoteReminderSuggestion suggestion, ConfirmCallback onConfirm,
                                        Clock& clock = Clock::shared(), QWidget* parent = nullptr);

    [[nodiscard]] const NoteReminderSuggestion& suggestion() const { return m_suggestion; }
    [[nodiscard]] QCheckBox* dueDateSwitch() const { return m_switch; }
    [[nodiscard]] QDateTimeEdit* dueDateEdit() const { return m_edit; }
    [[nodiscard]] QPushButton* confirmButton() const { return m_confirm; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }

    /// The date "添加提醒" passes now: none when switched off; the suggestion's own date, exactly, until the
    /// user changes it.
    [[nodiscard]] std::optional<Date> chosenDueDate() const;

private:
    void confirm();

    NoteReminderSuggestion m_suggestion;
    ConfirmCallback m_onConfirm;
    QCheckBox* m_switch = nullptr;
    QDateTimeEdit* m_edit = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_dateEdited = false;
};

} // namespace pinwharf
