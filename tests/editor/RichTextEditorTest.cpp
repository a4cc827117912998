/*
 * Drives the rich text editor from both of its sides and compares the results. Key presses, mouse
 * clicks and input-method events go in at the text view, while format commands, new values,
 * document ids and focus requests go in through update(). Edits come back as published text in the
 * host, which also counts the editor's writes, and as the view's selection, scroll position and
 * undo state. A few tests use a bare view to check key mapping without an editor around it.
 * Positions are UTF-16 offsets and a range is a start with a length, so {2, 1} selects one unit.
 */
#include "EditorTestSupport.h"

#include "support/TestSupport.h"
#include "ui/editor/RichTextDocument.h"

#include <gtest/gtest.h>

#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {
namespace {

using test::EditorHost;
using test::makeEditor;
using test::sendKey;

// Gives every character an explicit point size. Plain AttributedText has no size at all, which is
// a separate case: there a size step has to start from the body size.
AttributedText sized(const QString& s, double points)
{
    TextAttributes a;
    a.pointSize = points;
    return AttributedText(s, a);
}

// Each call makes a fresh id, because the editor carries out a command once per id. Sending one
// returned value twice therefore acts once.
RichTextFormatCommand command(RichTextFormatAction action)
{
    return RichTextFormatCommand{QUuid::createUuid(), action};
}

// The host is a fixture member, while editors live in test bodies or in a derived fixture, so each
// editor is destroyed before the host it is bound to.
class EditorTest : public testing::Test {
protected:
    EditorHost host;

