#pragma once

#include "model/NoteAttachment.h"

#include "ui/editor/ComposingPlainTextEdit.h"

#include <functional>

namespace pinwharf {

/// The composer's plain-text field. Return or keypad Enter without Shift, Ctrl, Alt or Meta submits (an
/// auto-repeat is swallowed, an input-method composition is committed instead); a paste with images hands up
/// to nine of them to `onPasteImages` and inserts only text that is more than the pasted files' names. It
/// grows from one line to six and scrolls beyond; it takes no drops, so they reach the card around it.
class TodayTextEditor : public ComposingPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kPasteImageLimit = 9;
    static constexpr int kMaxLines = 6;
    /// The system font at 14 (the design's points are pixels here).
    static constexpr int kFontPixelSize = 14;

    explicit TodayTextEditor(QWidget* parent = nullptr);

    std::function<void(const QList<NoteAttachment>&)> onPasteImages;
    std::function<void()> onSubmit;

    /// Takes `text` unless a composition is pending or it is already the field's text (caret kept then).
    void setText(const QString& text);

    /// Each new value asks for the keyboard focus once, on the next turn of the event loop.
    void setFocusRequest(int request);
    [[nodiscard]] int lastFocusRequest() const { return m_lastFocusRequest; }

    /// One line of the font, rounded up to a whole pixel.
    [[nodiscard]] int lineHeight() const;
    /// The field's height for `width`: the text's lines (a trailing line break counts), at least one and at most
    /// six, plus 1 above and below. E.g. three lines → 3 × lineHeight() + 2.
    [[nodiscard]] int heightForTextWidth(int width) const;

Q_SIGNALS:
    /// The text changed by typing, pasting or undo (not by `setText`).
    void textEdited(const QString& text);
    void focusedChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    int m_lastFocusRequest = 0;
    bool m_settingText = false;
};

} // namespace pinwharf
