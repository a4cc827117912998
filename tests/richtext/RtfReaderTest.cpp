/*
 * Pins down what the RTF reader makes of known input: whole documents from fixtures, short
 * snippets for text and for attributes, bytes that are not RTF, and the answers of the unit scan.
 * Text expectations go through both readRtf and readRtfPlainText, so the two cannot drift apart.
 * Attribute expectations on fixtures go through read and then attributesOf, which finds a phrase
 * and requires one set of attributes over all of it. The table-driven tests carry a name or the
 * input into the failure message.
 */
#include "platform/richtext/RtfReader.h"

#include "RichTextPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

QByteArray fixture(const QString& name)
{
    return test::readFile(test::fixturePath(QStringLiteral("rtf/") + name));
}

// A rejected document is reported here but still gives an empty text, so callers can go on to
// their own checks without unwrapping a result.
AttributedText read(const QByteArray& rtf)
{
    auto r = readRtf(rtf);
    EXPECT_TRUE(r.has_value()) << rtf.constData();
    return r.value_or(AttributedText());
}

// The attributes of the first occurrence of `needle`, and whether all of it shares them.
TextAttributes attributesOf(const AttributedText& t, const QString& needle)
{
    // The first occurrence counts, so a needle has to be long enough to be unique or to appear
    // first in the wanted place.
    const qsizetype at = t.string().indexOf(needle);
    EXPECT_GE(at, 0) << needle.toStdString();
    // EXPECT_GE does not leave the function, so a missing needle must return here before -1 is
    // used as an index.
    if (at < 0)
        return {};
    const TextAttributes& a = t.attributesAt(int(at));
    // Walks UTF-16 units, so both halves of a surrogate pair and a line break inside the needle
    // must carry the same attributes too.
    for (qsizetype i = at; i < at + needle.size(); ++i)
        EXPECT_EQ(t.attributesAt(int(i)), a) << needle.toStdString() << " differs at " << i - at;
    return a;
}

} // namespace

TEST(RtfReader, ReadsEveryFixtureExactlyOnBothPaths)
{
    for (const char* name : {"cocoa-cjk-charset", "cocoa-unicode-styles", "libreoffice-writer", "pandoc-standalone"}) {
        const QByteArray rtf = fixture(QLatin1String(name) + QStringLiteral(".rtf"));
        // Stops with the fixture's name when there is nothing to read, ahead of a less telling
        // mismatch below.
        ASSERT_FALSE(rtf.isEmpty()) << name;
        const QString expected = QString::fromUtf8(fixture(QLatin1String(name) + QStringLiteral(".txt")));
        EXPECT_EQ(read(rtf).string(), expected) << name;
        // The marker equals none of the expected texts, so a rejected document fails as a plain
        // mismatch and cannot pass for an empty one.
        EXPECT_EQ(readRtfPlainText(rtf).value_or(QStringLiteral("<error>")), expected) << name;
    }
}

TEST(RtfReader, CocoaStylesColoursLinksAndIndents)
{
    const AttributedText t = read(fixture(QStringLiteral("cocoa-unicode-styles.rtf")));
    const TextAttributes title = attributesOf(t, QStringLiteral("周末计划"));
    EXPECT_EQ(title.fontFamily, QStringLiteral("Helvetica"));
    EXPECT_EQ(title.pointSize, 17.0);
    // Black set by the document is a colour with a value. Text in the default colour has an empty
    // optional instead, and the two must not be mixed up.
    EXPECT_EQ(title.foregroundColor, (RgbColor{0, 0, 0}));

    const TextAttributes b = attributesOf(t, QStringLiteral("图书馆"));
    EXPECT_TRUE(b.bold);
    EXPECT_EQ(b.fontFamily, QStringLiteral("Helvetica-Bold"));
    EXPECT_EQ(b.pointSize, 13.0);
    EXPECT_TRUE(attributesOf(t, QStringLiteral("跑步")).italic);
    EXPECT_TRUE(attributesOf(t, QStringLiteral("别忘了")).underline);
    EXPECT_FALSE(attributesOf(t, QStringLiteral("买咖啡")).underline);
    EXPECT_TRUE(attributesOf(t, QStringLiteral("买咖啡")).strikethrough);
    EXPECT_FALSE(attributesOf(t, QStringLiteral("。\n")).strikethrough);
    EXPECT_EQ(attributesOf(t, QStringLiteral("重要")).foregroundColor, (RgbColor{230, 60, 50}));

    const TextAttributes link = attributesOf(t, QStringLiteral("https://example.com/a?b=1"));
    EXPECT_EQ(link.link, QStringLiteral("https://example.com/a?b=1"));
    EXPECT_TRUE(link.underline);
    EXPECT_EQ(link.foregroundColor, (RgbColor{0, 0, 233}));
    // The words just before the field must stay free of its link.
    EXPECT_TRUE(attributesOf(t, QStringLiteral("看这篇 ")).link.isEmpty());

    // The needle takes in the line break, which must have the same paragraph style as the text it
    // ends. The style's values are head indent, first-line indent and spacing, in points.
    EXPECT_EQ(attributesOf(t, QStringLiteral("☐ 洗衣服\n")).paragraph, (ParagraphStyle{24, 24, 0}));
    EXPECT_TRUE(attributesOf(t, QStringLiteral("倒垃圾")).strikethrough);
    // Text outside the indented paragraphs has to come back with the default style, so an indent
    // must not leak past its paragraph.
    EXPECT_EQ(attributesOf(t, QStringLiteral("😀 完")).paragraph, ParagraphStyle{});
    EXPECT_EQ(attributesOf(t, QStringLiteral("周末计划\n")).paragraph, ParagraphStyle{});
}