    // Starts from the host's current state so that the command is the only thing that changes. A
    // different document id in the same update would count as a switch and reload the text.
    void runCommand(RichTextEditor& editor, RichTextFormatAction action)
    {
        auto state = host.state();
        state.formatCommand = command(action);
        editor.update(state);
    }
    // The length is the size of the plain string, newlines included: "a\nb\nc" gives {0, 5}.
    void selectAll(RichTextEditor& editor)
    {
        editor.textView()->setSelectedRange({0, int(editor.textView()->plainString().size())});
    }
};

// -- shortcuts ---------------------------------------------------------------------------------------------

struct KeyCase {
    // Becomes the last part of the generated test name, so it has to be unique in the table and
    // made of letters, digits or underscores.
    const char* name;
    // The key as Qt reports it. On a non-Latin layout this is the code point of the letter, for
    // example 0x418, and not Qt::Key_B.
    int key;
    Qt::KeyboardModifiers mods;
    // Native code of the physical key, which stays the same when the layout changes: 56 goes with
    // B in the Latin, Russian and Greek rows alike.
    quint32 scanCode;
    // "bold", "italic", "underline", "+1", "-1" or "" for keys that reach the text view.
    const char* outcome;
};

// Needs no host or editor: the view reports shortcuts through its two callbacks, and those are all
// that is observed.
class Shortcuts : public testing::TestWithParam<KeyCase> {};

// Both callbacks write into one string, so a row checks which of them fired as well as its
// argument. If neither fires the string stays null, which QString treats as equal to the empty
// outcome of the pass-through rows.
TEST_P(Shortcuts, MapKeysToActions)
{
    const KeyCase& c = GetParam();
    InteractiveRichTextView view;
    QString seen;
    view.onFormatAction = [&](InteractiveRichTextView&, RichTextFormatAction a) {
        // The final "?" makes any other action fail the comparison instead of looking like a key
        // that passed through.
        seen = a == RichTextFormatAction::bold ? QStringLiteral("bold")
             : a == RichTextFormatAction::italic ? QStringLiteral("italic")
             : a == RichTextFormatAction::underline ? QStringLiteral("underline") : QStringLiteral("?");
    };
    view.onFontSizeAdjustment = [&](InteractiveRichTextView&, double step) {
        seen = step > 0 ? QStringLiteral("+1") : QStringLiteral("-1");
        // The outcome text keeps just the sign of the step, so its size has to be checked here.
        EXPECT_EQ(std::abs(step), 1.0);
    };
    sendKey(&view, c.key, c.mods, c.scanCode);
    EXPECT_EQ(seen, QString::fromUtf8(c.outcome));
}

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;

// The letter rows show that the key code decides when the reported letter is not Latin: 0x418 with
// code 56 is bold, while 0x410 with code 40 matches nothing. Shift blocks the letter shortcuts but
// is accepted for plus, greater and less, which need it on some layouts; with minus it passes
// through. Adding Alt or Meta to Ctrl passes through as well.
INSTANTIATE_TEST_SUITE_P(
    Keys, Shortcuts,
    testing::Values(
        KeyCase{"CtrlB", Qt::Key_B, Ctrl, 56, "bold"},
        KeyCase{"CtrlI", Qt::Key_I, Ctrl, 31, "italic"},
        KeyCase{"CtrlU", Qt::Key_U, Ctrl, 30, "underline"},
        KeyCase{"RussianB", 0x418 /* И */, Ctrl, 56, "bold"},
        KeyCase{"RussianI", 0x428 /* Ш */, Ctrl, 31, "italic"},
        KeyCase{"RussianU", 0x413 /* Г */, Ctrl, 30, "underline"},
        KeyCase{"GreekB", 0x392, Ctrl, 56, "bold"},
        KeyCase{"CtrlShiftBPassesThrough", Qt::Key_B, Ctrl | Shift, 56, ""},
        KeyCase{"CtrlEqualBigger", Qt::Key_Equal, Ctrl, 21, "+1"},
        KeyCase{"CtrlPlusBigger", Qt::Key_Plus, Ctrl, 86, "+1"},
        KeyCase{"CtrlShiftPlusBigger", Qt::Key_Plus, Ctrl | Shift, 21, "+1"},
        KeyCase{"CtrlShiftGreaterBigger", Qt::Key_Greater, Ctrl | Shift, 60, "+1"},
        KeyCase{"CtrlShiftLessSmaller", Qt::Key_Less, Ctrl | Shift, 59, "-1"},
        KeyCase{"CtrlMinusSmaller", Qt::Key_Minus, Ctrl, 20, "-1"},
        KeyCase{"CtrlShiftMinusPassesThrough", Qt::Key_Underscore, Ctrl | Shift, 20, ""},
        KeyCase{"CtrlMetaEqualPassesThrough", Qt::Key_Equal, Ctrl | Qt::MetaModifier, 21, ""},
        KeyCase{"CtrlAltBPassesThrough", Qt::Key_B, Ctrl | Qt::AltModifier, 56, ""},
        KeyCase{"PlainBPassesThrough", Qt::Key_B, Qt::NoModifier, 56, ""},
        KeyCase{"OtherKeyCodePassesThrough", 0x410 /* А */, Ctrl, 40, ""}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// A recognised shortcut is expected to be taken by the view even when nobody listens. Otherwise
// the key would go on to ordinary text handling, and the "x" is there to show that nothing was
// typed or replaced.
TEST(ShortcutsWithoutCallbacks, AreConsumedAndDoNothing)
{
    InteractiveRichTextView view;
    view.setPlainText(QStringLiteral("x"));
    EXPECT_TRUE(test::sendKey(&view, Qt::Key_B, Ctrl, 56));
    EXPECT_TRUE(test::sendKey(&view, Qt::Key_Equal, Ctrl, 21));
    EXPECT_EQ(view.plainString(), QStringLiteral("x"));
}

// Takes the Cyrillic key all the way to the published text. The range {0, 2} covers "a" and "b",
// so "c" at index 2 guards the end of the selection.
TEST_F(EditorTest, CtrlBMakesTheSelectionBold)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("abc")));
    editor->textView()->setSelectedRange({0, 2});
    sendKey(editor->textView(), 0x418 /* И */, Ctrl, 56);
    EXPECT_TRUE(host.text().attributesAt(0).bold);
    EXPECT_TRUE(host.text().attributesAt(1).bold);
    EXPECT_FALSE(host.text().attributesAt(2).bold);
}

