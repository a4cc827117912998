#pragma once

#include "platform/Date.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTime>

#include <qcorotask.h>

#include <expected>
#include <optional>

namespace pinwharf {

/// The kinds of item an event store holds. Each collection offers one or both.
enum class EventEntityType { reminder, event };

/// What the user allowed the app to do with one kind of item.
enum class EventAuthorizationStatus { notDetermined, restricted, denied, fullAccess, writeOnly };

/// A failed store operation. `detail` is for logs (paths, ids; never item content).
struct EventStoreError {
    enum class Code {
        notFound,      // the item or collection is gone, or the id names nothing the store listed
        readOnly,      // the collection does not allow changes
        invalidItem,   // the item cannot be stored as given (no list, a bad id, a URL with control characters)
        readFailed,    // the calendar folder or an item file could not be read or understood
        writeFailed,   // a file could not be written or removed
        requestFailed, // an access request failed
    };
    Code code = Code::writeFailed;
    QString detail;

    /// The text shown to the user, in the app language.
    [[nodiscard]] QString localizedDescription() const;

    friend bool operator==(const EventStoreError&, const EventStoreError&) = default;
};

template <class T = void>
using EventStoreResult = std::expected<T, EventStoreError>;

/// A reminder list or an event calendar.
struct EventCalendar {
    QString id;
    QString title;
    /// The colour's components: red, green, blue (and possibly alpha) for a colour, white and alpha for a grey;
    /// empty when the collection has no colour.
    QList<double> colorComponents;
    bool allowsContentModifications = true;
    bool allowsReminders = true;
    bool allowsEvents = true;

    [[nodiscard]] bool allows(EventEntityType type) const
    {
        return type == EventEntityType::reminder ? allowsReminders : allowsEvents;
    }
    friend bool operator==(const EventCalendar&, const EventCalendar&) = default;
};

/// A reminder's due date as stored: a civil day and a wall-clock time without seconds or zone, read in the
/// calendar of whoever looks at it. `time` is absent for a date-only due written by another tool.
struct DueComponents {
    QDate day;
    std::optional<QTime> time;

    /// The whole minute that `moment` falls in, e.g. 14:30:45 gives 14:30.
    [[nodiscard]] static DueComponents at(Date moment, const ZonedCalendar& calendar);
    /// The moment the components denote; a date-only due is the start of its day. Empty for an invalid day.
    [[nodiscard]] std::optional<Date> moment(const ZonedCalendar& calendar) const;

    friend bool operator==(const DueComponents&, const DueComponents&) = default;
};

/// One alarm of a reminder.
struct ReminderAlarm {
    /// The moment of an absolute alarm. Absent for relative and other alarms, which the store keeps as they
    /// are until they are left out of a save.
    std::optional<Date> absoluteDate;
    /// Which stored alarm this is (its position when read); -1 for an alarm the app adds.
    int storedIndex = -1;

    [[nodiscard]] static ReminderAlarm absolute(Date moment) { return {moment, -1}; }
    friend bool operator==(const ReminderAlarm&, const ReminderAlarm&) = default;
};

/// A reminder as the store reads and writes it. A plain value: change the fields and save it.
struct ReminderItem {
    /// The store's id of the item ("<list>/<file name>" in the folder store); empty until first saved.
    QString localId;
    /// The id other tools and devices share (the iCalendar UID).
    QString externalId;
    QString calendarId;
    /// Absent and empty are different: a reminder without a title versus one with an empty title.
    std::optional<QString> title;
    std::optional<QString> notes;
    std::optional<DueComponents> due;
    /// 0 none, 1 highest … 9 lowest.
    int priority = 0;
    bool isCompleted = false;
    std::optional<Date> completionDate;
    QList<ReminderAlarm> alarms;
    /// Compared as the raw string.
    std::optional<QString> url;

    [[nodiscard]] bool isNew() const { return localId.isEmpty(); }
    friend bool operator==(const ReminderItem&, const ReminderItem&) = default;
};

/// A calendar event, or one occurrence of a repeating series, as the store reads and writes it. A plain value.
///
/// Ids: "<calendar>/<file name>" for a single event and "<calendar>/<file name>#<suffix>" for an occurrence of a
/// series, so a save or removal acts on the occurrence the user picked. The suffix is the occurrence's original
/// start ("YYYYMMDD" for a series of whole days, else "YYYYMMDDTHHMMSSZ" in UTC), so it stays when the occurrence
/// is moved. Ids live as long as the file does; never persist them.
struct EventItem {
    /// Empty until first saved.
    QString localId;
    /// The iCalendar UID, shared by every occurrence of a series.
    QString externalId;
    QString calendarId;
    /// Absent and empty are different: an event without a title versus one with an empty title.
    std::optional<QString> title;
    std::optional<QString> notes;
    Date start;
    /// For an all-day event, the last second of its last day.
    Date end;
    bool isAllDay = false;

