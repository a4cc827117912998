/*
 * Cleans free-form tags into a small shared vocabulary, finds hashtags in text and builds the tag
 * list for an AI result. Everything goes through normalizeTag, which strips, limits and maps one
 * tag; normalizeTags then removes repeats and puts presets first. Comparisons use the composed
 * Unicode form as key, while a tag that matches no alias is returned in the form it came in.
 * Letter case is kept, so "Work" and "work" are two tags.
 */
#include "model/Tags.h"
#include "platform/Characters.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

namespace pinwharf {

namespace {

// Makes an "e" followed by a combining acute accent equal to the single character "é". Lookup keys
// must pass through here, or such pairs would count as different tags.
QString canonical(const QString& s) { return s.normalized(QString::NormalizationForm_C); }

// White space and newlines, punctuation and symbols, as the trimming classes.
bool isTrimmable(char32_t c)
{
    // These control characters have the category Other_Control, which the switch below does not
    // list, so they need their own test.
    if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

// Works on whole code points, so a character stored as a surrogate pair is judged once and never
// split. Only the ends are trimmed: "a-b" stays, "C++" becomes "C", and text made only of symbols
// becomes empty.
QString trimClasses(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = codePoints.size();
    while (begin < end && isTrimmable(codePoints[begin]))
        ++begin;
    while (end > begin && isTrimmable(codePoints[end - 1]))
        --end;
    if (begin == 0 && end == codePoints.size())
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + begin), end - begin);
}

// Gives the place in the preset list, or -1 for a tag that is no preset. The number serves both as
// the membership test and as the sort key.
qsizetype presetIndex(const QString& tag)
{
    const QString key = canonical(tag);
    return presetTagCategories().indexOf(key);
}

} // namespace

// The order matters, as normalizeTags sorts by it. Entries must be in composed form, because
// presetIndex looks up a composed key by exact match.
const QStringList& presetTagCategories()
{
    static const QStringList presets{
        QStringLiteral("工作"), QStringLiteral("学习"), QStringLiteral("生活"), QStringLiteral("健康"),
        QStringLiteral("关系"), QStringLiteral("灵感"), QStringLiteral("出行"), QStringLiteral("财务"),
    };
    return presets;
}

const QHash<QString, QString>& tagAliases()
{
    static const QHash<QString, QString> aliases = [] {
        struct Group {
            const char16_t* target;
            // Groups with fewer than four synonyms leave null pointers in the remaining slots,
            // which the loop below has to skip.
            std::array<const char16_t*, 4> synonyms;
        };
        static constexpr Group groups[] = {
            {u"工作", {u"职场", u"办公", u"职业"}},
            {u"阅读", {u"读书", u"书籍", u"看书"}},
            {u"社交", {u"聚会", u"朋友聚会", u"朋友聚餐", u"交友"}},
            {u"音乐", {u"听歌", u"歌曲", u"音乐喜好"}},
            {u"产品", {u"产品设计", u"产品开发", u"产品需求"}},
            {u"行政", {u"手续", u"备案", u"证件", u"报销"}},
            {u"计划", {u"规划", u"安排", u"日程", u"待办"}},
            {u"会议", {u"开会", u"讨论会", u"会务"}},
            {u"复盘", {u"总结", u"回顾", u"周报"}},
            {u"运动", {u"锻炼", u"健身", u"跑步", u"散步"}},
            {u"饮食", {u"吃饭", u"餐饮", u"做饭"}},
            {u"睡眠", {u"休息", u"睡觉", u"作息"}},
            {u"家庭", {u"家人", u"亲人"}},
            {u"朋友", {u"好友", u"友情"}},
            {u"旅行", {u"旅游", u"游玩", u"行程"}},
            {u"购物", {u"消费", u"购买"}},
            {u"理财", {u"投资", u"存钱", u"预算"}},
            {u"情绪", {u"心情", u"感受"}},
        };
        QHash<QString, QString> map;
        for (const Group& group : groups)
            for (const char16_t* synonym : group.synonyms)
                if (synonym)
                    map.insert(QString::fromUtf16(synonym), QString::fromUtf16(group.target));
        return map;
    }();
    return aliases;
}

// The order of steps counts: "# 朋友 聚会!" loses "#", then the outer space and "!", then the inner
// space, and only then matches the alias that gives "社交". The limit of 12 applies to the cleaned
// text before the alias lookup. The lookup is done once, so an alias target must not itself be a
// synonym.
std::optional<QString> normalizeTag(const QString& text)
{
    QString cleaned = text;
    cleaned.remove(QLatin1Char('#'));
    cleaned = trimClasses(cleaned);
    cleaned.remove(QLatin1Char(' '));
    if (cleaned.isEmpty() || characterCount(cleaned) > 12)
        return std::nullopt;
    const auto alias = tagAliases().constFind(canonical(cleaned));
    if (alias != tagAliases().constEnd())
        return *alias;
    return cleaned;
}

// Repeats are found after alias mapping, and the first one stays. For example 旅行, 学习, 职场, 旅游 gives
// 工作, 学习, 旅行: 职场 maps to 工作, 旅游 repeats 旅行, and presets move ahead of the others, which keep their
// input order.
QStringList normalizeTags(const QStringList& tags, std::optional<qsizetype> limit)
{
    QSet<QString> seen;
    QStringList presets;
    QStringList others;
    for (const QString& tag : tags) {
        const std::optional<QString> cleaned = normalizeTag(tag);
        if (!cleaned)
            continue;
        const QString key = canonical(*cleaned);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        (presetIndex(*cleaned) >= 0 ? presets : others).append(*cleaned);
    }
    std::stable_sort(presets.begin(), presets.end(),
                     [](const QString& a, const QString& b) { return presetIndex(a) < presetIndex(b); });
    QStringList result = presets + others;
    // Cuts after sorting, so presets take the places first; a negative limit gives an empty list.
    if (limit)
        result = result.mid(0, std::max<qsizetype>(*limit, 0));
    return result;
}

QStringList extractHashtags(const QString& text)
{
    // The "#" must not follow a letter, digit or underscore, so "C#5" gives nothing. The closing
    // lookahead makes a run of 13 or more characters fail as a whole instead of yielding its first
    // 12.
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\p{L}\p{N}_])#([\p{L}\p{N}_-]{1,12})(?![\p{L}\p{N}_-]))"));
    if (!pattern.isValid())
        return {};
    QStringList found;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart(1) < 0)
            continue;
        found.append(match.captured(1));
    }
    return normalizeTags(found);
}

// The primary tag may be a synonym: 职场 passes as 工作, while 旅行 is no preset and gives nothing. A
// result has two or three tags, the preset first.
std::optional<QStringList> buildAITagList(const QString& primary, const QStringList& others)
{
    const std::optional<QString> category = normalizeTag(primary);
    if (!category || presetIndex(*category) < 0)
        return std::nullopt;
    QStringList rest;
    // Normalizes without a limit, because presets sort to the front and would use up the places
    // before being dropped here.
    for (const QString& tag : normalizeTags(others))
        if (presetIndex(tag) < 0)
            rest.append(tag);
    if (rest.isEmpty())
        return std::nullopt;
    QStringList result{*category};
    result += rest.mid(0, 2);
    return result;
}

} // namespace pinwharf
