/*
 * Checks automatic note tagging from both ends. The pure functions that cut the content, build the
 * schema and prompt and choose the token limit are called directly; the rest runs through a
 * fixture that sets a reply and reads the resulting suggestion. The request options tie the two
 * together: they decide which parts the prompt asks for, and also which parts of the answer are
 * kept.
 */
#include "ai/RecordingGate.h"
#include "ai/operations/NoteTaggingOperation.h"

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// The digits repeat in order, so an excerpt that starts one unit too early or late no longer
// matches.
QString digits(qsizetype length)
{
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        text.append(QChar(static_cast<char16_t>(u'0' + i % 10)));
    return text;
}

TEST(TagContentExcerpt, Table)
{
    const struct {
        const char* name;
        qsizetype length;
        bool whole;
        // The middle part is centred but may not start inside the head: (5000 - 1200) / 2 = 1900,
        // while 4100 gives 1450 and is raised to 1600, where the head ends. It has no meaning for
        // a text sent whole.
        qsizetype middleStart = 0;
    } cases[] = {
        {"4000 units sent whole", 4000, true},
        {"4001 units cut", 4001, false, 1600},
        {"middle of 5000 starts at 1900", 5000, false, 1900},
        {"middle of 4100 held at 1600", 4100, false, 1600},
        {"middle of a long text", 9000, false, 3900},
    };
    for (const auto& c : cases) {
        const QString text = digits(c.length);
        // The padding adds five units, so the 4000 case stays whole just because trimming comes
        // before the length check.
        const QString excerpt = tagContentExcerpt(u"  \n"_qs + text + u"\n "_qs);
        if (c.whole) {
            EXPECT_EQ(excerpt, text) << c.name;
            continue;
        }
        EXPECT_EQ(excerpt, u"[开头]\n"_qs + text.left(1600) + u"\n\n[中段]\n"_qs + text.mid(c.middleStart, 1200) +
                               u"\n\n[结尾]\n"_qs + text.right(1200))
            << c.name;
    }
}

TEST(TagContentExcerpt, CutsWidenToWholeCharacters)
{
    // An emoji (two UTF-16 units) straddles each cut: the head ends after it, the tail starts before it.
    QString text = QString(1599, u'a') + u"😀"_qs + QString(2000, u'b') + u"😀"_qs + QString(1199, u'c');
    // The text has 4802 units. The head cut at 1600 falls inside the first emoji, which covers
    // 1599 and 1600, so the head grows to 1601 units. The tail cut at 4802 - 1200 = 3602 falls
    // inside the second, so the tail starts at 3601. Splitting a pair would leave invalid UTF-16.
    const QString excerpt = tagContentExcerpt(text);
    EXPECT_TRUE(excerpt.startsWith(u"[开头]\n"_qs + QString(1599, u'a') + u"😀\n\n[中段]"_qs));
    EXPECT_TRUE(excerpt.endsWith(u"[结尾]\n😀"_qs + QString(1199, u'c')));
}

class NoteTagging : public OperationsTest {
protected:
    // The options are positional: reminder, action, article summary. By default the first two are
    // requested. A reply may leave out a requested part without failing.
    AIResult<NoteTagSuggestion> tag(const QString& reply, NoteTagRequestOptions options = {true, true, false},
                                    const QString& content = u"整理书单"_qs, const QString& title = u"周末"_qs)
    {
        gate->reply(reply);
        return run(ops.suggestTags(title, content, {u"阅读"_qs}, options));
    }
};

TEST_F(NoteTagging, UserMessage)
{
    QStringList many;
    for (int i = 0; i < 41; ++i)
        many.append(u"标签%1"_qs.arg(i));
    gate->reply(u"{\"primaryCategory\":\"学习\",\"topics\":[\"阅读\"]}"_qs);
    ASSERT_TRUE(run(ops.suggestTags(u"标题"_qs, u" 内容 "_qs, many, {})).has_value());
    // Of 41 known tags the first 40 are sent, and the content is trimmed. The time can be compared
    // as fixed text because the test clock does not follow the real one.
    EXPECT_EQ(gate->last().userMessage, u"当前时间：2025-03-05T02:00:00Z\n已有可复用二级标签："_qs + many.mid(0, 40).join(u"、") +
                                            u"\n\n标题：标题\n内容（长文时为开头、中段和结尾的分段摘录）：内容"_qs);
    gate->reply(u"{\"primaryCategory\":\"学习\",\"topics\":[\"阅读\"]}"_qs);
    ASSERT_TRUE(run(ops.suggestTags(u"t"_qs, u"c"_qs, {}, {})).has_value());
    EXPECT_TRUE(gate->last().userMessage.contains(u"已有可复用二级标签：（暂无，请只在确有必要时创建通用主题）\n"_qs));
}

