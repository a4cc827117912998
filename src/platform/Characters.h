#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace pinwharf {

/// User-perceived characters (grapheme clusters).
[[nodiscard]] qsizetype characterCount(const QString& text);
/// The first `count` user-perceived characters; never splits an emoji or a combined character. The whole
/// text when it is shorter, empty for a count below 1.
[[nodiscard]] QString firstCharacters(const QString& text, qsizetype count);

/// A title from outside made safe to show on one line: the first line that is not blank, without control
/// characters and direction marks, embeddings, overrides and isolates (which would reorder the text around it),
/// trimmed and cut to its first `maxCharacters` characters.
[[nodiscard]] QString displayTitleLine(const QString& text, qsizetype maxCharacters);

/// Canonical equivalence, the way text compares for equality: equal NFC forms ("é" precomposed equals "e"
/// followed by the combining acute).
[[nodiscard]] bool canonicallyEqual(const QString& a, const QString& b);
/// Element by element, in order.
[[nodiscard]] bool canonicallyEqual(const QStringList& a, const QStringList& b);
/// The text a hash of canonically equal texts is taken of: its NFC form.
[[nodiscard]] QString canonicalForm(const QString& text);
[[nodiscard]] QStringList canonicalForm(const QStringList& texts);

} // namespace pinwharf