// The keys move by one point, 20 to 21, then back to 20 and on to 19, whereas the size commands
// move by two. The text is selected once, so the later steps also depend on the selection
// surviving each change.
TEST_F(EditorTest, FontSizeKeysStepByOnePoint)
{
    auto editor = makeEditor(host, sized(QStringLiteral("abc"), 20));
    selectAll(*editor);
    sendKey(editor->textView(), Qt::Key_Equal, Ctrl, 21);
    EXPECT_EQ(host.text().attributesAt(0).pointSize, 21.0);
    sendKey(editor->textView(), Qt::Key_Less, Ctrl | Shift, 59);
    sendKey(editor->textView(), Qt::Key_Minus, Ctrl, 20);
    EXPECT_EQ(host.text().attributesAt(2).pointSize, 19.0);
}

// -- list continuation and toggles through the view ---------------------------------------------------------

TEST_F(EditorTest, ReturnContinuesAndEndsANumberedList)
{
    // The text is six units long, so {6, 0} puts the caret at its end. Return adds a newline plus
    // the five units of "  4. ", copying the indent and raising the number, which moves the caret
    // to 6 + 1 + 5 = 12.
    auto editor = makeEditor(host, AttributedText(QStringLiteral("  3. a")));
    auto* view = editor->textView();
    view->setSelectedRange({6, 0});
    sendKey(view, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(host.text().string(), QStringLiteral("  3. a\n  4. "));
    EXPECT_EQ(view->selectedRange(), (TextRange{12, 0}));
    // The new item is still empty, so this Return ends the list: marker and indent are removed and
    // no further line is added.
    sendKey(view, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(host.text().string(), QStringLiteral("  3. a\n"));
}

// The marker takes two units and "done" four, so the caret at 6 sits right after struck text and
// would normally pass the strikethrough on to whatever follows.
TEST_F(EditorTest, ReturnAfterADoneItemStartsAnOpenItemWithoutStrikethrough)
{
    AttributedText text(QStringLiteral("☑ "));
    TextAttributes struck;
    struck.strikethrough = true;
    text.append(QStringLiteral("done"), struck);
    auto editor = makeEditor(host, text);
    auto* view = editor->textView();
    view->setSelectedRange({6, 0});
    sendKey(view, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(host.text().string(), QStringLiteral("☑ done\n☐ "));
    // Index 7 is the new box and 8 the space after it. The stored attributes and the caret's
    // typing format are separate, so both are checked, and the typed "x" at index 9 shows which
    // format really gets used.
    EXPECT_FALSE(host.text().attributesAt(8).strikethrough);
    EXPECT_FALSE(view->currentCharFormat().fontStrikeOut());
    sendKey(view, Qt::Key_X, Qt::NoModifier, 53, QStringLiteral("x"));
    EXPECT_FALSE(host.text().attributesAt(9).strikethrough);
}

// {2, 1} selects the "a". Return replaces it with a bare newline, and the second line gets no
// bullet: continuing a list is reserved for a caret without a selection.
TEST_F(EditorTest, ReturnWithASelectionIsAnOrdinaryNewline)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("• ab")));
    editor->textView()->setSelectedRange({2, 1});
    sendKey(editor->textView(), Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(host.text().string(), QStringLiteral("• \nb"));
}

// U+2028 is the line separator: the line breaks but the paragraph, and with it the list item, goes
// on, so no new bullet appears.
TEST_F(EditorTest, ShiftReturnBreaksTheLineInsideTheParagraph)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("• a")));
    editor->textView()->setSelectedRange({3, 0});
    sendKey(editor->textView(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(host.text().string(), QStringLiteral("• a\u2028"));
}

// Three markers are inserted, yet a single undo has to take all of them back. The selection is
// expected to keep its old range {0, 5} although the text has grown from 5 to 14 units.
TEST_F(EditorTest, ListToggleIsOneUndoStep)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("a\nb\nc")));
    selectAll(*editor);
    runCommand(*editor, RichTextFormatAction::numberedList);
    EXPECT_EQ(host.text().string(), QStringLiteral("1. a\n2. b\n3. c"));
    EXPECT_EQ(editor->textView()->selectedRange(), (TextRange{0, 5}));
    editor->textView()->document()->undo();
    EXPECT_EQ(editor->textView()->plainString(), QStringLiteral("a\nb\nc"));
}

