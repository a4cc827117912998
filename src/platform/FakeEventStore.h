#pragma once

#include "platform/EventStore.h"
#include "platform/Timing.h"

#include <QtCore/QHash>

#include <array>
#include <memory>
#include <vector>

namespace pinwharf {

/// An in-memory event store with the same batch rules as the real one, for tests of what sits above it.
/// Everything can be set up or made to fail: statuses and requests, defaults, colours, failing writes, a fetch
/// without result, and fetches or commits held open until the test releases them.
class FakeEventStore final : public EventStore {
    Q_OBJECT
public:
    enum class Operation { save, remove, commit, saveEvent, removeEvent };
    /// One call of `events`, as the store received it.
    struct EventQuery {
        Date start;
        Date end;
        std::optional<QStringList> calendarIds;
    };

    explicit FakeEventStore(QObject* parent = nullptr);

    // Access. A granted request makes the status full access (write-only for the write-only request),
    // a refused one denied; a failing request leaves the status alone.
    void setAuthorizationStatus(EventEntityType type, EventAuthorizationStatus status);
    void setRequestAnswer(EventEntityType type, EventStoreResult<bool> answer);
    [[nodiscard]] int requestCount(EventEntityType type) const { return m_requests[kind(type)]; }

    // Collections. The defaults are the first calendar added for each kind unless set; `std::nullopt` means
    // the store has none.
    void addCalendar(EventCalendar calendar);
    void setDefaultCalendar(EventEntityType type, std::optional<QString> id);

    // Content. `addReminder` stores a reminder as if another app had written it (ids made when empty).
    ReminderItem addReminder(ReminderItem item);
    [[nodiscard]] QList<ReminderItem> storedReminders() const { return m_reminders; }
    /// Stores an event as if another app had written it (ids made when empty). Occurrences are plain events
    /// here: give them the ids the test wants.
    EventItem addEvent(EventItem item);
    [[nodiscard]] QList<EventItem> storedEvents() const { return m_events; }
    /// Alarms of a stored event, in seconds from its start (negative: before it).
    void setEventAlarmOffsets(const QString& eventId, QList<double> offsets) { m_eventAlarmOffsets[eventId] = std::move(offsets); }
    /// When the item's writer last changed it, as `alarms` reports it; none by default.
    void setLastModified(const QString& itemId, std::optional<Date> date);
    /// The calendar that turns due dates into moments for `alarms`; UTC by default.
    void setCalendar(ZonedCalendar calendar) { m_calendar = std::move(calendar); }
    [[nodiscard]] int alarmQueryCount() const { return m_alarmQueries; }
    [[nodiscard]] QList<EventQuery> eventQueries() const { return m_eventQueries; }
    [[nodiscard]] int commitCount() const { return m_commits; }
    /// Reminder fetches asked for, held ones included.
    [[nodiscard]] int fetchCount() const { return m_fetches; }
    [[nodiscard]] int heldChangeCount() const { return static_cast<int>(m_held.size()); }

    // Faults. `failOperation(op, error, n)` lets the next n calls of `op` succeed, then fails every later one.
    void failOperation(Operation operation, EventStoreError error, int succeedFirst = 0);
    void clearFailures() { m_failures = {}; }
    /// Reminder fetches and event queries both answer nothing.
    void setFetchAnswersNothing(bool nothing) { m_fetchAnswersNothing = nothing; }
    void holdFetches();
    void releaseFetches();
    /// Queries asked from now on wait for the returned gate (released by `releaseEventQueries` or by setting it);
    /// a second hold leaves the queries of the first waiting for the first gate.
    std::shared_ptr<AsyncEvent> holdEventQueries();
    void releaseEventQueries();
    void holdCommits();
    void releaseCommits();
    /// A change made by someone else: emits `storeChanged` at once.
    void simulateOutsideChange() { Q_EMIT storeChanged(this); }

