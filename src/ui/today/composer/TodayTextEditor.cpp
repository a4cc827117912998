/*
 * Runs a small multi-line text field that sizes itself to its content and turns keys and pastes
 * into callbacks. Each text or width change goes through fitHeight, which measures the wrapped
 * lines and fixes the widget's height. User edits are told apart from setText by a flag that is up
 * while the text is being replaced. Return leads to onSubmit, and clipboard data is split into
 * images for onPasteImages and text for the field.
 */
#include "ui/today/composer/TodayTextEditor.h"

#include "ui/editor/PasteboardImageSource.h"
#include "platform/AppLanguage.h"

#include <QtCore/QMimeData>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace pinwharf {

TodayTextEditor::TodayTextEditor(QWidget* parent) : ComposingPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("todayComposerEditor"));
    QFont font = QGuiApplication::font();
    font.setPixelSize(kFontPixelSize);
    setFont(font);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(true);
    setTabChangesFocus(true);
    // Drops go to the card, which reads pictures.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    // With no document margin the text wraps at the full viewport width, which is the width
    // fitHeight measures with.
    document()->setDocumentMargin(0);
    // These two pixels are the 2 that heightForTextWidth adds.
    setViewportMargins(0, 1, 0, 1);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    setAccessibleName(L(QStringLiteral("记点什么")));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height follows every change, setText's included; the signal is held back for those.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        fitHeight();
        if (!m_settingText)
            Q_EMIT textEdited(text());
    });
    // A starting height for the empty field, one line plus 2; resizeEvent measures again with the
    // real width.
    setFixedHeight(heightForTextWidth(200));
}

void TodayTextEditor::setText(const QString& newText)
{
    // Text arriving during a composition is dropped, not kept for later. Skipping equal text also
    // spares the undo history, which setPlainText clears.
    if (hasMarkedText() || newText == text())
        return;
    m_settingText = true;
    setPlainText(newText);
    m_settingText = false;
    moveCursor(QTextCursor::End);
}

void TodayTextEditor::setFocusRequest(int request)
{
    // The count starts at 0, so a first request of 0 does nothing. Then 1 asks for focus, a second
    // 1 is ignored and 2 asks again.
    if (request == m_lastFocusRequest)
        return;
    m_lastFocusRequest = request;
    // Dropped with the field; a field that has left its window is not focused.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (window() && isVisible())
                setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

int TodayTextEditor::lineHeight() const
{
    return int(std::ceil(QFontMetricsF(font()).lineSpacing()));
}

// Lays the text out paragraph by paragraph and counts the wrapped lines. With a line height of 19,
// "a" and a trailing line break make two lines, so 2 × 19 + 2 = 40; ten lines stop at 6 × 19 + 2 =
// 116.
int TodayTextEditor::heightForTextWidth(int width) const
{
    const int line = lineHeight();
    if (width <= 0)
        return line + 2;
    // The zero-width space makes a trailing line break count as a line.
    const QString measured = text() + QChar(0x200B);
    int lines = 0;
    for (const QString& paragraph : measured.split(QChar(u'\n'))) {
        QTextLayout layout(paragraph.isEmpty() ? QString(QChar(0x200B)) : paragraph, font());
        QTextOption option;
        // Has to match the editor's own wrapping, or the counted lines differ from those shown.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    // Whole lines of the rounded height, so the field never shows a sliver of a further line.
    const int content = lines * line;
    return std::min(kMaxLines * line, std::max(line, content)) + 2;
}

void TodayTextEditor::fitHeight()
{
    const int height = heightForTextWidth(viewport()->width());
    // The scroller only once the text is taller than six lines.
    const bool scrolls = height >= kMaxLines * lineHeight() + 2;
    setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The new height causes another resizeEvent and so another call here, which ends once the
    // measured height no longer differs.
    if (height != this->height())
        setFixedHeight(height);
}

void TodayTextEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void TodayTextEditor::keyPressEvent(QKeyEvent* event)
{
    const bool submitKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad flag is left out on purpose, since keypad Enter carries it and would otherwise
    // count as modified.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (submitKey && held == Qt::NoModifier) {
        // The Return that ends a composition does not submit as well; it takes another press.
        if (hasMarkedText()) {
            commitComposition();
        } else if (!event->isAutoRepeat() && onSubmit) {
            onSubmit();
        }
        // Accepted even when nothing was submitted, so the key neither breaks the line nor travels
        // on to a parent widget.
        event->accept();
        return;
    }
    // An exact match: Ctrl+Shift+V goes on to the base class.
    const Qt::KeyboardModifiers exact = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_V && exact == Qt::ControlModifier && !isReadOnly()) {
        paste();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// The base class answers for text; this lets a clipboard with just a picture or files count as
// pasteable too.
bool TodayTextEditor::canInsertFromMimeData(const QMimeData* source) const
{
    return source && (QPlainTextEdit::canInsertFromMimeData(source) || source->hasImage() || source->hasUrls());
}

void TodayTextEditor::insertFromMimeData(const QMimeData* source)
{
    if (!source)
        return;
    PasteboardImageSource& station = pasteboardImageSource();
    const QList<NoteAttachment> images = station.readPasteboardImages(*source, kPasteImageLimit);
    if (images.isEmpty()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // Images go out before any text is inserted. Without a callback they are dropped, and the text
    // is still filtered below.
    if (onPasteImages)
        onPasteImages(images);
    const std::optional<QString> text = source->hasText() ? std::optional<QString>(source->text()) : std::nullopt;
    // No value means nothing is left to insert, and a selection then stays untouched.
    if (const std::optional<QString> kept = station.stripPastedFileLines(text, *source)) {
        textCursor().insertText(*kept);
        ensureCursorVisible();
    }
}

void TodayTextEditor::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    Q_EMIT focusedChanged(true);
}

void TodayTextEditor::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    Q_EMIT focusedChanged(false);
}

} // namespace pinwharf
