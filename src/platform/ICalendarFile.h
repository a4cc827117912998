#pragma once

#include "platform/EventStore.h"
#include "platform/SerialQueue.h"

#include <QtCore/QByteArray>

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
    [[nodiscard]] QByteArray serialize() const;

private:
    explicit ICalendarFile(icalcomponent_impl* root) : m_root(root) {}
    icalcomponent_impl* m_root = nullptr;
};

} // namespace pinwharf
