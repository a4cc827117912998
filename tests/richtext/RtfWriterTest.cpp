/*
 * Checks the RTF writer chiefly by reading its output back: roundTrip writes a text, reads it with
 * readRtf, and the result has to equal the text with its attributes. That cannot show how
 * something was spelled, so other tests look at the bytes for the header, the escapes, the field
 * syntax and the 7-bit range. The rest starts from texts read out of malformed documents and from
 * numbers RTF cannot hold.
 */
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

#include "RichTextPrinters.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

// Builds attributes inside a table entry: the callable changes a default value in place, and
// whatever it leaves alone stays at its default.
template <class F>
TextAttributes with(F change)
{
    TextAttributes a;
    change(a);
    return a;
}

AttributedText roundTrip(const AttributedText& text)
{
    // Output the reader rejects becomes an empty text, so a comparison with a text that has
    // content fails too.
    auto read = readRtf(writeRtf(text));
    EXPECT_TRUE(read.has_value());
    return read.value_or(AttributedText());
}

} // namespace

TEST(RtfWriter, EmptyTextIsACompleteCocoaDocument)
{
    const QByteArray rtf = writeRtf(AttributedText());
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\cocoartf"));
    EXPECT_TRUE(rtf.endsWith('}'));
    auto read = readRtf(rtf);
    ASSERT_TRUE(read.has_value());
    // Nothing of the header, such as a font name, may turn up as text.
    EXPECT_TRUE(read->isEmpty());
}

TEST(RtfWriter, RoundTripsTextAndEveryAttribute)
{
    const ParagraphStyle quote{18, 18, 6};
    const ParagraphStyle title{0, 0, 8};
    // The first line starts 24 points to the left of the others. As \fi counts from \li, this
    // needs a negative value, -24 * 20 = -480.
    const ParagraphStyle hanging{36, 12, 0};
    struct Piece {
        QString text;
        TextAttributes attributes;
    };
    // The order matters as well as the pieces. Two neighbours share a link and differ in bold, and
    // a third has another link, so field borders are tested. Explicit black must not come back as
    // the default colour. The reader takes a paragraph's formatting at its end, so a piece with
    // its own paragraph style is a whole paragraph; a style on part of one could not come back
    // unchanged.
    const std::vector<Piece> pieces = {
        {QStringLiteral("周末计划\n"), with([&](TextAttributes& a) { a.pointSize = 22; a.bold = true; a.paragraph = title; })},
        {QStringLiteral("plain "), {}},
        {QStringLiteral("宋体"), with([](TextAttributes& a) { a.fontFamily = QStringLiteral("Songti SC"); })},
        {QStringLiteral(" italic"), with([](TextAttributes& a) { a.italic = true; a.pointSize = 13.5; })},
        {QStringLiteral(" 下划线"), with([](TextAttributes& a) { a.underline = true; })},
        {QStringLiteral(" 删除"), with([](TextAttributes& a) { a.strikethrough = true; })},
        {QStringLiteral(" 红色"), with([](TextAttributes& a) { a.foregroundColor = RgbColor{230, 60, 50}; })},
        {QStringLiteral(" 黑色"), with([](TextAttributes& a) { a.foregroundColor = RgbColor{0, 0, 0}; })},
        {QStringLiteral("链接"), with([](TextAttributes& a) { a.link = QStringLiteral("https://example.com/项目?q=\"x\"&b={1}"); })},
        {QStringLiteral("加粗链接"), with([](TextAttributes& a) { a.link = QStringLiteral("https://example.com/项目?q=\"x\"&b={1}"); a.bold = true; })},
        {QStringLiteral("另一个"), with([](TextAttributes& a) { a.link = QStringLiteral("https://other.example"); })},
        {QStringLiteral("\n"), {}},
        {QStringLiteral("引用一段 {braces} \\ back\tslash\u2028soft break\n"), with([&](TextAttributes& a) { a.italic = true; a.paragraph = quote; })},
        {QStringLiteral("\t☐ 洗衣服 😀 \uFFFC é\x01\n"), with([&](TextAttributes& a) { a.paragraph = hanging; })},
        {QStringLiteral("font; with {odd} name"), with([](TextAttributes& a) { a.fontFamily = QStringLiteral("Odd; Font {x} 字体"); })},
        {QStringLiteral("\n\n"), {}},
        {QStringLiteral("最后"), with([](TextAttributes& a) { a.paragraph = ParagraphStyle{24, 24, 0}; })},
    };
    AttributedText text;
    for (const Piece& p : pieces)
        text.append(p.text, p.attributes);
    const AttributedText back = roundTrip(text);
    // The strings are compared first, so lost characters can be told from lost attributes.
    EXPECT_EQ(back.string(), text.string());
    EXPECT_EQ(back, text);
    EXPECT_EQ(readRtfPlainText(writeRtf(text)).value_or(QString()), text.string());

    // Each piece alone, too, so that a failure names the attribute.
    for (const Piece& p : pieces) {
        const AttributedText single(p.text, p.attributes);
        EXPECT_EQ(roundTrip(single), single) << p.text.toStdString();
    }
}

