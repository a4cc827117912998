#pragma once

#include "model/NoteAnalysis.h"
#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QAbstractButton;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace pinwharf {

/// The sheet that confirms a suggested reminder: headed "确认提醒" with the reminder's title, a "设置到期日"
/// switch (on when the suggestion has a date) and, while it is on, a date and a time picker in the app
/// language. "添加提醒" (Return) calls back with the chosen date, or none when switched off, and closes;
/// "取消", Escape or closing the window calls nothing.
class ReminderSuggestionConfirmationSheet : public QDialog {
    Q_OBJECT
public:
    using ConfirmCallback = std::function<void(std::optional<Date>)>;
    static constexpr int kWidth = 416;
    static constexpr int kTitleLines = 4;

    /// Without a suggested date, the pickers start one calendar day after `clock`'s now, at the same wall
    /// time in `calendar`.
    ReminderSuggestionConfirmationSheet(NoteReminderSuggestion suggestion, ConfirmCallback onConfirm,
                                        Clock& clock = Clock::shared(), QWidget* parent = nullptr,
                                        ZonedCalendar calendar = ZonedCalendar::current());

    [[nodiscard]] const NoteReminderSuggestion& suggestion() const { return m_suggestion; }
    [[nodiscard]] QAbstractButton* dueDateSwitch() const { return m_switch; }
    [[nodiscard]] QDateEdit* dateEdit() const { return m_dateEdit; }
    [[nodiscard]] QTimeEdit* timeEdit() const { return m_timeEdit; }
    [[nodiscard]] QWidget* dueDateRow() const { return m_dueRow; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] QPushButton* confirmButton() const { return m_confirm; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }

    /// The date "添加提醒" passes now: none when switched off; the suggestion's own date, exactly, until the
    /// user changes it (the pickers hold whole minutes).
    [[nodiscard]] std::optional<Date> chosenDueDate() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void confirm();
    void showDueDate(bool on);

    NoteReminderSuggestion m_suggestion;
    ConfirmCallback m_onConfirm;
    ZonedCalendar m_calendar;
    Date m_start;
    QAbstractButton* m_switch = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_dueRow = nullptr;
    QDateEdit* m_dateEdit = nullptr;
    QTimeEdit* m_timeEdit = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_dateEdited = false;
};

/// `text` cut to at most `lines` lines of `width` in `font`, with "…" where it was cut.
[[nodiscard]] QString textLimitedToLines(const QString& text, const QFont& font, int width, int lines);

} // namespace pinwharf
