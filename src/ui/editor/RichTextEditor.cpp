/*
 * Keeps a rich text view and a host's text in step and carries out formatting. State comes in
 * through update, which loads a new text when the document or its revision differs, then runs a
 * pending command, then queues a focus request. Edits go out through publishEditedText, reached
 * from the view's textChanged signal or at the end of a format action. Two flags hold back that
 * signal during a load or an action. Character formatting works on the selection's runs or,
 * without a selection, on the typing format; indents and block styles work on whole paragraphs.
 */
#include "ui/editor/RichTextEditor.h"

#include "ui/design/DesignSystem.h"
#include "ui/editor/InteractiveRichTextView.h"
#include "ui/editor/LongWordWrapping.h"
#include "ui/editor/RichTextDocument.h"

#include <QtCore/QMetaObject>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <atomic>

namespace pinwharf {
namespace {

bool hasTrait(const QTextCharFormat& f, RichTextEditor::FontTrait trait)
{
    if (trait == RichTextEditor::FontTrait::bold)
        return f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() > QFont::Medium;
    return f.fontItalic();
}

void setTrait(QTextCharFormat& f, RichTextEditor::FontTrait trait, bool on)
{
    // Switching off removes the property instead of storing a normal weight or style, so the run
    // falls back to the default.
    const int property = trait == RichTextEditor::FontTrait::bold ? QTextFormat::FontWeight : QTextFormat::FontItalic;
    if (!on)
        f.clearProperty(property);
    else if (trait == RichTextEditor::FontTrait::bold)
        f.setFontWeight(QFont::Bold);
    else
        f.setFontItalic(true);
}

bool hasLine(const QTextCharFormat& f, RichTextEditor::LineStyle style)
{
    return style == RichTextEditor::LineStyle::underline ? f.fontUnderline() : f.fontStrikeOut();
}

void setLine(QTextCharFormat& f, RichTextEditor::LineStyle style, bool on)
{
    if (style == RichTextEditor::LineStyle::strikethrough) {
        if (on)
            f.setFontStrikeOut(true);
        else
            f.clearProperty(QTextFormat::FontStrikeOut);
        return;
    }
    // Qt keeps underlining in TextUnderlineStyle, which setFontUnderline writes and fontUnderline
    // reads, so switching off has to clear that property too.
    f.clearProperty(QTextFormat::FontUnderline);
    if (on)
        f.setFontUnderline(true);
    else
        f.clearProperty(QTextFormat::TextUnderlineStyle);
}

// The format of the character at `position`; a block break reads as its block's format.
QTextCharFormat charFormatAt(const QTextDocument& doc, int position)
{
    const QTextBlock block = doc.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fr = it.fragment();
        if (position >= fr.position() && position < fr.position() + fr.length())
            return fr.charFormat();
    }
    return block.charFormat();
}

// The selection-based pattern: runs of a non-empty selection, else the typing format.
void modifySelectionOrTyping(InteractiveRichTextView& view, const std::function<void(QTextCharFormat&)>& change)
{
    const TextRange selection = view.selectedRange();
    if (selection.length > 0) {
        if (!view.shouldChangeText())
            return;
        RichTextDocument::modifyRuns(*view.document(), selection.location, selection.end(), change);
        return;
    }
    QTextCharFormat typing = view.currentCharFormat();
    change(typing);
    view.setCurrentCharFormat(typing);
}

// The blocks of the paragraphs the selection touches.
std::vector<QTextBlock> selectedBlocks(InteractiveRichTextView& view, TextRange* paragraphs = nullptr)
{
    const TextRange range = paragraphRange(view.plainString(), view.selectedRange());
    if (paragraphs)
        *paragraphs = range;
    std::vector<QTextBlock> blocks;
    for (QTextBlock b = view.document()->findBlock(range.location); b.isValid(); b = b.next()) {
        // An empty last paragraph has its position equal to the range's end, so the first block is
        // taken before the bound is tested.
        if (!blocks.empty() && b.position() >= range.end())
            break;
        blocks.push_back(b);
    }
    return blocks;
}

} // namespace

quint64 RevisedText::nextRevision()
{
    static std::atomic<quint64> counter{0};
    // Counting starts at 1, which leaves 0 to a RevisedText that was never given a revision; the
    // atomic counter keeps numbers unique across threads.
    return ++counter;
}

RevisedText RevisedText::make(AttributedText text)
{
    return {std::make_shared<const AttributedText>(std::move(text)), nextRevision()};
}

