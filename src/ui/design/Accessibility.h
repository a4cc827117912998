#pragma once

#include <QtCore/qnamespace.h>

class QWidget;

namespace pinwharf {

/// Marks `widget` as a heading for assistive technologies; it is announced by its accessible name, which
/// the caller keeps equal to its text.
void markAsHeading(QWidget* widget);
[[nodiscard]] bool isMarkedAsHeading(const QWidget* widget);

/// Keeps `widget` (a decoration, or a label that the control beside it already announces) out of what
/// assistive technologies read: its interface reports itself invisible.
void hideFromAccessibility(QWidget* widget);

/// Focus rings are drawn only for focus that came from the keyboard, not for a click or a window opening.
[[nodiscard]] constexpr bool isKeyboardFocusReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

} // namespace pinwharf
