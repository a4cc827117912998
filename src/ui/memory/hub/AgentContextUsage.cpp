/*
 * Decodes a JSON array of agent usage records and derives what is shown about them: action
 * sentences, time labels, a recent window, the notes used most, groups per day and a stacked chart
 * per day with its geometry. The functions keep no state between calls; the moment "now" and the
 * time zone are passed in where they matter. Day boundaries come from two small helpers, so
 * windows, groups and chart columns agree for the same zone. Raw agent names are reduced to an
 * `AgentIdentity` key, which links the groups, the chart counts and the drawn segments.
 */
#include "ui/memory/hub/AgentContextUsage.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Characters.h"
#include "platform/Json.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

// The day depends on the zone: 23:30 in UTC is already the next day at UTC+8.
QDate usageCivilDay(Date moment, const QTimeZone& zone)
{
    return moment.toDateTime(zone).date();
}

// `startOfDay` yields the first moment that exists on that day, which is not 00:00 where a clock
// change skips midnight. Work with dates and convert at the end, as the callers do; stepping by 24
// hours would drift across days of 23 or 25 hours.
Date usageDayStartOf(QDate day, const QTimeZone& zone)
{
    return Date::fromDateTime(day.startOfDay(zone));
}

// Absent and null are the same; a present value of another type breaks the record.
bool readOptionalUsageString(const QJsonObject& object, QLatin1StringView key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// A missing key reads as undefined, so absent, null and wrongly typed values all fail here. An
// empty string passes. `out` is left untouched on failure.
bool readRequiredUsageString(const QJsonObject& object, QLatin1StringView key, QString& out)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// Replaces the locale's zone with the caller's, so that a formatted date names the same day that
// `usageCivilDay` computes.
DateTextLocale usageDateLocale(const QTimeZone& zone)
{
    DateTextLocale where = DateTextLocale::current();
    where.timeZoneID = zone.id();
    return where;
}

} // namespace

// Rejects the whole record as soon as one field breaks its rule, and the partly filled entry is
// dropped. `noteIDs` is the exception, since bad content there costs just the ids.
std::optional<AgentContextUsageEntry> decodeAgentContextUsageEntry(const QJsonValue& element)
{
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject object = element.toObject();
    AgentContextUsageEntry entry;
    if (!readRequiredUsageString(object, QLatin1StringView("id"), entry.id)
        || !readRequiredUsageString(object, QLatin1StringView("agent"), entry.agent)
        || !readOptionalUsageString(object, QLatin1StringView("actor"), entry.actor)
        || !readRequiredUsageString(object, QLatin1StringView("tool"), entry.tool)
        || !readRequiredUsageString(object, QLatin1StringView("kind"), entry.kind))
        return std::nullopt;
    std::optional<QString> purpose;
    if (!readOptionalUsageString(object, QLatin1StringView("purpose"), purpose))
        return std::nullopt;
    // An absent or null purpose becomes an empty string, which `usageActionWithPurpose` treats as
    // no purpose.
    entry.purpose = purpose.value_or(QString());

    // Lenient: any other shape, or one non-string, gives no ids; the record stays.
    const QJsonValue ids = object.value(QLatin1StringView("noteIDs"));
    if (ids.isArray()) {
        const QJsonArray array = ids.toArray();
        const bool allStrings = std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isString(); });
        if (allStrings) {
            // Here the strings are judged one by one: a string that is no UUID is skipped and its
            // neighbours stay, whereas a single number in the array has already discarded them
            // all.
            for (const QJsonValue& v : array) {
                if (const auto id = parseUuid(v.toString()))
                    entry.noteIDs.append(*id);
            }
        }
    }

    // Without an explicit count the parsed ids are counted, not the array's elements: three
    // strings of which one is no UUID give 2. An explicit count is taken as it stands, even when
    // it differs from the number of ids.
    const QJsonValue count = object.value(QLatin1StringView("noteCount"));
    if (count.isUndefined() || count.isNull()) {
        entry.noteCount = entry.noteIDs.size();
    } else {
        const auto decoded = JsonCodec<qint64>::decode(count, jsonNoPath());
        if (!decoded)
            return std::nullopt;
        entry.noteCount = *decoded;
    }

    if (!readOptionalUsageString(object, QLatin1StringView("projectID"), entry.projectID))
        return std::nullopt;

    // The creation time is mandatory and must be finite, because the sorting and the day windows
    // compare it.
    const QJsonValue created = object.value(QLatin1StringView("createdAt"));
    if (!created.isDouble() || !std::isfinite(created.toDouble()))
        return std::nullopt;
    entry.createdAt = Date(created.toDouble());
    return entry;
}

