/*
 * Supplies the lists, lookups, picker titles and JSON decoding for reminder priorities and
 * early-alert offsets, and the JSON form of a proposed step. Decoding an enumeration first reads
 * an integer, then searches the matching list for it, so those lists decide which stored numbers
 * are accepted.
 */
#include "model/ReminderRecords.h"

#include "platform/AppLanguage.h"

namespace pinwharf {

const std::array<ReminderPriority, 4>& allReminderPriorities()
{
    static constexpr std::array<ReminderPriority, 4> all{ReminderPriority::none, ReminderPriority::low,
                                                         ReminderPriority::medium, ReminderPriority::high};
    return all;
}

// A new offset must be added here as well as to the enumeration. Otherwise
// reminderEarlyOffsetFromRaw does not find it, and JSON that holds it fails to decode.
const std::array<ReminderEarlyOffset, 6>& allReminderEarlyOffsets()
{
    static constexpr std::array<ReminderEarlyOffset, 6> all{
        ReminderEarlyOffset::none,   ReminderEarlyOffset::fiveMinutes, ReminderEarlyOffset::fifteenMinutes,
        ReminderEarlyOffset::thirtyMinutes, ReminderEarlyOffset::oneHour, ReminderEarlyOffset::oneDay};
    return all;
}

// Compares in 64 bits instead of casting the input to the enumeration, so 4294967297 is rejected
// and not cut down to 1, which would mean high.
std::optional<ReminderPriority> reminderPriorityFromRaw(qint64 raw)
{
    for (ReminderPriority p : allReminderPriorities())
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

std::optional<ReminderEarlyOffset> reminderEarlyOffsetFromRaw(qint64 raw)
{
    for (ReminderEarlyOffset o : allReminderEarlyOffsets())
        if (rawValue(o) == raw)
            return o;
    return std::nullopt;
}

// The Chinese text is what is passed to L for the app language. The switch has no default, so a
// value outside the enumerators, made by a cast, falls through to the empty string.
QString title(ReminderEarlyOffset offset)
{
    switch (offset) {
    case ReminderEarlyOffset::none: return L(QStringLiteral("无"));
    case ReminderEarlyOffset::fiveMinutes: return L(QStringLiteral("提前 5 分钟"));
    case ReminderEarlyOffset::fifteenMinutes: return L(QStringLiteral("提前 15 分钟"));
    case ReminderEarlyOffset::thirtyMinutes: return L(QStringLiteral("提前 30 分钟"));
    case ReminderEarlyOffset::oneHour: return L(QStringLiteral("提前 1 小时"));
    case ReminderEarlyOffset::oneDay: return L(QStringLiteral("提前 1 天"));
    }
    return QString();
}

// Fails in two ways: a value that does not decode as an integer returns that error unchanged, and
// an integer outside the list, such as 2, gives "unknown priority 2" at the same path.
Decoded<ReminderPriority> JsonCodec<ReminderPriority>::decode(const QJsonValue& v, const QString& path)
{
    auto raw = JsonCodec<qint64>::decode(v, path);
    if (!raw)
        return std::unexpected(raw.error());
    if (auto p = reminderPriorityFromRaw(*raw))
        return *p;
    return decodeFailure(path, QStringLiteral("unknown priority %1").arg(*raw));
}

Decoded<ReminderEarlyOffset> JsonCodec<ReminderEarlyOffset>::decode(const QJsonValue& v, const QString& path)
{
    auto raw = JsonCodec<qint64>::decode(v, path);
    if (!raw)
        return std::unexpected(raw.error());
    if (auto o = reminderEarlyOffsetFromRaw(*raw))
        return *o;
    return decodeFailure(path, QStringLiteral("unknown early-reminder offset %1").arg(*raw));
}

Decoded<ReminderStep> ReminderStep::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ReminderStep s;
    r->required(u"id", s.id);
    r->required(u"title", s.title);
    r->required(u"notes", s.notes);
    r->optional(u"dueDate", s.dueDate);
    // The field is a plain int, so the ReminderPriority lookup plays no part and a step may carry
    // a 2 that the enumeration would refuse.
    r->required(u"priority", s.priority);
    // This field has the enumeration type, whose codec accepts only the listed offsets; 600 is an
    // error there and is not rounded to a neighbour.
    r->required(u"earlyReminder", s.earlyReminder);
    r->required(u"isSelected", s.isSelected);
    return r->finish(std::move(s));
}

QJsonValue ReminderStep::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("notes"), notes)
        .put(QStringLiteral("dueDate"), dueDate)
        .put(QStringLiteral("priority"), priority)
        .put(QStringLiteral("earlyReminder"), earlyReminder)
        .put(QStringLiteral("isSelected"), isSelected)
        .object();
}

} // namespace pinwharf
