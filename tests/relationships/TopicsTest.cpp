/*
 * Pins down how topic labels are cleaned and turned into comparison keys, how text is cut into
 * keyword tokens, and how the ID of a relationship between two notes is formed. A label is first
 * normalized for display, and the key is folded from that result, so the tests of the two forms
 * depend on each other.
 */
#include "relationships/NoteRelationship.h"
#include "relationships/Topics.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

// The limit of 40 counts characters as a reader sees them: 39 letters plus an emoji with a skin
// tone are 40 characters, though 43 UTF-16 units. Blanks are trimmed before the cut and not after
// it, so a cut label can end on a space.
TEST(NormalizeTopic, Table)
{
    const struct {
        const char* name;
        QString input;
        QString expected;
    } cases[] = {
        {"blanks collapse and ends go", u" 产品\n\t 计划\u3000"_qs, u"产品 计划"_qs},
        {"all blank", u" \n\t "_qs, QString()},
        {"composed", u"Cafe\u0301"_qs, u"Caf\u00e9"_qs},
        {"empty", QString(), QString()},
        {"the cut may end on a space", QString(39, u'a') + u" b"_qs, QString(39, u'a') + u" "_qs},
        {"full width stays apart from ASCII", u"Ａ"_qs, u"Ａ"_qs},
        {"case and width kept", u"ＡＩ ai"_qs, u"ＡＩ ai"_qs},
        {"cut to 40", QString(50, u'题'), QString(40, u'题')},
        {"cut never splits an emoji", QString(39, u'a') + u"👍🏽x"_qs, QString(39, u'a') + u"👍🏽"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeTopic(c.input), c.expected) << c.name;
}

TEST(TopicKey, FoldsCaseWidthAndDiacriticsOnly)
{
    EXPECT_EQ(topicKey(u"AI"_qs), u"ai"_qs);
    EXPECT_EQ(topicKey(u" ＡＩ "_qs), u"ai"_qs);
    EXPECT_EQ(topicKey(u"Café"_qs), u"cafe"_qs);
    EXPECT_EQ(topicKey(u"ｶﾀｶﾅ"_qs), u"カタカナ"_qs.normalized(QString::NormalizationForm_C));
    EXPECT_EQ(topicKey(u"Deep  Work"_qs), u"deep work"_qs);
    // Not a compatibility fold: circled digits and ligatures are not width variants.
    EXPECT_EQ(topicKey(u"①"_qs), u"①"_qs);
    // A label of blanks only has an empty key, not a key made of a space.
    EXPECT_EQ(topicKey(u"\u3000 "_qs), QString());
}

// Tokens are folded like keys, and one-character pieces are dropped. Length is again counted in
// visible characters, so a letter outside the BMP or one with a combining mark is still a single
// character.
TEST(KeywordTokens, Table)
{
    using Set = QSet<QString>;
    const struct {
        const char* name;
        QString text;
        Set expected;
    } cases[] = {
        {"accents, hyphen, comma, number, exclamation", u"Élan-vital, 2024!"_qs,
         Set{u"elan"_qs, u"vital"_qs, u"2024"_qs}},
        {"single letters dropped", u"a b c"_qs, Set{}},
        {"latin and ideographs stay one piece", u"AI产品规划"_qs, Set{u"ai产品规划"_qs}},
        {"full width folds", u"ＮＯＴＥＳ notes"_qs, Set{u"notes"_qs}},
        {"a letter above U+FFFF inside a word", u"x𠀋y z"_qs, Set{u"x𠀋y"_qs}},
        {"one character of two code units is still one", u"𠀋 ok"_qs, Set{u"ok"_qs}},
        {"a letter with a combining mark is one character", u"é déjà"_qs, Set{u"deja"_qs}},
        {"symbols and emoji separate", u"plan👍review#ship"_qs, Set{u"plan"_qs, u"review"_qs, u"ship"_qs}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keywordTokens(c.text), c.expected) << c.name;
}

TEST(TopicKey, RemembersTheDirectAnswer)
{
    // Includes a blank label and one of 60 characters, whose key must come from the form cut to
    // 40.
    const QString labels[] = {u" ＡＩ "_qs, u"Café"_qs, u"  "_qs, QString(60, u'题')};
    for (const QString& label : labels) {
        const TopicForms first = topicForms(label);
        EXPECT_EQ(first.normalized, normalizeTopic(label));
        EXPECT_EQ(first.key, foldForComparison(normalizeTopic(label)));
        // Asking a second time must give the same forms as the first call, however the answer is
        // obtained.
        const TopicForms again = topicForms(label);
        EXPECT_EQ(again.key, first.key);
        EXPECT_EQ(again.normalized, first.normalized);
    }
}

// The ID is both UUIDs in lower case joined by "|", the smaller first, so a pair of notes has one
// ID whichever note is named first.
TEST(NoteRelationshipID, SameForEitherOrderAndLowerCase)
{
    const QUuid a = QUuid::fromString(u"0AAAAAAA-0000-4000-8000-000000000000"_qs);
    const QUuid b = QUuid::fromString(u"AAAAAAAA-0000-4000-8000-000000000000"_qs);
    const QUuid nine = QUuid::fromString(u"9AAAAAAA-0000-4000-8000-000000000000"_qs);
    EXPECT_EQ(NoteRelationship::makeID(b, a), u"0aaaaaaa-0000-4000-8000-000000000000|aaaaaaaa-0000-4000-8000-000000000000"_qs);
    EXPECT_EQ(NoteRelationship::makeID(a, b), NoteRelationship::makeID(b, a));
    // Upper-case text order: a digit sorts before a letter.
    EXPECT_TRUE(NoteRelationship::makeID(b, nine).startsWith(u"9aaaaaaa"_qs));
}

} // namespace
