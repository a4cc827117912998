/*
 * Checks the pieces a deleted note's row is made of, without building a page: dropping a repeated
 * title line, unifying line breaks, composing the row's texts, hiding expired items and clamping
 * the preview to a number of lines. The functions get their text, time and width as arguments;
 * only the language comes from the user defaults, which is why the row tests have a fixture.
 */
#include "platform/UserDefaults.h"
#include "storage/RichTextSupport.h"
#include "support/TestSupport.h"
#include "ui/deleted/RecentlyDeletedListView.h"
#include "ui/design/DesignSystem.h"
#include "ui/deleted/RecentlyDeletedItems.h"
#include "ui/deleted/StripTitleLine.h"

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

// The first line that is not blank is trimmed and must equal the title as a whole. If it does, the
// rest comes back with plain line feeds and without blank lines around it; if not, a text with
// content keeps its own line breaks.
TEST(StripTitleLineTest, DropsAFirstLineThatRepeatsTheTitle)
{
    struct Case {
        const char* name;
        QString text;
        QString title;
        QString expected;
    };
    // An e followed by a combining accent, to be matched with a title that uses the single
    // precomposed character. A plain comparison of the code units would see two different words.
    const QString decomposed = QStringLiteral("Cafe\u0301");
    const QList<Case> cases{
        {"first line is the title", QStringLiteral("周会\n议程：预算\n时间：周五"), QStringLiteral("周会"),
         QStringLiteral("议程：预算\n时间：周五")},
        {"blank lines and spaces around the title line", QStringLiteral("\n  \n  周会 \n\n议程\n\n"),
         QStringLiteral("周会"), QStringLiteral("议程")},
        {"title further down is kept", QStringLiteral("议程\n周会"), QStringLiteral("周会"),
         QStringLiteral("议程\n周会")},
        {"a longer first line is kept", QStringLiteral("周会纪要\n议程"), QStringLiteral("周会"),
         QStringLiteral("周会纪要\n议程")},
        {"only the title", QStringLiteral("周会\n"), QStringLiteral("周会"), QString()},
        {"blank text", QStringLiteral(" \n\t\n"), QStringLiteral("周会"), QString()},
        {"empty text", QString(), QStringLiteral("周会"), QString()},
        {"empty title never matches a line", QStringLiteral("a\nb"), QString(), QStringLiteral("a\nb")},
        {"Windows and Unicode line breaks split too", QStringLiteral("周会\r\n议程\u2028结论\r\n"),
         QStringLiteral("周会"), QStringLiteral("议程\n结论")},
        {"a kept text keeps its own line breaks", QStringLiteral("议程\r\n周会"), QStringLiteral("周会"),
         QStringLiteral("议程\r\n周会")},
        {"canonically equal spellings match", decomposed + QStringLiteral("\nmenu"), QStringLiteral("Caf\u00e9"),
         QStringLiteral("menu")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stripTitleLine(c.text, c.title), c.expected) << c.name;
}

TEST(WithNewlinesTest, EveryLineBreakBecomesOneLineFeed)
{
    // A carriage return directly before a line feed counts as one break with it, but the reverse
    // order is two breaks, so "a\n\rb" keeps an empty line.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("周会\n议程"), QStringLiteral("周会\n议程")},
        {QStringLiteral("周会\r\n议程\r结论"), QStringLiteral("周会\n议程\n结论")},
        {QStringLiteral("a\n\rb"), QStringLiteral("a\n\nb")},
        {QStringLiteral("a\u2028b\u2029c\u0085d\u000Be"), QStringLiteral("a\nb\nc\nd\ne")},
        {QStringLiteral("\r\n"), QStringLiteral("\n")},
        {QStringLiteral("a\r"), QStringLiteral("a\n")},
        {QString(), QString()},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(withNewlines(text), expected) << text.toStdString();
}

class RowContentTest : public ::testing::Test {
protected:
    // The member home is constructed before this body runs, so the language is written with the
    // isolated home already in place.
    RowContentTest() { UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans")); }
    test::IsolatedHome home;
};

TEST_F(RowContentTest, TitlePreviewAndDaysLeft)
{
    const Date now(700000000);
    NoteRecord note;
    note.title = QStringLiteral("  周会 ");
    NoteTrashItem item{note, now};

    // The note's title has spaces around it and the body starts with the trimmed form, so the
    // title must be trimmed both for display and for finding the repeated line.
    RecentlyDeletedRowContent row = recentlyDeletedRowContent(item, QStringLiteral("周会\n议程"), now);
    EXPECT_EQ(row.noteID, note.id);
    EXPECT_EQ(row.title, QStringLiteral("周会"));
    EXPECT_EQ(row.preview, QStringLiteral("议程"));
    EXPECT_EQ(row.daysLeft, QStringLiteral("剩余 7 天"));

    // Leaves 23 hours of the seven days, which count as a full day, so a listed item does not show
    // 0.
    item.deletedAt = now + -(6 * 86400.0 + 3600);
    EXPECT_EQ(recentlyDeletedRowContent(item, QString(), now).daysLeft, QStringLiteral("剩余 1 天"));
    EXPECT_EQ(recentlyDeletedRowContent(item, QString(), now).preview, QString());

    item.note.title = QStringLiteral(" \n ");
    EXPECT_EQ(recentlyDeletedRowContent(item, QStringLiteral("正文"), now).title, QStringLiteral("空白随手记"));

    // The language is looked up on each call, so changing it here affects the next row without any
    // reset.
    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("en"));
    item.deletedAt = now;
    const RecentlyDeletedRowContent english = recentlyDeletedRowContent(item, QString(), now);
    EXPECT_EQ(english.title, QStringLiteral("Blank Quick Note"));
    EXPECT_EQ(english.daysLeft, QStringLiteral("7 days left"));
    // Remaining time of 23 hours tests the English singular; the 5 days and 1 hour below leave 47
    // hours, which round up to 2 and take the plural.
    item.deletedAt = now + -(6 * 86400.0 + 3600);
    EXPECT_EQ(recentlyDeletedRowContent(item, QString(), now).daysLeft, QStringLiteral("1 day left"));
    item.deletedAt = now + -(5 * 86400.0 + 3600);
    EXPECT_EQ(recentlyDeletedRowContent(item, QString(), now).daysLeft, QStringLiteral("2 days left"));

    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("ja"));
    item.deletedAt = now + -(6 * 86400.0 + 3600);
    EXPECT_EQ(recentlyDeletedRowContent(item, QString(), now).daysLeft, QStringLiteral("残り 1 日"))
        << "a language without a singular keeps its one form";
}