TEST_F(NoteTagging, FlagsShapeSchemaPromptAndTokens)
{
    const struct {
        NoteTagRequestOptions options;
        QString schema;
        // The limits do not add up: a reminder or an action alone gives 380, and a summary gives
        // 600 with or without the other two.
        qint64 tokens;
    } cases[] = {
        {{}, u"{\"primaryCategory\":\"工作\",\"topics\":[\"产品\",\"计划\"]}"_qs, 220},
        {{true, false, false},
         u"{\"primaryCategory\":\"工作\",\"topics\":[\"产品\",\"计划\"],\"reminder\":{\"title\":\"string\",\"dueDate\":\"ISO-8601 or null\"}}"_qs, 380},
        {{false, true, false}, u"{\"primaryCategory\":\"工作\",\"topics\":[\"产品\",\"计划\"],\"action\":{\"title\":\"string\"}}"_qs, 380},
        {{false, false, true}, u"{\"primaryCategory\":\"工作\",\"topics\":[\"产品\",\"计划\"],\"summary\":\"string\"}"_qs, 600},
        {{true, true, true},
         u"{\"primaryCategory\":\"工作\",\"topics\":[\"产品\",\"计划\"],\"reminder\":{\"title\":\"string\",\"dueDate\":\"ISO-8601 or null\"},"
         "\"action\":{\"title\":\"string\"},\"summary\":\"string\"}"_qs, 600},
    };
    for (const auto& c : cases) {
        const QString prompt = noteTaggingSystemPrompt(c.options);
        EXPECT_EQ(noteTagAnswerSchema(c.options), c.schema);
        EXPECT_EQ(noteTaggingMaxTokens(c.options), c.tokens);
        EXPECT_TRUE(prompt.contains(u"只返回 JSON，结构必须完全如下：\n"_qs + c.schema + u"\n\n规则：\n"_qs));
        // The summary flag swaps the opening of the prompt, while the reminder and action flags
        // add their own numbered rules. Comparing with the flag checks presence and absence in one
        // line.
        EXPECT_EQ(prompt.startsWith(u"你是个人笔记的分类器，不是摘要器。\n内容可能使用"_qs), !c.options.includesArticleSummary);
        EXPECT_EQ(prompt.startsWith(u"你在整理一篇用户保存的参考文章。"_qs), c.options.includesArticleSummary);
        EXPECT_EQ(prompt.contains(u"8. 同时判断这是否是一个需要写入 Apple 提醒事项的明确待办。"_qs), c.options.includesReminder);
        EXPECT_EQ(prompt.contains(u"10. 独立判断是否存在“能办”动作。"_qs), c.options.includesAction);
    }
    EXPECT_TRUE(noteTaggingSystemPrompt({}).endsWith(u"7. 不要输出 #、标点、Markdown、解释或 JSON 之外的任何内容。\n\n"_qs));
    // This fragment spans the joint between the reminder and action rules, which must be a single
    // line break.
    EXPECT_TRUE(noteTaggingSystemPrompt({true, true, false})
                    .contains(u"不能只返回日期。\n10. 独立判断"_qs));
    EXPECT_TRUE(noteTaggingSystemPrompt({true, true, false}).endsWith(u"例如“简要调研 WAIC 具身智能企业”。"_qs));
}

TEST_F(NoteTagging, TagsFromTheAnswer)
{
    const struct {
        const char* name;
        QString reply;
        // An empty optional means the answer must be refused. 职场 is accepted as the preset 工作. Of
        // four topics, 生活 is dropped because it is itself a preset category and 复盘 falls past the
        // limit. With no topic left the whole suggestion fails.
        std::optional<QStringList> tags;
    } cases[] = {
        {"synonym category accepted", u"{\"primaryCategory\":\"职场\",\"topics\":[\"会议\"]}"_qs, QStringList{u"工作"_qs, u"会议"_qs}},
        {"three topics, preset dropped", u"{\"primaryCategory\":\"学习\",\"topics\":[\"生活\",\"阅读\",\"写作\",\"复盘\"]}"_qs,
         QStringList{u"学习"_qs, u"阅读"_qs, u"写作"_qs}},
        {"category outside the presets", u"{\"primaryCategory\":\"杂项\",\"topics\":[\"阅读\"]}"_qs, std::nullopt},
        {"no topic left", u"{\"primaryCategory\":\"学习\",\"topics\":[\"生活\"]}"_qs, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto suggestion = tag(c.reply);
        if (c.tags) {
            ASSERT_TRUE(suggestion.has_value()) << c.name;
            EXPECT_EQ(suggestion->tags, *c.tags) << c.name;
        } else {
            ASSERT_FALSE(suggestion.has_value()) << c.name;
            EXPECT_TRUE(suggestion.error().is(AIServiceError::invalidResponse)) << c.name;
        }
    }
    // The tags are fine, but a reminder object without a title makes the whole answer invalidJSON.
    // Unusable tags in well-formed JSON give invalidResponse instead.
    const auto broken = tag(u"{\"primaryCategory\":\"学习\",\"topics\":[\"阅读\"],\"reminder\":{\"dueDate\":null}}"_qs);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().is(AIServiceError::invalidJSON));
}

