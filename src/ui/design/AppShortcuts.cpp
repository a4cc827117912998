/*
 * Gathers the key sequences that the app and its text fields already use into one flat list. The
 * app's own combinations come first, then the platform's bindings for undo and the standard edit
 * actions. The list is built anew on each call and may hold duplicates, so use it to test whether
 * a key is taken, not to count keys.
 */
#include "ui/design/AppShortcuts.h"

namespace pinwharf::AppShortcuts {

namespace {

QList<QKeySequence> standardEditKeys()
{
    QList<QKeySequence> keys;
    // One action can have several bindings on a platform, or none; all that exist are added.
    for (const QKeySequence::StandardKey action :
         {QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo,
          QKeySequence::SelectAll, QKeySequence::Deselect, QKeySequence::Delete, QKeySequence::Backspace,
          QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord, QKeySequence::DeleteEndOfLine,
          QKeySequence::DeleteCompleteLine, QKeySequence::InsertParagraphSeparator,
          QKeySequence::InsertLineSeparator, QKeySequence::Bold, QKeySequence::Italic, QKeySequence::Underline,
          QKeySequence::MoveToNextChar, QKeySequence::MoveToPreviousChar, QKeySequence::MoveToNextWord,
          QKeySequence::MoveToPreviousWord, QKeySequence::MoveToNextLine, QKeySequence::MoveToPreviousLine,
          QKeySequence::MoveToNextPage, QKeySequence::MoveToPreviousPage, QKeySequence::MoveToStartOfLine,
          QKeySequence::MoveToEndOfLine, QKeySequence::MoveToStartOfBlock, QKeySequence::MoveToEndOfBlock,
          QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument, QKeySequence::SelectNextChar,
          QKeySequence::SelectPreviousChar, QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
          QKeySequence::SelectNextLine, QKeySequence::SelectPreviousLine, QKeySequence::SelectNextPage,
          QKeySequence::SelectPreviousPage, QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine,
          QKeySequence::SelectStartOfBlock, QKeySequence::SelectEndOfBlock, QKeySequence::SelectStartOfDocument,
          QKeySequence::SelectEndOfDocument})
        keys.append(QKeySequence::keyBindings(action));
    return keys;
}

} // namespace

QList<QKeySequence> all()
{
    QList<QKeySequence> keys;
    // This list is kept by hand: a new combination in the header is reported as taken only once it
    // is added here.
    for (QKeyCombination combination : {focusSearch, settings, quit, showCapturePanel, newItem, scheduleToday,
                                        closeEditor, save, zoomIn, zoomOut, resetZoom, bold, italic, underline})
        keys.append(QKeySequence(combination));
    // Its first entry is zoomIn, so that key is listed twice.
    for (QKeyCombination combination : editorFontBigger)
        keys.append(QKeySequence(combination));
    for (QKeyCombination combination : editorFontSmaller)
        keys.append(QKeySequence(combination));
    // Undo is a standard key rather than a fixed combination, so its bindings are looked up for
    // the platform.
    keys.append(QKeySequence::keyBindings(undo));
    keys.append(standardEditKeys());
    return keys;
}

} // namespace pinwharf::AppShortcuts
