#pragma once

#include "model/ReminderArchives.h"
#include "model/ReminderRecords.h"
#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace pinwharf {

class AnimatedValue;
class FadeMotion;
class ReminderSymbolButton;
class SpinnerTurn;

/// What a row shows; the page hands a new one whenever the lists or the stores change.
struct ReminderRowState {
    ReminderSummary reminder;
    bool isUpdating = false;
    /// The one running focus timer, whichever reminder it belongs to.
    std::optional<ReminderTimerSession> activeTimer;
    /// The reminder's checklist, in stored order.
    QList<ReminderSubtask> subtasks;
    friend bool operator==(const ReminderRowState&, const ReminderRowState&) = default;
};

/// The completion toggle: the priority-coloured circle (filled with a check when completed), or a spinning
/// indicator while the completion is being written (then it takes no clicks).
class ReminderToggleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ReminderToggleButton(QWidget* parent = nullptr);
    void setLook(bool completed, bool updating, const QColor& color);
    [[nodiscard]] bool showsProgress() const { return m_updating; }
    [[nodiscard]] bool showsCheck() const { return m_completed; }
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_completed = false;
    bool m_updating = false;
    QColor m_color;
    SpinnerTurn* m_spinner;
};

/// The focus-timer button's face: play or stop on a tinted capsule, with the running time while this
/// reminder times.
class ReminderTimerButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ReminderTimerButton(Clock& clock, QWidget* parent = nullptr);
    ~ReminderTimerButton() override;
    /// A change of `timing` swaps play and stop: the old symbol shrinks and fades as the new one grows in,
    /// with the standard motion.
    void setLook(bool timing, const QString& elapsed, const QColor& tint);
    /// 0 just swapped … 1 the symbol settled.
    [[nodiscard]] double symbolSwapProgress() const;
    [[nodiscard]] bool isTiming() const { return m_timing; }
    [[nodiscard]] const QString& elapsedText() const { return m_elapsed; }
    [[nodiscard]] QColor tint() const { return m_tint; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_timing = false;
    bool m_looked = false;
    QString m_elapsed;
    QColor m_tint;
    std::unique_ptr<AnimatedValue> m_swap;
};

/// One checklist entry: the check circle and the title; the whole entry is the button.
class ReminderSubtaskButton : public QAbstractButton {
    Q_OBJECT
public:
    ReminderSubtaskButton(const ReminderSubtask& subtask, QWidget* parent = nullptr);
    [[nodiscard]] const ReminderSubtask& subtask() const { return m_subtask; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ReminderSubtask m_subtask;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
};

/// One reminder of the reminders page: completion toggle, title with subtasks or notes, due line, and the
/// calendar, focus-timer and edit buttons. Owns only its hover state; `setState` updates it in place, so the
/// hover survives every change the page passes on. The calendar button and the idle timer button show only
/// while the pointer is over the row, keeping their space when hidden.
class ReminderRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onTimer;
        std::function<void()> onCalendar;
        std::function<void(const ReminderSubtask&)> onToggleSubtask;
        std::function<void()> onToggle;
        std::function<void()> onEdit;
    };
    struct Environment {
        /// Default `Clock::shared()`; the running time ticks on it.
        Clock* clock = nullptr;
        /// Default `ZonedCalendar::current()`: the zone of the due text.
        std::optional<ZonedCalendar> calendar;
    };

    ReminderRow(ReminderRowState state, Actions actions, Environment environment, QWidget* parent = nullptr);
    ~ReminderRow() override;

    void setState(ReminderRowState state);
    void setActions(Actions actions) { m_actions = std::move(actions); }
    [[nodiscard]] const ReminderRowState& state() const { return m_state; }
    [[nodiscard]] const QString& reminderID() const { return m_state.reminder.id; }
    [[nodiscard]] bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);

    /// The due date as an abbreviated date with a short time, with the year only when it is not `now`'s.
    [[nodiscard]] static QString dueText(Date due, Date now, const ZonedCalendar& calendar, const QString& localeIdentifier);
    /// The timer button's tooltip: "结束计时" while timing this reminder, "开始计时" with no timer, else the
    /// request to stop the other one first.
    [[nodiscard]] QString timerToolTip() const;

    [[nodiscard]] ReminderToggleButton* toggleButton() const { return m_toggle; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] QLabel* notesLabel() const { return m_notes; }
    [[nodiscard]] QWidget* subtaskBlock() const { return m_subtaskBlock; }
    [[nodiscard]] QLabel* subtaskCounter() const { return m_subtaskCounter; }
    [[nodiscard]] QList<ReminderSubtaskButton*> subtaskButtons() const;
    [[nodiscard]] QWidget* dueLine() const { return m_dueLine; }
    [[nodiscard]] QLabel* dueLabel() const { return m_dueLabel; }
    [[nodiscard]] ReminderSymbolButton* calendarButton() const { return m_calendar; }
    [[nodiscard]] ReminderTimerButton* timerButton() const { return m_timer; }
    [[nodiscard]] ReminderSymbolButton* editButton() const { return m_edit; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    [[nodiscard]] bool isTimingThis() const;
    void apply();
    void applySubtasks();
    void applyButtons(bool animated);
    void applyTimer();
    void scheduleTick();

    ReminderRowState m_state;
    Actions m_actions;
    Clock& m_clock;
    ZonedCalendar m_calendarZone;
    bool m_hovering = false;
    bool m_wasTiming = false;
    TimerHandle m_tick;

    ReminderToggleButton* m_toggle = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_notes = nullptr;
    QWidget* m_subtaskBlock = nullptr;
    QVBoxLayout* m_subtaskLayout = nullptr;
    QLabel* m_subtaskCounter = nullptr;
    QList<ReminderSubtaskButton*> m_subtaskButtons;
    QWidget* m_dueLine = nullptr;
    QLabel* m_dueLabel = nullptr;
    ReminderSymbolButton* m_calendar = nullptr;
    ReminderTimerButton* m_timer = nullptr;
    ReminderSymbolButton* m_edit = nullptr;
    std::unique_ptr<FadeMotion> m_calendarMotion;
    std::unique_ptr<FadeMotion> m_timerMotion;
};

} // namespace pinwharf
