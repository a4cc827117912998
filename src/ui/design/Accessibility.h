#pragma once

class QWidget;

namespace pinwharf {

/// Marks `widget` as a heading for assistive technologies; it is announced by its accessible name, which
/// the caller keeps equal to its text.
void markAsHeading(QWidget* widget);
[[nodiscard]] bool isMarkedAsHeading(const QWidget* widget);

} // namespace pinwharf
