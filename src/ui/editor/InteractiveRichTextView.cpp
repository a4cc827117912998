/*
 * Turns raw Qt events into note edits: keys, composed text, pastes, drops and clicks enter through
 * the event overrides and leave either as host callbacks or as edits on the document. The
 * callbacks are optional, so each is tested before it is called. The static list functions read
 * the view's plain string, ask ListMarkerRules what to change, and apply the answer with a
 * QTextCursor inside one edit block. That works only while string indices and document positions
 * are the same numbers. Two flags hold the state of a composition; inputMethodEvent and unmarkText
 * write them.
 */
#include "ui/editor/InteractiveRichTextView.h"

#include "platform/richtext/RtfReader.h"
#include "ui/editor/PasteboardImageSource.h"
#include "ui/editor/RichTextDocument.h"
#include "ui/design/AppShortcuts.h"

#include <QtCore/QMimeData>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace pinwharf {
namespace {

constexpr int kPasteImageLimit = 9;
// These must stay the same characters as the boxes in ListMarkerRules: a box written here is
// looked up there on the next click.
const QChar kUncheckedBox(0x2610);
const QChar kCheckedBox(0x2611);

// HTML is read only for its text: nothing it names is ever loaded.
class TextOnlyDocument final : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// The lower-cased character a key produces, or 0 for keys without one.
QChar keyCharacter(const QKeyEvent& e)
{
    const int key = e.key();
    // Qt numbers its special keys from Key_Escape upwards; below that a key code is the Unicode
    // value of the character.
    if (key <= 0 || key >= Qt::Key_Escape)
        return QChar();
    // A code above 16 bits does not fit one QChar, and the cast would cut it down to an unrelated
    // character.
    if (key > 0xFFFF)
        return QChar();
    return QChar(char16_t(key)).toLower();
}

} // namespace

InteractiveRichTextView::InteractiveRichTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    setAttribute(Qt::WA_InputMethodEnabled);
}

// Ends the composition in two steps: the input method forgets its state, then an empty event
// removes the preedit from the text layout. Does nothing when no composition is running.
void InteractiveRichTextView::unmarkText()
{
    if (!m_hasMarkedText)
        return;
    // The application has one input method, serving the focused widget; resetting it without focus
    // would disturb someone else's composition.
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
    // An event without preedit or commit text clears the preedit. It goes straight to the base
    // class, past our own override, so both flags are set by hand here.
    QInputMethodEvent clear;
    m_isUpdatingPreeditOnly = true;
    QTextEdit::inputMethodEvent(&clear);
    m_isUpdatingPreeditOnly = false;
    m_hasMarkedText = false;
}

QString InteractiveRichTextView::plainString() const
{
    return RichTextDocument::plainString(*document());
}

