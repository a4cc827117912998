/*
 * Converts the personal memory profile and its parts to and from JSON, and renders the profile as
 * plain text for an AI request. Decoding opens a reader, fills a local record key by key and lets
 * the reader's `finish` produce the value or the error, with nested records going through their
 * own decoders. Rendering builds a list of sections: preferences, then older free-form insights if
 * no structured memories are stored, then the memories picked by the retrieval engine. Only the
 * default constructor and the decoder read the shared clock; rendering takes its moment from the
 * caller.
 */
#include "model/PersonalMemoryProfile.h"

#include "model/PersonalMemoryRetrievalEngine.h"
#include "platform/AppLanguage.h"
#include "platform/Clock.h"

#include <algorithm>

namespace pinwharf {

// The pattern shared by the decoders here: `open` fails early with its own error, the individual
// reads are not checked one by one, and `finish` settles the outcome. It has to come last, because
// the record is moved into it.
Decoded<PersonalMemoryInsight> PersonalMemoryInsight::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    PersonalMemoryInsight i;
    r->required(u"id", i.id);
    r->required(u"title", i.title);
    r->required(u"detail", i.detail);
    return r->finish(std::move(i));
}

QJsonValue PersonalMemoryInsight::toJson() const
{
    return JsonWriter().put(QStringLiteral("id"), id).put(QStringLiteral("title"), title).put(QStringLiteral("detail"), detail).object();
}

Decoded<PersonalMemoryPlayfulInsight> PersonalMemoryPlayfulInsight::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    PersonalMemoryPlayfulInsight i;
    r->required(u"title", i.title);
    r->required(u"detail", i.detail);
    return r->finish(std::move(i));
}

QJsonValue PersonalMemoryPlayfulInsight::toJson() const
{
    return JsonWriter().put(QStringLiteral("title"), title).put(QStringLiteral("detail"), detail).object();
}

Decoded<MemoryReviewCitationSnapshot> MemoryReviewCitationSnapshot::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    MemoryReviewCitationSnapshot c;
    r->required(u"number", c.number);
    r->required(u"noteID", c.noteID);
    r->required(u"title", c.title);
    r->required(u"detail", c.detail);
    r->required(u"createdAt", c.createdAt);
    r->required(u"tags", c.tags);
    return r->finish(std::move(c));
}

QJsonValue MemoryReviewCitationSnapshot::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("number"), number)
        .put(QStringLiteral("noteID"), noteID)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("detail"), detail)
        .put(QStringLiteral("createdAt"), createdAt)
        .put(QStringLiteral("tags"), tags)
        .object();
}

Decoded<MemoryReviewSummarySnapshot> MemoryReviewSummarySnapshot::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    MemoryReviewSummarySnapshot s;
    r->required(u"text", s.text);
    r->required(u"contentSignature", s.contentSignature);
    r->required(u"generatedAt", s.generatedAt);
    // The one key of a summary that may be missing. The optional list keeps "no citations
    // recorded" apart from an empty list.
    r->optional(u"citations", s.citations);
    return r->finish(std::move(s));
}

QJsonValue MemoryReviewSummarySnapshot::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("text"), text)
        .put(QStringLiteral("contentSignature"), contentSignature)
        .put(QStringLiteral("generatedAt"), generatedAt)
        .put(QStringLiteral("citations"), citations)
        .object();
}

PersonalMemoryProfile::PersonalMemoryProfile() : updatedAt(Clock::shared().now()) {}

namespace {

// The Chinese text is the argument to the `L` lookup, so changing it here also changes what is
// looked up. There is no default case, which lets a compiler that checks enum switches point out a
// missing category; a value outside the enum yields an empty label.
QString categoryLabel(PersonalMemoryCategory category)
{
    switch (category) {
    case PersonalMemoryCategory::aboutMe: return L(QStringLiteral("关于我"));
    case PersonalMemoryCategory::active: return L(QStringLiteral("正在做"));
    case PersonalMemoryCategory::recentState: return L(QStringLiteral("最近状态"));
    case PersonalMemoryCategory::gentleReminder: return L(QStringLiteral("别忘了"));
    }
    return QString();
}

QString insightSection(const QString& header, const QList<PersonalMemoryInsight>& insights, qsizetype maximum)
{
    QStringList lines;
    for (const PersonalMemoryInsight& insight : insights.mid(0, maximum))
        lines.append(QStringLiteral("- ") + insight.title + QStringLiteral("：") + insight.detail);
    return header + lines.join(QLatin1Char('\n'));
}

} // namespace