RichTextEditor::RichTextEditor(State state, QWidget* parent)
    : QWidget(parent), m_state(std::move(state)), m_view(new InteractiveRichTextView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // The callbacks hold a guarded pointer, so one that fires after the editor is gone finds it
    // null and does nothing.
    QPointer<RichTextEditor> self(this);
    m_view->onFormatAction = [self](InteractiveRichTextView&, RichTextFormatAction action) {
        if (self)
            self->applyFormatAction(action);
    };
    m_view->onFontSizeAdjustment = [self](InteractiveRichTextView& view, double step) {
        if (self && view.shouldChangeText())
            adjustFontSize(view, step);
    };
    m_view->onChecklistToggle = [self](InteractiveRichTextView& view, int index) {
        return self ? InteractiveRichTextView::toggleChecklistItem(view, index) : false;
    };
    m_view->onInsertNewline = [self](InteractiveRichTextView& view) {
        return self ? InteractiveRichTextView::handleNewlineCommand(view) : false;
    };

    m_view->setFont(designFont(TextStyle::body));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setLineWrapMode(QTextEdit::WidgetWidth);
    m_wrapping = new LongWordWrapping(m_view);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->viewport()->setAutoFillBackground(false);
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_view->setPalette(palette);
    applyInsets(m_state.displayMagnification);

    connect(m_view, &QTextEdit::textChanged, this, [this] {
        // A preedit change edits no text: publishing it would only overwrite what the host holds.
        if (m_isApplyingExternalText || m_isRunningAction || m_view->isUpdatingPreeditOnly())
            return;
        publishEditedText();
    });
    // The first text loads through the normal path: no revision has been applied yet, so it is
    // taken even when the state has no documentID.
    update(m_state);
}

RichTextEditor::~RichTextEditor() = default;

void RichTextEditor::applyInsets(double magnification)
{
    // A magnification of 2 gives side margins of 12 and top and bottom margins of 10; zero or a
    // negative value counts as 1.
    const double m = magnification > 0 ? magnification : 1;
    QTextFrameFormat frame = m_view->document()->rootFrame()->frameFormat();
    frame.setLeftMargin(24 / m);
    frame.setRightMargin(24 / m);
    frame.setTopMargin(20 / m);
    frame.setBottomMargin(20 / m);
    m_view->document()->rootFrame()->setFrameFormat(frame);
}

void RichTextEditor::update(State state)
{
    m_state = std::move(state);
    m_view->onPasteImages = m_state.onPasteImages;
    m_view->onUnreadableImages = m_state.onUnreadableImages;

    const RevisedText bound = m_state.attributedText.get ? m_state.attributedText.get() : RevisedText{};
    // Another document ends any running composition and loads at once, since the composed text
    // belongs to the old one.
    if (m_documentID != m_state.documentID) {
        m_view->unmarkText();
        replaceText(bound, true);
    } else if (!(m_lastAppliedRevision && *m_lastAppliedRevision == bound.revision)) {
        // A composition in progress is never clobbered; the text loads at a later update.
        if (!m_view->hasMarkedText())
            replaceText(bound, false);
    }

    if (m_state.formatCommand && m_state.formatCommand->id != m_lastCommandID) {
        // Noted before the action runs: publishing can make the host call update again, and the
        // same command must not run twice.
        m_lastCommandID = m_state.formatCommand->id;
        applyFormatAction(m_state.formatCommand->action);
    }

    if (m_state.focusRequest && m_state.focusRequest != m_lastFocusRequest) {
        const QUuid request = *m_state.focusRequest;
        m_lastFocusRequest = request;
        QPointer<RichTextEditor> self(this);
        // Focus is set from the event loop, and by then the request counts only if the editor
        // still exists and no newer one has replaced it.
        QMetaObject::invokeMethod(this, [self, request] {
            if (self && self->m_state.focusRequest == request)
                self->m_view->setFocus(Qt::OtherFocusReason);
        }, Qt::QueuedConnection);
    }
}

