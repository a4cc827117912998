/*
 * Checks the conversion between AttributedText and QTextDocument in both directions. Loading a
 * text and reading it back must give an equal one, attributes included. The other tests look at
 * the loaded document itself: its blocks and margins, its undo state and its font sizes.
 */
#include "ui/editor/RichTextDocument.h"

#include <gtest/gtest.h>

#include <QtGui/QTextBlock>
#include <QtGui/QFontInfo>
#include <QtGui/QTextDocument>

namespace pinwharf {
namespace {

// Five paragraphs that gather the hard cases: mixed styles, an empty paragraph, an indented one
// with a line separator, and an object replacement character.
AttributedText sample()
{
    AttributedText t;
    TextAttributes plain;
    TextAttributes title;
    title.pointSize = 17;
    title.bold = true;
    title.paragraph.paragraphSpacing = 8;
    TextAttributes fancy;
    fancy.fontFamily = QStringLiteral("Noto Serif CJK SC");
    fancy.pointSize = 12.5;
    fancy.italic = true;
    fancy.underline = true;
    fancy.strikethrough = true;
    fancy.foregroundColor = RgbColor{200, 10, 30};
    TextAttributes link;
    link.link = QStringLiteral("https://example.com/a?b=1");
    TextAttributes indented;
    indented.paragraph = {24, 48, 0};

    t.append(QStringLiteral("标题\n"), title);
    t.append(QStringLiteral("普通 "), plain);
    t.append(QStringLiteral("花样"), fancy);
    t.append(QStringLiteral(" 链接"), link);
    // The break itself carries the link, so attributes on paragraph breaks have to survive the
    // round trip too.
    t.append(QStringLiteral("\n"), link);
    t.append(QStringLiteral("\n"), plain);
    t.append(QStringLiteral("第一行\u2028第二行 \uFFFC 图\n"), indented);
    t.append(QStringLiteral("末尾"), plain);
    return t;
}

TEST(RichTextDocument, LoadThenReadGivesTheSameText)
{
    // The texts ending in "\n" make sure that the empty last paragraph is not lost or doubled.
    const std::vector<AttributedText> cases = {
        AttributedText(),
        AttributedText(QStringLiteral("a")),
        AttributedText(QStringLiteral("a\n")),
        AttributedText(QStringLiteral("\n\n")),
        sample(),
    };
    for (const AttributedText& text : cases) {
        QTextDocument doc;
        RichTextDocument::load(doc, text);
        EXPECT_EQ(RichTextDocument::read(doc), text) << text.string().toStdString();
        EXPECT_EQ(RichTextDocument::plainString(doc), text.string());
    }
}

TEST(RichTextDocument, ParagraphBreaksAreBlocksAndLineSeparatorsAreNot)
{
    QTextDocument doc;
    RichTextDocument::load(doc, sample());
    EXPECT_EQ(doc.blockCount(), 5);
    EXPECT_EQ(doc.findBlockByNumber(3).text(), QStringLiteral("第一行\u2028第二行 \uFFFC 图"));
    EXPECT_DOUBLE_EQ(doc.findBlockByNumber(3).blockFormat().leftMargin(), 24);
    // Qt adds textIndent to the margin for the first line only, so that line starts at 24 + 24 =
    // 48 and wrapped lines at 24, the two values set in sample().
    EXPECT_DOUBLE_EQ(doc.findBlockByNumber(3).blockFormat().textIndent(), 24);
}

TEST(RichTextDocument, LoadingClearsUndo)
{
    QTextDocument doc;
    RichTextDocument::load(doc, AttributedText(QStringLiteral("a")));
    QTextCursor(&doc).insertText(QStringLiteral("b"));
    // Without a recorded step the check after the second load would prove nothing.
    ASSERT_TRUE(doc.isUndoAvailable());
    RichTextDocument::load(doc, AttributedText(QStringLiteral("c")));
    EXPECT_FALSE(doc.isUndoAvailable());
    // Loading must drop the old steps without leaving undo switched off for later edits.
    EXPECT_TRUE(doc.isUndoRedoEnabled());
}

TEST(RichTextDocument, SizesAreNotePointsShownAsPixels)
{
    TextAttributes a;
    a.pointSize = 13;
    const QTextCharFormat f = RichTextDocument::charFormat(a);
    QFont font = f.font();
    // A size of 13 has to give 13 pixels, with no conversion by screen resolution.
    EXPECT_EQ(QFontInfo(font).pixelSize(), 13);
    // A format without a size reads as the body size.
    EXPECT_EQ(RichTextDocument::pointSize(QTextCharFormat()), RichTextDocument::bodyPointSize());
}

} // namespace
} // namespace pinwharf
