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

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    /// Commits the pending composition, so Return ends it instead of acting on the field.
    void commitComposition();

private:
    QString m_preedit;
};

} // namespace pinwharf