// An unparsable file or a root that is not an array gives an empty list, while a broken element
// costs just itself. The result is ordered newest first.
QList<AgentContextUsageEntry> decodeAgentContextUsageFile(const QByteArray& bytes)
{
    const auto parsed = parseJson(bytes);
    if (!parsed || !parsed->isArray())
        return {};
    const QJsonArray array = parsed->toArray();
    QList<AgentContextUsageEntry> entries;
    entries.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (auto entry = decodeAgentContextUsageEntry(element))
            entries.append(std::move(*entry));
    }
    sortUsageByCreatedAt(entries);
    return entries;
}

// The sort is stable, so records with equal times keep the order they had in the file.
void sortUsageByCreatedAt(QList<AgentContextUsageEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AgentContextUsageEntry& a, const AgentContextUsageEntry& b) { return a.createdAt > b.createdAt; });
}

// ---- Identities ------------------------------------------------------------------------------------------

AgentIdentity AgentIdentity::fromAgent(const QString& agent)
{
    // Aliases collapse into one key here, so "codex-local" and "codex" count as the same agent.
    // The comparison is exact and case-sensitive: "Codex" would fall through to the last return
    // and get a key of its own.
    if (agent == QLatin1String("codex-local") || agent == QLatin1String("codex"))
        return {QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("C"), 0};
    if (agent == QLatin1String("claude-code"))
        return {QStringLiteral("claude-code"), QStringLiteral("Claude Code"), QStringLiteral("A"), 1};
    if (agent == QLatin1String("kelvo-macos") || agent == QLatin1String("penrill"))
        return {QStringLiteral("penrill"), L(QStringLiteral("文珞 AI")), firstCharacters(QStringLiteral("文珞"), 1), 2};
    if (agent == QLatin1String("cursor"))
        return {QStringLiteral("cursor"), QStringLiteral("Cursor"), QStringLiteral("Cu"), 3};
    // An unknown agent is its own key and name. It shares slot 3 with Cursor, and therefore also
    // its colour, so in a chart the name is what tells them apart.
    return {agent, agent, firstCharacters(agent, 1).toUpper(), 3};
}

// Connection names are free text, so this searches for a substring regardless of case. The order
// of the tests decides mixed names: "Claude in Cursor" becomes claude-code. A name without a match
// goes to `fromAgent` unchanged, where the exact aliases still apply.
AgentIdentity AgentIdentity::fromConnectionName(const QString& name)
{
    const QString lower = name.toLower();
    if (lower.contains(QLatin1String("claude")))
        return fromAgent(QStringLiteral("claude-code"));
    if (lower.contains(QLatin1String("codex")))
        return fromAgent(QStringLiteral("codex"));
    if (lower.contains(QLatin1String("cursor")))
        return fromAgent(QStringLiteral("cursor"));
    return fromAgent(name);
}

QColor AgentIdentity::color(ColorScheme scheme) const
{
    const bool dark = scheme == ColorScheme::dark;
    switch (slot) {
    case 0: return dark ? QColor(26, 159, 148) : QColor(0, 150, 140);
    case 1: return dark ? QColor(125, 111, 220) : QColor(106, 90, 205);
    case 2: return dark ? QColor(201, 118, 60) : QColor(208, 112, 47);
    default: return AppColor::appSecondaryText(scheme);
    }
}

// Entries keep their input order within a group, so newest-first input gives newest-first groups.
QHash<QString, QList<AgentContextUsageEntry>> groupUsageByAgent(const QList<AgentContextUsageEntry>& entries)
{
    QHash<QString, QList<AgentContextUsageEntry>> groups;
    for (const AgentContextUsageEntry& entry : entries)
        groups[AgentIdentity::fromAgent(entry.agent).key].append(entry);
    return groups;
}

void sortAgentIdentities(QList<AgentIdentity>& identities)
{
    std::stable_sort(identities.begin(), identities.end(), [](const AgentIdentity& a, const AgentIdentity& b) {
        // The slot decides first, then the name by character code, which puts capitals before
        // small letters: within slot 3, "Cursor" comes before "abc".
        if (a.slot != b.slot)
            return a.slot < b.slot;
        return QStringView(a.name).compare(QStringView(b.name), Qt::CaseSensitive) < 0;
    });
}