TEST(RtfReader, CocoaCjkCharsetFonts)
{
    const AttributedText t = read(fixture(QStringLiteral("cocoa-cjk-charset.rtf")));
    EXPECT_EQ(attributesOf(t, QStringLiteral("三点")).fontFamily, QStringLiteral("PingFangSC-Semibold"));
    EXPECT_TRUE(attributesOf(t, QStringLiteral("三点")).bold);
    EXPECT_EQ(attributesOf(t, QStringLiteral("开会")).fontFamily, QStringLiteral("PingFangSC-Regular"));
    EXPECT_FALSE(attributesOf(t, QStringLiteral("开会")).foregroundColor.has_value()) << "\\cf0 is the default colour";
}

TEST(RtfReader, LibreOfficeAndPandocLinksAndStyles)
{
    const AttributedText lo = read(fixture(QStringLiteral("libreoffice-writer.rtf")));
    EXPECT_TRUE(attributesOf(lo, QStringLiteral("三点")).bold);
    EXPECT_TRUE(attributesOf(lo, QStringLiteral("讨论")).italic);
    EXPECT_TRUE(attributesOf(lo, QStringLiteral("下划线")).underline);
    EXPECT_TRUE(attributesOf(lo, QStringLiteral("删除线")).strikethrough);
    // The link is looked up in two parts because attributesOf wants all attributes equal over the
    // needle, while here just the link has to match in both.
    EXPECT_EQ(attributesOf(lo, QStringLiteral("link ")).link, QStringLiteral("https://example.org/path?q=1&r=2"));
    EXPECT_EQ(attributesOf(lo, QStringLiteral("链接")).link, QStringLiteral("https://example.org/path?q=1&r=2"));
    EXPECT_TRUE(attributesOf(lo, QStringLiteral("Tab here")).link.isEmpty());
    EXPECT_EQ(attributesOf(lo, QStringLiteral("缩进段落")).paragraph.headIndent, 72.0);

    const AttributedText pd = read(fixture(QStringLiteral("pandoc-standalone.rtf")));
    EXPECT_EQ(attributesOf(pd, QStringLiteral("项目页")).link, QStringLiteral("https://example.com/项目?id=1"));
    EXPECT_TRUE(attributesOf(pd, QStringLiteral("预算")).bold);
    EXPECT_EQ(attributesOf(pd, QStringLiteral("周会纪要")).pointSize, 18.0);
    const ParagraphStyle item = attributesOf(pd, QStringLiteral("第一项")).paragraph;
    // A hanging indent: the first line starts at the margin and the following ones 18 points in.
    // Both values are measured from the margin, unlike \fi, which RTF counts from \li.
    EXPECT_EQ(item.headIndent, 18.0);
    EXPECT_EQ(item.firstLineHeadIndent, 0.0);
}