// With no text there is no line content to prefix, but the caret's empty paragraph still counts as
// one line and gets exactly one marker.
TEST_F(EditorTest, ListToggleOnAnEmptyDocumentInsertsOneMarker)
{
    auto editor = makeEditor(host, AttributedText());
    runCommand(*editor, RichTextFormatAction::checklist);
    EXPECT_EQ(host.text().string(), QStringLiteral("☐ "));
}

// -- checklist clicks ---------------------------------------------------------------------------------------

class ChecklistClick : public EditorTest {
protected:
    // Declared in the derived fixture, so it is destroyed before the host in the base class.
    std::unique_ptr<RichTextEditor> editor;
    // Three boxes with different surroundings: index 0 starts its line and is followed by a space,
    // 11 has "buy " before it, and 15 is followed by a tab. The 20 point size lets a test see
    // whether toggling keeps the other attributes.
    void SetUp() override
    {
        TextAttributes big;
        big.pointSize = 20;
        editor = makeEditor(host, AttributedText(QStringLiteral("☐ milk\nbuy ☐ x\n☐\tno"), big));
    }
    // Sent to the viewport and not to the view, because a Qt scroll area gets its mouse input
    // there; the point is in viewport coordinates, as cursorRect() returns them.
    void click(QPointF at)
    {
        QWidget* viewport = editor->textView()->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        // On release the left button is the cause of the event but is no longer held, hence
        // NoButton as the set of pressed buttons.
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &release);
    }
    // Finds the glyph from the caret position in front of it: two pixels to the right at mid
    // height should hit the character itself. The check is EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value, so a miss is reported and the test goes
    // on.
    QRectF boxRect(int index)
    {
        QTextCursor c(editor->textView()->document());
        c.setPosition(index);
        const QRect before = editor->textView()->cursorRect(c);
        const auto glyph = editor->textView()->glyphAt(QPointF(before.x() + 2, before.center().y()));
        EXPECT_EQ(glyph, index);
        return editor->textView()->glyphRect(index).value_or(QRectF());
    }
    QChar boxAt(int index) { return editor->textView()->plainString().at(index); }
};

// Measures how far outside the glyph a click still counts: 2.5 pixels to either side toggles and 4
// to the right does not. The rectangle is taken once, so the later clicks rely on the box staying
// in place when its character is swapped.
TEST_F(ChecklistClick, NearTheBoxTogglesIt)
{
    const QRectF box = boxRect(0);
    struct Offset {
        QPointF at;
        bool toggles;
    };
    const Offset offsets[] = {
        {box.center(), true},
        {QPointF(box.right() + 2.5, box.center().y()), true},
        {QPointF(box.left() - 2.5, box.center().y()), true},
        {QPointF(box.center().x(), box.bottom() + 1.5), false}, // the next line's text lies there
        {QPointF(box.center().x(), box.top() - 1.5), true},
        {QPointF(box.right() + 4, box.center().y()), false},
    };
    for (const Offset& o : offsets) {
        // Compared with the state just before this click, since earlier rows have already flipped
        // the box. The rows can be reordered without changing what they expect.
        const QChar before = boxAt(0);
        click(o.at);
        EXPECT_EQ(boxAt(0) != before, o.toggles) << o.at.x() << "," << o.at.y();
    }
}