// Only the category label goes through the language lookup; the confirmation wording and the
// punctuation stay Chinese whatever the app language is.
QString PersonalMemoryProfile::promptLine(const PersonalMemoryItem& item)
{
    const QString confirmation = item.isUserConfirmed ? QStringLiteral("用户明确表达") : QStringLiteral("AI 推断已接纳");
    return QStringLiteral("- [") + categoryLabel(item.category) + QStringLiteral(" | ") + confirmation + QStringLiteral("] ")
           + item.statement + QStringLiteral("：") + item.detail;
}

QString PersonalMemoryProfile::makePromptContext(Date now) const
{
    QStringList sections;
    // Trimming comes before the emptiness test, so preferences made of blanks alone add no
    // heading.
    const QString trimmedPreferences = preferences.trimmed();
    if (!trimmedPreferences.isEmpty())
        sections.append(QStringLiteral("用户主动提供的偏好：\n") + trimmedPreferences);
    // Tests the stored items, not the ones selected below. A profile whose memories are all
    // expired or denied therefore shows neither the older insights nor any memories, rather than
    // falling back to the insights.
    if (memoryItems.isEmpty()) {
        const QString trimmedSummary = summary.trimmed();
        if (!trimmedSummary.isEmpty())
            sections.append(QStringLiteral("AI 归纳：\n") + trimmedSummary);
        if (!insights.isEmpty())
            sections.append(insightSection(QStringLiteral("用户偏好洞察：\n"), insights, 8));
        if (!recentFocus.isEmpty())
            sections.append(insightSection(QStringLiteral("近期关注：\n"), recentFocus, 6));
        if (!recentState.isEmpty())
            sections.append(insightSection(QStringLiteral("近期状态：\n"), recentState, 4));
        if (!overlooked.isEmpty())
            sections.append(insightSection(QStringLiteral("可能尚未关注：\n"), overlooked, 4));
    }

    QList<PersonalMemoryRetrievalPolicyCandidate> candidates;
    candidates.reserve(memoryItems.size());
    // The initialiser is positional and must follow the field order of the candidate struct:
    // lifecycle text comes before review text. Enums are passed as raw text because the engine
    // compares strings.
    for (const PersonalMemoryItem& item : memoryItems)
        candidates.append({item.id, enumToRaw(item.category), item.updatedAt, item.confidence, enumToRaw(item.lifecycle),
                           enumToRaw(item.reviewStatus), item.expiresAt});
    // At most 4 per category and 16 in all. With four categories 4 × 4 = 16, so the category limit
    // is the one that bites: 10 valid items of a single category still yield only 4.
    const QList<QUuid> chosen = PersonalMemoryRetrievalEngine::selectPolicyCandidates(candidates, now, 4, 16);
    // The engine returns ids, so the items are found again by one walk over the stored list with
    // set lookups. That walk yields stored order, not rank.
    const QSet<QUuid> chosenSet(chosen.begin(), chosen.end());
    QList<PersonalMemoryItem> selected;
    for (const PersonalMemoryItem& item : memoryItems)
        if (chosenSet.contains(item.id))
            selected.append(item);
    // Restores the ranking that the walk above lost. The comparison must stay a strict ordering,
    // or the sort has undefined behaviour.
    std::stable_sort(selected.begin(), selected.end(), &PersonalMemoryItem::comesBefore);
    if (!selected.isEmpty()) {
        QStringList lines;
        // Matching by id takes every item that carries a chosen id, so the limit is applied once
        // more here.
        for (const PersonalMemoryItem& item : selected.mid(0, 16))
            lines.append(promptLine(item));
        sections.append(QStringLiteral("可召回的结构化记忆：\n") + lines.join(QLatin1Char('\n')));
    }
    // No section ends in a line break, so this separator gives exactly one empty line between
    // them; an empty list joins to an empty string.
    return sections.join(QStringLiteral("\n\n"));
}

