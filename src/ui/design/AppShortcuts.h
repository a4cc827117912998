#pragma once

#include <QtCore/QList>
#include <QtGui/QKeySequence>

#include <array>

namespace pinwharf {

/// The key combinations the app's windows and pages answer to, in one place. A page makes its shortcuts only
/// while it is shown, so whoever must not take one of them (the quick-capture recorder) asks this list instead
/// of the shortcuts alive at the moment.
namespace AppShortcuts {
inline constexpr QKeyCombination focusSearch = Qt::CTRL | Qt::Key_K;
inline constexpr QKeyCombination settings = Qt::CTRL | Qt::Key_Comma;
inline constexpr QKeyCombination quit = Qt::CTRL | Qt::Key_Q;
inline constexpr QKeyCombination showCapturePanel = Qt::CTRL | Qt::SHIFT | Qt::Key_V;
/// A new note, reminder or event on the page shown.
inline constexpr QKeyCombination newItem = Qt::CTRL | Qt::Key_N;
inline constexpr QKeyCombination scheduleToday = Qt::CTRL | Qt::Key_T;
inline constexpr QKeyCombination closeEditor = Qt::CTRL | Qt::Key_W;
inline constexpr QKeyCombination save = Qt::CTRL | Qt::Key_Return;
inline constexpr QKeyCombination zoomIn = Qt::CTRL | Qt::Key_Equal;
inline constexpr QKeyCombination zoomOut = Qt::CTRL | Qt::Key_Minus;
inline constexpr QKeyCombination resetZoom = Qt::CTRL | Qt::Key_0;
/// Undo where a page has its own (the image gallery).
inline constexpr QKeySequence::StandardKey undo = QKeySequence::Undo;

/// The notes editor's own keys, which it takes before any window shortcut: the format keys, and its font steps
/// (the zoom keys, "+" typed with or without Shift, and "<" or ">" typed with Shift).
inline constexpr QKeyCombination bold = Qt::CTRL | Qt::Key_B;
inline constexpr QKeyCombination italic = Qt::CTRL | Qt::Key_I;
inline constexpr QKeyCombination underline = Qt::CTRL | Qt::Key_U;
inline constexpr std::array<QKeyCombination, 4> editorFontBigger{
    zoomIn, Qt::CTRL | Qt::Key_Plus, Qt::CTRL | Qt::SHIFT | Qt::Key_Plus, Qt::CTRL | Qt::SHIFT | Qt::Key_Greater};
inline constexpr std::array<QKeyCombination, 2> editorFontSmaller{zoomOut, Qt::CTRL | Qt::SHIFT | Qt::Key_Less};

/// Every combination above, the standard ones as this platform binds them, and the keys of the standard edit
/// actions that every text field answers to (copy, paste, cut, undo, redo, select all, deleting, moving and
/// selecting by character, word, line and document): what no other use of a key may take.
[[nodiscard]] QList<QKeySequence> all();
} // namespace AppShortcuts

} // namespace pinwharf
