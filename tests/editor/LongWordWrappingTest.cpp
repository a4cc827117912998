/*
 * Checks that a text view breaks lines at any character only while its text holds an overlong run
 * without a break opportunity, and otherwise wraps at words. The detection is tested alone on
 * strings. After that an editor is taken through loading, typing and pasting, and a bare QTextEdit
 * through setPlainText, to show that the wrap mode follows each change of text.
 */
#include "EditorTestSupport.h"

#include "ui/editor/LongWordWrapping.h"

#include <gtest/gtest.h>

#include <QtGui/QTextCursor>
#include <QtWidgets/QTextEdit>

namespace pinwharf {
namespace {

// Taken from the class, so the cases keep testing the exact boundary when the threshold changes.
constexpr qsizetype kLong = LongWordWrapping::kLongWordLength;

QString word(qsizetype length, QChar c = u'x') { return QString(length, c); }

struct WordCase {
    const char* name;
    QString text;
    bool longWord;
};

class HoldsLongWord : public testing::TestWithParam<WordCase> {};

TEST_P(HoldsLongWord, FindsRunsWithoutABreakOpportunity)
{
    EXPECT_EQ(LongWordWrapping::holdsLongWord(GetParam().text), GetParam().longWord);
}

// The threshold itself already counts as long, and one less does not. What matters is the single
// run, not the total: three halves with spaces between them add up to more than kLong and are
// still fine. kLong / 4 rounds down, so one more repeat of the four letters makes sure the run is
// longer than kLong.
INSTANTIATE_TEST_SUITE_P(
    Table, HoldsLongWord,
    testing::Values(WordCase{"Empty", QString(), false},
                    WordCase{"JustShort", word(kLong - 1), false},
                    WordCase{"Exactly", word(kLong), true},
                    WordCase{"AfterProse", QStringLiteral("see this: ") + word(kLong + 5), true},
                    WordCase{"CutBySpaces", word(kLong / 2) + u' ' + word(kLong / 2) + u' ' + word(kLong / 2), false},
                    WordCase{"CutByLineBreak", word(kLong - 10) + u'\n' + word(kLong - 10), false},
                    // Chinese breaks between characters: a long paragraph holds no long word.
                    WordCase{"ChineseParagraph", word(3 * kLong, QChar(0x5B57)), false},
                    WordCase{"Base64Letters", QStringLiteral("QUJD").repeated(kLong / 4 + 1), true}),
    [](const testing::TestParamInfo<WordCase>& info) { return std::string(info.param.name); });

TEST(LongWordWrapping, EditorBreaksAnywhereOnlyWhileALongWordIsThere)
{
    test::EditorHost host;
    auto editor = test::makeEditor(host, AttributedText(QStringLiteral("short words only")));
    // Used again after update(), so the editor has to keep the same text view when it switches
    // notes.
    QTextEdit& view = *editor->textView();
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);

    // Another note with a long word in its second paragraph.
    host.documentID = QUuid::createUuid();
    host.write(AttributedText(QStringLiteral("first\n") + word(kLong + 1)));
    editor->update(host.state());
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAnywhere);

    // Cutting the word in two by typing a space goes back to word wrapping.
    QTextCursor cursor(view.document());
    // "first\n" takes 6 positions, so this lands in the middle of the long word and leaves two
    // pieces that are both below the threshold.
    cursor.setPosition(6 + kLong / 2);
    cursor.insertText(QStringLiteral(" "));
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);

    // A long word pasted into a short note.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(word(kLong, u'y'));
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAnywhere);
    // 6 for "first\n", kLong + 1 for the word, 1 for the typed space, kLong for the paste, and 1
    // for the final paragraph separator that QTextDocument counts even in an empty document.
    EXPECT_EQ(view.document()->characterCount(), 6 + kLong + 2 + kLong + 1);
}

TEST(LongWordWrapping, ReadOnlyPreviewFollowsItsText)
{
    QTextEdit preview;
    // Attached while the preview is still empty, so it has to notice the later setPlainText calls
    // by itself.
    auto* wrapping = new LongWordWrapping(&preview);
    preview.setPlainText(word(kLong * 2));
    EXPECT_TRUE(wrapping->breaksAnywhere());
    preview.setPlainText(QStringLiteral("short"));
    EXPECT_FALSE(wrapping->breaksAnywhere());
    EXPECT_EQ(preview.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

} // namespace
} // namespace pinwharf