TEST(RtfReader, GenericRtfText)
{
    struct Case {
        const char* name;
        QByteArray rtf;
        QString expected;
    };
    const Case cases[] = {
        {"GBK in a charset-134 font", "{\\rtf1\\ansi{\\fonttbl\\f0\\fnil\\fcharset134 SimSun;}\\f0 \\'c4\\'e3\\'ba\\'c3}",
         QStringLiteral("你好")},
        {"Big5 in a charset-136 font", "{\\rtf1{\\fonttbl{\\f1\\fcharset136 MingLiU;}}\\f1 \\'a4\\'a4\\'a4\\'e5}",
         QStringLiteral("中文")},
        {"Shift-JIS with a literal trail byte",
         "{\\rtf1{\\fonttbl{\\f2\\fcharset128 MS Mincho;}}\\f2 \\'93\\'fa\\'96\\'7b\\'83A}", QStringLiteral("日本ア")},
        {"Korean in a charset-129 font", "{\\rtf1{\\fonttbl{\\f0\\fcharset129 Gulim;}}\\f0 \\'c7\\'d1}", QStringLiteral("한")},
        {"document code page without a charset font", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", QStringLiteral("При")},
        {"ANSI font falls back to \\ansicpg", "{\\rtf1\\ansi\\ansicpg936{\\fonttbl\\f0\\fcharset0 Arial;}\\f0 \\'c4\\'e3}",
         QStringLiteral("你")},
        {"raw high bytes use the code page", "{\\rtf1\\ansi caf\xe9}", QStringLiteral("café")},
        {"font switch changes the code page",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset134 SimSun;}}\\f0 \\'e9\\f1 \\'c4\\'e3}",
         QStringLiteral("é你")},
        {"negative \\u with fallback skipped", "{\\rtf1 \\u-10179?\\u-8704?!}", QStringLiteral("😀!")},
        {"\\uc scoped to its group", "{\\rtf1 {\\uc2\\u20320\\'c4\\'e3}\\u22909?x}", QStringLiteral("你好x")},
        {"\\uc skipping stops at a brace", "{\\rtf1 \\uc3\\u20320{x}y}", QStringLiteral("你xy")},
        {"\\uc0 skips nothing", "{\\rtf1 \\uc0\\u20320 a}", QStringLiteral("你a")},
        {"a control word counts as one fallback character", "{\\rtf1 \\uc1\\u20320\\emdash b}", QStringLiteral("你b")},
        {"lone surrogates become U+FFFD", "{\\rtf1\\uc0 \\u-10179 x\\u-8704 }", QStringLiteral("\uFFFDx\uFFFD")},
        {"breaks and tabs", "{\\rtf1 a\\par b\\\nc\\line d\\tab e\r\nf\tg}", QStringLiteral("a\nb\nc\u2028d\tef\tg")},
        {"escapes and symbols", "{\\rtf1 \\{\\}\\\\ \\~\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet\\-\\_}",
         QStringLiteral("{}\\ \u00A0—–‘’“”•\u2011")},
        {"list markers are text", "{\\rtf1 {\\listtext\t\\uc0\\u8226 \t}item\\par}", QStringLiteral("\t•\titem\n")},
        {"Word list text", "{\\rtf1 {\\pntext\\f1 1.\\tab}one}", QStringLiteral("1.\tone")},
        {"a picture is one attachment character", "{\\rtf1 a{\\pict\\pngblip 89504e470d0a}b}", QStringLiteral("a\uFFFCb")},
        {"Word picture with fallback gives one character",
         "{\\rtf1 {\\*\\shppict{\\pict\\pngblip 89504e47}}{\\nonshppict{\\pict\\wmetafile8 0100}}.}",
         QStringLiteral("\uFFFC.")},
        {"an object is one character", "{\\rtf1 {\\object\\objemb{\\*\\objdata 0102}{\\result{\\pict 00}}}x}",
         QStringLiteral("\uFFFCx")},
        {"Cocoa attachment and its mark", "{\\rtf1 {{\\NeXTGraphic a.png \\width100 \\height100}\\'ac}x}",
         QStringLiteral("\uFFFCx")},
        {"\\bin payload skipped, braces inside included", "{\\rtf1 a{\\pict\\bin6 }{\\}{x}b\\bin2 zzc}",
         QStringLiteral("a\uFFFCbc")},
        {"unknown starred destination skipped", "{\\rtf1 {\\*\\unknowndest hidden {nested}}shown}", QStringLiteral("shown")},
        {"unknown plain control word ignored", "{\\rtf1 \\madeupword12 shown}", QStringLiteral("shown")},
        {"metadata destinations skipped",
         "{\\rtf1{\\info{\\title T}{\\author A}}{\\stylesheet{\\s0 Normal;}}{\\header H}{\\*\\generator G;}body}",
         QStringLiteral("body")},
        {"field instruction hidden, result shown",
         "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"https://a.com\"}}{\\fldrslt here}} now}",
         QStringLiteral("see here now")},
        {"text after the document is ignored", "{\\rtf1 a}b", QStringLiteral("a")},
        {"unterminated document keeps what was read", "{\\rtf1 abc{\\b d", QStringLiteral("abcd")},
        {"leading white space before the header", "\r\n {\\rtf1 x}", QStringLiteral("x")},
        {"font name in the font's own charset", "{\\rtf1{\\fonttbl{\\f0\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\f0 a}",
         QStringLiteral("a")},
        {"table cells and rows", "{\\rtf1 a\\cell b\\cell\\row c}", QStringLiteral("a\tb\t\nc")},
    };
    for (const Case& c : cases) {
        // Both paths get the same bytes and the same expectation, so a rule added to one of them
        // alone fails here.
        EXPECT_EQ(read(c.rtf).string(), c.expected) << c.name;
        EXPECT_EQ(readRtfPlainText(c.rtf).value_or(QStringLiteral("<error>")), c.expected) << c.name;
    }
}