TEST(VisibleTrashItemsTest, ItemsWhoseSevenDaysRanOutAreLeftOutAtOnce)
{
    const Date now(700000000);
    NoteRecord a, b, c;
    // Seven days are 604800 seconds. An age one millisecond short of that stays, exactly that age
    // is out, and a deletion date 50 seconds in the future still counts as visible.
    const QList<NoteTrashItem> items{{a, now + -604799.999}, {b, now + -604800.0}, {c, now + 50}};
    const QList<NoteTrashItem> visible = visibleTrashItems(items, now);
    ASSERT_EQ(visible.size(), 2);
    EXPECT_EQ(visible.at(0).note.id, a.id);
    EXPECT_EQ(visible.at(1).note.id, c.id);
}

TEST(ClampedTextLinesTest, AtMostTheGivenLinesTheLastCutWithAnEllipsis)
{
    const QFont font = designFont(TextStyle::subheadline);
    // Three lines do not fit into two, so the rest is joined to the last line with a space and
    // shown as far as the width allows.
    EXPECT_EQ(clampedTextLines(QStringLiteral("第一行\r\n第二行\n第三行"), font, 400, 2),
              (QStringList{QStringLiteral("第一行"), QStringLiteral("第二行 第三行")}));
    EXPECT_EQ(clampedTextLines(QStringLiteral("第一行\n第二行"), font, 400, 2),
              (QStringList{QStringLiteral("第一行"), QStringLiteral("第二行")}));

    // Far too much text for two lines of 120 pixels, which forces the cut.
    const QStringList lines = clampedTextLines(QString(200, QChar(u'字')), font, 120, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(1).endsWith(QChar(0x2026)));
    // The ellipsis counts towards the width, so text has to give way to it.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines.at(1)), 120);
    // Empty text gives no lines at all, not a single empty one.
    EXPECT_TRUE(clampedTextLines(QString(), font, 120, 2).isEmpty());
}

} // namespace
} // namespace pinwharf
