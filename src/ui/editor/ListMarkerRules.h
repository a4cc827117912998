#pragma once

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace pinwharf {

/// List markers are plain text at the start of a paragraph: "• ", "12. ", "☐ ", "☑ ", optionally after
/// spaces and tabs. These rules work on the editor's plain string (paragraphs end with "\n"; U+2028 breaks
/// a line inside a paragraph). Positions count UTF-16 units.

enum class ListKind { bullet, numbered, checklist };

struct TextRange {
    int location = 0;
    int length = 0;
    [[nodiscard]] int end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

/// The paragraph holding `index`, separator included ("a\nb", 0 → {0, 2}).
[[nodiscard]] TextRange paragraphRange(const QString& text, int index);
/// The paragraphs covering `range`; a non-empty range ending just after a separator stops there.
[[nodiscard]] TextRange paragraphRange(const QString& text, TextRange range);
/// Like paragraphRange but U+2028 also ends a line.
[[nodiscard]] TextRange lineRange(const QString& text, int index);

struct ChecklistItem {
    TextRange markerRange;
    TextRange textRange;
    bool isChecked = false;
    friend bool operator==(const ChecklistItem&, const ChecklistItem&) = default;
};

/// The checklist box at `index`, when it is the first non-blank character of its paragraph and a space
/// follows it: ("  ☐ milk\n", 2) → marker {2,1}, text {4,4}, open.
[[nodiscard]] std::optional<ChecklistItem> checklistItemAt(const QString& text, int index);

struct ListContinuation {
    TextRange range;
    QString replacement;
    friend bool operator==(const ListContinuation&, const ListContinuation&) = default;
};

/// The edit Return makes in a list item: "  3. a" with the caret at the end → insert "\n  4. "; an item
/// with nothing after its marker loses indentation and marker. Numbers are ASCII digits that fit a signed
/// 64-bit value; the largest value has no successor and gives no edit (an ordinary line break).
[[nodiscard]] std::optional<ListContinuation> listContinuationEdit(const QString& text, TextRange selection);

/// Offset and length of the marker of `kind` inside one line, after its leading spaces and tabs.
[[nodiscard]] std::optional<TextRange> listMarkerRange(const QString& line, ListKind kind);

struct ListToggle {
    /// Applied in order (last line first, so earlier positions stay valid).
    std::vector<ListContinuation> edits;
    /// The new selection: the whole first affected paragraph of the edited text.
    TextRange selection;
};

/// Adds the marker of `kind` to every line of the selected paragraphs, or removes it when every line
/// already has it. Numbered lines get 1, 2, 3… in order.
[[nodiscard]] ListToggle toggleListMarkers(ListKind kind, const QString& text, TextRange selection);

/// `text` with `edits` applied in order.
[[nodiscard]] QString applyEdits(QString text, const std::vector<ListContinuation>& edits);

} // namespace pinwharf
