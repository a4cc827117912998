#pragma once

#include "model/NoteAttachment.h"
#include "platform/richtext/AttributedText.h"
#include "ui/editor/RichTextFormatAction.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

class InteractiveRichTextView;
class LongWordWrapping;

/// A bound text and the revision that identifies it. Whoever writes a new text gives it a new revision
/// (`nextRevision`); the editor tells "the text it already shows" from "a new text" by revision alone.
struct RevisedText {
    std::shared_ptr<const AttributedText> text;
    quint64 revision = 0;

    [[nodiscard]] static quint64 nextRevision();
    [[nodiscard]] static RevisedText make(AttributedText text);
};

/// Where `position` in `before` lies in `after`, a text that replaced it: in front of what changed it stays,
/// behind it it keeps its distance from the end, inside it it is clamped to the new part.
///   ("ab", "ab!!", 2) → 2; ("xab", "ab", 3) → 2; ("a12b", "aXb", 3) → 2
[[nodiscard]] int mapPositionThroughReplacement(const QString& before, const QString& after, int position);

/// Two-way access to the document's text, owned by the host.
struct RichTextBinding {
    std::function<RevisedText()> get;
    std::function<void(RevisedText)> set;
};

/// The note body editor. The host describes what it wants with `State` and calls `update` whenever that
/// changes; the editor keeps the text view and the binding in step without fighting typing or an input
/// method's composition.
class RichTextEditor : public QWidget {
    Q_OBJECT
public:
    struct State {
        RichTextBinding attributedText;
        /// A change means another document.
        std::optional<QUuid> documentID;
        /// Applied once per id.
        std::optional<RichTextFormatCommand> formatCommand;
        /// Text zoom of the page; 1 is normal size. Read only when the editor is made.
        double displayMagnification = 1;
        /// Each new value asks once for keyboard focus.
        std::optional<QUuid> focusRequest;
        std::function<void(const QList<NoteAttachment>&)> onPasteImages;
        std::function<void()> onUnreadableImages;
        /// When set, edits go only here (with "composition in progress") and the binding is never written.
        std::function<void(const AttributedText&, bool)> onTextEdited;
        /// When set, edits are only announced (with "composition in progress"): nothing is read or copied,
        /// the host reads `textView()->document()` when it needs the text. The binding is never written.
        std::function<void(bool)> onDocumentEdited;
    };

    explicit RichTextEditor(State state, QWidget* parent = nullptr);
    ~RichTextEditor() override;

    void update(State state);
    [[nodiscard]] InteractiveRichTextView* textView() const { return m_view; }

    /// Runs one format action, hands the result to the host and focuses the view.
    void applyFormatAction(RichTextFormatAction action);

    enum class BlockStyle { title, body, quote };
    enum class FontTrait { bold, italic };
    enum class LineStyle { underline, strikethrough };

    // The format operations on a text view.
    static void toggleFontTrait(InteractiveRichTextView& view, FontTrait trait);
    static void toggleLineStyle(InteractiveRichTextView& view, LineStyle style);
    static void adjustFontSize(InteractiveRichTextView& view, double step);
    static void shiftIndent(InteractiveRichTextView& view, double step);
    static void applyBlockStyle(InteractiveRichTextView& view, BlockStyle style);

    static constexpr double kMinimumFontSize = 9;
    static constexpr double kMaximumFontSize = 72;
    static constexpr double kMaximumIndent = 120;
    static constexpr double kIndentStep = 24;
    static constexpr double kFontSizeStep = 2;

private:
    void publishEditedText();
    void replaceText(const RevisedText& bound, bool documentChanged);
    void applyInsets(double magnification);

    State m_state;
    InteractiveRichTextView* m_view = nullptr;
    LongWordWrapping* m_wrapping = nullptr;
    std::optional<QUuid> m_documentID;
    std::optional<QUuid> m_lastCommandID;
    std::optional<QUuid> m_lastFocusRequest;
    std::optional<quint64> m_lastAppliedRevision;
    bool m_isApplyingExternalText = false;
    bool m_isRunningAction = false;
};

} // namespace pinwharf
