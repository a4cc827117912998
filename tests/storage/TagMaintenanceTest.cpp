/*
 * Checks the rules for tagging notes and for the days a trashed note has left, using plain values
 * with no store or files. Most tests run a table of cases through one function, with the case's
 * name in the failure message. Together the tag tests cover which text is long enough, how AI tags
 * join those made by hand, how aliases are resolved and merged, and how frequent tags are ranked.
 */
#include "model/Tags.h"
#include "storage/NoteTrashItem.h"
#include "storage/TagMaintenance.h"

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

// The second list names which tags came from AI; a tag found only in the first list counts as made
// by hand.
NoteRecord tagged(const QStringList& tags, const QStringList& automatic)
{
    NoteRecord note;
    note.tags = tags;
    note.automaticallyGeneratedTags = automatic;
    return note;
}

TEST(TagMaintenanceTest, TaggableLengthCountsUserPerceivedCharacters)
{
    struct Case {
        const char* name;
        QString text;
        bool taggable;
    };
    // Two perceived characters are the minimum. The flag takes four UTF-16 units and the
    // supplementary letter two, yet each is one character, so counting units would wrongly accept
    // them.
    const Case cases[] = {
        {"empty", QString(), false},
        {"one letter", QStringLiteral("a"), false},
        {"one decomposed letter", QStringLiteral("e\u0301"), false},
        {"one flag", QStringLiteral("\U0001F1E8\U0001F1F3"), false},
        {"one supplementary letter", QStringLiteral("\U00020000"), false},
        {"two letters", QStringLiteral("ab"), true},
        {"two Han characters", QStringLiteral("工作"), true},
        {"decomposed letter and one more", QStringLiteral("e\u0301x"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasTaggableLength(c.text), c.taggable);
    }
}

TEST(TagMaintenanceTest, TaggingTextIsTrimmedOfUnicodeWhiteSpaceAndLineBreaks)
{
    // The ideographic space U+3000 and the no-break space U+00A0 are trimmed like ordinary ones,
    // but the space between "ab" and "c" stays.
    EXPECT_EQ(trimmedTaggingText(QStringLiteral(" \t\n\u3000ab c\u00A0\r\n")), QStringLiteral("ab c"));
}

TEST(TagMaintenanceTest, AITagsFollowHandMadeOnesAndAHandMadeCategoryKeepsAIPresetsOut)
{
    struct Case {
        const char* name;
        NoteRecord note;
        QStringList ai;
        AppliedTags expected;
    };
    // The earlier AI tags are taken out first, and what is left counts as the user's. If that
    // includes a preset category, AI presets are dropped; if not, an AI preset moves to the front.
    // In the cleaning case "#职场" ends up as 工作, the second tag repeats it and "！！" leaves nothing,
    // so one tag remains.
    const Case cases[] = {
        {"hand-made 工作 keeps the AI's 生活 out",
         tagged({QStringLiteral("工作")}, {}),
         {QStringLiteral("生活"), QStringLiteral("咖啡")},
         {{QStringLiteral("工作"), QStringLiteral("咖啡")}, {QStringLiteral("咖啡")}}},
        {"without a hand-made category the AI's 生活 comes first",
         tagged({QStringLiteral("随笔")}, {}),
         {QStringLiteral("咖啡"), QStringLiteral("生活")},
         {{QStringLiteral("生活"), QStringLiteral("随笔"), QStringLiteral("咖啡")},
          {QStringLiteral("生活"), QStringLiteral("咖啡")}}},
        {"an earlier AI category is no user category",
         tagged({QStringLiteral("学习"), QStringLiteral("随笔")}, {QStringLiteral("学习")}),
         {QStringLiteral("生活")},
         {{QStringLiteral("生活"), QStringLiteral("随笔")}, {QStringLiteral("生活")}}},
        {"re-tagging drops earlier AI tags and keeps hand-made ones",
         tagged({QStringLiteral("随笔"), QStringLiteral("旧")}, {QStringLiteral("旧")}),
         {QStringLiteral("新")},
         {{QStringLiteral("随笔"), QStringLiteral("新")}, {QStringLiteral("新")}}},
        {"AI tags are cleaned and deduplicated",
         tagged({}, {}),
         {QStringLiteral("#职场"), QStringLiteral("工作"), QStringLiteral("！！")},
         {{QStringLiteral("工作")}, {QStringLiteral("工作")}}},
        {"an AI tag equal to a hand-made one appears once and stays hand-made",
         tagged({QStringLiteral("咖啡")}, {}),
         {QStringLiteral("咖啡")},
         {{QStringLiteral("咖啡")}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppliedTags applied = applyingAITags(c.note, c.ai);
        EXPECT_EQ(applied.tags, c.expected.tags);
        // The automatic list is checked too, because the next tagging uses it to decide which tags
        // it may remove.
        EXPECT_EQ(applied.automaticTags, c.expected.automaticTags);
    }
}

TEST(TagMaintenanceTest, MergeRenamesOnlyRemainingAITagsAndCountsEveryReplacement)
{
    // Two aliases share one target so that a merge can produce a repeat, and one maps to itself.
    const QHash<QString, QString> aliases = {{QStringLiteral("慢跑"), QStringLiteral("长跑")},
                                             {QStringLiteral("夜跑"), QStringLiteral("长跑")},
                                             {QStringLiteral("咖啡"), QStringLiteral("咖啡")},
                                             {QStringLiteral("养生"), QStringLiteral("健康")}};
    struct Case {
        const char* name;
        NoteRecord note;
        int replaced;
        bool changed;
        AppliedTags result;
    };
    // The count and the changed flag are independent. 慢跑 and 夜跑 both become 长跑, which counts as
    // two replacements but leaves one tag; 咖啡 mapped to itself counts as one and changes nothing.
    // If the user already has 长跑, the renamed AI tag folds into it and the automatic list ends up
    // empty, so a later tagging can't remove the user's tag.
    const Case cases[] = {
        {"two aliases on one note", tagged({QStringLiteral("慢跑"), QStringLiteral("夜跑")}, {QStringLiteral("慢跑"), QStringLiteral("夜跑")}),
         2, true, {{QStringLiteral("长跑")}, {QStringLiteral("长跑")}}},
        {"an alias mapped to itself counts and changes nothing",
         tagged({QStringLiteral("咖啡")}, {QStringLiteral("咖啡")}), 1, false,
         {{QStringLiteral("咖啡")}, {QStringLiteral("咖啡")}}},
        {"a hand-made tag equal to an alias stays", tagged({QStringLiteral("慢跑")}, {}), 0, false,
         {{QStringLiteral("慢跑")}, {}}},
        {"an AI tag the user removed is not counted and leaves the automatic list",
         tagged({QStringLiteral("随笔"), QStringLiteral("夜跑")}, {QStringLiteral("慢跑"), QStringLiteral("夜跑")}), 1,
         true, {{QStringLiteral("随笔"), QStringLiteral("长跑")}, {QStringLiteral("长跑")}}},
        {"a preset canonical tag goes first",
         tagged({QStringLiteral("随笔"), QStringLiteral("养生")}, {QStringLiteral("养生")}), 1, true,
         {{QStringLiteral("健康"), QStringLiteral("随笔")}, {QStringLiteral("健康")}}},
        {"a canonical tag the user gave the note stays the user's",
         tagged({QStringLiteral("长跑"), QStringLiteral("慢跑")}, {QStringLiteral("慢跑")}), 1, true,
         {{QStringLiteral("长跑")}, {}}},
        {"tags only in another order are no change",
         tagged({QStringLiteral("星空"), QStringLiteral("晚餐")}, {QStringLiteral("晚餐"), QStringLiteral("星空")}), 0,
         false, {{QStringLiteral("晚餐"), QStringLiteral("星空")}, {QStringLiteral("晚餐"), QStringLiteral("星空")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MergedTags merged = mergingAutomaticTags(c.note, aliases);
        EXPECT_EQ(merged.replaced, c.replaced);
        EXPECT_EQ(merged.changed, c.changed);
        EXPECT_EQ(merged.result.tags, c.result.tags);
        EXPECT_EQ(merged.result.automaticTags, c.result.automaticTags);
    }
}

TEST(TagMaintenanceTest, AliasChainsResolveToTheirLastNameAndLoopsAreDropped)
{
    using Map = QHash<QString, QString>;
    struct Case {
        const char* name;
        Map aliases;
        Map resolved;
    };
    // Each name is followed until one has no further alias or maps to itself. In the chain into a
    // loop, 甲 is not on the loop but never reaches an end, so it is dropped with 乙 and 丙, while
    // the unrelated 丁 keeps its alias.
    const Case cases[] = {
        {"a chain", {{u"行星"_qs, u"星球"_qs}, {u"星球"_qs, u"天体"_qs}}, {{u"行星"_qs, u"天体"_qs}, {u"星球"_qs, u"天体"_qs}}},
        {"a longer chain", {{u"甲"_qs, u"乙"_qs}, {u"乙"_qs, u"丙"_qs}, {u"丙"_qs, u"丁"_qs}},
         {{u"甲"_qs, u"丁"_qs}, {u"乙"_qs, u"丁"_qs}, {u"丙"_qs, u"丁"_qs}}},
        {"a loop", {{u"甲"_qs, u"乙"_qs}, {u"乙"_qs, u"甲"_qs}}, {}},
        {"a chain into a loop", {{u"甲"_qs, u"乙"_qs}, {u"乙"_qs, u"丙"_qs}, {u"丙"_qs, u"乙"_qs}, {u"丁"_qs, u"戊"_qs}},
         {{u"丁"_qs, u"戊"_qs}}},
        {"a chain ending in a tag mapped to itself", {{u"甲"_qs, u"乙"_qs}, {u"乙"_qs, u"乙"_qs}},
         {{u"甲"_qs, u"乙"_qs}, {u"乙"_qs, u"乙"_qs}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolvedTagAliases(c.aliases), c.resolved);
    }
}

TEST(TagMaintenanceTest, FrequentTagsRankByCountThenPreferenceThenNumericCollation)
{
    // Three tags tie at 2 and two at 1, so the count alone can't decide the order.
    const QHash<QString, qint64> counts = {
        {QStringLiteral("tag10"), 2}, {QStringLiteral("tag2"), 2}, {QStringLiteral("旅行"), 2},
        {QStringLiteral("zeta"), 5},  {QStringLiteral("alpha"), 1}, {QStringLiteral("Alpha"), 1},
    };
    for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::Chinese), QLocale::c()}) {
        SCOPED_TRACE(locale.bcp47Name().toStdString());
        const QStringList all = rankFrequentTags(counts, 10, locale);
        // The limit of 10 exceeds the six tags, so all come back. "alpha" and "Alpha" must stay
        // separate entries.
        ASSERT_EQ(all.size(), 6);
        // "zeta" leads with 5. Among those with 2, 旅行 goes ahead in every locale, and "tag2" comes
        // before "tag10" because the digits are compared as numbers.
        EXPECT_EQ(all.mid(0, 4), (QStringList{QStringLiteral("zeta"), QStringLiteral("旅行"), QStringLiteral("tag2"),
                                              QStringLiteral("tag10")}));
        EXPECT_EQ(rankFrequentTags(counts, 10, locale), all) << "one order, whatever the hash's order";
        // A smaller limit must cut the same order short, not produce another one.
        EXPECT_EQ(rankFrequentTags(counts, 2, locale), all.mid(0, 2));
        EXPECT_TRUE(rankFrequentTags(counts, 0, locale).isEmpty());
    }
}

TEST(TrashItemTest, RemainingDaysCountStartedDaysUpToSeven)
{
    const Date deletedAt(700000000);
    struct Case {
        const char* name;
        double secondsSinceDeletion;
        int days;
    };
    // A started day counts in full: after one second almost seven days are left, which gives 7,
    // and after 6 days and 1 hour the remaining 23 hours give 1. The result stays between 0 and 7,
    // so a deletion date three days in the future gives 7 and not 10.
    const Case cases[] = {
        {"just trashed", 0, 7},
        {"one second later", 1, 7},
        {"one day later", 86400, 6},
        {"6 days 1 hour ago", 6 * 86400 + 3600, 1},
        {"one second before expiry", 7 * 86400 - 1, 1},
        {"exactly 7 days ago", 7 * 86400, 0},
        {"long ago", 30 * 86400, 0},
        {"dated in the future", -3 * 86400, 7},
    };
    NoteTrashItem item{NoteRecord(), deletedAt};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(item.remainingDays(deletedAt + c.secondsSinceDeletion), c.days);
    }
}

} // namespace
} // namespace pinwharf::test
