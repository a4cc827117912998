/*
 * Feeds cut, mutated, random and deeply nested RTF to the reader and checks properties that must
 * hold for whatever comes in, since such input has no expected text to compare with. check holds
 * the two reading functions against each other and sends the result through the writer and back. A
 * separate test holds RtfUnitScan against the text the reader produced. The random generators
 * start from fixed numbers, so a failure can be repeated with the same build.
 */
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

#include "RichTextPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace pinwharf;

namespace {

QList<QByteArray> seeds()
{
    QList<QByteArray> out;
    for (const char* name : {"cocoa-cjk-charset", "cocoa-unicode-styles", "libreoffice-writer", "pandoc-standalone"})
        out.append(test::readFile(test::fixturePath(QStringLiteral("rtf/%1.rtf").arg(QLatin1String(name)))));
    out.append(QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset134 A;}{\\f1\\fcharset128 B;}}\\f0\\'c4\\'e3\\f1\\'83A"
                          "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt y}}{\\pict\\bin3 abc}\\uc2\\u-10179 ab\\u-8704 cd}"));
    return out;
}

const char* const kTokens[] = {"{", "}", "\\", "\\'", "\\'8", "\\u-", "\\u99999 ", "\\uc5 ", "\\bin", "\\bin99999 ",
                               "\\*", "\\par", "\\f1 ", "\\fcharset128 ", "\\field", "\\fldrslt", "\\pict",
                               "\\NeXTGraphic", "\xe4", "\x81", ";", "\\cf99 ", "\\fs-5 ", "\\li-99999999999 "};

// Both paths agree on whatever they are given, and neither crashes.
void check(const QByteArray& bytes)
{
    auto rich = readRtf(bytes);
    auto plain = readRtfPlainText(bytes);
    // Accepting or rejecting must match as well. Input that both reject ends here, as there is no
    // text to compare or to write.
    ASSERT_EQ(rich.has_value(), plain.has_value());
    if (!rich)
        return;
    ASSERT_EQ(rich->string(), *plain) << bytes.toStdString();
    // What was read can always be written and read back to the same string.
    ASSERT_EQ(readRtfPlainText(writeRtf(*rich)).value_or(QStringLiteral("<error>")), rich->string());
}

} // namespace

TEST(RtfFuzz, TruncatedAndMutatedDocumentsNeverCrashAndBothPathsAgree)
{
    std::mt19937 random(20240611);
    const QList<QByteArray> inputs = seeds();
    for (const QByteArray& seed : inputs) {
        // Takes about 200 cuts of a long seed, from empty to complete: 5000 bytes give a step of
        // 25. The lower limit of 1 matters for seeds under 200 bytes, where the division gives 0
        // and the loop would not advance.
        for (qsizetype cut = 0; cut <= seed.size(); cut += std::max<qsizetype>(1, seed.size() / 200))
            check(seed.left(cut));
    }
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = inputs[qsizetype(random() % inputs.size())];
        const int edits = 1 + int(random() % 8);
        // Edits build on each other, and a removal can take the last byte. Without the emptiness
        // test the next modulo would divide by zero.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const qsizetype at = qsizetype(random() % bytes.size());
            switch (random() % 4) {
            case 0: bytes[at] = char(random() & 0xFF); break;
            case 1: bytes.remove(at, qsizetype(random() % 16)); break;
            case 2: bytes.insert(at, kTokens[random() % std::size(kTokens)]); break;
            // Copies up to 63 bytes from elsewhere in the same document, which repeats or nests
            // real pieces of its structure.
            default: bytes.insert(at, bytes.mid(qsizetype(random() % bytes.size()), qsizetype(random() % 64))); break;
            }
        }
        check(bytes);
        // A fatal assertion inside check returns from check alone, so the loop has to ask for it
        // and stop; otherwise each later round would still run.
        if (::testing::Test::HasFatalFailure())
            return;
    }
    for (int round = 0; round < 500; ++round) {
        // The valid header gets the random body past the format check. About a third of the pieces
        // are tokens and the rest single random bytes.
        QByteArray bytes("{\\rtf1 ");
        const int length = int(random() % 300);
        for (int i = 0; i < length; ++i)
            bytes.append(random() % 3 == 0 ? QByteArray(kTokens[random() % std::size(kTokens)]) : QByteArray(1, char(random() & 0xFF)));
        check(bytes);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// The unit scan rules a unit out only when the reader's text cannot hold it.
TEST(RtfFuzz, UnitScanNeverRulesOutAUnitTheTextHolds)
{
    const auto checkScan = [](const QByteArray& bytes) {
        const auto text = readRtfPlainText(bytes);
        if (!text)
            return;
        // Each distinct unit is asked about once and alone in its set, so that a yes owed to some
        // other unit cannot hide a wrong no.
        Utf16UnitSet tried;
        for (const QChar c : *text) {
            if (tried[c.unicode()])
                continue;
            tried.set(c.unicode());
            Utf16UnitSet units;
            units.set(c.unicode());
            ASSERT_TRUE(RtfUnitScan(units).mayHoldAny(bytes)) << std::hex << int(c.unicode()) << " in " << bytes.toStdString();
        }
    };
    for (const QByteArray& seed : seeds())
        for (qsizetype cut = 0; cut <= seed.size(); cut += std::max<qsizetype>(1, seed.size() / 100))
            checkScan(seed.left(cut));
    // Escapes only, no raw bytes over 0x7F: those alone make every unit possible.
    const char* const tokens[] = {"\\u19981 ", "\\u-1689 ", "\\u019981", "\\u-45555 ", "\\uc1 ", "\\uc0", "\\u", "\\u-",
                                  "\\'b2\\'bb", "\\ansicpg936 ", "\\~", "\\_", "\\emdash ", "\\line ", "\\ldblquote ",
                                  "\\bullet ", "\\pict ", "{", "}", "\\\\", "\\*", "\\par ", "\\tab ", "\\u65535 ",
                                  "\\u99999 ", "\\u-10179 ", "\\u-8704 ", "{\\fonttbl{\\f0\\fcharset134 A;}}", "\\f0 ",
                                  "\\bin3 ", "x", "\\zwj ", "\\u12354?", "\\u4370\\u4449\\u4523 ", "\\NeXTGraphic "};
    std::mt19937 random(20261218);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes("{\\rtf1 ");
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i)
            bytes.append(tokens[random() % std::size(tokens)]);
        checkScan(bytes);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// 200000 open groups would cost a reader that recurses once per group as many stack frames.
TEST(RtfFuzz, DeepNestingStaysBounded)
{
    QByteArray deep("{\\rtf1 a");
    deep.append(QByteArray(200000, '{'));
    deep.append("hidden");
    deep.append(QByteArray(200000, '}'));
    deep.append("b}");
    check(deep);
    // The text inside the deep groups is dropped, yet "b" is read. Closing braces must therefore
    // still be matched beyond the depth limit, or the document would seem to end early or stay
    // inside the dropped part.
    EXPECT_EQ(readRtfPlainText(deep).value(), QStringLiteral("ab"));
}
