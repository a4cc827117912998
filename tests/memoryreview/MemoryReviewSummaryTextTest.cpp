/*
 * Checks how review summary text turns bracketed note numbers into links and back. Text and a
 * citation map go through linkedRuns to a list of runs, writeLinkedSummary lays those runs out in
 * a QTextDocument, and citationNumber recovers the number from a link address. Small builders
 * supply the maps and expected runs. The last test switches the app language, a setting shared
 * beyond its own body.
 */
#include "MemoryReviewTestSupport.h"

#include "ui/design/DesignSystem.h"
#include "ui/memory/review/MemoryReviewSummaryText.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

namespace pinwharf::test {
namespace {

using namespace memory_review_summary;

// Keys are the note numbers themselves, and a higher number gets an earlier time: note 2 is placed
// at wednesday() minus 120.
QMap<qint64, MemoryReviewEntry> citing(std::initializer_list<int> numbers)
{
    QMap<qint64, MemoryReviewEntry> map;
    for (int n : numbers)
        map.insert(n, noteEntry(n, wednesday() - n * 60.0));
    return map;
}

SummaryRun plainRun(const QString& text)
{
    return {text, std::nullopt};
}

// The number is held apart from the text because the two can differ: "[01]" keeps its zero on
// screen but carries 1.
SummaryRun citedRun(const QString& text, qint64 number)
{
    return {text, number};
}

TEST(MemoryReviewSummaryText, MarkersOfCitedNotesBecomeLinkedRunsAndAreCountedOnce)
{
    struct Case {
        const char* what;
        QString text;
        QMap<qint64, MemoryReviewEntry> citations;
        QList<SummaryRun> runs;
        qsizetype count;
    };
    // Plain and cited runs alternate, starting and ending with a plain one even if it is empty, so
    // "[1]中间[2]" gives five runs. A marker that does not link stays inside the surrounding plain
    // run; 99999999999999999999 does not fit in qint64, so it joins the text before "[3]". The
    // count is of distinct notes, not links: two "[1]" markers count 1.
    const QList<Case> cases{
        {"empty text", u""_qs, citing({1}), {plainRun(u""_qs)}, 0},
        {"a repeated number links twice, counts once", u"推进[1]，又提到[1]。"_qs, citing({1, 2}),
         {plainRun(u"推进"_qs), citedRun(u"[1]"_qs, 1), plainRun(u"，又提到"_qs), citedRun(u"[1]"_qs, 1),
          plainRun(u"。"_qs)},
         1},
        {"an unknown number stays plain", u"散步[7]很好"_qs, citing({1, 2, 3, 4, 5}), {plainRun(u"散步[7]很好"_qs)}, 0},
        {"space, letter, nothing and overflow do not link",
         u"[ 3][3a][][99999999999999999999][3]"_qs, citing({3}),
         {plainRun(u"[ 3][3a][][99999999999999999999]"_qs), citedRun(u"[3]"_qs, 3), plainRun(u""_qs)}, 1},
        {"markers at both ends", u"[1]中间[2]"_qs, citing({1, 2}),
         {plainRun(u""_qs), citedRun(u"[1]"_qs, 1), plainRun(u"中间"_qs), citedRun(u"[2]"_qs, 2), plainRun(u""_qs)}, 2},
        {"an empty citation map gives one plain run", u"有[1]也有[2]"_qs, {}, {plainRun(u"有[1]也有[2]"_qs)}, 0},
        {"leading zeros name the same note", u"[01]与[1]"_qs, citing({1}),
         {plainRun(u""_qs), citedRun(u"[01]"_qs, 1), plainRun(u"与"_qs), citedRun(u"[1]"_qs, 1), plainRun(u""_qs)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(linkedRuns(c.text, c.citations), c.runs);
        EXPECT_EQ(citedReferenceCount(c.text, c.citations), c.count);
    }
}

TEST(MemoryReviewSummaryText, TheDocumentStylesCitedRunsAsRaisedBoldTealLinks)
{
    QTextDocument document;
    const QFont body = designFont(TextStyle::body);
    const QColor label(20, 20, 20);
    const QString text = u"本周[2]结束"_qs;
    // Splitting into runs must lose no characters, so the document's plain text has to equal the
    // input.
    writeLinkedSummary(document, linkedRuns(text, citing({2})), {body, label});
    EXPECT_EQ(document.toPlainText(), text);

    QList<QTextFragment> fragments;
    for (auto it = document.begin().begin(); !it.atEnd(); ++it)
        fragments.append(it.fragment());
    // Stops the test here on a mismatch, since the at() calls below need indexes 0 to 2. Qt merges
    // neighbouring text of equal format, so three fragments also show that the formats differ.
    ASSERT_EQ(fragments.size(), 3);
    const QTextCharFormat plain = fragments.at(0).charFormat();
    EXPECT_FALSE(plain.isAnchor());
    EXPECT_EQ(plain.foreground().color(), label);
    EXPECT_EQ(plain.font().pixelSize(), body.pixelSize());
    EXPECT_EQ(plain.baselineOffset(), 0.0);

    const QTextCharFormat cited = fragments.at(1).charFormat();
    EXPECT_EQ(fragments.at(1).text(), u"[2]"_qs);
    EXPECT_TRUE(cited.isAnchor());
    EXPECT_EQ(cited.anchorHref(), u"pinwharf-review://2"_qs);
    EXPECT_EQ(cited.font().weight(), QFont::Bold);
    EXPECT_EQ(cited.font().pixelSize(), 11);
    // QColor stores 16 bits per channel, so an expected colour built from 8-bit values would not
    // compare equal to one made from these fractions.
    EXPECT_EQ(cited.foreground().color(), QColor::fromRgbF(0, 0.53f, 0.5f));
    EXPECT_GT(cited.baselineOffset(), 0.0);
    EXPECT_FALSE(fragments.at(2).charFormat().isAnchor());

    const QTextBlockFormat block = document.begin().blockFormat();
    EXPECT_EQ(block.lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
    EXPECT_EQ(block.lineHeight(), 5.0);
}

TEST(MemoryReviewSummaryText, OnlyTheExactSchemeAndADecimalHostNameACitation)
{
    // QUrl lowercases a scheme when it parses, so the upper-case rows fail if only the parsed
    // scheme is compared. Signs and leading zeros are accepted and a path after the host is
    // ignored. A result does not mean that such a note exists: "-3" yields -3.
    const QList<std::pair<QString, std::optional<qint64>>> cases{
        {u"pinwharf-review://3"_qs, 3},
        {u"pinwharf-review://+3"_qs, 3},
        {u"pinwharf-review://-3"_qs, -3},
        {u"pinwharf-review://03"_qs, 3},
        {u"pinwharf-review://3/extra"_qs, 3},
        {u"PINWHARF-REVIEW://3"_qs, std::nullopt},
        {u"Pinwharf-review://3"_qs, std::nullopt},
        {u"https://example.com/3"_qs, std::nullopt},
        {u"file:///etc/passwd"_qs, std::nullopt},
        {u"pinwharf-review://"_qs, std::nullopt},
        {u"pinwharf-review:3"_qs, std::nullopt},
        {u"pinwharf-review://3a"_qs, std::nullopt},
        {u"pinwharf-review:// 3"_qs, std::nullopt},
        {u"pinwharf-review://99999999999999999999"_qs, std::nullopt},
        {u""_qs, std::nullopt},
    };
    for (const auto& [link, number] : cases) {
        SCOPED_TRACE(link.toStdString());
        EXPECT_EQ(citationNumber(link), number);
    }
    EXPECT_EQ(citationLink(12), u"pinwharf-review://12"_qs);
}

TEST(MemoryReviewSummaryText, CountsAreFilledInTheAppLanguageWithoutGrouping)
{
    AppLanguage::save(QStringLiteral("zh-Hans"));
    // A grouped number would read 1,200 here; the digits must stay together.
    EXPECT_EQ(localizedCount(u"%lld 个引用"_qs, 1200), u"1200 个引用"_qs);
    AppLanguage::save(QStringLiteral("en"));
    // The Chinese template also serves as the lookup key, so under en the result is the translated
    // wording with the number filled in.
    EXPECT_EQ(localizedCount(u"%lld 条索引"_qs, 3), u"3 indexed"_qs);
    // The language outlives this test, so later tests in the same process would otherwise run in
    // English.
    AppLanguage::save(QStringLiteral("zh-Hans"));
}

} // namespace
} // namespace pinwharf::test