// The strikethrough belongs to the item's text (index 3 is inside "milk") and not to the box at 0.
// The box is replaced by another character, so its size is checked too: the new character has to
// take over the 20 points.
TEST_F(ChecklistClick, CheckingStrikesTheItemAndUncheckingClearsIt)
{
    click(boxRect(0).center());
    EXPECT_EQ(host.text().string().left(6), QStringLiteral("☑ milk"));
    EXPECT_TRUE(host.text().attributesAt(3).strikethrough);
    EXPECT_FALSE(host.text().attributesAt(0).strikethrough);
    EXPECT_EQ(host.text().attributesAt(0).pointSize, 20.0);
    EXPECT_EQ(host.text().attributesAt(3).pointSize, 20.0);
    click(boxRect(0).center());
    EXPECT_EQ(host.text().string().left(6), QStringLiteral("☐ milk"));
    EXPECT_FALSE(host.text().attributesAt(3).strikethrough);
}

// The two boxes fail for different reasons, one for the text before it and one for the character
// after it. With the newline the first line takes 7 units and the second 8, which gives 7 + 4 = 11
// and 7 + 8 = 15.
TEST_F(ChecklistClick, BoxesThatAreNotItemsStayPut)
{
    const QString before = host.text().string();
    click(boxRect(11).center()); // after "buy "
    click(boxRect(15).center()); // followed by a tab
    EXPECT_EQ(editor->textView()->plainString(), before);
}

// Calls the toggle directly, so no glyph geometry is involved. The item has no text whose
// strikethrough could be cleared, which leaves the typing format as the one place where it could
// linger; the caret is expected after the two-unit marker.
TEST_F(EditorTest, TogglingAnEmptyDoneItemLeavesTheCaretReadyWithoutStrikethrough)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("☑ ")));
    EXPECT_TRUE(InteractiveRichTextView::toggleChecklistItem(*editor->textView(), 0));
    EXPECT_EQ(editor->textView()->plainString(), QStringLiteral("☐ "));
    EXPECT_EQ(editor->textView()->selectedRange(), (TextRange{2, 0}));
    EXPECT_FALSE(editor->textView()->currentCharFormat().fontStrikeOut());
}

// -- format actions and their clamps ---------------------------------------------------------------------

TEST_F(EditorTest, FontSizeClampsBetweenNineAndSeventyTwo)
{
    // Steps are two points: 71 + 2 would be 73 and is cut to 72, 10 - 2 would be 8 and is raised
    // to 9, and 13 to 15 shows a step that meets no limit. The row starting at 72 checks that the
    // limit itself is stable.
    struct Case {
        double from;
        RichTextFormatAction action;
        double want;
    };
    for (const Case& c : {Case{71, RichTextFormatAction::increaseFontSize, 72},
                          Case{72, RichTextFormatAction::increaseFontSize, 72},
                          Case{10, RichTextFormatAction::decreaseFontSize, 9},
                          Case{13, RichTextFormatAction::increaseFontSize, 15}}) {
        // A new editor per row on the same host, so no row inherits the size or selection of the
        // one before.
        auto editor = makeEditor(host, sized(QStringLiteral("ab"), c.from));
        selectAll(*editor);
        runCommand(*editor, c.action);
        EXPECT_EQ(host.text().attributesAt(1).pointSize, c.want) << c.from;
    }
}

// A missing size must be read as the body size and not as zero, which the lower limit would turn
// into 9.
TEST_F(EditorTest, FontSizeOfTextWithoutSizeStartsFromTheBody)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("ab")));
    selectAll(*editor);
    runCommand(*editor, RichTextFormatAction::increaseFontSize);
    EXPECT_EQ(host.text().attributesAt(0).pointSize, RichTextDocument::bodyPointSize() + 2);
}

