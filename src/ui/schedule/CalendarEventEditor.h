#pragma once

#include "model/ReminderRecords.h"
#include "platform/ZonedCalendar.h"
#include "reminders/EventKitReminderService.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;

namespace pinwharf {

/// The sheet that creates a calendar event, or edits or deletes one. A new event is written straight into the
/// service's store (asking for write access only); an edited one goes through `saveCalendarEvent`, a deleted
/// one through `deleteCalendarEvent`. A successful write calls `onSave` and closes the sheet, also when the
/// sheet was closed meanwhile; a failure stays open with "没能保存到日历：…" or "没能删除日程：…".
class CalendarEventEditor : public QDialog {
    Q_OBJECT
public:
    struct Environment {
        /// None for a new event.
        std::optional<CalendarEventSummary> event;
        /// The calendars offered (the writable ones), in the page's order.
        QList<CalendarSourceSummary> calendars;
        EventKitReminderService service;
        /// A new event is proposed at 09:00–10:00 on this date's day; its time of day is not used.
        Date initialDate;
        std::function<void()> onSave;
        ZonedCalendar calendar = ZonedCalendar::current();
    };

    static constexpr int kWidth = 440;

    explicit CalendarEventEditor(Environment environment, QWidget* parent = nullptr);
    ~CalendarEventEditor() override;

    [[nodiscard]] QLineEdit* titleField() const { return m_title; }
    [[nodiscard]] QComboBox* calendarPicker() const { return m_calendarPicker; }
    [[nodiscard]] QCheckBox* allDaySwitch() const { return m_allDay; }
    [[nodiscard]] QDateTimeEdit* startPicker() const { return m_startPicker; }
    [[nodiscard]] QDateTimeEdit* endPicker() const { return m_endPicker; }
    [[nodiscard]] QPlainTextEdit* notesField() const { return m_notes; }
    [[nodiscard]] QLabel* failureLabel() const { return m_failure; }
    /// None for a new event.
    [[nodiscard]] QPushButton* deleteButton() const { return m_delete; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] QPushButton* saveButton() const { return m_save; }
    [[nodiscard]] QMessageBox* deleteConfirmation() const { return m_confirmation; }

    [[nodiscard]] Date startDate() const { return m_startDate; }
    [[nodiscard]] Date endDate() const { return m_endDate; }
    [[nodiscard]] const QString& calendarID() const { return m_calendarID; }
    [[nodiscard]] bool isSaving() const { return m_isSaving; }
    [[nodiscard]] const std::optional<QString>& failureMessage() const { return m_failureMessage; }

    /// 09:00 on `initialDate`'s day (the next valid time when 09:00 is skipped, the first when doubled); the
    /// initial date itself when the calendar cannot form it.
    [[nodiscard]] static Date proposedStart(Date initialDate, const ZonedCalendar& calendar);

    /// "保存" (does nothing while it is disabled).
    void save();
    /// The confirmation's "删除日程".
    void confirmDelete();
    /// "删除日程" in the form: only asks.
    void askToDelete();

private:
    /// The form as the event it describes (the loaded event's copy when editing).
    [[nodiscard]] CalendarEventSummary readForm() const;
    void updatePickers();
    void updateSaveButton();
    void setFailure(const QString& message);
    void fitNotesHeight();
    [[nodiscard]] Date pickedMoment(const QDateTime& shown, Date stored) const;
    [[nodiscard]] QDateTime shownDateTime(Date moment) const;

    static QCoro::Task<void> runSave(QPointer<CalendarEventEditor> editor, Environment env, CalendarEventSummary form);
    static QCoro::Task<void> runDelete(QPointer<CalendarEventEditor> editor, EventKitReminderService service,
                                       QString eventID, std::function<void()> onSave);

    Environment m_env;
    QLineEdit* m_title = nullptr;
    QComboBox* m_calendarPicker = nullptr;
    QCheckBox* m_allDay = nullptr;
    QDateTimeEdit* m_startPicker = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QLabel* m_failure = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    QPointer<QMessageBox> m_confirmation;

    Date m_startDate;
    Date m_endDate;
    QString m_calendarID;
    bool m_isSaving = false;
    std::optional<QString> m_failureMessage;
    // Set while the pickers are filled from the state, so their change signals are not taken as edits.
    bool m_filling = false;
};

} // namespace pinwharf