// The direction of the selection is lost: one dragged backwards reads the same as one dragged
// forwards, and setSelectedRange puts the caret at its end.
TextRange InteractiveRichTextView::selectedRange() const
{
    const QTextCursor c = textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void InteractiveRichTextView::setSelectedRange(TextRange range)
{
    QTextCursor c = textCursor();
    // characterCount includes the final block's own terminator, so the last caret position is one
    // less. With "hello" the count is 6 and the last position 5; a range {3, 10} then selects 3 to
    // 5.
    const int last = std::max(0, document()->characterCount() - 1);
    c.setPosition(std::clamp(range.location, 0, last));
    c.setPosition(std::clamp(range.end(), 0, last), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void InteractiveRichTextView::insertTypedText(const QString& text)
{
    // One paragraph break per line end, whatever convention the source used.
    QString normalized = text;
    // The pair must go before the lone "\r", or each "\r\n" would become two breaks: "a\r\nb\rc"
    // gives "a\nb\nc".
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCursor c = textCursor();
    c.insertText(normalized, currentCharFormat());
    // textCursor() hands out a copy, so the view's own caret moves only when the cursor is set
    // back.
    setTextCursor(c);
}

// -- keys --------------------------------------------------------------------------------------------------

InteractiveRichTextView::KeyOutcome InteractiveRichTextView::classifyKey(const QKeyEvent& e)
{
    // Control is required and Alt or Meta rules a key out; other modifier bits, such as the
    // keypad's, are dropped below so that they cannot spoil the comparison.
    const Qt::KeyboardModifiers mods = e.modifiers();
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return KeyOutcome::notOurs;
    // By the character the key types, so that the keys follow the layout.
    const QChar c = keyCharacter(e);
    const QKeyCombination typed(mods & (Qt::ControlModifier | Qt::ShiftModifier), Qt::Key(c.toUpper().unicode()));
    if (std::ranges::find(AppShortcuts::editorFontBigger, typed) != AppShortcuts::editorFontBigger.end())
        return KeyOutcome::fontBigger;
    if (std::ranges::find(AppShortcuts::editorFontSmaller, typed) != AppShortcuts::editorFontSmaller.end())
        return KeyOutcome::fontSmaller;
    if (typed == AppShortcuts::bold)
        return KeyOutcome::bold;
    if (typed == AppShortcuts::italic)
        return KeyOutcome::italic;
    if (typed == AppShortcuts::underline)
        return KeyOutcome::underline;
    if (mods & Qt::ShiftModifier)
        return KeyOutcome::notOurs;
    // Layouts without Latin letters: the key's position decides.
    switch (e.nativeScanCode()) {
    case kKeyCodeB: return KeyOutcome::bold;
    case kKeyCodeI: return KeyOutcome::italic;
    case kKeyCodeU: return KeyOutcome::underline;
    default: return KeyOutcome::notOurs;
    }
}

bool InteractiveRichTextView::event(QEvent* e)
{
    // Our keys win over window shortcuts that happen to share them.
    if (e->type() == QEvent::ShortcutOverride && classifyKey(*static_cast<QKeyEvent*>(e)) != KeyOutcome::notOurs) {
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press, which
        // keyPressEvent then classifies the same way. Both must use classifyKey, or a key could be
        // claimed here and ignored there.
        e->accept();
        return true;
    }
    return QTextEdit::event(e);
}

void InteractiveRichTextView::keyPressEvent(QKeyEvent* e)
{
    switch (classifyKey(*e)) {
    case KeyOutcome::notOurs:
        break;
    case KeyOutcome::fontBigger:
    case KeyOutcome::fontSmaller:
        // The key is consumed even without a handler, so it neither reaches QTextEdit nor travels
        // on to the parent.
        if (onFontSizeAdjustment)
            onFontSizeAdjustment(*this, classifyKey(*e) == KeyOutcome::fontBigger ? 1.0 : -1.0);
        e->accept();
        return;
    case KeyOutcome::bold:
    case KeyOutcome::italic:
    case KeyOutcome::underline: {
        const KeyOutcome k = classifyKey(*e);
        if (onFormatAction)
            onFormatAction(*this, k == KeyOutcome::bold     ? RichTextFormatAction::bold
                                  : k == KeyOutcome::italic ? RichTextFormatAction::italic
                                                            : RichTextFormatAction::underline);
        e->accept();
        return;
    }
    }
    // The keypad modifier is left out of the mask on purpose of the test: Enter on the keypad
    // counts as a plain Return too.
    const bool plainReturn = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
                             && !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier
                                                    | Qt::MetaModifier));
    // A handler that answers false leaves the key to QTextEdit, which inserts the ordinary
    // paragraph break.
    if (plainReturn && onInsertNewline && onInsertNewline(*this)) {
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void InteractiveRichTextView::inputMethodEvent(QInputMethodEvent* e)
{
    // Only an event that neither commits nor replaces text leaves the document alone. While "ni"
    // is being composed this is true; the event that commits the final character makes it false.
    // The flag holds just for the base call, so listeners that run inside it can tell the two
    // apart.
    m_isUpdatingPreeditOnly = e->commitString().isEmpty() && e->replacementLength() == 0;
    // Set first: a commit publishes its edit from inside the base call, and it must read as committed.
    m_hasMarkedText = !e->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(e);
    m_isUpdatingPreeditOnly = false;
}

// -- paste -------------------------------------------------------------------------------------------------

bool InteractiveRichTextView::canInsertFromMimeData(const QMimeData* source) const
{
    // Deliberately wide: a source may pass here and still insert nothing, as when its RTF or HTML
    // holds no text.
    return source && (source->hasText() || source->hasHtml() || source->hasFormat(QStringLiteral("text/rtf"))
                      || source->hasFormat(QStringLiteral("application/rtf")) || source->hasImage()
                      || source->hasUrls() || QTextEdit::canInsertFromMimeData(source));
}

void InteractiveRichTextView::insertFromMimeData(const QMimeData* source)
{
    if (!source)
        return;
    // The read-only check for pastes and drops is made here; performPlainPaste does not repeat it,
    // so a direct caller must check first.
    if (!shouldChangeText())
        return;
    performPlainPaste(*source);
}

void InteractiveRichTextView::performPlainPaste(const QMimeData& pasteboard)
{
    // Read before the images, because text that came along with image files is still pasted once
    // the lines naming those files are taken out.
    const std::optional<QString> text = readPasteboardPlainText(pasteboard);
    if (onPasteImages) {
        PasteboardImageSource& station = pasteboardImageSource();
        const QList<NoteAttachment> images = station.readPasteboardImages(pasteboard, kPasteImageLimit);
        // Image files that give no image are still files: their addresses are no text for the note.
        const bool unreadable = images.isEmpty() && station.listsImageFiles(pasteboard);
        if (!images.isEmpty() || unreadable) {
            if (!unreadable)
                onPasteImages(images);
            else if (onUnreadableImages)
                onUnreadableImages();
            // Both outcomes, images delivered or unreadable, come through here, and the return
            // below keeps the unfiltered text from being inserted as well.
            if (const std::optional<QString> kept = station.stripPastedFileLines(text, pasteboard))
                insertTypedText(*kept);
            return;
        }
    }
    if (text)
        insertTypedText(*text);
    // Nothing readable as text: a plain paste of nothing inserts nothing.
}

std::optional<QString> InteractiveRichTextView::readPasteboardPlainText(const QMimeData& pasteboard)
{
    // An offered but empty text does not end the search. The order is plain text, the two RTF
    // types, then HTML, and a format that yields nothing passes on to the next.
    if (pasteboard.hasText()) {
        const QString text = pasteboard.text();
        if (!text.isEmpty())
            return text;
    }
    for (const char* rtf : {"text/rtf", "application/rtf"}) {
        const QString type = QString::fromLatin1(rtf);
        if (pasteboard.hasFormat(type))
            if (auto text = plainTextFromRichData(pasteboard.data(type), RichDataType::rtf))
                return text;
    }
    if (pasteboard.hasHtml())
        if (auto text = plainTextFromRichData(pasteboard.html().toUtf8(), RichDataType::html))
            return text;
    return std::nullopt;
}

std::optional<QString> InteractiveRichTextView::plainTextFromRichData(const QByteArray& data, RichDataType type)
{
    QString text;
    if (type == RichDataType::rtf) {
        auto read = readRtfPlainText(data);
        if (!read)
            return std::nullopt;
        text = *read;
    } else {
        TextOnlyDocument doc;
        doc.setHtml(QString::fromUtf8(data));
        text = doc.toPlainText();
    }
    // The size before removal tells later whether any attachment character was there.
    const qsizetype before = text.size();
    text.remove(QChar::ObjectReplacementCharacter);
    if (text.isEmpty())
        return std::nullopt;
    // Blanks count as text unless they merely surrounded attachments. An attachment followed by
    // "\n" shrinks from 2 to 1 and leaves only a blank, so nothing is returned; a lone "\n" keeps
    // its size and is returned.
    if (text.size() != before && text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// -- checklist clicks ---------------------------------------------------------------------------------------

std::optional<int> InteractiveRichTextView::glyphAt(QPointF viewportPoint) const
{
    // The layout works in document coordinates, so the scroll offset is added for the hit test;
    // glyphRect subtracts it again, which lets the distances below use the viewport point.
    const QPointF p = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The result is a caret position between two characters. Over the right half of character 4 it
    // is 5, over the left half 4, so both neighbours have to be measured.
    const int pos = document()->documentLayout()->hitTest(p, Qt::FuzzyHit);
    if (pos < 0)
        return std::nullopt;
    // The glyph under the point, or the nearer of the two beside the hit position.
    std::optional<int> best;
    qreal bestDistance = std::numeric_limits<qreal>::max();
    for (int i : {pos - 1, pos}) {
        const std::optional<QRectF> r = glyphRect(i);
        if (!r)
            continue;
        // Distance to the box along each axis, 0 when the point lies within its span; a glyph
        // under the point therefore scores 0.
        const qreal dx = viewportPoint.x() < r->left() ? r->left() - viewportPoint.x()
                       : viewportPoint.x() > r->right() ? viewportPoint.x() - r->right() : 0;
        const qreal dy = viewportPoint.y() < r->top() ? r->top() - viewportPoint.y()
                       : viewportPoint.y() > r->bottom() ? viewportPoint.y() - r->bottom() : 0;
        // The strict comparison gives a tie to the earlier character.
        if (dx + dy < bestDistance) {
            bestDistance = dx + dy;
            best = i;
        }
    }
    return best;
}

std::optional<QRectF> InteractiveRichTextView::glyphRect(int index) const
{
    const QTextBlock block = document()->findBlock(index);
    const QTextLayout* layout = block.layout();
    const int rel = index - block.position();
    // A block's length counts its separator, so the last index of a block has no glyph. An index
    // outside the document, such as the -1 that glyphAt tries at position 0, finds no valid block
    // and ends here too.
    if (!block.isValid() || !layout || rel < 0 || rel >= block.length() - 1)
        return std::nullopt;
    const QTextLine line = layout->lineForTextPosition(rel);
    if (!line.isValid())
        return std::nullopt;
    const qreal x1 = line.cursorToX(rel);
    const qreal x2 = line.cursorToX(rel + 1);
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // In right-to-left text the caret after a character lies to its left, hence the minimum and
    // the absolute width. The line is relative to its block, so the layout's position is added and
    // the scroll offset taken off.
    return QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height())
        .translated(layout->position() - offset);
}

void InteractiveRichTextView::mousePressEvent(QMouseEvent* e)
{
    if (onChecklistToggle && e->button() == Qt::LeftButton) {
        if (const std::optional<int> glyph = glyphAt(e->position())) {
            // The glyph under the point first; then the one before it, so that a click just right of a box
            // (over the space after it) still counts.
            for (int i : {*glyph, *glyph - 1}) {
                const std::optional<QRectF> r = glyphRect(i);
                // The box is widened by 3 pixels at the sides and 2 above and below. The handler
                // is asked only when the point is inside, and its false, as for a character that
                // is no box, lets the search go on and finally the normal click through.
                if (r && r->adjusted(-3, -2, 3, 2).contains(e->position()) && onChecklistToggle(*this, i)) {
                    e->accept();
                    return;
                }
            }
        }
    }
    QTextEdit::mousePressEvent(e);
}

// -- list rules on the document ------------------------------------------------------------------------------

bool InteractiveRichTextView::toggleChecklistItem(InteractiveRichTextView& view, int index)
{
    // The rules judge the index on the current text, so an index that is not a checklist box
    // changes nothing and answers false.
    const QString text = view.plainString();
    const std::optional<ChecklistItem> item = checklistItemAt(text, index);
    if (!item || !view.shouldChangeText())
        return false;
    const bool checking = !item->isChecked;
    QTextDocument& doc = *view.document();
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    cursor.setPosition(item->markerRange.location);
    cursor.setPosition(item->markerRange.end(), QTextCursor::KeepAnchor);
    // A cursor reports the format of the character before it, so standing just after the box
    // yields the box's own format, and the new box looks like the old one.
    const QTextCharFormat boxFormat = [&] {
        QTextCursor at(&doc);
        at.setPosition(item->markerRange.end());
        return at.charFormat();
    }();
    // One character replaces one character, so textRange, computed before the edit, still fits.
    cursor.insertText(QString(checking ? kCheckedBox : kUncheckedBox), boxFormat);
    if (item->textRange.length > 0) {
        RichTextDocument::modifyRuns(doc, item->textRange.location, item->textRange.end(), [&](QTextCharFormat& f) {
            if (checking)
                f.setFontStrikeOut(true);
            else
                f.clearProperty(QTextFormat::FontStrikeOut);
        });
    }
    cursor.endEditBlock();
    // An empty item has no characters to carry the strikethrough, so it goes into the typing
    // format instead. The caret must move first: moving it makes the view take its typing format
    // from the new place, which would undo the change.
    if (item->textRange.length == 0) {
        view.setSelectedRange({item->textRange.location, 0});
        QTextCharFormat typing = view.currentCharFormat();
        if (checking)
            typing.setFontStrikeOut(true);
        else
            typing.clearProperty(QTextFormat::FontStrikeOut);
        view.setCurrentCharFormat(typing);
    }
    return true;
}

bool InteractiveRichTextView::handleNewlineCommand(InteractiveRichTextView& view)
{
    const std::optional<ListContinuation> edit = listContinuationEdit(view.plainString(), view.selectedRange());
    if (!edit)
        return false;
    // Answering true swallows the Return; false would pass it on to the base class.
    if (!view.shouldChangeText())
        return true;
    // Captured before the edit and set again after the caret has moved. A new open item starts
    // without strikethrough, even when Return was pressed in a checked, struck-out one.
    QTextCharFormat typing = view.currentCharFormat();
    if (edit->replacement.contains(QStringLiteral("\u2610 ")))
        typing.clearProperty(QTextFormat::FontStrikeOut);
    QTextCursor cursor(view.document());
    cursor.beginEditBlock();
    cursor.setPosition(edit->range.location);
    cursor.setPosition(edit->range.end(), QTextCursor::KeepAnchor);
    if (edit->replacement.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(edit->replacement, typing);
    cursor.endEditBlock();
    // Puts the caret behind the inserted marker: "\n☐ " inserted at 6 gives 9. When the marker was
    // removed, the caret lands at the start of the paragraph.
    view.setSelectedRange({edit->range.location + int(edit->replacement.size()), 0});
    view.setCurrentCharFormat(typing);
    return true;
}

// Leaves the view's selection to the caller, who gets the range to select as the result.
TextRange InteractiveRichTextView::toggleListMarkers(InteractiveRichTextView& view, ListKind kind)
{
    // The qualified name is needed: unqualified, it would find this member function instead of the
    // free one.
    const ListToggle toggle = pinwharf::toggleListMarkers(kind, view.plainString(), view.selectedRange());
    QTextCursor cursor(view.document());
    cursor.beginEditBlock();
    // The edits must run in the order given, last line first, since each position is valid only
    // while the text before it is untouched.
    for (const ListContinuation& e : toggle.edits) {
        cursor.setPosition(e.range.location);
        cursor.setPosition(e.range.end(), QTextCursor::KeepAnchor);
        if (e.replacement.isEmpty()) {
            cursor.removeSelectedText();
            continue;
        }
        // No style of its own: the marker takes its neighbour's, as typed text would.
        cursor.insertText(e.replacement);
    }
    cursor.endEditBlock();
    return toggle.selection;
}

} // namespace pinwharf