int mapPositionThroughReplacement(const QString& before, const QString& after, int position)
{
    const int shorter = int(std::min(before.size(), after.size()));
    int prefix = 0;
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    int suffix = 0;
    // The suffix may not reach into the prefix: "aa" to "aaa" has prefix 2 and suffix 0. This also
    // keeps the clamp's lower bound at or below its upper one.
    while (suffix < shorter - prefix && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    if (position <= prefix)
        return position;
    if (position >= before.size() - suffix)
        return int(after.size()) - (int(before.size()) - position);
    // From "a1234b" to "aXb", position 4 lies inside the change and is clamped to 1..2, giving 2.
    return std::clamp(position, prefix, int(after.size()) - suffix);
}

void RichTextEditor::replaceText(const RevisedText& bound, bool documentChanged)
{
    // Loading emits textChanged for content the host already has; the flag keeps it from being
    // published back.
    m_isApplyingExternalText = true;
    // Selection, old text and scroll position have to be taken before the load wipes them; another
    // document needs no old text, so that copy is skipped.
    const TextRange selection = m_view->selectedRange();
    const QString before = documentChanged ? QString() : m_view->plainString();
    const int scrolled = m_view->verticalScrollBar()->value();
    QTextDocument& doc = *m_view->document();
    // Undo stays off through load, which restores the setting it finds, and through applyInsets,
    // so neither the load nor the margins become undo steps.
    doc.setUndoRedoEnabled(false);
    const AttributedText empty;
    const AttributedText& text = bound.text ? *bound.text : empty;
    m_wrapping->beginLoading(text.string());
    RichTextDocument::load(doc, text);
    m_wrapping->finishLoading();
    // Clearing the document also rebuilds its root frame, so the margins have to be set again
    // after each load.
    applyInsets(m_state.displayMagnification);
    doc.setUndoRedoEnabled(true);
    m_documentID = m_state.documentID;
    m_lastAppliedRevision = bound.revision;
    if (documentChanged) {
        m_view->setSelectedRange({0, 0});
        m_view->verticalScrollBar()->setValue(0);
        m_view->horizontalScrollBar()->setValue(0);
    } else {
        // The same note changed under the editor: the caret keeps its place in the text that stayed, and the
        // view its scroll position.
        const QString& after = text.string();
        // Both ends are mapped separately, so a selection across the change shrinks or grows with
        // it, and one inside removed text collapses.
        const int start = mapPositionThroughReplacement(before, after, selection.location);
        const int end = mapPositionThroughReplacement(before, after, selection.end());
        m_view->setSelectedRange({start, std::max(0, end - start)});
        (void)doc.documentLayout()->documentSize();
        // The bar limits values to its range; asking for the document size above finishes the
        // layout, so the range already covers the new text.
        m_view->verticalScrollBar()->setValue(scrolled);
    }
    m_isApplyingExternalText = false;
}

void RichTextEditor::publishEditedText()
{
    // The first host callback that is set takes the edit. This one comes first because it avoids
    // reading the whole document on every keystroke.
    if (m_state.onDocumentEdited) {
        m_state.onDocumentEdited(m_view->hasMarkedText());
        return;
    }
    const AttributedText text = RichTextDocument::read(*m_view->document());
    if (m_state.onTextEdited) {
        m_state.onTextEdited(text, m_view->hasMarkedText());
        return;
    }
    RevisedText published = RevisedText::make(text);
    // Recorded before set runs, so when the host hands this text back through update the editor
    // recognises it and leaves caret and undo history alone.
    m_lastAppliedRevision = published.revision;
    if (m_state.attributedText.set)
        m_state.attributedText.set(std::move(published));
}

void RichTextEditor::applyFormatAction(RichTextFormatAction action)
{
    // A read-only editor changes nothing, by key or by command.
    if (!m_view->shouldChangeText())
        return;
    // The steps within may change the text several times; the action is published once, below,
    // even when it changed only the typing format.
    m_isRunningAction = true;
    InteractiveRichTextView& view = *m_view;
    switch (action) {
    case RichTextFormatAction::title: applyBlockStyle(view, BlockStyle::title); break;
    case RichTextFormatAction::body: applyBlockStyle(view, BlockStyle::body); break;
    case RichTextFormatAction::quote: applyBlockStyle(view, BlockStyle::quote); break;
    case RichTextFormatAction::bold: toggleFontTrait(view, FontTrait::bold); break;
    case RichTextFormatAction::italic: toggleFontTrait(view, FontTrait::italic); break;
    case RichTextFormatAction::underline: toggleLineStyle(view, LineStyle::underline); break;
    case RichTextFormatAction::strikethrough: toggleLineStyle(view, LineStyle::strikethrough); break;
    case RichTextFormatAction::bulletList:
        view.setSelectedRange(InteractiveRichTextView::toggleListMarkers(view, ListKind::bullet));
        break;
    case RichTextFormatAction::numberedList:
        view.setSelectedRange(InteractiveRichTextView::toggleListMarkers(view, ListKind::numbered));
        break;
    case RichTextFormatAction::checklist:
        view.setSelectedRange(InteractiveRichTextView::toggleListMarkers(view, ListKind::checklist));
        break;
    case RichTextFormatAction::indent: shiftIndent(view, kIndentStep); break;
    case RichTextFormatAction::outdent: shiftIndent(view, -kIndentStep); break;
    case RichTextFormatAction::decreaseFontSize: adjustFontSize(view, -kFontSizeStep); break;
    case RichTextFormatAction::increaseFontSize: adjustFontSize(view, kFontSizeStep); break;
    }
    m_isRunningAction = false;
    publishEditedText();
    view.setFocus(Qt::OtherFocusReason);
}

void RichTextEditor::toggleFontTrait(InteractiveRichTextView& view, FontTrait trait)
{
    // Each run flips on its own: a mixed selection of bold and plain swaps both.
    modifySelectionOrTyping(view, [trait](QTextCharFormat& f) { setTrait(f, trait, !hasTrait(f, trait)); });
}

void RichTextEditor::toggleLineStyle(InteractiveRichTextView& view, LineStyle style)
{
    const TextRange selection = view.selectedRange();
    // The first character decides for the whole selection: if it is underlined and the rest is
    // not, the underline is removed everywhere.
    const QTextCharFormat first = selection.length > 0 ? charFormatAt(*view.document(), selection.location)
                                                       : view.currentCharFormat();
    const bool on = !hasLine(first, style);
    modifySelectionOrTyping(view, [style, on](QTextCharFormat& f) { setLine(f, style, on); });
}

void RichTextEditor::adjustFontSize(InteractiveRichTextView& view, double step)
{
    modifySelectionOrTyping(view, [step](QTextCharFormat& f) {
        // Each run moves from its own size, and one without a size from the body size; 71 plus 2
        // stops at 72, 10 minus 2 at 9.
        RichTextDocument::setPointSize(
            f, std::clamp(RichTextDocument::pointSize(f) + step, kMinimumFontSize, kMaximumFontSize));
    });
    view.setFocus(Qt::OtherFocusReason);
}

void RichTextEditor::shiftIndent(InteractiveRichTextView& view, double step)
{
    QTextCursor cursor(view.document());
    cursor.beginEditBlock();
    for (const QTextBlock& block : selectedBlocks(view)) {
        QTextBlockFormat f = block.blockFormat();
        const double indent = std::clamp(f.leftMargin() + step, 0.0, kMaximumIndent);
        f.setLeftMargin(indent);
        // Without a text indent the first line lines up with the rest of the paragraph.
        f.clearProperty(QTextFormat::TextIndent);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(f);
    }
    cursor.endEditBlock();
}

void RichTextEditor::applyBlockStyle(InteractiveRichTextView& view, BlockStyle style)
{
    ParagraphStyle paragraph;
    std::optional<double> size;
    bool italic = false;
    switch (style) {
    case BlockStyle::title:
        size = double(designFont(TextStyle::title2).pixelSize());
        paragraph.paragraphSpacing = 8;
        break;
    case BlockStyle::body:
        break;
    case BlockStyle::quote:
        italic = true;
        paragraph = {18, 18, 6};
        break;
    }
    // Resets family, size, weight and slant only; underline, strikethrough, colour and links
    // survive a style change.
    auto font = [&](QTextCharFormat& f) {
        f.clearProperty(QTextFormat::FontFamilies);
        f.clearProperty(QTextFormat::FontFamily);
        RichTextDocument::setPointSize(f, size);
        f.clearProperty(QTextFormat::FontWeight);
        if (italic)
            f.setFontItalic(true);
        else
            f.clearProperty(QTextFormat::FontItalic);
    };

    TextRange paragraphs;
    const std::vector<QTextBlock> blocks = selectedBlocks(view, &paragraphs);
    QTextCursor cursor(view.document());
    // modifyRuns opens its own edit block inside this one, so paragraph and character changes undo
    // as a single step.
    cursor.beginEditBlock();
    for (const QTextBlock& block : blocks) {
        cursor.setPosition(block.position());
        cursor.setBlockFormat(RichTextDocument::blockFormat(paragraph));
    }
    if (paragraphs.length > 0) {
        RichTextDocument::modifyRuns(*view.document(), paragraphs.location, paragraphs.end(), font);
    } else {
        // An empty paragraph has no characters to restyle, so the style goes to what is typed
        // next.
        QTextCharFormat typing = view.currentCharFormat();
        font(typing);
        view.setCurrentCharFormat(typing);
    }
    cursor.endEditBlock();
}

} // namespace pinwharf
