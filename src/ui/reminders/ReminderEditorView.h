#pragma once

#include "model/ReminderRecords.h"
#include "platform/Clock.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;

namespace pinwharf {

class AppModel;
class ReminderSettingsFields;

/// The sheet that edits one reminder on a copy: title, notes, due date and time, early reminder and
/// priority, or deletes it after a confirmation. Nothing is written until "保存"; a save or delete that
/// fails leaves the sheet open with what it holds, one that succeeds closes it.
class ReminderEditorView : public QDialog {
    Q_OBJECT
public:
    struct Environment {
        AppModel* appModel = nullptr;
        /// Default `Clock::shared()`: "now" for a reminder without a due date.
        Clock* clock = nullptr;
    };

    ReminderEditorView(const ReminderSummary& reminder, Environment environment, QWidget* parent = nullptr);
    ~ReminderEditorView() override;

    /// The picker priority of a raw one: 1–4 high, 5 medium, 6–9 low, anything else none.
    [[nodiscard]] static ReminderPriority pickerPriority(int raw);

    [[nodiscard]] const ReminderSummary& draft() const { return m_draft; }
    [[nodiscard]] QLineEdit* titleField() const { return m_title; }
    [[nodiscard]] QPlainTextEdit* notesField() const { return m_notes; }
    [[nodiscard]] ReminderSettingsFields* settingsFields() const { return m_fields; }
    [[nodiscard]] QPushButton* saveButton() const { return m_save; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] QPushButton* deleteButton() const { return m_delete; }
    /// The open delete confirmation; null when none.
    [[nodiscard]] QMessageBox* deleteConfirmation() const { return m_confirmation; }

    /// "保存": writes the schedule into the draft, then saves it in a task of its own.
    void save();
    /// "删除" in the confirmation: deletes the reminder by the draft's identifiers.
    void deleteReminder();
    void presentDeleteConfirmation();

private:
    void updateSaveEnabled();

    Environment m_env;
    ReminderSummary m_draft;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    ReminderSettingsFields* m_fields = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_delete = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace pinwharf
