/*
 * Feeds HTML bytes to `readHtml` and checks the attributed text that comes back. The first test
 * compares only the plain string, which shows how elements become paragraphs, line separators,
 * tabs and list markers. The later ones look up a piece of that string with `attributesOf` and
 * check its formatting, link or indent. The rest cover decoding, broken markup and a sample
 * document from the fixtures.
 */
#include "platform/richtext/HtmlReader.h"

#include "support/TestSupport.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

// Finds the first occurrence only, so the looked-up part must not appear earlier in the text. The
// result is a reference obtained from `text`, which must outlive it.
const TextAttributes& attributesOf(const AttributedText& text, const QString& part)
{
    const qsizetype at = text.string().indexOf(part);
    EXPECT_GE(at, 0) << part.toStdString();
    // gtest's ASSERT macros cannot be used in a function that returns a value, so a missing part
    // is recorded as a failure and offset 0 is used to go on.
    return text.attributesAt(int(std::max<qsizetype>(at, 0)));
}

} // namespace

TEST(HtmlReader, TextFollowsTheDocumentStructure)
{
    // `<br>` gives U+2028, a break inside the paragraph, while a newline ends a paragraph.
    const QString ls(QChar(0x2028));
    // Text outside a block gets no final newline, a closed or implied block gets one. Runs of
    // blanks collapse except in `<pre>`, which also loses the newline right after its tag.
    // No-break spaces are kept. Unknown entities stay as written, and a "<" followed by a space is
    // text. A ">" inside a quoted attribute does not end the tag.
    const std::pair<const char*, QString> cases[] = {
        {"plain", QStringLiteral("plain")},
        {"<p>一</p><p>二</p>", QStringLiteral("一\n二\n")},
        {"<p>  a \n\t b  </p>", QStringLiteral("a b\n")},
        {"<b>a</b> <i>b</i>", QStringLiteral("a b")},
        {"a<br>b<br/>c", QStringLiteral("a") + ls + QStringLiteral("b") + ls + QStringLiteral("c")},
        {"<div>a<div>b</div>c</div>", QStringLiteral("a\nb\nc\n")},
        {"<p>open<p>implied", QStringLiteral("open\nimplied\n")},
        {"<ul><li>x<li>y</ul><ol start=\"3\"><li>z</li></ol>", QStringLiteral("• x\n• y\n3. z\n")},
        {"<ul><li>a<ul><li>b</li></ul></li></ul>", QStringLiteral("• a\n• b\n")},
        {"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>",
         QStringLiteral("a\tb\nc\td\n")},
        {"<pre>\n  keep   this\n  spacing</pre>", QStringLiteral("  keep   this\n  spacing\n")},
        {"&lt;tag&gt; &amp; &quot;q&quot; &#26376; &#x1F600; &copy; &nosuch; &amp", QStringLiteral("<tag> & \"q\" 月 😀 © &nosuch; &")},
        {"a&nbsp;&nbsp;b", QStringLiteral("a\u00A0\u00A0b")},
        {"<head><title>标题</title><style>p{color:red}</style></head><body>正文</body>", QStringLiteral("正文\n")},
        {"x<script>document.write('<p>no</p>')</script>y", QStringLiteral("xy")},
        {"<img src=\"http://example.org/a.png\" alt=\"pic\">t<iframe src=\"f.html\">inner</iframe>",
         QStringLiteral("t")},
        {"<object data=\"x.swf\">fallback</object><svg><text>s</text></svg>ok", QStringLiteral("ok")},
        {"<span style=\"display: none\">hidden</span>shown", QStringLiteral("shown")},
        {"<!-- note --><!DOCTYPE html>a < b", QStringLiteral("a < b")},
        {"<p>unclosed <b>bold", QStringLiteral("unclosed bold\n")},
        {"</p>stray</b>end", QStringLiteral("strayend")},
        {"<p>x</p", QStringLiteral("x\n")},
        {"<a href=\"x\" title='t > u'>link</a>", QStringLiteral("link")},
    };
    for (const auto& [html, expected] : cases)
        EXPECT_EQ(readHtml(QByteArray(html)).string(), expected) << html;
}

