/*
 * Asks the AI which of the user's tags mean the same thing and turns the reply into a map from
 * alias to canonical tag. The tag counts are sorted, cut and joined into one message, sent through
 * the gate with a fixed prompt, decoded from JSON and then checked against those same counts. The
 * answer's own shouldMerge is not consulted: the returned flag depends on whether an alias passed
 * the local checks. The code only returns the map and does not apply it.
 */
#include "ai/operations/TagConsolidationOperation.h"

#include "ai/operations/OperationText.h"
#include "model/Tags.h"

#include <QtCore/QLocale>

#include <unicode/coll.h>

#include <algorithm>
#include <memory>

namespace pinwharf {

using namespace operation_text;

namespace {

constexpr qint64 kTagConsolidationMaxTokens = 700;
// The cut follows the sort, so the least used tags are the ones left out. The answer is still
// checked against the full counts, not against these entries.
constexpr qsizetype kEntryLimit = 120;
constexpr qsizetype kConclusionCharacters = 160;

const char16_t* const kConsolidationPrompt[] = {
    u"你负责整理个人笔记的 AI 标签词表。只返回 JSON：",
    u"{",
    u"  \"shouldMerge\":true,",
    u"  \"conclusion\":\"存在含义完全相同、可以安全归并的标签。\",",
    u"  \"groups\":[{\"canonical\":\"阅读\",\"aliases\":[\"读书\",\"书籍\"]}]",
    u"}",
    u"",
    u"规则：",
    u"1. 先独立判断本次是否真的需要合并，不要为了整理而强行制造合并关系。",
    u"2. 存在严格同义词、词形变体、过细的同一概念表达，或“一级分类 + 低复用通用细分词”时，shouldMerge 才能为 true；仅仅相关的概念不得合并。",
    u"3. shouldMerge 为 false 时，groups 必须为空；conclusion 用一句简短中文说明无需合并的原因。",
    u"4. shouldMerge 为 true 时，conclusion 用一句简短中文说明合并依据，再输出可靠的 groups。",
    u"5. canonical 优先选择使用次数更多、2 至 6 个字、未来可复用的通用主题词，也可以选择工作、学习、生活、健康、关系、灵感、出行、财务这八个一级分类。",
    u"6. “一级分类 + 通用细分词”如果没有独立、稳定的复用价值，应归并到对应一级分类。例如：工作方法→工作，生活观察→生活，生活计划→生活。其他由一级分类加上方法、观察、计划等通用细分词或已有主题词构成的过细标签，也按语义判断是否归并到一级分类。",
    u"7. 不要创建原词表不存在的新概念；但可以使用上述八个一级分类或标准主题词作为 canonical。",
    u"8. 没有可靠同义项的标签不要输出。每个 alias 只能出现一次，canonical 不得同时出现在 aliases。",
    u"9. 不要输出解释、Markdown 或 JSON 之外的文字。",
};

/// Finder-like order: the user's locale, case-insensitive, digits compared as numbers; ties by code units so
/// the order is total.
class LocalizedStandardOrder {
public:
    LocalizedStandardOrder()
    {
        // ICU reports a failed creation through the status. The collator is then dropped and
        // comparisons go by code units alone.
        UErrorCode status = U_ZERO_ERROR;
        m_collator.reset(icu::Collator::createInstance(icu::Locale(QLocale().name().toUtf8().constData()), status));
        if (U_FAILURE(status)) {
            m_collator.reset();
            return;
        }
        m_collator->setStrength(icu::Collator::SECONDARY);
        m_collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }

