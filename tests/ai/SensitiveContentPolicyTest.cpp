/*
 * Pins which texts count as sensitive, and in which categories. A table of cases runs through one
 * parameterised test that asks three questions about the same text and expects the answers to
 * agree: the set of categories, whether there is one at all, and whether a credential is among
 * them. A separate test covers the expression that recognises links.
 */
#include "ai/service/SensitiveContentPolicy.h"

#include <gtest/gtest.h>

using namespace pinwharf;
using Category = SensitiveContentPolicy::Category;

namespace {

// `expected` is the complete set, so a category found in excess fails a case just as a missing one
// does.
struct PolicyCase {
    const char* name;
    QString text;
    QSet<Category> expected;
};

// Counts up from `zero` and starts over after ten: digits(12) gives 012345678901. Another script
// works if its ten digits follow one another from `zero` and fit in one UTF-16 unit, which is why
// the mathematical digits below are built with fromUcs4 instead.
QString digits(int count, char16_t zero = u'0')
{
    QString s;
    for (int i = 0; i < count; ++i)
        s.append(QChar(char16_t(zero + (i % 10))));
    return s;
}

class SensitiveContentPolicyTable : public testing::TestWithParam<PolicyCase> {};

TEST_P(SensitiveContentPolicyTable, DetectsCategories)
{
    const PolicyCase& c = GetParam();
    EXPECT_EQ(SensitiveContentPolicy::detectCategories(c.text), c.expected) << c.name;
    // Ties the yes-or-no answer to the categories, so the two cannot drift apart.
    EXPECT_EQ(SensitiveContentPolicy::containsSensitiveContent(c.text), !c.expected.isEmpty()) << c.name;
    // The first argument is left blank so that the answer comes from the text alone.
    EXPECT_EQ(SensitiveContentPolicy::holdsCredential(QString(), c.text), c.expected.contains(Category::credential))
        << c.name;
}

// Fifteen digits in a row make a credential and fourteen do not; there is no upper end at 25.
// Blanks and letters break a run, so 6222 0202 0000 1234 is four runs of four. A digit outside the
// first plane takes two UTF-16 units but counts once: 14 plus 1 reaches 15. Words match inside
// others, as "hiv" does in "Archive". 身份证 on its own is no credential, so 身份证住址 is a location and
// 身份证号码 a credential.
INSTANTIATE_TEST_SUITE_P(
    Cases, SensitiveContentPolicyTable,
    testing::Values(
        PolicyCase{"empty", QString(), {}},
        PolicyCase{"plain note", QStringLiteral("明天下午三点开会，记得带电脑"), {}},
        PolicyCase{"api key mixed case", QStringLiteral("my Api KEY is here"), {Category::credential}},
        PolicyCase{"apikey capitals", QStringLiteral("APIKEY=xyz"), {Category::credential}},
        PolicyCase{"token inside tokens", QStringLiteral("count the tokens"), {Category::credential}},
        PolicyCase{"验证码", QStringLiteral("你的验证码是"), {Category::credential}},
        PolicyCase{"19 digits", QStringLiteral("卡 ") + digits(19), {Category::credential}},
        PolicyCase{"15 digits", digits(15), {Category::credential}},
        PolicyCase{"14 digits", QStringLiteral("单号 ") + digits(14), {}},
        PolicyCase{"25 digits", digits(25), {Category::credential}},
        PolicyCase{"16 full-width digits", digits(16, u'\uFF10'), {Category::credential}},
        PolicyCase{"16 Arabic-Indic digits", digits(16, u'\u0660'), {Category::credential}},
        PolicyCase{"digit runs split by spaces", QStringLiteral("6222 0202 0000 1234"), {}},
        PolicyCase{"14 digits then a letter then one", digits(14) + QStringLiteral("x1"), {}},
        PolicyCase{"15 mathematical digits outside the first plane",
                   QString::fromUcs4(U"\U0001D7CE").repeated(15), {Category::credential}},
        PolicyCase{"14 digits and one outside the first plane",
                   digits(14) + QString::fromUcs4(U"\U0001D7CF"), {Category::credential}},
        PolicyCase{"password and checkup", QStringLiteral("密码写在体检报告背面"), {Category::credential, Category::medical}},
        PolicyCase{"archive holds hiv", QStringLiteral("Archive"), {Category::medical}},
        PolicyCase{"化验单", QStringLiteral("取化验单"), {Category::medical}},
        PolicyCase{"遗产 is finance", QStringLiteral("遗产分配"), {Category::finance}},
        PolicyCase{"律师函 is legal", QStringLiteral("收到律师函"), {Category::legal}},
        PolicyCase{"身份证住址 only location", QStringLiteral("身份证住址变更"), {Category::privateLocation}},
        PolicyCase{"身份证号码 is credential", QStringLiteral("身份证号码"), {Category::credential}},
        PolicyCase{"every category",
                   QStringLiteral("私钥 确诊 爆仓 仲裁 门牌号"),
                   {Category::credential, Category::medical, Category::finance, Category::legal,
                    Category::privateLocation}}));

TEST(SensitiveContentPolicy, LinkExpressionMatchesSchemesAndWwwOnly)
{
    const QRegularExpression* link = SensitiveContentPolicy::linkExpression();
    // Asserted because the pointer is used below.
    ASSERT_NE(link, nullptr);
    // Case does not matter, but the dot after www does: "wwwexample" is no link. Of the schemes
    // tried, http and https match and ftp does not.
    const struct {
        QString text;
        bool matches;
    } cases[] = {
        {QStringLiteral("see WWW.example.com"), true},
        {QStringLiteral("HTTPS://example.com"), true},
        {QStringLiteral("http://x"), true},
        {QStringLiteral("wwwexample"), false},
        {QStringLiteral("ftp://x"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(link->match(c.text).hasMatch(), c.matches) << qPrintable(c.text);
}

} // namespace
