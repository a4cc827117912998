/*
 * Checks how AttributedText keeps its runs while text is appended, ranges are modified and links
 * are set. Each test edits a text and then passes it to expectWellFormed, which holds the
 * invariant that the runs cover the string without gaps and that neighbours differ. After that
 * come the strings, the attributes on both sides of a run boundary, and in most tests the run
 * count.
 */
#include "platform/richtext/AttributedText.h"

#include "RichTextPrinters.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

TextAttributes bold()
{
    TextAttributes a;
    a.bold = true;
    return a;
}

// Every run non-empty, contiguous, covering the string, and no equal neighbours.
void expectWellFormed(const AttributedText& t)
{
    // pos is where the next run has to start, so a gap or an overlap shows as a differing start.
    // The last comparison catches runs that stop short of the string or go past it; for an empty
    // text it leaves room for no run at all.
    int pos = 0;
    for (std::size_t i = 0; i < t.runs().size(); ++i) {
        const auto& run = t.runs()[i];
        EXPECT_EQ(run.start, pos);
        EXPECT_GT(run.length, 0);
        if (i > 0) {
            EXPECT_NE(t.runs()[i - 1].attributes, run.attributes);
        }
        pos += run.length;
    }
    EXPECT_EQ(pos, t.length());
}

} // namespace

TEST(AttributedText, AppendJoinsEqualNeighboursAndKeepsDistinctOnes)
{
    AttributedText t;
    t.append(QStringLiteral("ab"), {});
    t.append(QStringLiteral("cd"), {});
    t.append(QStringLiteral("ef"), bold());
    t.append(QString(), {});
    expectWellFormed(t);
    // "ab" and "cd" share their attributes and become one run over 0 to 3, "ef" is the second run,
    // and the empty string adds none. The boundary is therefore probed at 3 and 4.
    ASSERT_EQ(t.runs().size(), 2u);
    EXPECT_EQ(t.string(), QStringLiteral("abcdef"));
    EXPECT_FALSE(t.attributesAt(3).bold);
    EXPECT_TRUE(t.attributesAt(4).bold);
}

TEST(AttributedText, AppendingTextsConcatenatesBodiesWithTheirRuns)
{
    AttributedText first(QStringLiteral("会议\n"), bold());
    AttributedText second(QStringLiteral("纪要"));
    // Links 纪 alone, so the second text brings two runs. The first body is 3 units long with its
    // line break, which moves the link to index 3 and leaves index 4 without one.
    second.setLink(0, 1, QStringLiteral("https://a.com"));
    AttributedText merged = first;
    merged.append(second);
    expectWellFormed(merged);
    EXPECT_EQ(merged.string(), QStringLiteral("会议\n纪要"));
    EXPECT_TRUE(merged.attributesAt(2).bold);
    EXPECT_EQ(merged.attributesAt(3).link, QStringLiteral("https://a.com"));
    EXPECT_TRUE(merged.attributesAt(4).link.isEmpty());
    // Cutting the appended part out again has to equal the text it came from, so run starts must
    // be counted from the cut and not from the merged string.
    EXPECT_EQ(merged.mid(3, 2), second);
}

TEST(AttributedText, ModifyingARangeSplitsAndMergesRuns)
{
    struct Case {
        int start, length;
        QString expectedBold; // 'b' where bold after the change
    };
    // Ranges are clipped to the text: 4+99 reaches 4 and 5, and -3+4 covers -3 to 0, so just index
    // 0 changes. A zero length, or a start at the end, changes nothing and must not leave an empty
    // run.
    const Case cases[] = {
        {0, 6, QStringLiteral("bbbbbb")}, {2, 2, QStringLiteral("..bb..")}, {4, 99, QStringLiteral("....bb")},
        {-3, 4, QStringLiteral("b.....")}, {3, 0, QStringLiteral("......")}, {6, 2, QStringLiteral("......")},
    };
    for (const Case& c : cases) {
        AttributedText t(QStringLiteral("abcdef"));
        t.modifyAttributes(c.start, c.length, [](TextAttributes& a) { a.bold = true; });
        expectWellFormed(t);
        QString got;
        for (int i = 0; i < t.length(); ++i)
            got += t.attributesAt(i).bold ? u'b' : u'.';
        EXPECT_EQ(got, c.expectedBold) << c.start << "+" << c.length;
        // Undoing the change merges everything back into one run.
        t.modifyAttributes(0, t.length(), [](TextAttributes& a) { a.bold = false; });
        EXPECT_EQ(t.runs().size(), 1u);
    }
}

TEST(AttributedText, LaterLinkOverwritesOnlyTheCharactersItCovers)
{
    AttributedText t(QStringLiteral("0123456789"));
    t.setLink(0, 6, QStringLiteral("https://a"));
    // Covers 4 to 7, which cuts the first link down to 0 to 3 and leaves 8 and 9 plain: three
    // runs.
    t.setLink(4, 4, QStringLiteral("https://b"));
    expectWellFormed(t);
    EXPECT_EQ(t.attributesAt(3).link, QStringLiteral("https://a"));
    EXPECT_EQ(t.attributesAt(4).link, QStringLiteral("https://b"));
    EXPECT_EQ(t.attributesAt(7).link, QStringLiteral("https://b"));
    EXPECT_TRUE(t.attributesAt(8).link.isEmpty());
    EXPECT_EQ(t.runs().size(), 3u);
}
