/*
 * Tables of inputs and expected results for the text rules behind lists: what Return does inside
 * an item, where a checkbox and its text lie, which marker a line starts with, and what toggling a
 * list style does to text and selection. The continuation and toggle rules hand back edits, which
 * the tests run through applyEdits before comparing the text. Ranges are a start and a length in
 * QString units, so the UTF-8 literals are decoded before an offset is applied to them.
 */
#include "ui/editor/ListMarkerRules.h"

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

struct ContinuationCase {
    const char* name;
    const char* text;
    // Counted in QString units after decoding, not in UTF-8 bytes: the end of "• a" is 3, although
    // the bullet alone takes three bytes.
    int caret;
    int selectionLength;
    // Expected text after the edit; nullptr when Return makes an ordinary line break.
    const char* after;
};

class Continuation : public testing::TestWithParam<ContinuationCase> {};

TEST_P(Continuation, ReturnInAListItem)
{
    const ContinuationCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const auto edit = listContinuationEdit(text, {c.caret, c.selectionLength});
    // A missing edit is the signal for an ordinary line break, so an edit that merely inserted
    // "\n" would fail here.
    if (!c.after) {
        EXPECT_FALSE(edit.has_value());
        return;
    }
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(applyEdits(text, {*edit}), QString::fromUtf8(c.after));
}

// The next number is the parsed value plus one: "007." is followed by "8." without the zeros, and
// 9223372036854775807, the largest signed 64-bit value, has no successor and gives no edit. An
// item without text ends the list: "  4. " loses indentation and marker, while "•   " loses the
// bullet and one space and keeps the other two. A ticked box is continued by an open one.
INSTANTIATE_TEST_SUITE_P(
    Rules, Continuation,
    testing::Values(
        ContinuationCase{"IndentedNumberThree", "  3. a", 6, 0, "  3. a\n  4. "},
        ContinuationCase{"NineToTen", "9. x", 4, 0, "9. x\n10. "},
        ContinuationCase{"LeadingZeros", "007. x", 6, 0, "007. x\n8. "},
        ContinuationCase{"Bullet", "• a", 3, 0, "• a\n• "},
        ContinuationCase{"TabIndent", "\t☐ a", 4, 0, "\t☐ a\n\t☐ "},
        ContinuationCase{"DoneStartsOpen", "☑ done", 6, 0, "☑ done\n☐ "},
        ContinuationCase{"MidItemSplits", "• ab", 3, 0, "• a\n• b"},
        ContinuationCase{"SecondParagraph", "x\n2. b\ny", 6, 0, "x\n2. b\n3. \ny"},
        ContinuationCase{"EmptyItemEndsList", "  3. a\n  4. ", 12, 0, "  3. a\n"},
        ContinuationCase{"BlankAfterMarkerEndsList", "•   ", 4, 0, "  "},
        ContinuationCase{"SelectionIsPlainReturn", "• ab", 2, 1, nullptr},
        ContinuationCase{"CaretPastEnd", "• a", 4, 0, nullptr},
        ContinuationCase{"PlainText", "abc", 3, 0, nullptr},
        ContinuationCase{"NoSpaceAfterDot", "3.a", 3, 0, nullptr},
        ContinuationCase{"FullWidthDigitsAreNoNumber", "３. a", 5, 0, nullptr},
        ContinuationCase{"LargestNumberHasNoSuccessor", "9223372036854775807. a", 22, 0, nullptr},
        ContinuationCase{"BelowLargest", "9223372036854775806. a", 22, 0, "9223372036854775806. a\n9223372036854775807. "},
        ContinuationCase{"TooLargeForInt64", "9223372036854775808. a", 22, 0, nullptr},
        ContinuationCase{"LineSeparatorStaysInItem", "• a\u2028b", 5, 0, "• a\u2028b\n• "}),
    [](const testing::TestParamInfo<ContinuationCase>& info) { return std::string(info.param.name); });

