#pragma once

#include <QtCore/QStringList>
#include <QtGui/QFont>

namespace pinwharf {

/// `text` broken into at most `maxLines` lines of `width` in `font` ("\n" starts a new line); the last line
/// is elided when text remains.
[[nodiscard]] QStringList wrappedTextLines(const QString& text, const QFont& font, qreal width, int maxLines);

} // namespace pinwharf