// Without a selection the command works on the caret's paragraph. Index 2 is the "b" of the second
// paragraph, after the newline at 1, and has to keep the default style.
TEST_F(EditorTest, IndentClampsAtOneHundredTwentyAndZero)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("a\nb")));
    for (int i = 0; i < 6; ++i)
        runCommand(*editor, RichTextFormatAction::indent);
    EXPECT_EQ(host.text().attributesAt(0).paragraph, (ParagraphStyle{120, 120, 0}));
    EXPECT_EQ(host.text().attributesAt(2).paragraph, ParagraphStyle{});

    // Starts at 12, less than a full step from the edge, so the outdent has to stop at zero
    // instead of going negative.
    AttributedText twelve(QStringLiteral("a"));
    twelve.setParagraphStyle(0, 1, {12, 12, 0});
    auto other = makeEditor(host, twelve);
    runCommand(*other, RichTextFormatAction::outdent);
    EXPECT_EQ(host.text().attributesAt(0).paragraph, ParagraphStyle{});
}

// The first character decides for the whole range: "ab" is underlined, so the first command clears
// all four characters. The second then finds none at the start and sets all four, so the mixture
// is not restored.
TEST_F(EditorTest, UnderlineFollowsTheFirstSelectedCharacter)
{
    AttributedText text;
    TextAttributes under;
    under.underline = true;
    text.append(QStringLiteral("ab"), under);
    text.append(QStringLiteral("cd"), TextAttributes{});
    auto editor = makeEditor(host, text);
    selectAll(*editor);
    runCommand(*editor, RichTextFormatAction::underline);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(host.text().attributesAt(i).underline) << i;
    runCommand(*editor, RichTextFormatAction::underline);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(host.text().attributesAt(i).underline) << i;
}

// Unlike underline, bold is inverted run by run: "ab" loses it while "cd" gains it, and the
// selection stays mixed.
TEST_F(EditorTest, BoldFlipsEachRunOfAMixedSelection)
{
    AttributedText text;
    TextAttributes bold;
    bold.bold = true;
    text.append(QStringLiteral("ab"), bold);
    text.append(QStringLiteral("cd"), TextAttributes{});
    auto editor = makeEditor(host, text);
    selectAll(*editor);
    runCommand(*editor, RichTextFormatAction::bold);
    EXPECT_FALSE(host.text().attributesAt(0).bold);
    EXPECT_TRUE(host.text().attributesAt(3).bold);
}

// A caret inside "head" is enough, as the title applies to the whole paragraph, including index 0
// in front of the caret. Index 6 lies in "rest" and must still have no size.
TEST_F(EditorTest, BodyUndoesATitle)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("head\nrest")));
    editor->textView()->setSelectedRange({1, 0});
    runCommand(*editor, RichTextFormatAction::title);
    EXPECT_EQ(host.text().attributesAt(0).pointSize, 17.0);
    EXPECT_EQ(host.text().attributesAt(0).paragraph.paragraphSpacing, 8.0);
    EXPECT_FALSE(host.text().attributesAt(6).pointSize.has_value());
    runCommand(*editor, RichTextFormatAction::body);
    // Body has to remove the title's attributes rather than write body values over them, or the
    // text would differ from one that was never formatted.
    EXPECT_EQ(host.text(), AttributedText(QStringLiteral("head\nrest")));
    runCommand(*editor, RichTextFormatAction::quote);
    EXPECT_TRUE(host.text().attributesAt(0).italic);
    EXPECT_EQ(host.text().attributesAt(0).paragraph, (ParagraphStyle{18, 18, 6}));
}

// With nothing selected there is no text to change, so the host's value must stay equal. Both
// commands add up in the format for the next typed character, and "b" before the caret keeps its
// own.
TEST_F(EditorTest, StylesWithACaretGoToTheTypingFormat)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("ab")));
    auto* view = editor->textView();
    view->setSelectedRange({2, 0});
    runCommand(*editor, RichTextFormatAction::bold);
    runCommand(*editor, RichTextFormatAction::strikethrough);
    EXPECT_EQ(host.text(), AttributedText(QStringLiteral("ab")));
    sendKey(view, Qt::Key_C, Qt::NoModifier, 54, QStringLiteral("c"));
    EXPECT_TRUE(host.text().attributesAt(2).bold);
    EXPECT_TRUE(host.text().attributesAt(2).strikethrough);
    EXPECT_FALSE(host.text().attributesAt(1).bold);
}

