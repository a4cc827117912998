#pragma once

#include "ui/editor/ComposingPlainTextEdit.h"

#include <functional>

namespace pinwharf {

/// The memo editor's text field: plain text only. Return or keypad Enter submits (an auto-repeat is swallowed),
/// Shift+Return breaks the line, and a paste of an image hands its PNG bytes to `onPasteImage` instead of
/// inserting anything. It takes no drops, so they reach the capture view around it.
class FloatingMemoTextView : public ComposingPlainTextEdit {
    Q_OBJECT
public:
    explicit FloatingMemoTextView(QWidget* parent = nullptr);

    /// PNG bytes of a pasted image.
    std::function<void(const QByteArray&)> onPasteImage;
    /// Answers whether the text was accepted.
    std::function<bool(const QString&)> onSubmit;

    /// Offers the field's own text to `onSubmit` and empties the field when it is accepted.
    void submit();

    /// Replaces the text without `textChanged`, so a binding does not echo it back.
    void setTextSilently(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:

};

} // namespace pinwharf
