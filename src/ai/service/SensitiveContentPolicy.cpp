/*
 * Sorts text into sensitive-content categories with fixed keyword lists, plus a digit-run test
 * that counts toward credentials. detectCategories lower-cases the text once and runs the keyword
 * tests on that copy, so one text can land in several categories, while holdsCredential runs the
 * credential test alone. The link expression is separate and the only thing kept between calls.
 */
#include "ai/service/SensitiveContentPolicy.h"

#include <array>

namespace pinwharf::SensitiveContentPolicy {

namespace {

/// A run of 15 or more decimal digits of any script, read by code point (what "\\d{15,19}" with Unicode
/// properties finds, without a regular-expression match per note).
bool hasLongDigitRun(QStringView text)
{
    constexpr int kShortestRun = 15;
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Digits beyond the 16-bit range come as surrogate pairs; joining the halves counts such a
        // digit once. An unpaired half is no digit and resets the run.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        run = QChar::isDigit(c) ? run + 1 : 0;
        if (run >= kShortestRun)
            return true;
    }
    return false;
}

// Only the text is lowered, so keywords must be written in lower case: "token" finds "Token",
// while a keyword "Token" could not match.
bool containsAny(const QString& lowered, std::initializer_list<const char16_t*> keywords)
{
    for (const char16_t* keyword : keywords)
        if (lowered.contains(QStringView(keyword)))
            return true;
    return false;
}

bool holdsCredentialIn(const QString& text, const QString& lowered)
{
    return containsAny(lowered, {u"密码", u"验证码", u"口令", u"私钥", u"助记词", u"银行卡号", u"身份证号", u"登录凭证",
                                 u"秘钥", u"token", u"api key", u"apikey"})
        || hasLongDigitRun(text);
}

} // namespace

// Written out by hand, so a new Category value must be added here too.
QList<Category> allCategories()
{
    return {Category::credential, Category::medical, Category::finance, Category::legal, Category::privateLocation};
}

QSet<Category> detectCategories(const QString& text)
{
    QSet<Category> found;
    if (text.isEmpty())
        return found;
    const QString lowered = text.toLower();

    if (holdsCredentialIn(text, lowered))
        found.insert(Category::credential);
    if (containsAny(lowered, {u"体检报告", u"化验", u"确诊", u"处方", u"用药", u"抑郁", u"焦虑症", u"肿瘤", u"hiv",
                              u"病理"}))
        found.insert(Category::medical);
    if (containsAny(lowered, {u"加仓", u"清仓", u"杠杆", u"借贷合同", u"遗产", u"止损", u"爆仓"}))
        found.insert(Category::finance);
    if (containsAny(lowered, {u"起诉", u"仲裁", u"离婚协议", u"合同纠纷", u"报案", u"律师函"}))
        found.insert(Category::legal);
    if (containsAny(lowered, {u"家庭住址", u"详细地址", u"门牌号", u"收货地址", u"身份证住址"}))
        found.insert(Category::privateLocation);
    return found;
}

bool containsSensitiveContent(const QString& text)
{
    return !detectCategories(text).isEmpty();
}

// The line break keeps the two parts from forming a match together: a title ending in 8 digits and
// a text starting with 7 count as runs of 8 and 7, not 15.
bool holdsCredential(const QString& title, const QString& text)
{
    // Only the credential test: the relationship pass asks it of every note.
    const QString joined = title + u'\n' + text;
    return holdsCredentialIn(joined, joined.toLower());
}

const QRegularExpression* linkExpression()
{
    // Built on the first call and kept until the program ends, so callers share the pointer and
    // must not delete it.
    static const QRegularExpression expression(QStringLiteral("https?://|www\\."),
                                               QRegularExpression::CaseInsensitiveOption);
    return expression.isValid() ? &expression : nullptr;
}

} // namespace pinwharf::SensitiveContentPolicy
