/*
 * Works out what the review cards and tool tiles show, as functions that take notes, settings, a
 * calendar or a profile and return plain values without touching a widget. For the cards, the
 * caller first picks a random note and yesterday's note, then hands both with the follow-up to
 * cards(), which decides which appear. For the tiles, counts of days and eligible notes go in and
 * a filled tile value comes out. The profile goes through mbtiInsight() first, because
 * mbtiTileState() does not check the note count again once it is given a guess.
 */
#include "ui/today/review/TodayReviewRules.h"

#include "platform/CountText.h"
#include "platform/Placeholders.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <initializer_list>

namespace pinwharf {

// The section gives its card widgets these same strings as object names. The empty string is
// reached only by a value outside the enum.
QString TodayReviewCard::identity() const
{
    switch (kind) {
    case Kind::random: return QStringLiteral("random");
    case Kind::echo: return QStringLiteral("echo");
    case Kind::followUp: return QStringLiteral("followUp");
    }
    return {};
}

namespace today_review {

namespace {

/// Integers in the app language's locale, placed into a looked-up format.
QString fillReviewCounts(const QString& key, std::initializer_list<qint64> values)
{
    const QLocale locale = AppLanguage::current().locale();
    QStringList args;
    for (qint64 value : values)
        args.push_back(locale.toString(value));
    // The first count picks the plural form.
    return fillPlaceholders(values.size() > 0 ? L(key, *values.begin()) : L(key), args);
}

} // namespace

// A chosen note that has left the list gives way to the first visible note, so the card does not
// go empty.
std::optional<NoteRecord> randomNote(const QList<NoteRecord>& visible, const std::optional<QUuid>& chosen)
{
    if (chosen)
        for (const NoteRecord& note : visible)
            if (note.id == *chosen)
                return note;
    if (visible.isEmpty())
        return std::nullopt;
    return visible.first();
}

QList<QUuid> randomCandidates(const QList<NoteRecord>& visible, const std::optional<NoteRecord>& shown)
{
    QList<QUuid> ids;
    // With A, B and C visible and B shown the result is A and C; with one note, already shown, it
    // is empty and there is nothing to draw from.
    for (const NoteRecord& note : visible)
        if (!shown || note.id != shown->id)
            ids.push_back(note.id);
    return ids;
}

std::optional<NoteRecord> yesterdayEcho(const QList<NoteRecord>& visible, Date now, const ZonedCalendar& calendar)
{
    const QDate yesterday = calendar.day(now).addDays(-1);
    // Invalid dates compare equal, so without this exit a note whose day is invalid would count as
    // yesterday's.
    if (!yesterday.isValid())
        return std::nullopt;
    std::optional<NoteRecord> latest;
    // The strict comparison keeps the earlier entry on a tie: with notes at 09:00, 21:00 and 21:00
    // the first 21:00 one stays.
    for (const NoteRecord& note : visible)
        if (calendar.day(note.createdAt) == yesterday && (!latest || note.createdAt > latest->createdAt))
            latest = note;
    return latest;
}

QList<TodayReviewCard> cards(const CardSettings& settings, const std::optional<NoteRecord>& random,
                             const std::optional<NoteRecord>& echo,
                             const std::optional<HomeFollowUpSuggestion>& followUp)
{
    QList<TodayReviewCard> out;
    if (settings.random && random)
        out.push_back({.kind = TodayReviewCard::Kind::random, .note = *random, .followUp = {}});
    // The duplicate check counts only when the random card is really shown: with that card
    // switched off, the same note still appears as yesterday's.
    if (settings.echo && echo && !(settings.random && random && random->id == echo->id))
        out.push_back({.kind = TodayReviewCard::Kind::echo, .note = *echo, .followUp = {}});
    if (settings.followUp && followUp)
        out.push_back({.kind = TodayReviewCard::Kind::followUp, .note = {}, .followUp = *followUp});
    return out;
}

QString displayText(const NoteRecord& note, const QHash<QUuid, QString>& plainTextByNoteID)
{
    // value() yields an empty string for a note missing from the hash, so such a note also falls
    // back to its title, which is returned untrimmed.
    const QString text = plainTextByNoteID.value(note.id).trimmed();
    return text.isEmpty() ? note.title : text;
}

qsizetype distinctRecordDayCount(const QList<NoteRecord>& notes, const ZonedCalendar& calendar)
{
    QSet<QDate> days;
    for (const NoteRecord& note : notes)
        days.insert(calendar.day(note.createdAt));
    return days.size();
}

std::optional<PersonalMemoryPlayfulInsight> mbtiInsight(qsizetype eligibleNotes, const PersonalMemoryProfile& profile)
{
    if (eligibleNotes < kRequiredEligibleNotes || profile.insightSchemaVersion < kFirstGuessSchemaVersion)
        return std::nullopt;
    return profile.playfulInsight;
}

QString mbtiSubtitle(const PersonalMemoryPlayfulInsight& insight, AppLanguage resolvedLanguage)
{
    // One Han character anywhere in the detail is enough to replace it; the pattern is compiled
    // once.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    const QString detail = insight.detail.trimmed();
    if (resolvedLanguage == AppLanguage::english && detail.contains(han)) {
        const QLocale locale = AppLanguage::current().locale();
        return fillPlaceholders(L(QStringLiteral("根据近期随手记中的表达方式和关注重点，这次趣味推测更接近 %@。"
                                                 "下方四个维度展示了这一组合的典型倾向。")),
                                {locale.toUpper(insight.title)});
    }
    return detail;
}

const QColor& timeReviewTint()
{
    static const QColor tint = QColor::fromRgbF(0.42f, 0.40f, 0.80f);
    return tint;
}

const QColor& mbtiTint()
{
    static const QColor tint = QColor::fromRgbF(0.78f, 0.40f, 0.62f);
    return tint;
}

TodayReviewTileValue timeReviewTile(qsizetype recordDays)
{
    const QString description = L(QStringLiteral("按时间范围查看阶段总结和随手记索引"));
    TodayReviewTileValue value;
    value.title = L(QStringLiteral("时间回顾"));
    // Three recorded days give 5 - 3 = 2 days still needed; from five days on the plain
    // description appears. The tile stays enabled in both cases.
    value.subtitle = recordDays < kRequiredRecordDays
        ? fillReviewCounts(QStringLiteral("数据还不够，还需在 %lld 个不同日期留下记录。"), {kRequiredRecordDays - recordDays})
        : description;
    value.systemImage = QStringLiteral("clock.arrow.circlepath");
    value.tint = timeReviewTint();
    value.trailing = TodayReviewTrailing::chevron;
    value.isEnabled = true;
    value.helpText = description;
    return value;
}

TodayMBTITileState mbtiTileState(qsizetype eligibleNotes, const std::optional<PersonalMemoryPlayfulInsight>& insight,
                                 bool isGenerating, bool isRevealed)
{
    // An existing guess wins over the other checks, so the tile keeps it while a new one is
    // generated. Without one, 3 eligible notes mean locked even during generation, and 7 mean
    // progress or refresh.
    if (insight)
        return isRevealed ? TodayMBTITileState::revealed : TodayMBTITileState::teaser;
    if (eligibleNotes < kRequiredEligibleNotes)
        return TodayMBTITileState::locked;
    return isGenerating ? TodayMBTITileState::progress : TodayMBTITileState::refresh;
}

TodayReviewTileValue mbtiTile(qsizetype eligibleNotes, const std::optional<PersonalMemoryPlayfulInsight>& insight,
                              bool isGenerating, bool isRevealed)
{
    TodayReviewTileValue value;
    value.title = L(QStringLiteral("MBTI 趣味推测"));
    value.systemImage = QStringLiteral("theatermasks");
    value.tint = mbtiTint();
    switch (mbtiTileState(eligibleNotes, insight, isGenerating, isRevealed)) {
    case TodayMBTITileState::locked:
        // With 3 eligible notes the arguments are 3 and 2. The 5 in the format is plain text and
        // must change together with kRequiredEligibleNotes.
        value.subtitle = fillReviewCounts(QStringLiteral("至少需要 5 条随手记，目前有 %1$lld 条，还差 %2$lld 条。"),
                                          {eligibleNotes, std::max<qint64>(0, kRequiredEligibleNotes - eligibleNotes)});
        value.trailing = TodayReviewTrailing::locked;
        value.isEnabled = false;
        break;
    case TodayMBTITileState::refresh:
        value.subtitle = L(QStringLiteral("点击更新记忆后生成"));
        value.trailing = TodayReviewTrailing::refresh;
        break;
    case TodayMBTITileState::progress:
        value.subtitle = L(QStringLiteral("正在生成趣味推测…"));
        value.trailing = TodayReviewTrailing::progress;
        value.isEnabled = false;
        break;
    case TodayMBTITileState::teaser:
        value.subtitle = L(QStringLiteral("点击揭晓"));
        value.helpText = L(QStringLiteral("揭晓 MBTI 趣味推测"));
        break;
    case TodayMBTITileState::revealed:
        value.title = insight->title;
        value.subtitle = mbtiSubtitle(*insight, AppLanguage::current().resolved());
        value.helpText = L(QStringLiteral("查看详细解析"));
        break;
    }
    return value;
}

} // namespace today_review

} // namespace pinwharf
