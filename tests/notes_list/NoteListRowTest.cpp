// Row texts, row layout and the orderings shared by the pages.
#include "ui/design/DesignSystem.h"
#include "ui/notes/list/NoteListRow.h"
#include "ui/notes/list/NoteOrderings.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtGui/QFontMetricsF>

namespace pinwharf {
namespace {

NoteRecord note(const QString& title)
{
    NoteRecord n;
    n.title = title;
    return n;
}

TEST(NoteListRowText, DisplayTitleKeepsStoredTitleUnlessBlank)
{
    EXPECT_EQ(NoteListRow::displayTitle(note(QStringLiteral("   "))), QStringLiteral("空白随手记"));
    EXPECT_EQ(NoteListRow::displayTitle(note(QStringLiteral(" \n\t"))), QStringLiteral("空白随手记"));
    EXPECT_EQ(NoteListRow::displayTitle(note(QString())), QStringLiteral("空白随手记"));
    // Leading spaces stay: the title is shown exactly as stored.
    EXPECT_EQ(NoteListRow::displayTitle(note(QStringLiteral("  周报"))), QStringLiteral("  周报"));
}

TEST(NoteListRowText, PreviewWithoutTheTitleLine)
{
    struct Case {
        const char* text;
        const char* title;
        const char* expected;
    };
    const Case cases[] = {
        {"周报\n第一项\n第二项", "周报", "第一项\n第二项"},
        {"\n  \n  周报  \n\n第一项\n", "周报", "第一项"},     // first non-blank line, trimmed
        {"周报", "周报", ""},                                   // only the title line
        {"周报\n   \n", "周报", ""},
        {"别的\n第一项", "周报", "别的\n第一项"},               // first line differs: all of it, trimmed
        {"  第一项\n周报\n  ", "周报", "第一项\n周报"},         // the title later on stays
        {"周报 \r\n第一项\r\n第二项", "周报", "第一项\n第二项"}, // CR LF read as line breaks
        {"", "周报", ""},
        {" \n \t\n", "周报", ""},
        {"Cafe\u0301\nmenu", "Caf\u00e9", "menu"},              // canonically equal title line
        {"周报X\n第一项", "周报", "周报X\n第一项"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoteListRow::previewText(QString::fromUtf8(c.text), QString::fromUtf8(c.title)), QString::fromUtf8(c.expected))
            << c.text;
}

TEST(NoteListRowText, PreviewFollowsTheDisplayTitle)
{
    // A blank title shows "空白随手记", and a body starting with that line loses it.
    NoteRecord blank = note(QStringLiteral("  "));
    EXPECT_EQ(NoteListRowContent::make(blank, QStringLiteral("空白随手记\n正文")).preview, QStringLiteral("正文"));

    NoteRecord titled = note(QStringLiteral("买菜"));
    EXPECT_EQ(NoteListRowContent::make(titled, QStringLiteral("买菜\n西红柿\n鸡蛋")).preview,
              QStringLiteral("西红柿\n鸡蛋"));
    EXPECT_EQ(NoteListRowContent::make(titled, QStringLiteral("买菜")).preview, QString());
    EXPECT_EQ(NoteListRowContent::make(titled, QString()).preview, QString());

    // A long body is cut to what two lines can show, from after the title line.
    const QString longBody = QStringLiteral("买菜\n") + QString(5000, QLatin1Char('x'));
    const QString preview = NoteListRowContent::make(titled, longBody).preview;
    EXPECT_GT(preview.size(), 100);
    EXPECT_LT(preview.size(), 1000);
    EXPECT_TRUE(preview.startsWith(QStringLiteral("xxx")));
}

TEST(NoteListRowText, ContentOfTheRow)
{
    NoteRecord n = note(QStringLiteral("周报"));
    n.tags = {QStringLiteral("工作"), QStringLiteral("周报"), QStringLiteral("项目"), QStringLiteral("会议"),
              QStringLiteral("复盘")};
    n.isPinned = true;
    n.syncUpdatedAt = Date(700000500);
    n.preservedUpdatedAt = Date(700000100);
    for (int i = 0; i < 12; ++i)
        n.attachments.append(NoteAttachment{});

    const NoteListRowContent c = NoteListRowContent::make(n, QString());
    EXPECT_TRUE(c.isPinned);
    EXPECT_EQ(c.tags, (QStringList{QStringLiteral("工作"), QStringLiteral("周报"), QStringLiteral("项目")}));
    // The preserved date wins even when the sync date is later.
    EXPECT_EQ(c.updatedAt, Date(700000100));
    EXPECT_EQ(c.attachmentCount, 12);
    EXPECT_EQ(NoteListRow::attachmentCountText(12), QStringLiteral("12"));

    for (const std::optional<bool> flag : {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        n.wasCreatedByAgent = flag;
        EXPECT_EQ(NoteListRowContent::make(n, QString()).showsAgentBadge, flag.value_or(false));
    }
}

TEST(NoteListRowLayout, LinesAndTheirSpacing)
{
    NoteListRowContent content;
    content.title = QStringLiteral("周报");
    content.updatedAt = Date(700000000);
    const qreal width = 260;
    const QFontMetricsF headline(designFont(TextStyle::headline));
    const QFontMetricsF caption(designFont(TextStyle::caption));
    const qreal titleBottom = NoteListRow::kVerticalPadding + std::ceil(headline.height());

    // Title and footer only: the footer sits 6 below the title.
    NoteListRow::Layout bare = NoteListRow::layout(content, width);
    EXPECT_EQ(bare.previewLineCount, 0);
    EXPECT_DOUBLE_EQ(bare.footerTop, titleBottom + 6);
    EXPECT_DOUBLE_EQ(bare.height, bare.footerTop + std::ceil(caption.height()) + 7);

    // Tags right after the title (no preview), the footer 7 below them.
    content.tags = {QStringLiteral("工作")};
    NoteListRow::Layout tagged = NoteListRow::layout(content, width);
    EXPECT_DOUBLE_EQ(tagged.tagsTop, titleBottom + 8);
    const qreal pillHeight = NoteTagPill{QStringLiteral("工作"), true, false}.naturalSize().height();
    EXPECT_DOUBLE_EQ(tagged.footerTop, tagged.tagsTop + pillHeight + 7);

    // A preview of many lines shows two, the last one elided; it sits 4 below the title.
    content.preview = QStringLiteral("第一行\n第二行\n第三行");
    NoteListRow::Layout previewed = NoteListRow::layout(content, width);
    EXPECT_EQ(previewed.previewLineCount, 2);
    const QStringList lines = NoteListRow::previewLines(content.preview, width);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("第一行"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("第二行")));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_DOUBLE_EQ(previewed.previewTop, titleBottom + 4);

    // A short preview takes one line.
    content.preview = QStringLiteral("一行");
    EXPECT_EQ(NoteListRow::layout(content, width).previewLineCount, 1);
    EXPECT_EQ(NoteListRow::previewLines(content.preview, width), QStringList{QStringLiteral("一行")});

    // One paragraph wider than the row takes two lines, the second elided.
    content.preview = QString(200, QChar(0x5B57));
    EXPECT_EQ(NoteListRow::layout(content, width).previewLineCount, 2);
    const QStringList wrapped = NoteListRow::previewLines(content.preview, width);
    ASSERT_EQ(wrapped.size(), 2);
    EXPECT_TRUE(wrapped[1].endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetricsF(designFont(TextStyle::subheadline)).horizontalAdvance(wrapped[1]), width + 1);

    // The badge is taller than the caption line: the footer grows to hold it.
    content.showsAgentBadge = true;
    EXPECT_GE(NoteListRow::layout(content, width).footerHeight, AgentMemoryBadge::naturalSize().height());
}

TEST(NoteListRowLayout, TagPillMetrics)
{
    const NoteTagPill compact{QStringLiteral("工作"), true, false};
    const NoteTagPill regular{QStringLiteral("工作"), false, true};
    const qreal compactText = QFontMetricsF(NoteTagPill::font(true)).horizontalAdvance(QStringLiteral("工作"));
    const qreal regularText = QFontMetricsF(NoteTagPill::font(false)).horizontalAdvance(QStringLiteral("工作"));
    EXPECT_DOUBLE_EQ(compact.naturalSize().width(), std::ceil(compactText) + 12);
    EXPECT_DOUBLE_EQ(regular.naturalSize().width(), std::ceil(regularText) + 16);
    EXPECT_LT(compact.naturalSize().height(), regular.naturalSize().height());

    const SchemeColors& colors = schemeColors(ColorScheme::light);
    EXPECT_NEAR(regular.textColor(colors).alphaF(), 0.5, 0.01);  // subtle: primary at 0.5
    EXPECT_NEAR(regular.fillColor(colors).alphaF(), 0.035, 0.01);
    EXPECT_EQ(compact.textColor(colors), colors.secondary);
}

TEST(NoteOrderings, TagsByLocalizedStandardOrder)
{
    struct Case {
        QStringList input;
        QStringList expected;
    };
    const Case cases[] = {
        {{"tag10", "tag2", "tag1"}, {"tag1", "tag2", "tag10"}},
        {{"读书 12", "读书 3", "读书"}, {"读书", "读书 3", "读书 12"}},
        {{"b", "A", "a"}, {"a", "A", "b"}},
        // Texts the collation holds equal keep their order (a zero-width space is ignorable).
        {{"b", "ab", QStringLiteral("a\u200Bb")}, {"ab", QStringLiteral("a\u200Bb"), "b"}},
        {{QStringLiteral("a\u200Bb"), "ab", "b"}, {QStringLiteral("a\u200Bb"), "ab", "b"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        QStringList tags = c.input;
        sortTagsByLocalizedStandardOrder(tags, QLocale(QLocale::English));
        EXPECT_EQ(tags, c.expected) << c.input.join(u',').toStdString();
    }
    // The C locale still compares numbers by value.
    QStringList tags{"x10", "x9"};
    sortTagsByLocalizedStandardOrder(tags, QLocale::c());
    EXPECT_EQ(tags, (QStringList{"x9", "x10"}));
}

TEST(NoteOrderings, NotesAndDatesNewestFirstAndStable)
{
    auto made = [](const char* title, double created) {
        NoteRecord n;
        n.title = QString::fromUtf8(title);
        n.createdAt = Date(created);
        return n;
    };
    QList<NoteRecord> notes{made("a", 10), made("b", 30), made("c", 20), made("d", 30), made("e", 10)};
    sortNotesNewestCreatedFirst(notes);
    QStringList order;
    for (const NoteRecord& n : notes)
        order.append(n.title);
    EXPECT_EQ(order, (QStringList{"b", "d", "c", "a", "e"}));

    QList<Date> dates{Date(1), Date(3), Date(2), Date(3)};
    sortDatesNewestFirst(dates);
    EXPECT_EQ(dates, (QList<Date>{Date(3), Date(3), Date(2), Date(1)}));
}

} // namespace
} // namespace pinwharf
