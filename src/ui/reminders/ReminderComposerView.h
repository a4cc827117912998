#pragma once

#include "model/ReminderRecords.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "ui/editor/ComposingPlainTextEdit.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

class QVariantAnimation;

namespace pinwharf {

class AppModel;
class ReminderSettingsFields;
class ReminderStepList;

/// The sheet in which a new reminder is written from free text. The text, the AI steps, the AI date, the
/// busy flag and the failure live in the app model and outlive the sheet; the schedule is the sheet's own
/// and starts afresh with every sheet. A date named in the text switches the due date on while typing,
/// until the user touches the switch or the date. The sheet writes nothing itself: the app model does.
class ReminderComposerView : public QDialog {
    Q_OBJECT
public:
    struct Environment {
        AppModel* appModel = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Read once per text change; default `ZonedCalendar::current()`.
        std::function<ZonedCalendar()> calendar;
    };

    static constexpr int kWidth = 520;
    static constexpr int kInitialFormHeight = 270;
    static constexpr int kMaximumFormHeight = 440;

    explicit ReminderComposerView(Environment environment, QWidget* parent = nullptr);
    ~ReminderComposerView() override;

    // The sheet's own state.
    [[nodiscard]] bool hasDueDate() const { return m_hasDueDate; }
    [[nodiscard]] Date dueDate() const { return m_dueDate; }
    [[nodiscard]] ReminderPriority priority() const { return m_priority; }
    [[nodiscard]] ReminderEarlyOffset earlyReminder() const { return m_earlyReminder; }
    [[nodiscard]] bool didManuallyEditSchedule() const { return m_didManuallyEditSchedule; }
    [[nodiscard]] std::optional<Date> automaticallyDetectedDueDate() const { return m_automaticallyDetectedDueDate; }
    [[nodiscard]] int desktopFormHeight() const { return m_desktopFormHeight; }
    [[nodiscard]] bool showsAISettings() const { return m_aiSettings != nullptr; }

    [[nodiscard]] QPlainTextEdit* editor() const { return m_editor; }
    [[nodiscard]] QLabel* placeholder() const { return m_placeholder; }
    [[nodiscard]] ReminderSettingsFields* settingsFields() const { return m_fields; }
    [[nodiscard]] QScrollArea* formScroll() const { return m_scroll; }
    /// The step card; null while there are no steps.
    [[nodiscard]] ReminderStepList* stepList() const;
    [[nodiscard]] QPushButton* splitButton() const { return m_split; }
    /// The split button turns a progress indicator beside "正在拆解" while the model works.
    [[nodiscard]] bool showsSplitSpinner() const { return m_splitSpinner != nullptr; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    /// "写入提醒", shown while there are no steps.
    [[nodiscard]] QPushButton* writeButton() const { return m_write; }
    /// "写入原提醒", shown beside the AI write while there are steps.
    [[nodiscard]] QPushButton* writeOriginalButton() const { return m_writeOriginal; }
    [[nodiscard]] QPushButton* aiWriteButton() const { return m_aiWrite; }
    /// The open "未能完成" alert; null when none.
    [[nodiscard]] QMessageBox* failureAlert() const { return m_alert; }
    /// The open AI settings dialog; null when none.
    [[nodiscard]] QDialog* aiSettingsDialog() const { return m_aiSettings; }

    void decompose();
    /// The text as one reminder ("写入提醒" and "写入原提醒").
    void write();
    /// The text with the selected steps as subtasks.
    void writeWithSubtasks();
    /// "取消": drops the steps and the AI date, keeps the text, closes.
    void cancel();
    void presentAISettings();

    /// Escape and the window's close button cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void appear();
    void sync();
    void writeReminder(bool withSubtasks);
    void updateAutomaticDueDate(const QString& text);
    void applyDetectedDueDate(std::optional<Date> date);
    /// Detection's own writes: through the state, never counted as hand edits.
    void setScheduleAutomatically(std::optional<bool> on, std::optional<Date> date);
    void updateButtons();
    void updateFormHeight();
    void presentFailure();
    void detachFromModel();

    Environment m_env;
    Clock& m_clock;
    QPointer<AppModel> m_model;

    bool m_hasDueDate = false;
    Date m_dueDate;
    ReminderPriority m_priority = ReminderPriority::none;
    ReminderEarlyOffset m_earlyReminder = ReminderEarlyOffset::none;
    bool m_didManuallyEditSchedule = false;
    std::optional<Date> m_automaticallyDetectedDueDate;
    int m_desktopFormHeight = kInitialFormHeight;
    bool m_appeared = false;
    bool m_writingAutomatically = false;
    // The model values the observers last saw: a change observer runs only on a change.
    QString m_seenText;
    std::optional<Date> m_seenDetectedDate;

    QWidget* m_background = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_form = nullptr;
    QWidget* m_editorCard = nullptr;
    ComposingPlainTextEdit* m_editor = nullptr;
    QLabel* m_placeholder = nullptr;
    ReminderSettingsFields* m_fields = nullptr;
    QWidget* m_stepCard = nullptr;
    ReminderStepList* m_steps = nullptr;
    QPushButton* m_split = nullptr;
    QVariantAnimation* m_splitSpinner = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_write = nullptr;
    QPushButton* m_writeOriginal = nullptr;
    QPushButton* m_aiWrite = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<QDialog> m_aiSettings;
};

} // namespace pinwharf
