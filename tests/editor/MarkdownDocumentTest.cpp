/*
 * Pins down how markdown source turns into a flat list of blocks, each with a kind, an optional
 * marker, an indentation, a quote depth and styled text. Most cases flatten the parsed blocks to
 * short strings with describe and compare the whole list, so a wrong count or order fails too.
 * Links, inline styles and table cells do not show in those strings and have tests of their own.
 * The rest covers block ids, extreme nesting and the cutting of styled text.
 */
#include "notes/markdown/NoteMarkdownDocument.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

namespace pinwharf {
namespace {

using Block = NoteMarkdownDocument::Block;

// Kinds without a branch of their own come out as "p", so a new kind needs a branch here or the
// cases will take it for a paragraph.
QString kindName(const Block::Kind& kind)
{
    if (const auto* h = std::get_if<Block::Heading>(&kind))
        return QStringLiteral("h%1").arg(h->level);
    // A fence without a language has no value rather than an empty one, and shows as "code:-".
    if (const auto* c = std::get_if<Block::Code>(&kind))
        return QStringLiteral("code:") + c->language.value_or(QStringLiteral("-"));
    if (std::holds_alternative<Block::Divider>(kind))
        return QStringLiteral("hr");
    if (std::holds_alternative<Block::Table>(kind))
        return QStringLiteral("table");
    return QStringLiteral("p");
}

// One block as "kind|marker|indentation|quoteDepth|text", the shape the cases compare.
QString describe(const Block& b)
{
    // The text goes in last because arg() replaces place markers in whatever has been built so
    // far: a "%3" inside the note's text would otherwise be filled with the indentation. A bullet
    // nested in a numbered item reads "p|•|1|0|b".
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(kindName(b.kind), b.marker.value_or(QString()))
        .arg(b.indentation)
        .arg(b.quoteDepth)
        .arg(b.text.string());
}

struct Case {
    const char* name;
    const char* markdown;
    std::vector<const char*> blocks;
    bool containsMarkdown;
};

class MarkdownBlocks : public testing::TestWithParam<Case> {};

TEST_P(MarkdownBlocks, GivesTheExpectedBlocks)
{
    const Case& c = GetParam();
    const auto doc = NoteMarkdownDocument::parse(QString::fromUtf8(c.markdown));
    QStringList got;
    for (const Block& b : doc.blocks)
        got << describe(b);
    QStringList want;
    for (const char* b : c.blocks)
        want << QString::fromUtf8(b);
    EXPECT_EQ(got, want);
    EXPECT_EQ(doc.containsMarkdown, c.containsMarkdown);
}

// Lists are flattened: a nested item is a block of its own with indentation 1, and a second
// paragraph in an item keeps the item's indentation but has no marker. A task box replaces the
// bullet or number, so "1. [ ] open" has the marker "☐". Code keeps its final line break, while a
// soft break in a paragraph becomes a space. Raw HTML and bare addresses stay plain text and do
// not set containsMarkdown.
INSTANTIATE_TEST_SUITE_P(
    Parser, MarkdownBlocks,
    testing::Values(
        Case{"PlainParagraphs", "第一段\n\n第二段", {"p||0|0|第一段", "p||0|0|第二段"}, false},
        Case{"SoftBreakJoinsLines", "a\nb", {"p||0|0|a b"}, false},
        Case{"HeadingLevel1", "# 标题", {"h1||0|0|标题"}, true},
        Case{"HeadingLevels4To6", "#### d\n\n###### f", {"h4||0|0|d", "h6||0|0|f"}, true},
        Case{"FencedCodeWithLanguage", "```swift\nlet a = 1\n```", {"code:swift||0|0|let a = 1\n"}, true},
        Case{"FencedCodeWithoutLanguage", "```\nx\n```", {"code:-||0|0|x\n"}, true},
        Case{"DividerBetweenParagraphs", "a\n\n---\n\nb", {"p||0|0|a", "hr||0|0|", "p||0|0|b"}, true},
        Case{"NumberedList", "1. one\n2. two", {"p|1.|0|0|one", "p|2.|0|0|two"}, true},
        Case{"NumberedListKeepsItsStart", "3. c\n4. d", {"p|3.|0|0|c", "p|4.|0|0|d"}, true},
        Case{"BulletItem", "- a", {"p|•|0|0|a"}, true},
        Case{"BulletInsideNumbered", "1. a\n   - b", {"p|1.|0|0|a", "p|•|1|0|b"}, true},
        Case{"NumberedInsideBullet", "- a\n  1. b\n  2. c", {"p|•|0|0|a", "p|1.|1|0|b", "p|2.|1|0|c"}, true},
        Case{"DoneTask", "- [x] done", {"p|☑|0|0|done"}, true},
        Case{"DoneTaskUpperCase", "- [X] done", {"p|☑|0|0|done"}, true},
        Case{"OpenTask", "- [ ] open", {"p|☐|0|0|open"}, true},
        Case{"NumberedTask", "1. [ ] open", {"p|☐|0|0|open"}, true},
        Case{"BracketsInPlainParagraph", "[ ] not a task", {"p||0|0|[ ] not a task"}, false},
        Case{"Quote", "> q", {"p||0|1|q"}, true},
        Case{"QuoteInQuote", "> > qq", {"p||0|2|qq"}, true},
        Case{"HttpsLink", "[站点](https://example.com)", {"p||0|0|站点"}, true},
        Case{"FtpLinkKeepsText", "[文件](ftp://example.com/a)", {"p||0|0|文件"}, true},
        Case{"InlineCode", "run `ls` now", {"p||0|0|run ls now"}, true},
        Case{"SingleEmphasis", "*word*", {"p||0|0|word"}, true},
        Case{"Strikethrough", "~~gone~~", {"p||0|0|gone"}, true},
        Case{"ItemWithTwoParagraphs", "- a\n\n  b", {"p|•|0|0|a", "p||0|0|b"}, true},
        Case{"NestedItemSecondParagraph", "1. a\n   - b\n\n     c", {"p|1.|0|0|a", "p|•|1|0|b", "p||1|0|c"}, true},
        Case{"RawHtmlIsText", "<b>x</b>", {"p||0|0|<b>x</b>"}, false},
        Case{"BareUrlIsNoLink", "see https://example.com", {"p||0|0|see https://example.com"}, false},
        Case{"EmptyText", "", {}, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(MarkdownLinks, OnlyWebMailAndPhoneSchemesStayLinks)
{
    struct LinkCase {
        const char* url;
        // Empty when the parser has to drop the target.
        const char* kept;
    };
    for (const LinkCase& c : {LinkCase{"https://a.example", "https://a.example"},
                              LinkCase{"HTTP://a.example", "HTTP://a.example"},
                              LinkCase{"mailto:x@example.com", "mailto:x@example.com"},
                              LinkCase{"tel:123", "tel:123"}, LinkCase{"ftp://a.example/f", ""},
                              LinkCase{"javascript:alert(1)", ""}, LinkCase{"file:///etc/passwd", ""},
                              LinkCase{"relative/page", ""}}) {
        const auto doc = NoteMarkdownDocument::parse(QStringLiteral("[t](%1)").arg(QString::fromUtf8(c.url)));
        ASSERT_EQ(doc.blocks.size(), 1u) << c.url;
        const auto& spans = doc.blocks[0].text.spans();
        // Dropping the target leaves the span and its text in place. The assertion also guards the
        // access to spans[0] below.
        ASSERT_EQ(spans.size(), 1u) << c.url;
        EXPECT_EQ(spans[0].style.link, QString::fromUtf8(c.kept)) << c.url;
        // Link syntax counts as markdown even when its target was dropped.
        EXPECT_TRUE(doc.containsMarkdown) << c.url;
    }
}

TEST(MarkdownInline, StylesAreKeptPerSpan)
{
    const auto doc = NoteMarkdownDocument::parse(QStringLiteral("a **b** `c` *d* ~~e~~"));
    ASSERT_EQ(doc.blocks.size(), 1u);
    const MarkdownText& t = doc.blocks[0].text;
    // Looks a style up by character, which works because each letter occurs once in the parsed
    // text "a b c d e". A span covers start up to, but not including, start + length. A character
    // that no span covers gets the default style.
    auto styleAt = [&](QChar ch) {
        const int i = int(t.string().indexOf(ch));
        for (const auto& s : t.spans())
            if (i >= s.start && i < s.start + s.length)
                return s.style;
        return MarkdownInlineStyle{};
    };
    EXPECT_TRUE(styleAt(QLatin1Char('b')).strong);
    EXPECT_TRUE(styleAt(QLatin1Char('c')).code);
    EXPECT_TRUE(styleAt(QLatin1Char('d')).emphasized);
    EXPECT_TRUE(styleAt(QLatin1Char('e')).strikethrough);
    EXPECT_EQ(styleAt(QLatin1Char('a')), MarkdownInlineStyle{});
}

TEST(MarkdownTable, HeaderFirstAndMissingCellsStayEmpty)
{
    const auto doc = NoteMarkdownDocument::parse(
        QStringLiteral("| 名称 | 数量 | 备注 |\n|:--|:-:|--:|\n| 苹果 | **3** |\n| 梨 | 5 | 甜 |"));
    // The whole table is one block: its content lives in rows and alignments, and its own text
    // stays empty.
    ASSERT_EQ(doc.blocks.size(), 1u);
    const Block& table = doc.blocks[0];
    EXPECT_TRUE(std::holds_alternative<Block::Table>(table.kind));
    EXPECT_TRUE(doc.containsMarkdown);
    EXPECT_TRUE(table.text.isEmpty());
    using A = NoteMarkdownDocument::ColumnAlignment;
    EXPECT_EQ(table.alignments, (std::vector<A>{A::left, A::center, A::right}));
    // The header and two body rows. The line of dashes and colons is not a row; it only supplies
    // the alignments.
    ASSERT_EQ(table.rows.size(), 3u);
    // Compares text without styles, so "**3**" reads "3" here and its bold style is checked
    // separately below.
    auto cells = [&](std::size_t r) {
        QStringList out;
        for (const auto& c : table.rows[r])
            out << c.string();
        return out;
    };
    EXPECT_EQ(cells(0), (QStringList{QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("备注")}));
    // The source row has two cells, and the parser fills it up to the three columns of the header.
    EXPECT_EQ(cells(1), (QStringList{QStringLiteral("苹果"), QStringLiteral("3"), QString()}));
    EXPECT_EQ(cells(2), (QStringList{QStringLiteral("梨"), QStringLiteral("5"), QStringLiteral("甜")}));
    ASSERT_EQ(table.rows[1][1].spans().size(), 1u);
    EXPECT_TRUE(table.rows[1][1].spans()[0].style.strong);
}

TEST(MarkdownTable, AnEmptyBodyRowIsKept)
{
    const auto doc = NoteMarkdownDocument::parse(QStringLiteral("| a | b |\n|---|---|\n|  |  |\n| c | d |"));
    ASSERT_EQ(doc.blocks.size(), 1u);
    // The row without content has to keep its place between header and last row, or "d" would move
    // up to row 1.
    ASSERT_EQ(doc.blocks[0].rows.size(), 3u);
    EXPECT_TRUE(doc.blocks[0].rows[1][0].isEmpty());
    EXPECT_EQ(doc.blocks[0].rows[2][1].string(), QStringLiteral("d"));
}

TEST(MarkdownIdentity, BlockIdsAreUniqueAndStable)
{
    // Seven blocks of five kinds of content: a heading, a paragraph, two list items, a quote, a
    // divider and a table.
    const QString text = QStringLiteral("# h\n\npara\n\n- a\n- b\n\n> q\n\n---\n\n| x |\n|---|\n| y |");
    const auto doc = NoteMarkdownDocument::parse(text);
    QSet<int> ids;
    for (const Block& b : doc.blocks) {
        // Zero is never handed out as an id.
        EXPECT_NE(b.id, 0);
        EXPECT_FALSE(ids.contains(b.id)) << b.id;
        ids.insert(b.id);
    }
    EXPECT_EQ(doc, NoteMarkdownDocument::parse(text));
}

TEST(MarkdownNesting, TextNestedBeyondAnyRealNoteIsOnePlainParagraph)
{
    // Each used to overflow the stack; a few levels less still reads as markdown.
    for (const QString& level : {QStringLiteral("> "), QStringLiteral("- "), QStringLiteral("1. ")}) {
        // 30000 levels of "> " give a source of 60001 characters, which has to come back whole,
        // markers included, as the text of a single paragraph.
        const QString deep = level.repeated(30000) + QStringLiteral("x");
        const auto doc = NoteMarkdownDocument::parse(deep);
        ASSERT_EQ(doc.blocks.size(), 1u) << level.toStdString();
        EXPECT_EQ(doc.blocks[0].text.string(), deep);
        EXPECT_FALSE(doc.containsMarkdown);
    }
    // Twenty levels are still parsed as quotes, so the limit has to lie above that.
    const auto nested = NoteMarkdownDocument::parse(QStringLiteral("> ").repeated(20) + QStringLiteral("q"));
    ASSERT_EQ(nested.blocks.size(), 1u);
    EXPECT_EQ(nested.blocks[0].quoteDepth, 20);
    EXPECT_EQ(nested.blocks[0].text.string(), QStringLiteral("q"));
}

TEST(MarkdownText, RemoveFirstKeepsStylesOfTheRest)
{
    MarkdownText t;
    t.append(QStringLiteral("[x] "), {});
    MarkdownInlineStyle bold;
    bold.strong = true;
    t.append(QStringLiteral("ab"), bold);
    // The 4 units of "[x] " are exactly the first span, which disappears. The bold span moves from
    // start 4 to 0 and keeps its length of 2.
    t.removeFirst(4);
    EXPECT_EQ(t.string(), QStringLiteral("ab"));
    ASSERT_EQ(t.spans().size(), 1u);
    EXPECT_EQ(t.spans()[0], (MarkdownText::Span{0, 2, bold}));
}

} // namespace
} // namespace pinwharf