TEST(HtmlReader, KeepsBasicFormatting)
{
    // Each style is given in a different way, by element, by `<font>` or by CSS, and sits next to
    // the others, so a style that leaked past its end tag would show on the following character.
    const AttributedText text = readHtml(QByteArrayLiteral(
        "<h1>题目</h1><p><b>粗</b><strong>强</strong><em>斜</em><u>线</u><del>删</del><code>code</code>"
        "<font color=\"#ff0000\">红</font><span style=\"font-weight:700; color: rgb(0, 128, 0)\">绿</span>"
        "<span style=\"font-style:italic;text-decoration:underline line-through\">混</span>普通</p>"));
    EXPECT_EQ(text.string(), QStringLiteral("题目\n粗强斜线删code红绿混普通\n"));

    const TextAttributes& heading = attributesOf(text, QStringLiteral("题目"));
    EXPECT_TRUE(heading.bold);
    ASSERT_TRUE(heading.pointSize.has_value());
    EXPECT_GT(*heading.pointSize, 14);

    EXPECT_TRUE(attributesOf(text, QStringLiteral("粗")).bold);
    EXPECT_TRUE(attributesOf(text, QStringLiteral("强")).bold);
    EXPECT_TRUE(attributesOf(text, QStringLiteral("斜")).italic);
    EXPECT_TRUE(attributesOf(text, QStringLiteral("线")).underline);
    EXPECT_TRUE(attributesOf(text, QStringLiteral("删")).strikethrough);
    EXPECT_EQ(attributesOf(text, QStringLiteral("code")).fontFamily, QStringLiteral("monospace"));
    // The extra parentheses keep the macro from splitting its arguments at the commas in the
    // braces.
    EXPECT_EQ(attributesOf(text, QStringLiteral("红")).foregroundColor, (RgbColor{255, 0, 0}));
    const TextAttributes& green = attributesOf(text, QStringLiteral("绿"));
    EXPECT_TRUE(green.bold);
    EXPECT_EQ(green.foregroundColor, (RgbColor{0, 128, 0}));
    const TextAttributes& mixed = attributesOf(text, QStringLiteral("混"));
    EXPECT_TRUE(mixed.italic && mixed.underline && mixed.strikethrough);
    // Plain text after all the styled spans has default attributes again, so the styles ended with
    // their elements.
    EXPECT_EQ(attributesOf(text, QStringLiteral("普通")), TextAttributes{});
}

TEST(HtmlReader, KeepsOnlyLinksThatOpenSafely)
{
    const AttributedText text = readHtml(QByteArrayLiteral(
        "<a href=\" https://example.org/p?q=1&amp;r=2 \">web</a> <a href=\"mailto:a@b.c\">mail</a> "
        "<a href=\"javascript:alert(1)\">js</a> <a href=\"file:///etc/passwd\">file</a> <a href=\"rel.html\">rel</a>"));
    // Blanks around the address are trimmed and `&amp;` is decoded, so the stored link is the real
    // address and not its markup form.
    EXPECT_EQ(attributesOf(text, QStringLiteral("web")).link, QStringLiteral("https://example.org/p?q=1&r=2"));
    EXPECT_EQ(attributesOf(text, QStringLiteral("mail")).link, QStringLiteral("mailto:a@b.c"));
    // The words themselves stay in the text, otherwise `attributesOf` would report them missing;
    // just the link is dropped.
    for (const char* part : {"js", "file", "rel"})
        EXPECT_TRUE(attributesOf(text, QLatin1String(part)).link.isEmpty()) << part;
}

TEST(HtmlReader, IndentsListsAndQuotes)
{
    const AttributedText text = readHtml(QByteArrayLiteral("<blockquote>引用</blockquote><ul><li>项</li></ul>外"));
    EXPECT_GT(attributesOf(text, QStringLiteral("引用")).paragraph.headIndent, 0);
    EXPECT_GT(attributesOf(text, QStringLiteral("项")).paragraph.headIndent, 0);
    // Text after the closed list is back at the default paragraph, so indents do not carry over.
    EXPECT_TRUE(attributesOf(text, QStringLiteral("外")).paragraph.isDefault());
}

TEST(HtmlReader, DecodesUtf8AndSurvivesBrokenBytes)
{
    EXPECT_EQ(readHtml(QByteArrayLiteral("\xEF\xBB\xBF<p>Caf\xC3\xA9</p>")).string(), QStringLiteral("Café\n"));
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one.
    EXPECT_EQ(readHtml(QByteArrayLiteral("a\xFF" "b")).string(), QStringLiteral("a\uFFFDb"));
    // Zero, a lone surrogate and a number above 0x10FFFF are no characters; each gives one U+FFFD
    // instead of vanishing.
    EXPECT_EQ(readHtml(QByteArrayLiteral("&#0;&#xD800;&#99999999;")).string(), QStringLiteral("\uFFFD\uFFFD\uFFFD"));
    // Odd input ends without hanging or crashing.
    for (const char* html : {"<", "<a", "<a href=\"", "<!--", "<script>", "&#", "&#x;", "</", "<p/><p///>", "<<>>"})
        (void)readHtml(QByteArray(html));
}

TEST(HtmlReader, ReadsTheLibreOfficeSample)
{
    const AttributedText text = readHtml(test::readFile(test::fixturePath(QStringLiteral("rtf/libreoffice-writer.html"))));
    // The string must match the fixture file as a whole, so a regenerated sample needs new text
    // here too.
    EXPECT_EQ(text.string(), QStringLiteral("会议记录：三点开会，讨论预算。\n下划线 and 删除线 with Café — “quotes”.\n"
                                            "缩进段落 with a link 链接.\nTab here 😀 end\n"));
    EXPECT_TRUE(attributesOf(text, QStringLiteral("三点")).bold);
    EXPECT_EQ(attributesOf(text, QStringLiteral("链接")).link, QStringLiteral("https://example.org/path?q=1&r=2"));
}