// -- binding identity -----------------------------------------------------------------------------------

TEST_F(EditorTest, ACommandActsOncePerId)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("ab")));
    selectAll(*editor);
    // The same state is applied twice on purpose. Bold is a toggle, so acting on the repeated id
    // would switch it off again.
    auto state = host.state();
    state.formatCommand = command(RichTextFormatAction::bold);
    editor->update(state);
    editor->update(state);
    EXPECT_TRUE(host.text().attributesAt(0).bold);
    // The action is the same but the id is new, so it counts as another press and turns bold off.
    state = host.state();
    state.formatCommand = command(RichTextFormatAction::bold);
    editor->update(state);
    EXPECT_FALSE(host.text().attributesAt(0).bold);
}

// Typing publishes a value, and the host then hands that same value back through update().
// Treating it as foreign would reload the document and lose the undo history and the caret at 3.
TEST_F(EditorTest, ItsOwnPublishedTextIsNotReloaded)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("ab")));
    auto* view = editor->textView();
    view->setSelectedRange({2, 0});
    sendKey(view, Qt::Key_C, Qt::NoModifier, 54, QStringLiteral("c"));
    ASSERT_EQ(host.writes, 1);
    ASSERT_EQ(host.text().string(), QStringLiteral("abc"));
    editor->update(host.state());
    EXPECT_TRUE(view->document()->isUndoAvailable());
    EXPECT_EQ(view->selectedRange(), (TextRange{3, 0}));
}

// host.write() plays a change from elsewhere and is not part of the writes count. Zero therefore
// means that loading the new text was not mistaken for an edit and published again.
TEST_F(EditorTest, ANewValueForTheSameDocumentReloadsWithoutPublishingBack)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("old")));
    host.write(AttributedText(QStringLiteral("new text")));
    editor->update(host.state());
    EXPECT_EQ(editor->textView()->plainString(), QStringLiteral("new text"));
    EXPECT_EQ(host.writes, 0);
}

// Once onTextEdited is set it receives the edits in place of the binding. The host keeps "ab"
// while the callback gets "abc", and the flag is false because a plain key press is no
// composition.
TEST_F(EditorTest, WithOnTextEditedTheBindingIsNeverWritten)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("ab")));
    std::vector<std::pair<QString, bool>> edits;
    auto state = host.state();
    state.onTextEdited = [&](const AttributedText& t, bool composing) { edits.emplace_back(t.string(), composing); };
    editor->update(state);
    auto* view = editor->textView();
    view->setSelectedRange({2, 0});
    sendKey(view, Qt::Key_C, Qt::NoModifier, 54, QStringLiteral("c"));
    // Includes the typed "c", so that the italic command has text to change and reports a second
    // edit.
    view->setSelectedRange({0, 3});
    state.formatCommand = command(RichTextFormatAction::italic);
    editor->update(state);
    EXPECT_EQ(host.writes, 0);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0], std::make_pair(QStringLiteral("abc"), false));
    EXPECT_EQ(host.text().string(), QStringLiteral("ab"));
}