TEST_F(NoteTagging, ReminderTitleAndDueDate)
{
    // The clock starts at 02:00Z on 5 March, which is 10:00 in Shanghai; 29 hours later it is
    // 15:00 on the 6th, the meaning of 明天下午3点.
    const Date shanghaiTomorrow3pm = Date(kStart + 29 * 3600.0); // Thursday 15:00 in Shanghai
    const struct {
        const char* name;
        QString reminder;
        QString content;
        // A title needs two characters after trimming: 开会 passes, 买 does not. A date written in
        // the note beats the one in the answer, but text inside a link is not searched, so there
        // 09:00+08:00 is used as 01:00Z. An answer date without a time, or with fractional
        // seconds, is ignored while the title stays.
        std::optional<LocalReminderIntent> expected;
    } cases[] = {
        {"edge punctuation trimmed", u"{\"title\":\"：交报告。\"}"_qs, u"交报告"_qs, LocalReminderIntent{u"交报告"_qs, std::nullopt}},
        {"one character left", u"{\"title\":\"—买—\"}"_qs, u"买"_qs, std::nullopt},
        {"null reminder", u"null"_qs, u"交报告"_qs, std::nullopt},
        {"note's own date wins", u"{\"title\":\"开会\",\"dueDate\":\"2030-01-01T09:00:00Z\"}"_qs, u"明天下午3点开会"_qs,
         LocalReminderIntent{u"开会"_qs, shanghaiTomorrow3pm}},
        {"date inside a web link is not the note's", u"{\"title\":\"开会\",\"dueDate\":\"2030-01-01T09:00:00+08:00\"}"_qs,
         u"https://x.y/明天下午3点 开会"_qs, LocalReminderIntent{u"开会"_qs, Date::parseISO8601(u"2030-01-01T01:00:00Z"_qs)}},
        {"answer date when the note has none", u"{\"title\":\"开会\",\"dueDate\":\"2030-01-01T09:00:00Z\"}"_qs, u"开会"_qs,
         LocalReminderIntent{u"开会"_qs, Date::parseISO8601(u"2030-01-01T09:00:00Z"_qs)}},
        {"date-only answer ignored", u"{\"title\":\"开会\",\"dueDate\":\"2030-01-01\"}"_qs, u"开会"_qs, LocalReminderIntent{u"开会"_qs, std::nullopt}},
        {"fractional answer ignored", u"{\"title\":\"开会\",\"dueDate\":\"2030-01-01T09:00:00.5Z\"}"_qs, u"开会"_qs,
         LocalReminderIntent{u"开会"_qs, std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto suggestion =
            tag(u"{\"primaryCategory\":\"工作\",\"topics\":[\"会议\"],\"reminder\":%1}"_qs.arg(c.reminder), {true, false, false}, c.content, u"记"_qs);
        ASSERT_TRUE(suggestion.has_value()) << c.name;
        EXPECT_EQ(suggestion->reminder, c.expected) << c.name;
    }
    const QString title = QString(170, u'长');
    const auto longTitle = tag(u"{\"primaryCategory\":\"工作\",\"topics\":[\"会议\"],\"reminder\":{\"title\":\"%1\"}}"_qs.arg(title));
    EXPECT_EQ(longTitle->reminder->title, QString(160, u'长'));
    // The reply holds a usable reminder, but the options did not ask for one, so it is dropped.
    const auto notAsked = tag(u"{\"primaryCategory\":\"工作\",\"topics\":[\"会议\"],\"reminder\":{\"title\":\"开会吧\"}}"_qs, {});
    EXPECT_EQ(notAsked->reminder, std::nullopt);
}

TEST_F(NoteTagging, ActionAndSummary)
{
    const struct {
        const char* name;
        QString answerTail;
        NoteTagRequestOptions options;
        // Trimming leaves 调研, two characters, which is too short for an action although it would
        // do for a reminder title. Long titles are cut to 40 here, against 160 for reminders.
        std::optional<QString> action;
        // A blank summary gives an empty string and a missing one gives no value, so callers can
        // tell the two apart.
        std::optional<QString> summary;
    } cases[] = {
        {"three characters are too few", u",\"action\":{\"title\":\"：调研。\"}"_qs, {false, true, false}, std::nullopt, std::nullopt},
        {"cut to 40", u",\"action\":{\"title\":\"%1\"}"_qs.arg(QString(60, u'研')), {false, true, false}, QString(40, u'研'), std::nullopt},
        {"action not asked for", u",\"action\":{\"title\":\"简要调研企业\"}"_qs, {}, std::nullopt, std::nullopt},
        {"summary trimmed", u",\"summary\":\"  两句摘要。 \""_qs, {false, false, true}, std::nullopt, u"两句摘要。"_qs},
        {"blank summary kept empty", u",\"summary\":\" \""_qs, {false, false, true}, std::nullopt, QString()},
        {"no summary", QString(), {false, false, true}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto suggestion = tag(u"{\"primaryCategory\":\"学习\",\"topics\":[\"阅读\"]%1}"_qs.arg(c.answerTail), c.options);
        ASSERT_TRUE(suggestion.has_value()) << c.name;
        EXPECT_EQ(suggestion->actionTitle, c.action) << c.name;
        EXPECT_EQ(suggestion->articleSummary, c.summary) << c.name;
    }
}

} // namespace
