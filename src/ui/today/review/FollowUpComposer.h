#pragma once

#include "ai/operations/AIAnswerFormats.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pinwharf {

class AppModel;

/// The sheet that answers the home follow-up question: the question, an editor and "取消" / "保存". Saving
/// turns the answer into a note titled with the question, completes today's follow-up, closes and opens the
/// note from the today page. When the note store refuses changes the sheet stays with the answer, the
/// follow-up stays offered, and a toast says so.
class FollowUpComposer : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr qsizetype kTitleCharacters = 80;

    FollowUpComposer(HomeFollowUpSuggestion suggestion, AppModel& appModel, QWidget* parent = nullptr);

    [[nodiscard]] const HomeFollowUpSuggestion& suggestion() const { return m_suggestion; }
    [[nodiscard]] QString draft() const;
    void setDraft(const QString& text);
    [[nodiscard]] QPlainTextEdit* editor() const { return m_editor; }
    [[nodiscard]] QPushButton* saveButton() const { return m_save; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] QLabel* questionLabel() const { return m_question; }
    /// The answer as a note; nothing when it is blank.
    void save();

    /// The first 80 user-perceived characters of the question.
    [[nodiscard]] static QString noteTitle(const QString& question);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateSaveEnabled();

    HomeFollowUpSuggestion m_suggestion;
    QPointer<AppModel> m_appModel;
    QLabel* m_question = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace pinwharf