TEST(ChecklistItemAt, FindsOnlyBoxesThatStartTheirParagraph)
{
    struct Case {
        const char* text;
        int index;
        std::optional<ChecklistItem> want;
    };
    const Case cases[] = {
        {"☐ milk", 0, ChecklistItem{{0, 1}, {2, 4}, false}},
        {"  ☑ eggs\n", 2, ChecklistItem{{2, 1}, {4, 4}, true}},
        {"☐ a\r\n", 0, ChecklistItem{{0, 1}, {2, 1}, false}},
        {"☐ ", 0, ChecklistItem{{0, 1}, {2, 0}, false}},
        {"☐ \nnext", 0, ChecklistItem{{0, 1}, {2, 0}, false}},
        {"x\n☐ b", 2, ChecklistItem{{2, 1}, {4, 1}, false}},
        {"buy ☐ x", 4, std::nullopt},
        {"  ☐ a", 0, std::nullopt},
        {"☐\tx", 0, std::nullopt},
        {"☐", 0, std::nullopt},
        {"• a", 0, std::nullopt},
        {"a\u2028☐ b", 2, std::nullopt},
        {"", 0, std::nullopt},
        {"☐ a", 3, std::nullopt},
        {"☐ a", -1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checklistItemAt(QString::fromUtf8(c.text), c.index), c.want) << c.text << " @" << c.index;
}

// The range skips the indentation and takes in the space after the marker: " \t• a" gives {2, 2}
// and "12. a" gives {0, 4}. Without that space there is no marker. Digits of other scripts count
// as a number here.
TEST(ListMarkerRange, PerKind)
{
    struct Case {
        const char* line;
        ListKind kind;
        std::optional<TextRange> want;
    };
    const Case cases[] = {
        {"• a", ListKind::bullet, TextRange{0, 2}},
        {" \t• a", ListKind::bullet, TextRange{2, 2}},
        {"•a", ListKind::bullet, std::nullopt},
        {"12. a", ListKind::numbered, TextRange{0, 4}},
        {"３. a", ListKind::numbered, TextRange{0, 3}},
        {"٣. a", ListKind::numbered, TextRange{0, 3}},
        {"12.a", ListKind::numbered, std::nullopt},
        {". a", ListKind::numbered, std::nullopt},
        {"☐ a", ListKind::checklist, TextRange{0, 2}},
        {"  ☑ a", ListKind::checklist, TextRange{2, 2}},
        {"☐ a", ListKind::bullet, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listMarkerRange(QString::fromUtf8(c.line), c.kind), c.want) << c.line;
}

struct ToggleCase {
    const char* name;
    ListKind kind;
    const char* text;
    TextRange selection;
    const char* after;
    // The first touched paragraph as it stands after the edit, its line break included: three new
    // bullets on "a\nb\nc" leave {0, 4}, which is "• a\n".
    TextRange newSelection;
};

class Toggle : public testing::TestWithParam<ToggleCase> {};

TEST_P(Toggle, AddsOrRemovesMarkers)
{
    const ToggleCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const ListToggle t = toggleListMarkers(c.kind, text, c.selection);
    EXPECT_EQ(applyEdits(text, t.edits), QString::fromUtf8(c.after));
    EXPECT_EQ(t.selection, c.newSelection);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Toggle,
    testing::Values(
        ToggleCase{"BulletsOnThreeLines", ListKind::bullet, "a\nb\nc", {0, 5}, "• a\n• b\n• c", {0, 4}},
        ToggleCase{"BulletsOff", ListKind::bullet, "• a\n• b\n• c", {0, 11}, "a\nb\nc", {0, 2}},
        ToggleCase{"NumberedOneTwoThree", ListKind::numbered, "a\nb\nc", {1, 4}, "1. a\n2. b\n3. c", {0, 5}},
        ToggleCase{"ChecklistOffForDoneBoxes", ListKind::checklist, "☑ a\n☑ b", {0, 7}, "a\nb", {0, 2}},
        ToggleCase{"EmptyDocument", ListKind::checklist, "", {0, 0}, "☐ ", {0, 2}},
        ToggleCase{"KeepsIndentation", ListKind::bullet, "  a", {1, 0}, "  • a", {0, 5}},
        ToggleCase{"MixedSelectionAddsEverywhere", ListKind::bullet, "• a\nb", {0, 5}, "• • a\n• b", {0, 6}},
        ToggleCase{"LineSeparatorIsALine", ListKind::bullet, "a\u2028b", {0, 0}, "• a\u2028• b", {0, 7}},
        ToggleCase{"SelectionEndingAfterBreakStopsThere", ListKind::bullet, "a\nb", {0, 2}, "• a\nb", {0, 4}},
        ToggleCase{"OnlyCaretParagraph", ListKind::numbered, "a\nb\nc", {2, 0}, "a\n1. b\nc", {2, 5}},
        ToggleCase{"SelectionClampedToText", ListKind::bullet, "a", {5, 3}, "• a", {0, 3}}),
    [](const testing::TestParamInfo<ToggleCase>& info) { return std::string(info.param.name); });

TEST(ParagraphRange, BreaksAndLineSeparators)
{
    const QString text = QStringLiteral("ab\ncd\u2028ef\n");
    EXPECT_EQ(paragraphRange(text, 0), (TextRange{0, 3}));
    EXPECT_EQ(paragraphRange(text, 2), (TextRange{0, 3}));
    EXPECT_EQ(paragraphRange(text, 4), (TextRange{3, 6}));
    EXPECT_EQ(paragraphRange(text, 9), (TextRange{9, 0}));
    EXPECT_EQ(lineRange(text, 4), (TextRange{3, 3}));
    EXPECT_EQ(lineRange(text, 7), (TextRange{6, 3}));
}

} // namespace
} // namespace pinwharf
