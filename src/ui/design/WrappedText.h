#pragma once

#include <QtCore/QStringList>
#include <QtGui/QFont>

namespace pinwharf {

/// `text` broken into at most `maxLines` lines of `width` in `font` ("\n" starts a new line); the last line
/// is elided when text remains. Only as much of `text` as the lines can show is laid out. All the text is one
/// piece: a U+009C (Qt's separator of length variants) comes back as a word joiner, so the lines draw as laid out.
[[nodiscard]] QStringList wrappedTextLines(const QString& text, const QFont& font, qreal width, int maxLines);

/// `text` on one line of `width` in `font`, elided on the right: QFontMetricsF::elidedText, laying out only as
/// much of `text` as the line can show, with a U+009C as in wrappedTextLines.
[[nodiscard]] QString elidedTextLine(const QString& text, const QFont& font, qreal width);

/// The advance of `text` in `font` when it is at most `limit`; otherwise some width above `limit`, found without
/// measuring all of a long text.
[[nodiscard]] qreal textAdvanceUpTo(QStringView text, const QFont& font, qreal limit);

/// How much of `text` wrappedTextLines lays out for those lines: all of it, or a start ending at a grapheme
/// boundary whose lines are those of all of `text`.
[[nodiscard]] qsizetype shownTextLength(const QString& text, const QFont& font, qreal width, int maxLines);

} // namespace pinwharf
