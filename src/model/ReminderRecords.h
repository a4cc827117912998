#pragma once

#include "model/Finite.h"
#include "model/Hashing.h"
#include "platform/Json.h"

namespace pinwharf {

/// Reminder priority on the platform scale (0 none, 1 high, 5 medium, 9 low). Coded as the integer.
enum class ReminderPriority : int { none = 0, low = 9, medium = 5, high = 1 };

/// How long before the due date a reminder alerts, in whole seconds. Coded as the integer.
enum class ReminderEarlyOffset : int {
    none = 0,
    fiveMinutes = 300,
    fifteenMinutes = 900,
    thirtyMinutes = 1800,
    oneHour = 3600,
    oneDay = 86400,
};

[[nodiscard]] constexpr int rawValue(ReminderPriority p) { return int(p); }
[[nodiscard]] constexpr int rawValue(ReminderEarlyOffset o) { return int(o); }
/// Exactly 0, 1, 5 and 9; anything else gives nothing.
[[nodiscard]] std::optional<ReminderPriority> reminderPriorityFromRaw(qint64 raw);
/// Exactly the six listed offsets; anything else (600, say) gives nothing.
[[nodiscard]] std::optional<ReminderEarlyOffset> reminderEarlyOffsetFromRaw(qint64 raw);
/// In declaration order: none, low, medium, high.
[[nodiscard]] const std::array<ReminderPriority, 4>& allReminderPriorities();
[[nodiscard]] const std::array<ReminderEarlyOffset, 6>& allReminderEarlyOffsets();
/// The picker title in the app language ("提前 5 分钟", …).
[[nodiscard]] QString title(ReminderEarlyOffset offset);

inline size_t qHash(ReminderPriority p, size_t seed = 0) { return ::qHash(int(p), seed); }
inline size_t qHash(ReminderEarlyOffset o, size_t seed = 0) { return ::qHash(int(o), seed); }

template <>
struct JsonCodec<ReminderPriority> {
    static Decoded<ReminderPriority> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(ReminderPriority p) { return rawValue(p); }
};
template <>
struct JsonCodec<ReminderEarlyOffset> {
    static Decoded<ReminderEarlyOffset> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(ReminderEarlyOffset o) { return rawValue(o); }
};

/// One proposed step of a task decomposition, kept in a note's analysis.
struct ReminderStep {
    QUuid id = QUuid::createUuid();
    QString title;
    QString notes;
    std::optional<FiniteDate> dueDate;
    /// Platform priority scale; any integer is kept as written.
    int priority = 0;
    ReminderEarlyOffset earlyReminder = ReminderEarlyOffset::none;
    bool isSelected = false;

    [[nodiscard]] static Decoded<ReminderStep> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const ReminderStep&, const ReminderStep&) = default;
    friend size_t qHash(const ReminderStep& s, size_t seed = 0)
    {
        return RecordHasher(seed).add(s.id, s.title, s.notes, s.dueDate, s.priority, s.earlyReminder, s.isSelected).result();
    }
};

/// Read-only snapshot of one platform reminder (never written to a file).
struct ReminderSummary {
    QString id;
    /// Matches the reminder across devices.
    QString syncID;
    QString title;
    QString notes;
    std::optional<FiniteDate> dueDate;
    int priority = 0;
    ReminderEarlyOffset earlyReminder = ReminderEarlyOffset::none;
    bool isCompleted = false;
    std::optional<FiniteDate> completionDate;

    friend bool operator==(const ReminderSummary&, const ReminderSummary&) = default;
    friend size_t qHash(const ReminderSummary& r, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(r.id, r.syncID, r.title, r.notes, r.dueDate, r.priority, r.earlyReminder, r.isCompleted, r.completionDate)
            .result();
    }
};

/// One event calendar.
struct CalendarSourceSummary {
    QString id;
    QString title;
    /// Red, green and blue, each 0…1.
    QList<FiniteDouble> colorComponents;
    bool allowsContentModifications = false;

    friend bool operator==(const CalendarSourceSummary&, const CalendarSourceSummary&) = default;
    friend size_t qHash(const CalendarSourceSummary& c, size_t seed = 0)
    {
        return RecordHasher(seed).add(c.id, c.title, c.colorComponents, c.allowsContentModifications).result();
    }
};

/// One calendar event.
struct CalendarEventSummary {
    QString id;
    QString title;
    QString notes;
    FiniteDate startDate;
    FiniteDate endDate;
    bool isAllDay = false;
    QString calendarID;
    QString calendarTitle;
    QList<FiniteDouble> colorComponents;

    friend bool operator==(const CalendarEventSummary&, const CalendarEventSummary&) = default;
    friend size_t qHash(const CalendarEventSummary& e, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(e.id, e.title, e.notes, e.startDate, e.endDate, e.isAllDay, e.calendarID, e.calendarTitle, e.colorComponents)
            .result();
    }
};

} // namespace pinwharf
