/*
 * Checks how parsed markdown is laid out as widgets, with one row per block. Column widths are
 * tested as plain numbers on hand-built tables. The preview tests parse a source, show it at a
 * fixed size and find the parts of a row by object name, so renaming those objects breaks the
 * tests. The last test renders a full note to an image file and compares no pixels.
 */
#include "ui/markdown/MarkdownNoteContent.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {
namespace {

using Block = NoteMarkdownDocument::Block;

// The first row fixes the number of columns through alignments, so rows must not be empty. Later
// rows may be shorter and are passed on without filling them up.
Block tableWith(const std::vector<std::vector<QString>>& rows)
{
    Block b;
    b.kind = Block::Table{};
    b.alignments.assign(rows.front().size(), NoteMarkdownDocument::ColumnAlignment::left);
    for (const auto& row : rows) {
        std::vector<MarkdownText> cells;
        for (const QString& c : row)
            cells.emplace_back(c);
        b.rows.push_back(std::move(cells));
    }
    return b;
}

TEST(MarkdownTableColumns, TwelvePointsPerCharacterWithinBounds)
{
    struct Case {
        const char* name;
        std::vector<std::vector<QString>> rows;
        std::vector<int> want;
    };
    // The longest cell of a column counts 12 per character, held between 104 and 240: 2 characters
    // would give 24 and get 104, 9 give 108, 30 would give 360 and get 240. The ten emoji take
    // four QString units each, so counting units would reach the upper bound instead of 120.
    const Case cases[] = {
        {"ShortCells", {{QStringLiteral("名称"), QStringLiteral("数量")}, {QStringLiteral("苹果"), QStringLiteral("3")}},
         {104, 104}},
        {"ThirtyCharacters", {{QStringLiteral("a"), QString(30, QLatin1Char('x'))}}, {104, 240}},
        {"Between", {{QString(10, QLatin1Char('x'))}}, {120}},
        {"GraphemesNotUnits", {{QStringLiteral("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽")}}, {120}},
        {"ShortRowCountsZero", {{QStringLiteral("a"), QString(9, QLatin1Char('x'))}, {QStringLiteral("b")}}, {104, 108}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownNoteContent::columnWidths(tableWith(c.rows)), c.want) << c.name;
}

TEST(MarkdownTableColumns, NoColumnsNoWidths)
{
    Block b;
    b.kind = Block::Table{};
    EXPECT_TRUE(MarkdownNoteContent::columnWidths(b).empty());
}

class MarkdownPreview : public testing::Test {
protected:
    MarkdownNoteContent content;
    // Goes through the block's id, because rows are looked up by id and not by position.
    QWidget* row(int index) { return content.rowForBlock(content.document().blocks.at(std::size_t(index)).id); }
    // Has to run before a test reads any width: Qt lays out the children when the widget is shown.
    void show(const QString& markdown)
    {
        content.setDocument(NoteMarkdownDocument::parse(markdown));
        content.resize(560, 800);
        content.show();
    }
};

TEST_F(MarkdownPreview, QuotesDrawOneBarWhateverTheDepth)
{
    show(QStringLiteral("> > deep"));
    // The parsed quote depth is 2 here, yet the row holds a single bar.
    EXPECT_EQ(row(0)->findChildren<QWidget*>(QStringLiteral("quoteBar")).size(), 1);
}

TEST_F(MarkdownPreview, ContinuationParagraphsLineUpWithTheItemText)
{
    show(QStringLiteral("1. a\n   - b\n\n     c"));
    ASSERT_EQ(content.document().blocks.size(), 3u);
    QWidget* continuation = row(2);
    EXPECT_TRUE(continuation->findChildren<QLabel*>(QStringLiteral("marker")).isEmpty());
    const auto spacers = continuation->findChildren<QWidget*>(QStringLiteral("markerSpacer"));
    ASSERT_EQ(spacers.size(), 1);
    // The empty column stands in for the marker that the paragraph lacks, and the left margin of
    // 20 below is its one step of indentation.
    EXPECT_EQ(spacers[0]->width(), 20);
    EXPECT_EQ(continuation->layout()->contentsMargins().left(), 20);
    EXPECT_EQ(row(1)->findChild<QLabel*>(QStringLiteral("marker"))->text(), QStringLiteral("•"));
}

TEST_F(MarkdownPreview, CodeWithoutLanguageHasNoCaption)
{
    show(QStringLiteral("```\nx\n```\n\n```cpp\ny\n```"));
    EXPECT_EQ(row(0)->findChild<QLabel*>(QStringLiteral("codeLanguage")), nullptr);
    ASSERT_NE(row(1)->findChild<QLabel*>(QStringLiteral("codeLanguage")), nullptr);
    EXPECT_EQ(row(1)->findChild<QLabel*>(QStringLiteral("codeLanguage"))->text(), QStringLiteral("cpp"));
    // The parser keeps the final line break of code, "y\n", and the label shows it without.
    EXPECT_EQ(row(1)->findChild<QLabel*>(QStringLiteral("codeText"))->text(), QStringLiteral("y"));
}

TEST_F(MarkdownPreview, ShortRowsShowEmptyCellsAndColumnsTakeTheirWidths)
{
    // The 30 characters take the second column to the upper bound of 240, and the two-character
    // cells leave the first at the lower bound of 104. The row with a single cell must still show
    // two.
    show(QStringLiteral("| 名称 | 说明 |\n|---|---|\n| 苹果 |\n| 梨 | %1 |").arg(QString(30, QLatin1Char('x'))));
    const auto rows = row(0)->findChildren<QWidget*>(QStringLiteral("tableRow"));
    ASSERT_EQ(rows.size(), 3);
    for (QWidget* r : rows) {
        const auto cells = r->findChildren<QWidget*>(QStringLiteral("tableCell"));
        ASSERT_EQ(cells.size(), 2);
        EXPECT_EQ(cells[0]->width(), 104);
        EXPECT_EQ(cells[1]->width(), 240);
    }
}

TEST_F(MarkdownPreview, LinksAreNeverFetchedAndTextIsSelectable)
{
    show(QStringLiteral("[站点](https://example.com) ![图](https://example.com/a.png) <img src=\"https://example.com/b.png\">"));
    auto* text = row(0)->findChild<QTextBrowser*>(QStringLiteral("markdownText"));
    // Falls back to whichever text browser the row holds when none has the expected object name.
    if (!text)
        text = qobject_cast<QTextBrowser*>(row(0)->findChild<QTextBrowser*>());
    ASSERT_NE(text, nullptr);
    // The image is reduced to its alternative text, and the HTML tag appears literally as text.
    EXPECT_EQ(text->toPlainText(), QStringLiteral("站点 图 <img src=\"https://example.com/b.png\">"));
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    // With both settings off, a click neither makes the browser load the target itself nor opens
    // it outside.
    EXPECT_FALSE(text->openLinks());
    EXPECT_FALSE(text->openExternalLinks());
}

TEST(MarkdownScreenshot, RendersAMarkdownNote)
{
    const QString markdown = QStringLiteral(
        "# 周末计划\n\n"
        "这周末想把**书房**整理好，顺便试试新的 `markdown` 预览。参考 [整理指南](https://example.com/guide)。\n\n"
        "## 待办\n\n"
        "- [x] 买收纳盒\n- [ ] 清理旧书\n- [ ] 给绿萝换盆\n\n"
        "1. 先整理书架\n2. 再处理桌面\n   - 线材收进抽屉\n\n"
        "> 少即是多。\n> > 先扔掉再收纳。\n\n"
        "---\n\n"
        "### 预算\n\n"
        "| 物品 | 数量 | 价格 |\n|:--|:-:|--:|\n| 收纳盒 | 4 | ¥96 |\n| 绿萝盆 | 1 |\n\n"
        "```python\nfor box in boxes:\n    label(box)  # 贴好标签，找东西的时候一眼就能看到\n```\n\n"
        "~~周日去宜家~~ 改到下周。");
    QWidget page;
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* content = new MarkdownNoteContent(NoteMarkdownDocument::parse(markdown), &page);
    layout->addWidget(content);
    page.resize(620, 1100);
    page.show();
    QCoreApplication::processEvents();
    // The height needed depends on how the text wraps at the width of 620, so the page is first
    // laid out and then resized to its size hint. The second round of events settles the new size
    // before the grab.
    page.resize(page.width(), page.sizeHint().height());
    QCoreApplication::processEvents();
    const QImage image = page.grab().toImage();
    EXPECT_FALSE(image.isNull());
    // The environment variable takes precedence over the directory compiled in under the same
    // name.
    QString dir = qEnvironmentVariable("PINWHARF_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(PINWHARF_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + QStringLiteral("/markdown-note.png")));
}

} // namespace
} // namespace pinwharf