TEST(RtfWriter, WhatTheReaderGivesOfMalformedDocumentsSurvivesTheWriter)
{
    // The limit is 31680 twips, or 1584 points. In the second document 36 + 1584 = 1620 is held to
    // 1584. In the third, -1584 + 2000 = 416 is within the limit although \fi40000 alone is beyond
    // it, so the limit applies to the sum.
    const char* const documents[] = {
        // A font definition that goes on after its ";" and is never closed by one: the family comes trimmed.
        "{\\rtf1{\\fonttbl\\f0 Arial \\*\\b}\\f0 a}",
        // A first-line indent beyond what the writer can write is held to that limit when read.
        "{\\rtf1\\pard\\li720\\fi31680 a\\par}",
        // The writer's \fi for a first line far from a negative \li is read back whole.
        "{\\rtf1\\pard\\li-31680\\fi40000 a\\par}",
    };
    for (const char* document : documents) {
        const auto read = readRtf(QByteArray(document));
        ASSERT_TRUE(read.has_value()) << document;
        // What the first reading gave is the reference, whatever the document was meant to say.
        // Reading the written form must not change it again.
        EXPECT_EQ(roundTrip(*read), *read) << document;
    }
    EXPECT_EQ(readRtf(QByteArray(documents[0]))->attributesAt(0).fontFamily, QStringLiteral("Arial"));
    EXPECT_EQ(readRtf(QByteArray(documents[1]))->attributesAt(0).paragraph.firstLineHeadIndent, 1584);
}

TEST(RtfWriter, WritesTheCocoaDialect)
{
    AttributedText text(QStringLiteral("Hi 你好😀"), with([](TextAttributes& a) { a.fontFamily = QStringLiteral("Helvetica"); }));
    text.append(QStringLiteral("go"), with([](TextAttributes& a) { a.link = QStringLiteral("https://a.com"); }));
    const QByteArray rtf = writeRtf(text);
    EXPECT_TRUE(rtf.contains("{\\fonttbl\\f0\\fnil\\fcharset0 Helvetica;}"));
    EXPECT_TRUE(rtf.contains("\\uc0\\u20320 \\uc0\\u22909 "));
    EXPECT_TRUE(rtf.contains("\\uc0\\u-10179 \\uc0\\u-8704 ")) << "surrogates as signed units";
    EXPECT_TRUE(rtf.contains("{\\field{\\*\\fldinst{HYPERLINK \"https://a.com\"}}{\\fldrslt "));
    EXPECT_FALSE(rtf.contains("\\cf")) << "default-coloured text carries no colour";
    // Plain char may be signed, and a high byte would then be negative and pass as less than 0x80,
    // hence the cast.
    for (char c : rtf)
        EXPECT_LT(uchar(c), 0x80) << "RTF bytes are 7-bit";
}

// Not-a-number, infinity and huge values must not end up in the output as something the reader
// rejects or takes for text. The point size has to come back unset; for the indents and the
// spacing no particular value is demanded.
TEST(RtfWriter, OutOfRangeValuesStillGiveAReadableDocument)
{
    const AttributedText text(QStringLiteral("x"), with([](TextAttributes& a) {
        a.pointSize = std::numeric_limits<double>::quiet_NaN();
        a.paragraph = ParagraphStyle{std::numeric_limits<double>::infinity(), -1e9, 1e12};
    }));
    auto read = readRtf(writeRtf(text));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->string(), QStringLiteral("x"));
    EXPECT_FALSE(read->attributesAt(0).pointSize.has_value());
}
