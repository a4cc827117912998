#pragma once

#include <QtWidgets/QPlainTextEdit>

namespace pinwharf {

/// A plain-text field that knows whether an input-method composition is pending and can commit it.
class ComposingPlainTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

    /// The text as typed. `toPlainText` would turn U+00A0 into a space; paragraph and line separators of the
    /// document become line feeds.
    [[nodiscard]] QString text() const;
    /// An input-method composition is pending.
    [[nodiscard]] bool hasMarkedText() const { return !m_preedit.isEmpty(); }
    /// Whether the field's placeholder may show while `text` is the text bound to it: nothing written and
    /// nothing being composed, whose letters ("ni hao") would be drawn over it.
    [[nodiscard]] bool leavesRoomForPlaceholder(const QString& text) const { return text.isEmpty() && !hasMarkedText(); }

Q_SIGNALS:
    /// A composition began, or ended by a commit or a cancel.
    void markedTextChanged(bool hasMarkedText);

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    /// Commits the pending composition, so Return ends it instead of acting on the field.
    void commitComposition();

private:
    QString m_preedit;
};

} // namespace pinwharf
