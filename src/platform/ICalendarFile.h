#pragma once

#include "platform/EventStore.h"
#include "platform/SerialQueue.h"

#include <QtCore/QByteArray>

#include <memory>
#include <optional>

struct icalcomponent_impl;

namespace pinwharf {

/// One parsed iCalendar file (a VCALENDAR holding one item), read and edited in place through libical.
/// libical keeps its zone cache and error state in process globals, so every instance lives and dies on
/// `ICalendarFile::queue()`.
class ICalendarFile {
public:
    enum class Kind { todo, event, other };

    /// The one queue for every libical call; fatal libical errors are off from its first task on.
    [[nodiscard]] static SerialQueue& queue();

    /// None when the bytes are not a well-formed VCALENDAR (libical found errors in it): such a file must
    /// never be rewritten.
    [[nodiscard]] static std::optional<ICalendarFile> parse(const QByteArray& bytes);
    /// A VCALENDAR with an empty to-do whose UID is `uid`.
    [[nodiscard]] static ICalendarFile newTodo(const QString& uid, Date now);
    /// A VCALENDAR with an event whose UID is `uid` and that has no times yet: apply an item before writing.
    [[nodiscard]] static ICalendarFile newEvent(const QString& uid, Date now);
    /// Shared ownership whose last release frees the file on the queue, wherever it happens.
    [[nodiscard]] static std::shared_ptr<const ICalendarFile> share(ICalendarFile file);

    ICalendarFile(ICalendarFile&& other) noexcept : m_root(other.m_root) { other.m_root = nullptr; }
    ICalendarFile& operator=(ICalendarFile&& other) noexcept;
    ICalendarFile(const ICalendarFile&) = delete;
    ICalendarFile& operator=(const ICalendarFile&) = delete;
    ~ICalendarFile();

    /// The kind of the first to-do or event in the file.
    [[nodiscard]] Kind kind() const;
    /// The managed fields of the first to-do; floating and date-only times are read in `calendar`.
    /// Ids other than the external one are left empty.
    [[nodiscard]] ReminderItem reminder(const ZonedCalendar& calendar) const;
    /// Writes the managed fields of `wanted` where they differ from what the to-do holds, and stamps DTSTAMP
    /// and LAST-MODIFIED. Everything else in the file (other properties, components, foreign alarms still
    /// listed in `wanted`) stays.
    void applyReminder(const ReminderItem& wanted, const ZonedCalendar& calendar, Date now);

    /// One event or occurrence as read; `suffix` names the occurrence of a series and is empty otherwise.
    struct Occurrence {
        EventItem item;
        QString suffix;
    };
    /// Whether `item` overlaps [`from`, `to`): an all-day event covers its last second, an event without
    /// length counts where it starts, one ending exactly at `from` is out.
    [[nodiscard]] static bool overlaps(const EventItem& item, Date from, Date to);
    /// Whether the file's event repeats (RRULE or RDATE).
    [[nodiscard]] bool isSeries() const;
    /// The fields of a single event; none when it has no usable start. Floating times and dates are read in
    /// `calendar`. Ids other than the external one are left empty.
    [[nodiscard]] std::optional<EventItem> event(const ZonedCalendar& calendar) const;
    /// The occurrences of a series that overlap [`from`, `to`), overrides in place of what they replace.
    [[nodiscard]] QList<Occurrence> occurrences(Date from, Date to, const ZonedCalendar& calendar) const;
    /// The occurrence of a series that `suffix` names, if it has one (an excluded one has none).
    [[nodiscard]] std::optional<EventItem> occurrence(const QString& suffix, const ZonedCalendar& calendar) const;
    /// The suffix of the series' first occurrence, at its DTSTART.
    [[nodiscard]] QString firstSuffix(const ZonedCalendar& calendar) const;
    /// Writes the managed fields of `wanted` into a single event where they differ, and stamps it.
    void applyEvent(const EventItem& wanted, const ZonedCalendar& calendar, Date now);
    /// Writes `wanted` as the override of the occurrence `suffix`, made when there is none yet.
    void applyOccurrence(const QString& suffix, const EventItem& wanted, const ZonedCalendar& calendar, Date now);
    /// Excludes the occurrence `suffix` from the series and drops its override.
    void excludeOccurrence(const QString& suffix, const ZonedCalendar& calendar, Date now);

    /// The alarms whose moment lies in [`from`, `to`), in no particular order: of the to-do unless it is completed or
    /// cancelled, or of the event and the occurrences of its series that are not cancelled. Relative alarms
    /// count from the start (a to-do without one: from its due date) or, with RELATED=END, from the end or due.
    /// Item ids are left empty.
    [[nodiscard]] QList<ItemAlarm> alarms(Date from, Date to, const ZonedCalendar& calendar) const;

    [[nodiscard]] QByteArray serialize() const;

private:
    explicit ICalendarFile(icalcomponent_impl* root) : m_root(root) {}
    icalcomponent_impl* m_root = nullptr;
};

} // namespace pinwharf
