/*
 * Checks the tag rules with tables of inputs and expected results: one raw tag through
 * `normalizeTag`, a list through `normalizeTags`, running text through `extractHashtags`, and a
 * main category with further tags through `buildAITagList`. Aliases and trimming from the first
 * test return in the later tables, so a changed rule shows up in several places. The last test
 * fixes the preset and alias tables.
 */
#include "model/Tags.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {
QString u8(const char* s) { return QString::fromUtf8(s); }
QStringList list(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* s : items)
        out.append(u8(s));
    return out;
}
} // namespace

TEST(Tags, NormalizeTag)
{
    struct Case {
        const char* input;
        std::optional<const char*> expected;
    };
    // Symbols and blanks go from both ends, then the alias applies: "##读书" loses both marks and
    // becomes "阅读". Inside a tag a plain space is removed, but a tab stays. The limit is twelve
    // characters as a reader sees them: twelve "e" with a combining accent are 24 UTF-16 units and
    // still pass.
    const Case cases[] = {
        {"#工作", "工作"},
        {"  工作！ ", "工作"},
        {"##读书", "阅读"},
        {"#职场", "工作"},
        {"Deep Work", "DeepWork"},
        {"a\tb", "a\tb"},
        {"\t工作\n", "工作"},
        {"！！！", std::nullopt},
        {"——", std::nullopt},
        {"", std::nullopt},
        {"###", std::nullopt},
        {"😀旅行😀", "旅行"},
        {"「复盘」", "复盘"},
        {"工作　学习", "工作　学习"}, // an ideographic space stays
        {"abcdefghijkl", "abcdefghijkl"},
        {"abcdefghijklm", std::nullopt},
        {"123456789012", "123456789012"},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"},
        {"C++", "C"},
        {"node.js", "node.js"},
        {"-tag-", "tag"},
    };
    for (const Case& c : cases) {
        const auto result = normalizeTag(u8(c.input));
        if (c.expected) {
            EXPECT_EQ(result, std::optional<QString>(u8(*c.expected))) << c.input;
        } else {
            EXPECT_FALSE(result) << c.input << " -> " << result.value_or(QString()).toStdString();
        }
    }
}

TEST(Tags, NormalizeTagsOrdersPresetsFirst)
{
    struct Case {
        QStringList input;
        QStringList expected;
    };
    // Presets come first in the order of the preset table, the rest in order of first appearance,
    // not sorted: "zeta" stays before "alpha". Duplicates are found after aliasing, so "读书" and
    // "阅读" give one tag.
    const Case cases[] = {
        {list({"读书", "生活", "职场", "阅读", "旅游"}), list({"工作", "生活", "阅读", "旅行"})},
        {list({"财务", "zeta", "工作", "alpha", "财务"}), list({"工作", "财务", "zeta", "alpha"})},
        {list({"", "!!", "#"}), {}},
        // Canonically equivalent spellings are one tag; the first spelling is kept.
        {QStringList{QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")}, QStringList{QStringLiteral("caf\u00e9")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizeTags(c.input), c.expected) << c.input.join(u',').toStdString();

    // The limit applies after ordering: "阅读" comes first in the input, yet the two presets take
    // both places.
    EXPECT_EQ(normalizeTags(list({"读书", "生活", "职场", "旅游"}), 2), list({"工作", "生活"}));
    EXPECT_EQ(normalizeTags(list({"生活"}), 0), QStringList());
}

TEST(Tags, ExtractHashtags)
{
    struct Case {
        QString text;
        QStringList expected;
    };
    // A mark counts only where no letter, digit or underscore precedes it, so "#a#b" gives just
    // "a". A run of thirteen characters gives no tag at all, not a shortened one.
    const Case cases[] = {
        {u8("今天#工作"), {}},
        {u8("今天 #工作 很忙"), list({"工作"})},
        {u8("#工作"), list({"工作"})},
        {u8("#abcdefghijklm"), {}},
        {u8("#abcdefghijkl"), list({"abcdefghijkl"})},
        {u8("#tag- and #tag"), list({"tag"})},
        {u8("\uFF03工作"), {}},
        {u8("_#工作"), {}},
        {u8("(#读书) #生活."), list({"生活", "阅读"})},
        {u8("#a#b"), list({"a"})},
        {u8("##工作"), list({"工作"})},
        {u8("价格 #1 #2024年 #x_y"), list({"1", "2024年", "x_y"})},
        {QString(), {}},
        // The run is counted in code points: twelve supplementary-plane letters are still twelve.
        {QStringLiteral("#") + QStringLiteral("\U00020000").repeated(12), {QStringLiteral("\U00020000").repeated(12)}},
        {QStringLiteral("#") + QStringLiteral("\U00020000").repeated(13), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractHashtags(c.text), c.expected) << c.text.toStdString();
}

TEST(Tags, BuildAITagList)
{
    struct Case {
        const char* primary;
        QStringList others;
        std::optional<QStringList> expected;
    };
    // The primary must normalize to a preset. Other presets are dropped from the rest, and three
    // tags are the most: "学习" goes as a preset, "旅行" as the fourth. With nothing left beside the
    // primary there is no list.
    const Case cases[] = {
        {"职场", list({"学习", "阅读", "复盘", "旅行"}), list({"工作", "阅读", "复盘"})},
        {"读书", list({"复盘"}), std::nullopt},
        {"工作", list({"学习"}), std::nullopt},
        {"生活", list({"生活", "散步"}), list({"生活", "运动"})},
        {"！", list({"复盘"}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildAITagList(u8(c.primary), c.others), c.expected) << c.primary;
}

TEST(Tags, TablesAreFixed)
{
    EXPECT_EQ(presetTagCategories(), list({"工作", "学习", "生活", "健康", "关系", "灵感", "出行", "财务"}));
    EXPECT_EQ(tagAliases().size(), 54);
    // No alias leads to another alias, so one lookup is enough to reach the final name.
    for (auto it = tagAliases().constBegin(); it != tagAliases().constEnd(); ++it)
        EXPECT_FALSE(tagAliases().contains(it.value())) << it.value().toStdString();
}