// ---- Wording ---------------------------------------------------------------------------------------------

QString usageCountText(qint64 count)
{
    QLocale locale = AppLanguage::current().locale();
    // Suppresses thousands separators, so 1234 appears as "1234" and not "1,234".
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(count);
}

QString usageActionText(const AgentContextUsageEntry& entry)
{
    struct Wording {
        const char* tool;
        const char16_t* text;
    };
    // Matched against the exact tool name. Texts without a placeholder describe actions on a
    // single item, so their wording does not show the count.
    static constexpr Wording byTool[] = {
        {"search_objects", u"搜索时用到了 %lld 条随手记"}, {"list_notes", u"浏览了 %lld 条随手记"},
        {"resolve_object", u"打开了 %lld 条随手记"},       {"render_note_reader", u"读了 %lld 条随手记的全文"},
        {"read_attachment", u"看了 %lld 条随手记里的附件"}, {"save_note", u"存了一条新随手记"},
        {"update_note", u"改了 %lld 条随手记"},             {"delete_note", u"删了 %lld 条随手记"},
        {"update_memory", u"改了一条记忆"},                 {"delete_memory", u"删了一条记忆"},
    };
    QString format;
    for (const Wording& w : byTool) {
        if (entry.tool == QLatin1String(w.tool)) {
            format = QString::fromUtf16(w.text);
            break;
        }
    }
    // Tools outside the table end up here. `propose_memory` cannot be a table row because its
    // wording depends on whether the entry has a project; the remaining tools are worded as a read
    // or a write.
    if (format.isEmpty()) {
        if (entry.tool == QLatin1String("propose_memory"))
            format = entry.projectID ? QStringLiteral("记下了一条项目进度") : QStringLiteral("提了一条关于你的记忆");
        else
            format = entry.isWrite() ? QStringLiteral("写回了 %lld 条随手记") : QStringLiteral("读了 %lld 条随手记");
    }
    // The number shown is at least 1, so a record with `noteCount` 0 still reads as one note.
    const qint64 count = std::max<qint64>(entry.noteCount, 1);
    return fillPlaceholders(L(format, count), {usageCountText(count)});
}

QString usageActionWithPurpose(const AgentContextUsageEntry& entry)
{
    const QString action = usageActionText(entry);
    const QString purpose = entry.purpose.trimmed();
    if (purpose.isEmpty())
        return action;
    // The numbered placeholders let a translation put the action before the purpose.
    return fillPlaceholders(L(QStringLiteral("为「%1$@」%2$@")), {purpose, action});
}

QString usageTimeText(Date createdAt, Date now, const QTimeZone& zone)
{
    const DateTextLocale where = usageDateLocale(zone);
    // Compares calendar days, not elapsed time: at 00:10, an entry from 23:50 is twenty minutes
    // old but already shows its month and day.
    if (usageCivilDay(createdAt, zone) == usageCivilDay(now, zone))
        return fillPlaceholders(L(QStringLiteral("今天 %@")), {formatShortTime(createdAt, where)});
    return formatMonthDay(createdAt, where);
}

// ---- Windows, counts and groups --------------------------------------------------------------------------

Date usageDayStart(Date moment, const QTimeZone& zone)
{
    return usageDayStartOf(usageCivilDay(moment, zone), zone);
}

QList<AgentContextUsageEntry> recentUsageEntries(const QList<AgentContextUsageEntry>& entries, Date now,
                                                 const QTimeZone& zone)
{
    // The window counts today as one of its days, hence the minus 1: if `kDayCount` were 7, it
    // would begin at the start of the day six days back. There is no upper limit, so entries later
    // than `now` are kept.
    const Date windowStart = usageDayStartOf(usageCivilDay(now, zone).addDays(-(UsageChartModel::kDayCount - 1)), zone);
    QList<AgentContextUsageEntry> recent;
    for (const AgentContextUsageEntry& entry : entries) {
        if (entry.createdAt >= windowStart)
            recent.append(entry);
    }
    return recent;
}

void sortNoteUsageCounts(QList<NoteUsageCount>& counts)
{
    // Ties in the count go to the note with the later display date. If that is equal too, the
    // incoming order stands, which for `mostUsedNotes` is the order of first appearance.
    std::stable_sort(counts.begin(), counts.end(), [](const NoteUsageCount& a, const NoteUsageCount& b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.note.displayDate() > b.note.displayDate();
    });
}

