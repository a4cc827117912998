#pragma once

#include <QtWidgets/QWidget>

class QPushButton;
class QTextEdit;
class QToolButton;

namespace pinwharf {

class Pasteboard;

/// The pane at the page's right edge that shows the text handing the collection to an outside agent and
/// copies it. "已复制" stays until the prompt changes while the pane is open; a pane opened anew starts with
/// "复制" (the page makes a new one each time).
class DailyTopicAgentPromptView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 300;
    static constexpr int kPreferredWidth = 360;
    static constexpr int kMaximumWidth = 460;

    /// `pasteboard`: default `Pasteboard::general()`.
    explicit DailyTopicAgentPromptView(QString prompt, Pasteboard* pasteboard = nullptr, QWidget* parent = nullptr);

    [[nodiscard]] const QString& prompt() const { return m_prompt; }
    /// A changed text turns "已复制" back to "复制".
    void setPrompt(const QString& prompt);
    [[nodiscard]] bool didCopy() const { return m_didCopy; }
    /// Clears the clipboard and puts the prompt on it as plain text.
    void copyPrompt();

    [[nodiscard]] QPushButton* copyButton() const { return m_copy; }
    [[nodiscard]] QToolButton* closeButton() const { return m_close; }
    [[nodiscard]] QTextEdit* promptText() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override { return {kPreferredWidth, 480}; }

Q_SIGNALS:
    /// The close button or Escape.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshCopyButton();
    void showPromptText();

    QString m_prompt;
    Pasteboard* m_pasteboard;
    bool m_didCopy = false;
    QTextEdit* m_text = nullptr;
    QPushButton* m_copy = nullptr;
    QToolButton* m_close = nullptr;
};

} // namespace pinwharf
