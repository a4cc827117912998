#pragma once

#include <QtCore/QUuid>
#include <QtWidgets/QDialog>

#include <expected>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pinwharf {

/// The sheet that writes a new note straight into a collection: the collection's title, a plain-text editor
/// (Return breaks the line, Ctrl+Return saves), the red status line, "取消" (Escape) and "保存" (off while
/// the text is blank). A refused save shows its message and keeps the sheet and the text.
class DailyTopicNoteComposer : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    /// The id of the saved note, or the message to show (empty: nothing happened).
    using Save = std::function<std::expected<QUuid, QString>(const QString& text)>;

    DailyTopicNoteComposer(const QString& collectionTitle, Save save, std::function<void(const QUuid&)> onSaved,
                           QWidget* parent = nullptr);

    [[nodiscard]] QPlainTextEdit* editor() const { return m_editor; }
    [[nodiscard]] QPushButton* saveButton() const { return m_save; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    /// Hidden while there is no message.
    [[nodiscard]] QLabel* statusLabel() const { return m_status; }
    /// The action of "保存".
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshSaveButton();

    Save m_saveAction;
    std::function<void(const QUuid&)> m_onSaved;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace pinwharf