    [[nodiscard]] EventAuthorizationStatus authorizationStatus(EventEntityType type) const override;
    [[nodiscard]] QCoro::Task<EventStoreResult<bool>> requestFullAccess(EventEntityType type) override;
    [[nodiscard]] QCoro::Task<EventStoreResult<bool>> requestWriteOnlyAccessToEvents() override;
    [[nodiscard]] QCoro::Task<QList<EventCalendar>> calendars(EventEntityType type) override;
    [[nodiscard]] QCoro::Task<std::optional<EventCalendar>> calendar(QString id) override;
    [[nodiscard]] QCoro::Task<std::optional<EventCalendar>> defaultCalendarForNewItems(EventEntityType type) override;
    /// The default: this store makes no collections.
    [[nodiscard]] QCoro::Task<std::optional<EventCalendar>> proposedCalendarForNewItems(EventEntityType type) override
    {
        return defaultCalendarForNewItems(type);
    }
    [[nodiscard]] QCoro::Task<std::optional<QList<ReminderItem>>> fetchReminders() override;
    [[nodiscard]] QCoro::Task<std::optional<ReminderItem>> reminder(QString localId) override;
    [[nodiscard]] QCoro::Task<EventStoreResult<ReminderItem>> saveReminder(ReminderItem item, bool commit) override;
    [[nodiscard]] QCoro::Task<EventStoreResult<>> removeReminder(QString localId, bool commit) override;
    [[nodiscard]] QCoro::Task<std::optional<QList<EventItem>>> events(Date start, Date end,
                                                                      std::optional<QStringList> calendarIds) override;
    [[nodiscard]] QCoro::Task<std::optional<EventItem>> event(QString localId) override;
    /// Absolute alarms of open reminders and the offsets set for events; nothing with `setFetchAnswersNothing`.
    [[nodiscard]] QCoro::Task<std::optional<QList<ItemAlarm>>> alarms(Date from, Date to) override;
    /// A new event needs a writable calendar; a changed `calendarId` must name a writable one.
    [[nodiscard]] QCoro::Task<EventStoreResult<EventItem>> saveEvent(EventItem item, bool commit) override;
    [[nodiscard]] QCoro::Task<EventStoreResult<>> removeEvent(QString localId, bool commit) override;
    /// Emits `storeChanged` (queued) after a commit that changed something.
    [[nodiscard]] QCoro::Task<EventStoreResult<>> commit() override;
    void reset() override { m_held.clear(); }

private:
    struct Failure {
        EventStoreError error;
        int succeedFirst = 0;
    };
    struct Change {
        bool remove = false;
        ReminderItem item;
        bool isEvent = false;
        EventItem event;
    };
    [[nodiscard]] std::optional<EventStoreError> writableCalendar(const QString& id) const;
    [[nodiscard]] std::optional<EventStoreError> takeFailure(Operation operation);
    QCoro::Task<EventStoreResult<bool>> answerRequest(EventEntityType type, EventAuthorizationStatus grantedStatus);

    static size_t kind(EventEntityType type) { return static_cast<size_t>(type); }

    std::array<EventAuthorizationStatus, 2> m_status{EventAuthorizationStatus::fullAccess, EventAuthorizationStatus::fullAccess};
    std::array<EventStoreResult<bool>, 2> m_answers{true, true};
    std::array<int, 2> m_requests{0, 0};
    int m_fetches = 0;
    QList<EventCalendar> m_calendars;
    // Unset: the first writable calendar of the kind.
    std::array<std::optional<std::optional<QString>>, 2> m_defaults;
    QList<ReminderItem> m_reminders;
    std::vector<Change> m_held;
    QList<EventItem> m_events;
    QList<EventQuery> m_eventQueries;
    QHash<QString, QList<double>> m_eventAlarmOffsets;
    QHash<QString, Date> m_lastModified;
    ZonedCalendar m_calendar{QByteArrayLiteral("UTC")};
    int m_alarmQueries = 0;
    std::array<std::optional<Failure>, 5> m_failures;
    bool m_fetchAnswersNothing = false;
    std::shared_ptr<AsyncEvent> m_fetchGate;
    std::shared_ptr<AsyncEvent> m_commitGate;
    std::shared_ptr<AsyncEvent> m_eventQueryGate;
    int m_commits = 0;
    int m_nextId = 1;
};

} // namespace pinwharf