TEST(RtfReader, CharacterAndParagraphAttributes)
{
    // Shared start of all bodies. \deff0 makes Times the font when a body names none. The colour
    // table has an empty entry 0, the colour 10,20,30 as entry 1 and another empty entry 2, so
    // \cf2 lies inside the table without a colour and \cf7 lies past its end.
    const QByteArray header = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}{\\f1\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}"
                              "{\\colortbl;\\red10\\green20\\blue30;;}";
    struct Case {
        const char* name;
        QByteArray body; // the character "X" is looked at
        TextAttributes expected;
    };
    // Starts from what the header alone gives, Times and defaults, so a case states just its
    // difference. As whole values are compared, an attribute that is set by mistake fails as well.
    auto make = [](auto&& change) {
        TextAttributes a;
        a.fontFamily = QStringLiteral("Times");
        change(a);
        return a;
    };
    // Sizes are half points, so \fs27 is 13.5. Indents and spacing are twentieths of a point:
    // \li480 is 24, \fi-240 is -12 from there and gives a first line at 12, and \sa160 is 8. In
    // "X\li200\par" the indent comes after the character but before the paragraph ends, so it
    // still applies: 200 / 20 = 10 for both indents.
    const Case cases[] = {
        {"default font from \\deff", "X", make([](TextAttributes&) {})},
        {"font name decoded through its charset", "\\f1 X", make([](TextAttributes& a) { a.fontFamily = QStringLiteral("宋体"); })},
        {"unknown font number", "\\f9 X", make([](TextAttributes& a) { a.fontFamily.clear(); })},
        {"size in half points", "\\fs27 X", make([](TextAttributes& a) { a.pointSize = 13.5; })},
        {"bold on and off", "\\b a\\b0 X", make([](TextAttributes&) {})},
        {"italic", "\\i X", make([](TextAttributes& a) { a.italic = true; })},
        {"underline colour alone is no underline", "\\ulc1 X", make([](TextAttributes&) {})},
        {"double underline", "\\uldb X", make([](TextAttributes& a) { a.underline = true; })},
        {"\\ulnone", "\\ul a\\ulnone X", make([](TextAttributes&) {})},
        {"\\ul0", "\\ul a\\ul0 X", make([](TextAttributes&) {})},
        {"strike and \\striked0", "\\strike a\\striked0 X", make([](TextAttributes&) {})},
        {"double strike", "\\striked1 X", make([](TextAttributes& a) { a.strikethrough = true; })},
        {"colour", "\\cf1 X", make([](TextAttributes& a) { a.foregroundColor = RgbColor{10, 20, 30}; })},
        {"empty colour entry is the default colour", "\\cf2 X", make([](TextAttributes&) {})},
        {"colour index past the table", "\\cf7 X", make([](TextAttributes&) {})},
        {"group restores", "{\\b\\i\\fs40 a}X", make([](TextAttributes&) {})},
        {"\\plain resets", "\\b\\i\\ul\\cf1\\fs40\\f1 a\\plain X", make([](TextAttributes&) {})},
        {"indents and spacing", "\\li480\\fi-240\\sa160 X\\par",
         make([](TextAttributes& a) { a.paragraph = ParagraphStyle{24, 12, 8}; })},
        {"\\pard resets the paragraph", "\\li480 a\\par\\pard X",
         make([](TextAttributes&) {})},
        {"paragraph formatting at its end wins", "X\\li200\\par",
         make([](TextAttributes& a) { a.paragraph = ParagraphStyle{10, 10, 0}; })},
        {"link from the field result",
         "{\\field{\\*\\fldinst HYPERLINK \"https://a.com/x\" \\\\o \"tip\"}{\\fldrslt{\\ul X}}}",
         make([](TextAttributes& a) { a.underline = true; a.link = QStringLiteral("https://a.com/x"); })},
        {"non-link field", "{\\field{\\*\\fldinst PAGE}{\\fldrslt X}}", make([](TextAttributes&) {})},
        {"local anchor is no link", "{\\field{\\*\\fldinst HYPERLINK \\\\l \"top\"}{\\fldrslt X}}",
         make([](TextAttributes&) {})},
    };
    for (const Case& c : cases) {
        // The closing brace is added here, so the bodies leave the document group open. Where a
        // body has an "a" before the X, the "a" carries the formatting that must be gone again at
        // the X.
        const AttributedText t = read(header + c.body + '}');
        const qsizetype at = t.string().indexOf(u'X');
        // Has to be fatal, as the next line would otherwise use -1 as an index.
        ASSERT_GE(at, 0) << c.name;
        EXPECT_EQ(t.attributesAt(int(at)), c.expected) << c.name;
    }
}

