#pragma once

#include "model/NoteAttachment.h"
#include "ui/editor/ListMarkerRules.h"
#include "ui/editor/RichTextFormatAction.h"

#include <QtWidgets/QTextEdit>

#include <functional>
#include <optional>

class QMimeData;

namespace pinwharf {

/// The note editor's text view: formatting and font-size keys, paste as plain text (images go to the
/// host), clickable checklist boxes, and the list-marker rules.
class InteractiveRichTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit InteractiveRichTextView(QWidget* parent = nullptr);

    std::function<void(InteractiveRichTextView&, RichTextFormatAction)> onFormatAction;
    std::function<void(InteractiveRichTextView&, double)> onFontSizeAdjustment;
    std::function<bool(InteractiveRichTextView&, int)> onChecklistToggle;
    std::function<void(const QList<NoteAttachment>&)> onPasteImages;
    /// With `onPasteImages`: a paste or drop of image files none of which could be read.
    std::function<void()> onUnreadableImages;
    /// Return without Shift; answers whether it was handled (else an ordinary newline goes in).
    std::function<bool(InteractiveRichTextView&)> onInsertNewline;

    /// X11 key codes of the B, I and U keys: the formatting keys work under any layout.
    static constexpr quint32 kKeyCodeB = 56;
    static constexpr quint32 kKeyCodeI = 31;
    static constexpr quint32 kKeyCodeU = 30;

    /// True while an input method is composing (the preedit is not part of the document).
    [[nodiscard]] bool hasMarkedText() const { return m_hasMarkedText; }
    /// Drops the composition in progress.
    void unmarkText();
    /// Whether the user may change the text now (a read-only view refuses).
    [[nodiscard]] bool shouldChangeText() const { return !isReadOnly(); }

    /// The document's string, block breaks as "\n".
    [[nodiscard]] QString plainString() const;
    [[nodiscard]] TextRange selectedRange() const;
    void setSelectedRange(TextRange range);

    /// Inserts `text` in place of the selection with the typing format, as typed text.
    void insertTypedText(const QString& text);
    /// The paste: clipboard text as plain text, images to `onPasteImages`; image files that give no image
    /// go to `onUnreadableImages`, and their names or addresses are not pasted as text.
    void performPlainPaste(const QMimeData& pasteboard);

    /// The plain text of a clipboard: its text when not empty, else what RTF or HTML data read as.
    [[nodiscard]] static std::optional<QString> readPasteboardPlainText(const QMimeData& pasteboard);
    enum class RichDataType { rtf, html };
    /// The data's text without attachment characters; nothing when only those (and blanks) were there.
    [[nodiscard]] static std::optional<QString> plainTextFromRichData(const QByteArray& data, RichDataType type);

    /// The checklist toggle the host installs: flips the box at `index` and the item's strikethrough.
    static bool toggleChecklistItem(InteractiveRichTextView& view, int index);
    /// Return in a list item: continues or ends the list. True whenever an edit applied or was refused.
    static bool handleNewlineCommand(InteractiveRichTextView& view);
    /// Toggles list markers over the selected lines as one undo step; answers the new selection.
    static TextRange toggleListMarkers(InteractiveRichTextView& view, ListKind kind);

    /// The character whose glyph lies under `viewportPoint` (or the nearest one there).
    [[nodiscard]] std::optional<int> glyphAt(QPointF viewportPoint) const;
    /// The glyph box of the character at `index` in viewport coordinates; none for block breaks.
    [[nodiscard]] std::optional<QRectF> glyphRect(int index) const;
    /// True while only the composition changes: the document's text is not edited then.
    [[nodiscard]] bool isUpdatingPreeditOnly() const { return m_isUpdatingPreeditOnly; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    enum class KeyOutcome { notOurs, fontBigger, fontSmaller, bold, italic, underline };
    [[nodiscard]] static KeyOutcome classifyKey(const QKeyEvent& e);

    bool m_hasMarkedText = false;
    bool m_isUpdatingPreeditOnly = false;
};

} // namespace pinwharf
