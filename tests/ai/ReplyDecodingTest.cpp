/*
 * Checks how a model's raw reply becomes a typed answer or plain text. decodeJSONReply drops code
 * fences, parses the rest and hands the JSON value to the answer type's fromJson; TagAnswer plays
 * that type here, with required and optional fields. The remaining tests pin the Markdown clean-up
 * and the sentence that asks for a reply language.
 */
#include "ai/service/OpenAICompatibleAIService.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

/// A small answer shape of the kind the operations decode.
struct TagAnswer {
    QString primaryCategory;
    QStringList topics;
    std::optional<QString> summary;
    std::optional<double> score;

    static Decoded<TagAnswer> fromJson(const QJsonValue& value, const QString& path)
    {
        // Opening fails when the value is not an object, which is how an array at the top level is
        // turned away.
        auto reader = JsonReader::open(value, path);
        if (!reader)
            return std::unexpected(reader.error());
        TagAnswer a;
        QList<QString> topics;
        // The reads are not checked one by one. The reader keeps note of a failed one and finish()
        // reports it, so finish() has to come after the last read.
        reader->required(u"primaryCategory", a.primaryCategory);
        reader->required(u"topics", topics);
        reader->optional(u"summary", a.summary);
        reader->optional(u"score", a.score);
        a.topics = topics;
        return reader->finish(std::move(a));
    }
};

TEST(DecodeJSONReply, Table)
{
    // An empty `error` means the reply must decode. Fence marks are removed wherever they stand,
    // even inside a string, so "a```b" becomes "ab". The lone surrogate fails while being turned
    // into UTF-8, before JSON is parsed, and so yields invalidResponse where the other failures
    // yield invalidJSON.
    const struct {
        const char* name;
        QString reply;
        std::optional<AIServiceError::Kind> error;
        QString category = {};
        QStringList topics = {};
    } cases[] = {
        {"bare object", uR"({"primaryCategory":"工作","topics":["a"]})"_qs, std::nullopt, u"工作"_qs, {u"a"_qs}},
        {"json fence", u"\n```json\n{\"primaryCategory\":\"学习\",\"topics\":[]}\n```\n"_qs, std::nullopt, u"学习"_qs, {}},
        {"plain fence", u"```{\"primaryCategory\":\"x\",\"topics\":[\"b\"]}```"_qs, std::nullopt, u"x"_qs, {u"b"_qs}},
        {"fence inside a string is dropped too", uR"({"primaryCategory":"a```b","topics":[]})"_qs, std::nullopt,
         u"ab"_qs, {}},
        {"extra keys dropped", uR"({"primaryCategory":"c","topics":[],"explanation":"…"})"_qs, std::nullopt, u"c"_qs, {}},
        {"prose before the object", u"Here you go: {\"primaryCategory\":\"c\",\"topics\":[]}"_qs,
         AIServiceError::invalidJSON},
        {"missing required key", uR"({"topics":[]})"_qs, AIServiceError::invalidJSON},
        {"null required key", uR"({"primaryCategory":null,"topics":[]})"_qs, AIServiceError::invalidJSON},
        {"number as string", uR"({"primaryCategory":"c","topics":[],"score":"1"})"_qs, AIServiceError::invalidJSON},
        {"array at top level", uR"([{"primaryCategory":"c","topics":[]}])"_qs, AIServiceError::invalidJSON},
        {"empty", QString(), AIServiceError::invalidJSON},
        {"lone surrogate has no UTF-8 form", QString(QChar(0xD800)), AIServiceError::invalidResponse},
    };
    for (const auto& c : cases) {
        const auto result = OpenAICompatibleAIService::decodeJSONReply<TagAnswer>(c.reply);
        if (c.error) {
            // Asserted because error() may be read only when there is no value.
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_TRUE(result.error().is(*c.error)) << c.name << ": " << qPrintable(result.error().message());
        } else {
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(result->primaryCategory, c.category) << c.name;
            EXPECT_EQ(result->topics, c.topics) << c.name;
        }
    }
}

TEST(DecodeJSONReply, WholeNumberForDoubleAndNullOptional)
{
    // The number 1 has no decimal point but still fills a double, while "1" in quotes is refused
    // in the table above. Null empties an optional field, whereas in a required one it is an
    // error.
    const auto result = OpenAICompatibleAIService::decodeJSONReply<TagAnswer>(
        uR"({"primaryCategory":"c","topics":[],"summary":null,"score":1})"_qs);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->summary, std::nullopt);
    EXPECT_EQ(result->score, 1.0);
}

TEST(PlainTextFromMarkdown, Table)
{
    // Heading and bullet marks count only at the very start of a line, so indented ones stay. The
    // heading goes first and the bullet after it: "## - 混合" becomes "- 混合" and then "· 混合". One
    // space after the hashes is removed but a tab is kept, and dropping a fence leaves its line
    // breaks.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {u"## 标题"_qs, u"标题"_qs},
        {u"#标签"_qs, u"标签"_qs},
        {u"###\t制表"_qs, u"\t制表"_qs},
        {u"- 要点"_qs, u"· 要点"_qs},
        {u"## - 混合"_qs, u"· 混合"_qs},
        {u"  - 缩进"_qs, u"  - 缩进"_qs},
        {u" # 缩进标题"_qs, u" # 缩进标题"_qs},
        {u"-不带空格"_qs, u"-不带空格"_qs},
        {u"**粗体** 和 __下划__"_qs, u"粗体 和 下划"_qs},
        {u"```\ncode\n```"_qs, u"\ncode\n"_qs},
        {u"a\n\n# b\n- c"_qs, u"a\n\nb\n· c"_qs},
        {u"中间的 # 不动"_qs, u"中间的 # 不动"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainTextFromMarkdown(c.in), c.out) << qPrintable(c.in);
}

TEST(ReplyLanguageDirective, ByLanguage)
{
    // The wording is compared whole, so a rewritten directive needs its line here changed too.
    EXPECT_EQ(replyLanguageDirective(AppLanguage::simplifiedChinese), u"请使用简体中文回答。"_qs);
    EXPECT_EQ(replyLanguageDirective(AppLanguage::traditionalChinese), u"請使用繁體中文回答。"_qs);
    EXPECT_EQ(replyLanguageDirective(AppLanguage::english), u"Respond in English."_qs);
    EXPECT_EQ(replyLanguageDirective(AppLanguage::japanese), u"日本語で回答してください。"_qs);
    EXPECT_EQ(replyLanguageDirective(AppLanguage::korean), u"한국어로 답변해 주세요."_qs);
}

} // namespace