TEST(RtfReader, RejectsWhatIsNotRtf)
{
    for (const QByteArray& bytes : {QByteArray(), QByteArray("hello"), QByteArray("{\\rt"), QByteArray("{\\urtf1 x}"),
                                    QByteArray("\xef\xbb\xbfplain"), QByteArray("<html>{\\rtf1}</html>")}) {
        auto r = readRtf(bytes);
        // The error is looked at after it is certain that the result holds no value.
        ASSERT_FALSE(r.has_value()) << bytes.constData();
        EXPECT_EQ(r.error().code, RtfError::notRichText);
        EXPECT_FALSE(r.error().description().isEmpty());
        EXPECT_FALSE(readRtfPlainText(bytes).has_value());
    }
}

// The scan works on the bytes and may answer yes too often, but a no has to be right. The cases
// therefore mark both what it must find and what it is expected to rule out.
TEST(RtfReader, UnitScanRulesOutWhatNoEscapeCanSpell)
{
    struct Case {
        QByteArray rtf;
        char16_t unit;
        bool may;
    };
    const Case cases[] = {
        {"{\\rtf1 \\uc0\\u19981 \\uc0\\u23384 }", u'\u4E0D', true},
        {"{\\rtf1 \\uc0\\u23384 \\uc0\\u22312 plain}", u'\u4E0D', false},
        {"{\\rtf1 \\ul19981 \\uc19981 }", u'\u4E0D', false}, // other control words
        {"{\\rtf1 \\u-45555 }", u'\u4E0D', true},           // wraps as the reader wraps it
        {"{\\rtf1 \\u0019981 }", u'\u4E0D', true},          // leading zeros
        {"{\\rtf1 \\u-1689 }", u'\uF967', true},            // over 32767, written negative
        {"{\\rtf1 \\u-1689 }", u'\u4E0D', false},           // what it normalizes to is the caller's business
        {"{\\rtf1\\ansicpg936 \\'b2\\'bb}", u'\u4E0D', true}, // a code page may spell any unit
        {"{\\rtf1\\ansicpg936 \xb2\xbb}", u'\u4E0D', true},
        {"{\\rtf1 plain}", u'\u2014', true}, // control words spell these
        {"{\\rtf1 plain}", u'\u00A0', true},
        {"{\\rtf1 plain}", u'q', true},
        {"{\\rtf1 \\u19981", u'\u4E0D', true}, // cut short
        {"{\\rtf1 \\", u'\u4E0D', false},
    };
    for (const Case& c : cases) {
        Utf16UnitSet units;
        units.set(c.unit);
        EXPECT_EQ(RtfUnitScan(units).mayHoldAny(c.rtf), c.may) << c.rtf.toStdString();
        // A yes means just that the unit is possible: "plain" holds neither a dash nor a q. The
        // text is therefore searched for the two units that their documents really spell out.
        if (c.may) {
            const QString text = readRtfPlainText(c.rtf).value_or(QString());
            // Where an escape or a code page spells the unit, the reader agrees.
            if (c.unit == u'\u4E0D' || c.unit == u'\uF967') {
                EXPECT_TRUE(text.contains(QChar(c.unit))) << c.rtf.toStdString();
            }
        }
    }
}