QList<NoteUsageCount> mostUsedNotes(const QList<AgentContextUsageEntry>& entries,
                                    const std::function<std::optional<NoteRecord>(const QUuid&)>& lookup,
                                    qsizetype limit)
{
    // The hash counts and the list remembers the order, because iterating a QHash has no
    // dependable order. An id listed twice in one entry counts twice.
    QHash<QUuid, int> occurrences;
    QList<QUuid> firstSeen;
    for (const AgentContextUsageEntry& entry : entries) {
        for (const QUuid& id : entry.noteIDs) {
            if (!occurrences.contains(id))
                firstSeen.append(id);
            ++occurrences[id];
        }
    }
    QList<NoteUsageCount> counts;
    for (const QUuid& id : firstSeen) {
        // Notes that `lookup` cannot find are dropped before the limit applies, so they take no
        // place from notes that exist.
        if (auto note = lookup(id))
            counts.append({std::move(*note), occurrences.value(id)});
    }
    sortNoteUsageCounts(counts);
    if (counts.size() > limit)
        counts.resize(limit);
    return counts;
}

QList<UsageDayGroup> groupUsageByDay(const QList<AgentContextUsageEntry>& entries, const QTimeZone& zone)
{
    QList<UsageDayGroup> groups;
    // Maps a day to its position in `groups`. These positions hold only until the sort below, so
    // no lookup may follow it.
    QHash<QDate, qsizetype> indexOfDay;
    for (const AgentContextUsageEntry& entry : entries) {
        const QDate day = usageCivilDay(entry.createdAt, zone);
        auto it = indexOfDay.constFind(day);
        if (it == indexOfDay.constEnd()) {
            // The size is read before the append, which makes it the index of the group added on
            // the next line.
            it = indexOfDay.insert(day, groups.size());
            groups.append({usageDayStartOf(day, zone), {}});
        }
        groups[*it].entries.append(entry);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const UsageDayGroup& a, const UsageDayGroup& b) { return a.day > b.day; });
    return groups;
}

// ---- Chart model -----------------------------------------------------------------------------------------

int UsageChartDay::total() const
{
    int sum = 0;
    for (int c : counts)
        sum += c;
    return sum;
}

UsageChartModel UsageChartModel::make(const QList<AgentContextUsageEntry>& entries, Date now, const QTimeZone& zone)
{
    UsageChartModel model;
    const QDate today = usageCivilDay(now, zone);
    // The days run from oldest to newest, with today last. `upper_bound` below needs that order,
    // and the label functions take the last day to be today.
    for (int offset = -(kDayCount - 1); offset <= 0; ++offset)
        model.days.append({usageDayStartOf(today.addDays(offset), zone), {}});
    // Day boundaries once, rather than a calendar conversion per record: the record of a day lies in
    // [start of that day, start of the next).
    const Date windowEnd = usageDayStartOf(today.addDays(1), zone);

    // The first map caches identities by raw agent name; the second holds them by key, so that
    // aliases appear once in the legend.
    QHash<QString, AgentIdentity> identityOfAgent;
    QHash<QString, AgentIdentity> identities;
    for (const AgentContextUsageEntry& entry : entries) {
        // Reads and writes are counted over the whole input, before the window check. Pass entries
        // already limited to the window if the totals should match the columns.
        if (entry.isWrite())
            ++model.writes;
        else
            ++model.reads;
        if (entry.createdAt < model.days.first().date || !(entry.createdAt < windowEnd))
            continue;
        // Finds the first day that starts after the entry; the one before it is the entry's day.
        // An entry exactly at the start of day 1 finds day 2 and lands in 1. The check above rules
        // out index -1.
        const auto after = std::upper_bound(model.days.cbegin(), model.days.cend(), entry.createdAt,
                                            [](Date d, const UsageChartDay& day) { return d < day.date; });
        const qsizetype index = (after - model.days.cbegin()) - 1;
        auto known = identityOfAgent.constFind(entry.agent);
        if (known == identityOfAgent.constEnd())
            known = identityOfAgent.insert(entry.agent, AgentIdentity::fromAgent(entry.agent));
        identities.insert(known->key, *known);
        ++model.days[index].counts[known->key];
    }
    model.agents = identities.values();
    // Hash order is arbitrary; the name breaks every tie of slot except equal names, which share a key.
    sortAgentIdentities(model.agents);

    int peak = 0;
    for (const UsageChartDay& day : model.days)
        peak = std::max(peak, day.total());
    // Rounds the peak up to a multiple of 4: 5 gives 8, 9 gives 12. An empty chart has peak 0 and
    // still gets a scale of 4, which keeps the division in `segments` from being by zero.
    const int rounded = 4 * ((peak + 3) / 4);
    model.scaleMax = rounded < 5 ? 4 : rounded;
    return model;
}

