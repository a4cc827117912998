#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// The text without a first line that only repeats the title. The first line that is not blank decides:
/// when, trimmed, it equals `title` (canonically), the lines after it joined with "\n" and trimmed;
/// otherwise the whole text trimmed. A text of blank lines gives "".
/// Line breaks are LF, CR LF, CR, VT, FF, NEL, LS and PS.
///   ("周会\n\n议程：预算\n", "周会") → "议程：预算"
///   ("周会\r\n议程\r\n结论", "周会") → "议程\n结论"
///   ("议程\r\n周会", "周会") → "议程\r\n周会"
/// Only the lines up to the first non-blank one are looked at, so a long body costs little more than its
/// copy.
[[nodiscard]] QString stripTitleLine(const QString& text, const QString& title);

/// What `stripTitleLine` keeps, as a view into the text with its line breaks as they are (no copy), and
/// whether a title line was dropped.
struct TitleStrippedView {
    QStringView rest;
    bool droppedTitle = false;
};
[[nodiscard]] TitleStrippedView titleStrippedView(QStringView text, QStringView title);

/// Every line break as "\n" (CR LF as one).
[[nodiscard]] QString withNewlines(QStringView text);

} // namespace pinwharf