Decoded<PersonalMemoryProfile> PersonalMemoryProfile::fromJson(const QJsonValue& value, const QString& path)
{
    auto opened = JsonReader::open(value, path);
    if (!opened)
        return std::unexpected(opened.error());
    JsonReader& r = *opened;
    // The Blank constructor skips the clock read of the public one. It leaves `updatedAt` unset,
    // so both branches below have to assign it.
    PersonalMemoryProfile p{Blank{}};
    r.withDefault(u"preferences", p.preferences, QString());
    r.withDefault(u"summary", p.summary, QString());
    r.withDefault(u"insights", p.insights, QList<PersonalMemoryInsight>());
    r.withDefault(u"recentFocus", p.recentFocus, QList<PersonalMemoryInsight>());
    r.withDefault(u"recentState", p.recentState, QList<PersonalMemoryInsight>());
    r.withDefault(u"overlooked", p.overlooked, QList<PersonalMemoryInsight>());
    r.optional(u"playfulInsight", p.playfulInsight);
    r.withDefault(u"memoryItems", p.memoryItems, QList<PersonalMemoryItem>());
    r.withDefault(u"hasCompletedInitialReview", p.hasCompletedInitialReview, false);
    // Must overwrite the member's initial value, which is the current version. Without the
    // explicit 0, a file lacking this key would pass for one written by the current generation.
    r.withDefault(u"insightSchemaVersion", p.insightSchemaVersion, qint64(0));
    r.optional(u"generatedAt", p.generatedAt);
    // Not a plain default: the clock is read only when the key is missing, and a key that is
    // present goes through the required read instead of being quietly replaced by the current
    // time.
    if (r.has(u"updatedAt"))
        r.required(u"updatedAt", p.updatedAt);
    else
        p.updatedAt = Clock::shared().now();
    r.optional(u"lastDigestSignature", p.lastDigestSignature);
    r.withDefault(u"reviewSummaries", p.reviewSummaries, QMap<QString, MemoryReviewSummarySnapshot>());
    return r.finish(std::move(p));
}

QJsonValue PersonalMemoryProfile::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("preferences"), preferences)
        .put(QStringLiteral("summary"), summary)
        .put(QStringLiteral("insights"), insights)
        .put(QStringLiteral("recentFocus"), recentFocus)
        .put(QStringLiteral("recentState"), recentState)
        .put(QStringLiteral("overlooked"), overlooked)
        .put(QStringLiteral("playfulInsight"), playfulInsight)
        .put(QStringLiteral("memoryItems"), memoryItems)
        .put(QStringLiteral("hasCompletedInitialReview"), hasCompletedInitialReview)
        .put(QStringLiteral("insightSchemaVersion"), insightSchemaVersion)
        .put(QStringLiteral("generatedAt"), generatedAt)
        .put(QStringLiteral("updatedAt"), updatedAt)
        .put(QStringLiteral("lastDigestSignature"), lastDigestSignature)
        .put(QStringLiteral("reviewSummaries"), reviewSummaries)
        .object();
}

// Covers the same fields as the memberwise equality, `updatedAt` included, so profiles with equal
// content but different update times count as different. The two `add` calls form one chain.
size_t qHash(const PersonalMemoryProfile& p, size_t seed)
{
    return RecordHasher(seed)
        .add(p.preferences, p.summary, p.insights, p.recentFocus, p.recentState, p.overlooked, p.playfulInsight)
        .add(p.memoryItems, p.hasCompletedInitialReview, p.insightSchemaVersion, p.generatedAt, p.updatedAt,
             p.lastDigestSignature, p.reviewSummaries)
        .result();
}

} // namespace pinwharf