// Text being composed is only shown by the layout and is not yet part of the document, so
// plainString() stays at the two original characters while the preedit area holds "shi". Reloading
// at that moment would destroy the composition, so a new value for the same document has to wait.
TEST_F(EditorTest, ACompositionIsNotClobberedByAReload)
{
    auto editor = makeEditor(host, AttributedText(QStringLiteral("你好")));
    auto* view = editor->textView();
    view->setSelectedRange({2, 0});
    QInputMethodEvent compose(QStringLiteral("shi"), {});
    QCoreApplication::sendEvent(view, &compose);
    ASSERT_TRUE(view->hasMarkedText());

    host.write(AttributedText(QStringLiteral("来自别处")));
    editor->update(host.state());
    EXPECT_EQ(view->plainString(), QStringLiteral("你好"));
    EXPECT_EQ(view->document()->findBlockByNumber(0).layout()->preeditAreaText(), QStringLiteral("shi"));

    // An event with a commit string and no preedit text ends the composition and inserts the
    // string.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("是"));
    QCoreApplication::sendEvent(view, &commit);
    EXPECT_FALSE(view->hasMarkedText());
    // Committing published the typed text; the host's value was replaced by it, so nothing is lost.
    EXPECT_EQ(host.text().string(), QStringLiteral("你好是"));
    editor->update(host.state());
    EXPECT_EQ(view->plainString(), QStringLiteral("你好是"));

    // Second round with the other ending: the composition is cancelled, so there is no edit to
    // publish.
    QInputMethodEvent again(QStringLiteral("ma"), {});
    QCoreApplication::sendEvent(view, &again);
    host.write(AttributedText(QStringLiteral("外部")));
    editor->update(host.state());
    // An event with neither preedit nor commit text ends the composition and inserts nothing. The
    // next update is then free to load the value that was waiting.
    QInputMethodEvent cancel;
    QCoreApplication::sendEvent(view, &cancel);
    editor->update(host.state());
    EXPECT_EQ(view->plainString(), QStringLiteral("外部"));
}

// A composition holds back a reload of the same document, but not a switch to another one, where
// it would end up in the wrong text.
TEST_F(EditorTest, ADocumentSwitchReloadsDropsTheCompositionAndGoesToTheTop)
{
    QString lines;
    for (int i = 0; i < 200; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    auto editor = makeEditor(host, AttributedText(lines));
    auto* view = editor->textView();
    view->setSelectedRange({int(lines.size()), 0});
    view->ensureCursorVisible();
    // Makes sure the view really has scrolled, as the later check for 0 would otherwise prove
    // nothing.
    ASSERT_GT(view->verticalScrollBar()->value(), 0);
    QInputMethodEvent compose(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(view, &compose);

    host.documentID = QUuid::createUuid();
    // Text and revision both stay the same, which leaves the document id as the only sign of the
    // switch.
    host.value = RevisedText{host.value.text, host.value.revision}; // same text object, another note
    editor->update(host.state());
    EXPECT_FALSE(view->hasMarkedText());
    EXPECT_EQ(view->selectedRange(), (TextRange{0, 0}));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    // Undo must not reach back across the switch, or it would bring the previous document's
    // content into this one.
    EXPECT_FALSE(view->document()->isUndoAvailable());
    EXPECT_TRUE(view->document()->findBlockByNumber(0).layout()->preeditAreaText().isEmpty());
}

// Focus is handed over in a later turn of the event loop, so a request can still be withdrawn or
// replaced before it takes effect. The line edit holds the focus first, which makes any move to
// the editor visible.
TEST_F(EditorTest, OnlyTheLatestFocusRequestFocuses)
{
    QWidget window;
    auto* other = new QLineEdit(&window);
    host.write(AttributedText(QStringLiteral("a")));
    // Built directly because it needs the window as its parent. The window owns both children and
    // deletes them at the end of the test, while the host is still alive.
    auto* editor = new RichTextEditor(host.state(), &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(other);
    layout->addWidget(editor);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return other->hasFocus(); }));
    auto state = host.state();
    state.focusRequest = QUuid::createUuid();
    editor->update(state);
    // Withdrawn before the event loop has run. The processEvents() call gives any leftover request
    // its chance, without which the negative check would pass trivially.
    state.focusRequest = std::nullopt;
    editor->update(state);
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor->textView()->hasFocus());

    state.focusRequest = QUuid::createUuid();
    editor->update(state);
    EXPECT_FALSE(editor->textView()->hasFocus()); // not before the next turn
    EXPECT_TRUE(test::waitUntil([&] { return editor->textView()->hasFocus(); }));
}

} // namespace
} // namespace pinwharf
