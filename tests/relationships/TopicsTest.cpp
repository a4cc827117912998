#include "relationships/NoteRelationship.h"
#include "relationships/Topics.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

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
    EXPECT_EQ(topicKey(u"\u3000 "_qs), QString());
}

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