    [[nodiscard]] bool operator()(const QString& a, const QString& b) const
    {
        if (m_collator) {
            UErrorCode status = U_ZERO_ERROR;
            const UCollationResult order =
                m_collator->compare(reinterpret_cast<const UChar*>(a.utf16()), static_cast<int32_t>(a.size()),
                                    reinterpret_cast<const UChar*>(b.utf16()), static_cast<int32_t>(b.size()), status);
            // Equal or failed comparisons fall through to code units: "AI" and "ai" tie here, then
            // 'A' (65) sorts before 'a' (97). Without that, tied tags would depend on the hash's
            // arbitrary iteration order.
            if (U_SUCCESS(status) && order != UCOL_EQUAL)
                return order == UCOL_LESS;
        }
        return a < b;
    }

private:
    std::shared_ptr<icu::Collator> m_collator;
};

// The parameters are values because they must outlive the co_await: tagCounts is needed again to
// check the reply, when a caller's temporary could be gone.
QCoro::Task<AIResult<TagConsolidationResult>> consolidate(AIOperations ops, QHash<QString, qint64> tagCounts)
{
    if (tagCounts.isEmpty())
        co_return TagConsolidationResult{false, QStringLiteral("当前没有可供检查的 AI 标签。"), {}};
    const QString userMessage =
        QStringLiteral("待整理的标签及使用次数：\n") + tagConsolidationEntries(tagCounts).join(u"、");

    const auto reply = co_await ops.gate().request(tagConsolidationSystemPrompt(), userMessage, kTagConsolidationMaxTokens, true);
    if (!reply)
        co_return std::unexpected(reply.error());
    const auto answer = OpenAICompatibleAIService::decodeJSONReply<TagConsolidationResponse>(*reply);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return tagConsolidationResult(*answer, tagCounts);
}

std::optional<QString> normalizedSingleTag(const QString& tag)
{
    const QStringList normalized = normalizeTags({tag});
    if (normalized.isEmpty())
        return std::nullopt;
    return normalized.first();
}

} // namespace

QString tagConsolidationSystemPrompt()
{
    return joinLines(kConsolidationPrompt);
}

QStringList tagConsolidationEntries(const QHash<QString, qint64>& tagCounts)
{
    QList<std::pair<QString, qint64>> pairs;
    pairs.reserve(tagCounts.size());
    for (auto it = tagCounts.constBegin(); it != tagCounts.constEnd(); ++it)
        pairs.append({it.key(), it.value()});
    const LocalizedStandardOrder localized;
    std::sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return localized(a.first, b.first);
    });
    QStringList entries;
    for (qsizetype i = 0; i < pairs.size() && i < kEntryLimit; ++i)
        entries.append(pairs[i].first + u'：' + QString::number(pairs[i].second) + u'条');
    return entries;
}

// An alias is kept only if it survives normalisation, is a counted tag, differs from its canonical
// tag and was not claimed by an earlier group. With counts {阅读: 5, 读书: 2} and the group 阅读 ← [读书,
// 书籍, 阅读], and normalisation changing nothing, the map is {读书 → 阅读}. The canonical tag itself need
// not be counted, since the prompt lets the AI pick a top-level category.
TagConsolidationResult tagConsolidationResult(const TagConsolidationResponse& answer,
                                              const QHash<QString, qint64>& tagCounts)
{
    TagConsolidationResult result;
    for (const auto& group : answer.groups) {
        const auto canonical = normalizedSingleTag(group.canonical);
        if (!canonical)
            continue;
        for (const QString& rawAlias : group.aliases) {
            const auto alias = normalizedSingleTag(rawAlias);
            if (!alias || !tagCounts.contains(*alias) || *alias == *canonical || result.aliasMap.contains(*alias))
                continue;
            result.aliasMap.insert(*alias, *canonical);
        }
    }
    const QString conclusion = answer.conclusion.trimmed();
    // This case comes first because the AI's own conclusion would announce a merge although no
    // suggested alias was accepted.
    if (!answer.groups.isEmpty() && result.aliasMap.isEmpty())
        result.conclusion = QStringLiteral("合并建议没有通过本地可靠性校验，本次不合并。");
    else if (!conclusion.isEmpty())
        result.conclusion = firstCharacters(conclusion, kConclusionCharacters);
    else if (result.aliasMap.isEmpty())
        result.conclusion = QStringLiteral("没有发现可以可靠合并的标签。");
    else
        result.conclusion = QStringLiteral("发现可以安全合并的同义标签。");
    result.shouldMerge = !result.aliasMap.isEmpty();
    return result;
}

QCoro::Task<AIResult<TagConsolidationResult>> AIOperations::consolidateTags(QHash<QString, qint64> tagCounts) const
{
    return consolidate(*this, std::move(tagCounts));
}

} // namespace pinwharf