    [[nodiscard]] bool isNew() const { return localId.isEmpty(); }
    friend bool operator==(const EventItem&, const EventItem&) = default;
};

/// One alert that an item asks for: a display or sound alarm of an open reminder or of an event (one occurrence
/// of a series), given as a moment or counted from the item's due or start, resolved to its moment.
struct ItemAlarm {
    EventEntityType type = EventEntityType::reminder;
    /// The reminder's or the occurrence's local id, as `reminder` and `event` take it.
    QString itemId;
    /// The iCalendar UID, with the occurrence's suffix for one occurrence of a series (empty otherwise):
    /// together they name the item across reloads, edits and moves to another collection.
    QString externalId;
    QString occurrence;
    /// Empty when the item has none.
    QString title;
    Date moment;
    /// The reminder's due or the occurrence's start; none for a reminder without a due date.
    std::optional<Date> itemTime;
    /// A due date without a time, or an all-day event.
    bool isAllDay = false;
    /// When whoever wrote the item last changed it (LAST-MODIFIED, else DTSTAMP); none when the item does not say.
    std::optional<Date> lastModified;
    /// For an alarm counted from a time without zone or from a date, which moves with the reader's zone: its
    /// wall-clock time as written, "yyyyMMddTHHmmss". Empty for an alarm at a fixed moment.
    QString wallTime;

    friend bool operator==(const ItemAlarm&, const ItemAlarm&) = default;
};

/// The store of reminders and events that stands in for the system's: access per kind, collections,
/// reads, batched writes and a change notice. One instance serves the whole app; tests make their own.
///
/// Writes are batched: `saveReminder`/`removeReminder` (and the event ones) with `commit` false hold the change in memory (a new
/// reminder gets its id at once) and reads do not see it; `commit()` writes what is held, `reset()` drops it.
/// A save or removal with `commit` true commits everything held along with it.
class EventStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual EventAuthorizationStatus authorizationStatus(EventEntityType type) const = 0;
    /// True when granted; an error when the request itself failed.
    [[nodiscard]] virtual QCoro::Task<EventStoreResult<bool>> requestFullAccess(EventEntityType type) = 0;
    [[nodiscard]] virtual QCoro::Task<EventStoreResult<bool>> requestWriteOnlyAccessToEvents() = 0;

    /// The collections offering `type`, read-only ones included, in the store's order.
    [[nodiscard]] virtual QCoro::Task<QList<EventCalendar>> calendars(EventEntityType type) = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<EventCalendar>> calendar(QString id) = 0;
    /// Where new items of `type` go, or none. Ask only when about to write: a store may create the collection.
    [[nodiscard]] virtual QCoro::Task<std::optional<EventCalendar>> defaultCalendarForNewItems(EventEntityType type) = 0;
    /// Where new items of `type` would go, creating nothing: the default, or the collection that the first write
    /// would create, offered before it exists under the id it will have. None when there is neither.
    [[nodiscard]] virtual QCoro::Task<std::optional<EventCalendar>> proposedCalendarForNewItems(EventEntityType type) = 0;

    /// Every reminder of every list, open and completed, in the store's order. None when the store could not
    /// be read at all (an empty store gives an empty list).
    [[nodiscard]] virtual QCoro::Task<std::optional<QList<ReminderItem>>> fetchReminders() = 0;
    /// The committed reminder with this local id; none for an unknown id or an item that is not a reminder.
    [[nodiscard]] virtual QCoro::Task<std::optional<ReminderItem>> reminder(QString localId) = 0;

    /// A new, unsaved reminder in `list`.
    [[nodiscard]] static ReminderItem newReminder(const EventCalendar& list);
    /// Returns the item with its ids (assigned at once for a new one).
    [[nodiscard]] virtual QCoro::Task<EventStoreResult<ReminderItem>> saveReminder(ReminderItem item, bool commit) = 0;
    [[nodiscard]] virtual QCoro::Task<EventStoreResult<>> removeReminder(QString localId, bool commit) = 0;
    /// The alarms of open reminders and of events whose moment lies in [`from`, `to`), by moment (ties in the
    /// store's order). Completed and cancelled items have none. None when the store could not be read at all.
    [[nodiscard]] virtual QCoro::Task<std::optional<QList<ItemAlarm>>> alarms(Date from, Date to) = 0;
    /// The events of `calendarIds` (none: every calendar; an empty list: no calendar) that overlap
    /// [`start`, `end`): an event ending exactly at `start` is out. Repeating series come as their occurrences.
    /// Sorted by start, ties in the store's order. None when the store could not be read at all.
    [[nodiscard]] virtual QCoro::Task<std::optional<QList<EventItem>>> events(Date start, Date end,
                                                                              std::optional<QStringList> calendarIds) = 0;
    /// The committed event or occurrence with this id; an id of a whole series names its first occurrence.
    [[nodiscard]] virtual QCoro::Task<std::optional<EventItem>> event(QString localId) = 0;

    /// A new, unsaved event in `calendar`.
    [[nodiscard]] static EventItem newEvent(const EventCalendar& calendar);
    /// Saves this event or this one occurrence alone. A different `calendarId` moves it there; an occurrence
    /// moved so leaves its series and becomes an event of its own. Returns the item with its (new) ids.
    [[nodiscard]] virtual QCoro::Task<EventStoreResult<EventItem>> saveEvent(EventItem item, bool commit) = 0;
    /// Removes this event or this one occurrence alone.
    [[nodiscard]] virtual QCoro::Task<EventStoreResult<>> removeEvent(QString localId, bool commit) = 0;

    /// Writes every held change. The held set is taken when called: a failed commit drops it too.
    [[nodiscard]] virtual QCoro::Task<EventStoreResult<>> commit() = 0;
    /// Drops every held change.
    virtual void reset() = 0;

Q_SIGNALS:
    /// The store's content changed, by the app or by anyone else. `store` is this store.
    void storeChanged(const QObject* store);
};

} // namespace pinwharf