namespace UsageChartGeometry {

QList<Segment> segments(const UsageChartModel& model, int index, double plotWidth)
{
    QList<Segment> out;
    if (index < 0 || index >= model.days.size() || model.days.isEmpty())
        return out;
    const UsageChartDay& day = model.days[index];
    const double columnWidth = plotWidth / model.days.size();
    // A bar takes half its column, up to 22, and is centred: a column of 20 gives a bar of 10 with
    // 5 on either side, a column of 60 gives 22 with 19.
    const double width = std::min(columnWidth / 2, 22.0);
    const double x = columnWidth * index + (columnWidth - width) / 2;
    const double unit = kPlotHeight / model.scaleMax;

    // Agents without entries on this day are left out first, so that `top` marks the highest
    // segment actually drawn. The pointers refer into `model.agents`, which does not change here.
    QList<const AgentIdentity*> present;
    for (const AgentIdentity& agent : model.agents) {
        if (day.counts.value(agent.key) > 0)
            present.append(&agent);
    }
    // Drawn bottom-up: the first agent at the bottom, the last on top with the full height.
    double bottom = kPlotHeight;
    for (qsizetype i = 0; i < present.size(); ++i) {
        const bool top = i == present.size() - 1;
        const double nominal = day.counts.value(present[i]->key) * unit;
        // The gap is cut from the lower segment, so the stack still ends at the day's total. With
        // a unit of 10 and a gap of 2, counts 3 and 2 give heights 28 and 20, 50 together with the
        // gap. The minimum of 1 keeps a tiny share visible.
        const double height = std::max(1.0, top ? nominal : nominal - kSegmentGap);
        out.append({present[i]->key, x, bottom - height, width, height, top});
        bottom -= height + (top ? 0 : kSegmentGap);
    }
    return out;
}

double tooltipX(double plotWidth, int columnCount, int index)
{
    if (columnCount <= 0)
        return 0;
    const double columnWidth = plotWidth / columnCount;
    // Centres the tooltip on the column and then keeps it inside the plot. With a plot of 300, ten
    // columns and a tooltip of 100, index 0 gives 0, index 5 gives 115 and index 9 gives 200.
    return std::min(plotWidth - kTooltipWidth, std::max(columnWidth * (index + 0.5) - kTooltipWidth / 2, 0.0));
}

QStringList dateLabels(const UsageChartModel& model, const QTimeZone& zone)
{
    QStringList labels;
    const DateTextLocale where = usageDateLocale(zone);
    for (qsizetype i = 0; i < model.days.size(); ++i) {
        // Dates appear at odd positions, and the others get a space so that there is one label per
        // column. With 14 days, positions 1 to 11 alternate, 12 is blank and 13 is today.
        if (i == model.days.size() - 1)
            labels.append(L(QStringLiteral("今天")));
        else if (i % 2 == 1)
            labels.append(formatMonthDayNumeric(model.days[i].date, where));
        else
            labels.append(QStringLiteral(" "));
    }
    return labels;
}

QString dayName(const UsageChartModel& model, int index, const QTimeZone& zone)
{
    if (index == model.days.size() - 1)
        return L(QStringLiteral("今天"));
    return formatMonthDay(model.days.value(index).date, usageDateLocale(zone));
}

QString daySummary(const UsageChartModel& model, int index, const QTimeZone& zone)
{
    if (index < 0 || index >= model.days.size())
        return {};
    const UsageChartDay& day = model.days[index];
    // Starts with the day and its total, then adds the agents that have entries, in the order
    // their segments are stacked from the bottom. Codex 3 and Cursor 2 today read "今天，共 5 次，Codex
    // 3 次，Cursor 2 次" in the source wording.
    QStringList parts{fillPlaceholders(L(QStringLiteral("%@，共 %lld 次"), day.total()), {dayName(model, index, zone), usageCountText(day.total())})};
    for (const AgentIdentity& agent : model.agents) {
        const int count = day.counts.value(agent.key);
        if (count > 0)
            parts.append(fillPlaceholders(L(QStringLiteral("%@ %lld 次"), count), {agent.name, usageCountText(count)}));
    }
    return parts.join(L(QStringLiteral("，")));
}

} // namespace UsageChartGeometry

} // namespace pinwharf
