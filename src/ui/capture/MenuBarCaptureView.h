#pragma once

#include "platform/Clock.h"
#include "ui/reminders/StopTimerDialog.h"

#include <QtWidgets/QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace pinwharf {

class ReminderTimerStore;
class UnifiedCaptureView;

/// The tray popup's content, 344 points wide: while a focus timer runs, a row with its title, the time
/// since it started (counting every second) and a stop button that asks first; below it the capture view
/// over the floating panel's draft, without a pin button.
class MenuBarCaptureView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        ReminderTimerStore* timers = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Makes the capture view (no pin handler) with the given parent.
        std::function<UnifiedCaptureView*(QWidget*)> makeCaptureView;
        /// "仅结束计时": the app model's stop without completing the reminder.
        std::function<void()> stopTimer;
        /// "结束并完成待办": the reminders' stop task, which completes the reminder.
        std::function<void()> stopTimerAndCompleteReminder;
        /// Default `openStopTimerDialog`.
        std::function<void(QWidget*, const QString&, std::function<void(StopTimerChoice)>)> openStopDialog;
    };

    static constexpr int kWidth = 344;

    explicit MenuBarCaptureView(Environment environment, QWidget* parent = nullptr);
    ~MenuBarCaptureView() override;


    [[nodiscard]] QWidget* timerRow() const { return m_timerRow; }
    [[nodiscard]] QString timerTitle() const;
    [[nodiscard]] QLabel* elapsedLabel() const { return m_elapsed; }
    [[nodiscard]] QAbstractButton* stopButton() const { return m_stopButton; }
    [[nodiscard]] UnifiedCaptureView* captureView() const { return m_captureView; }
    /// True while the stop dialog is open.
    [[nodiscard]] bool isConfirmingStop() const { return m_isConfirmingStop; }

private:
    class TitleLabel;

    void refreshSession();
    void tick();
    void confirmStop();

    Environment m_env;
    Clock& m_clock;
    QWidget* m_timerRow = nullptr;
    QWidget* m_divider = nullptr;
    TitleLabel* m_title = nullptr;
    QLabel* m_elapsed = nullptr;
    QAbstractButton* m_stopButton = nullptr;
    UnifiedCaptureView* m_captureView = nullptr;
    TimerHandle m_ticker;
    bool m_isConfirmingStop = false;
};

} // namespace pinwharf
