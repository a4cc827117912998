/*
 * Turns Return presses and pastes in a plain-text field into submits, image hand-offs or inserted
 * text. A submit clears the field only when the handler accepts the text. A paste is tried as an
 * image, then as a string, then by Qt's own handling.
 */
#include "ui/capture/FloatingMemoTextView.h"

#include "capture/Pasteboard.h"
#include "capture/PasteboardReading.h"

#include <QtCore/QMimeData>
#include <QtCore/QSignalBlocker>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QKeyEvent>

namespace pinwharf {

FloatingMemoTextView::FloatingMemoTextView(QWidget* parent) : ComposingPlainTextEdit(parent)
{
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAcceptDrops(false);
    // A scroll area receives drops on its viewport, so it has to refuse them as well.
    viewport()->setAcceptDrops(false);
    document()->setDocumentMargin(7);
}

void FloatingMemoTextView::setTextSilently(const QString& text)
{
    const QSignalBlocker blocker(this);
    setPlainText(text);
}

void FloatingMemoTextView::submit()
{
    if (!onSubmit)
        return;
    if (onSubmit(text()))
        setTextSilently(QString());
}

void FloatingMemoTextView::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && !(event->modifiers() & Qt::ShiftModifier)) {
        // During an input method composition Return only commits it; submitting takes another
        // press.
        if (hasMarkedText()) {
            commitComposition();
        } else if (!event->isAutoRepeat()) {
            submit();
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool FloatingMemoTextView::canInsertFromMimeData(const QMimeData* source) const
{
    // Accepts more than the base class, so a paste is not refused before insertFromMimeData() can
    // look for an image.
    return source && (QPlainTextEdit::canInsertFromMimeData(source) || !source->formats().isEmpty());
}

void FloatingMemoTextView::insertFromMimeData(const QMimeData* source)
{
    if (!source)
        return;
    const Pasteboard pasteboard(source);
    // Content with both a picture and text counts as a picture. Without a handler it is dropped,
    // and no text is inserted.
    if (const std::optional<QByteArray> png = readPasteboardImagePNG(pasteboard)) {
        if (onPasteImage)
            onPasteImage(*png);
        return;
    }
    if (const std::optional<QString> string = pasteboard.string()) {
        textCursor().insertText(*string);
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

} // namespace pinwharf
