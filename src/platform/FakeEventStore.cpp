/*
 * Keeps reminders, events and calendars in plain lists and answers store calls from them. Saves
 * and removals first check for a scripted failure, then append a change to one held list shared by
 * reminders and events, and commit() applies that list in order. Reads look only at the committed
 * lists, so held changes stay invisible to them. Fetches, event queries and commits can each wait
 * on a gate: the call copies the shared pointer when it starts, and looks at scripted failures or
 * stored content only after the gate opens.
 */
#include "platform/FakeEventStore.h"

#include "platform/ICalendarFile.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <algorithm>

namespace pinwharf {

FakeEventStore::FakeEventStore(QObject* parent) : EventStore(parent) {}

void FakeEventStore::setAuthorizationStatus(EventEntityType type, EventAuthorizationStatus status)
{
    m_status[kind(type)] = status;
}

void FakeEventStore::setRequestAnswer(EventEntityType type, EventStoreResult<bool> answer)
{
    m_answers[kind(type)] = std::move(answer);
}

void FakeEventStore::addCalendar(EventCalendar calendar)
{
    m_calendars.append(std::move(calendar));
}

void FakeEventStore::setDefaultCalendar(EventEntityType type, std::optional<QString> id)
{
    m_defaults[kind(type)] = std::move(id);
}

ReminderItem FakeEventStore::addReminder(ReminderItem item)
{
    if (item.localId.isEmpty())
        item.localId = QStringLiteral("fake-%1").arg(m_nextId++);
    if (item.externalId.isEmpty())
        item.externalId = item.localId.toUpper();
    // Goes straight into the committed list: no failure check, no held change, no signal and no
    // check for a duplicate id. Lookups by id stop at the first match, so a second item with the
    // same id would be hidden from them.
    m_reminders.append(item);
    return item;
}

EventItem FakeEventStore::addEvent(EventItem item)
{
    // Reminders and events draw on the same counter, so generated numbers do not repeat across the
    // two kinds: a reminder made first is "fake-1" and an event made next is "fake-event-2".
    if (item.localId.isEmpty())
        item.localId = QStringLiteral("fake-event-%1").arg(m_nextId++);
    if (item.externalId.isEmpty())
        item.externalId = item.localId.toUpper();
    m_events.append(item);
    return item;
}

void FakeEventStore::failOperation(Operation operation, EventStoreError error, int succeedFirst)
{
    m_failures[static_cast<size_t>(operation)] = Failure{std::move(error), succeedFirst};
}

// Counts down the calls still allowed to succeed, then returns the error without using it up. With
// succeedFirst 2, the first two calls lower it to 1 and 0 and pass, and the third and later ones
// fail until the failure is replaced or cleared. A call that saves and commits at once asks twice,
// once for each operation.
std::optional<EventStoreError> FakeEventStore::takeFailure(Operation operation)
{
    std::optional<Failure>& failure = m_failures[static_cast<size_t>(operation)];
    if (!failure)
        return std::nullopt;
    if (failure->succeedFirst > 0) {
        --failure->succeedFirst;
        return std::nullopt;
    }
    return failure->error;
}

// Affects later fetches only. One that is already waiting holds its own reference to the earlier
// gate, and after a second hold releaseFetches() sets just the newest gate.
void FakeEventStore::holdFetches()
{
    m_fetchGate = std::make_shared<AsyncEvent>();
}

void FakeEventStore::releaseFetches()
{
    // The member is emptied before the gate is set, so a fetch started by a resumed waiter finds
    // no gate and does not wait. The local pointer keeps the gate alive during set().
    if (auto gate = std::exchange(m_fetchGate, nullptr))
        gate->set();
}

std::shared_ptr<AsyncEvent> FakeEventStore::holdEventQueries()
{
    m_eventQueryGate = std::make_shared<AsyncEvent>();
    return m_eventQueryGate;
}

void FakeEventStore::releaseEventQueries()
{
    if (auto gate = std::exchange(m_eventQueryGate, nullptr))
        gate->set();
}

void FakeEventStore::holdCommits()
{
    m_commitGate = std::make_shared<AsyncEvent>();
}

void FakeEventStore::releaseCommits()
{
    if (auto gate = std::exchange(m_commitGate, nullptr))
        gate->set();
}

EventAuthorizationStatus FakeEventStore::authorizationStatus(EventEntityType type) const
{
    return m_status[kind(type)];
}

QCoro::Task<EventStoreResult<bool>> FakeEventStore::answerRequest(EventEntityType type, EventAuthorizationStatus grantedStatus)
{
    // Counted before the answer is looked at, so a request that fails counts too.
    ++m_requests[kind(type)];
    const EventStoreResult<bool> answer = m_answers[kind(type)];
    // Two separate questions: the condition asks whether the request worked, `*answer` whether
    // access was granted. An answer holding false therefore sets denied, while an error skips the
    // assignment.
    if (answer)
        m_status[kind(type)] = *answer ? grantedStatus : EventAuthorizationStatus::denied;
    co_return answer;
}

QCoro::Task<EventStoreResult<bool>> FakeEventStore::requestFullAccess(EventEntityType type)
{
    return answerRequest(type, EventAuthorizationStatus::fullAccess);
}

QCoro::Task<EventStoreResult<bool>> FakeEventStore::requestWriteOnlyAccessToEvents()
{
    return answerRequest(EventEntityType::event, EventAuthorizationStatus::writeOnly);
}

QCoro::Task<QList<EventCalendar>> FakeEventStore::calendars(EventEntityType type)
{
    QList<EventCalendar> result;
    for (const EventCalendar& calendar : m_calendars)
        if (calendar.allows(type))
            result.append(calendar);
    co_return result;
}

QCoro::Task<std::optional<EventCalendar>> FakeEventStore::calendar(QString id)
{
    for (const EventCalendar& calendar : m_calendars)
        if (calendar.id == id)
            co_return calendar;
    co_return std::nullopt;
}

QCoro::Task<std::optional<EventCalendar>> FakeEventStore::defaultCalendarForNewItems(EventEntityType type)
{
    // The outer optional says whether a default was set at all, the inner one which. Outer empty
    // falls through to the search below; outer set with an empty inner means there is deliberately
    // no default.
    const std::optional<std::optional<QString>>& chosen = m_defaults[kind(type)];
    if (chosen) {
        if (!*chosen)
            co_return std::nullopt;
        const QString id = **chosen;
        // A chosen id is only looked up, not tested for kind or writability; an id that matches no
        // calendar gives none.
        std::optional<EventCalendar> found = co_await calendar(id);
        co_return found;
    }
    for (const EventCalendar& calendar : m_calendars)
        if (calendar.allows(type) && calendar.allowsContentModifications)
            co_return calendar;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QList<ReminderItem>>> FakeEventStore::fetchReminders()
{
    // Counted before the wait, so a test can see that a fetch has arrived while it is still held.
    ++m_fetches;
    // Named outside the condition: g++ 12 keeps a condition's variable off the coroutine frame.
    const std::shared_ptr<AsyncEvent> gate = m_fetchGate;
    if (gate)
        co_await *gate;
    // Read after the gate opens, so a held fetch answers with the flag and the reminders as they
    // are at release, not as they were when it was called.
    if (m_fetchAnswersNothing)
        co_return std::nullopt;
    // A copy: QCoro's co_return of another type moves from an lvalue.
    co_return std::optional<QList<ReminderItem>>(m_reminders);
}

QCoro::Task<std::optional<ReminderItem>> FakeEventStore::reminder(QString localId)
{
    for (const ReminderItem& item : m_reminders)
        if (item.localId == localId)
            co_return item;
    co_return std::nullopt;
}

QCoro::Task<EventStoreResult<ReminderItem>> FakeEventStore::saveReminder(ReminderItem item, bool commitNow)
{
    // Comes first, so a scripted failure uses up no id and leaves nothing in the held list.
    if (std::optional<EventStoreError> failure = takeFailure(Operation::save))
        co_return std::unexpected(*failure);
    if (item.isNew()) {
        const auto list = std::find_if(m_calendars.cbegin(), m_calendars.cend(),
                                       [&item](const EventCalendar& c) { return c.id == item.calendarId; });
        if (list == m_calendars.cend())
            co_return std::unexpected(EventStoreError{EventStoreError::Code::invalidItem, QStringLiteral("no list")});
        if (!list->allowsContentModifications)
            co_return std::unexpected(EventStoreError{EventStoreError::Code::readOnly, item.calendarId});
        // The id is given before any commit, so the caller can save the held reminder again under
        // the same id. The external id is its upper-case form, "FAKE-1" for "fake-1", and replaces
        // whatever a new item brought along.
        item.localId = QStringLiteral("fake-%1").arg(m_nextId++);
        item.externalId = item.localId.toUpper();
    }
    // Held even when committing at once, because commit() writes only what is in this list.
    // Earlier held changes go out with it, and if that commit fails they are dropped together.
    m_held.push_back(Change{false, item});
    if (commitNow) {
        const EventStoreResult<> committed = co_await commit();
        if (!committed)
            co_return std::unexpected(committed.error());
    }
    co_return item;
}

QCoro::Task<EventStoreResult<>> FakeEventStore::removeReminder(QString localId, bool commitNow)
{
    if (std::optional<EventStoreError> failure = takeFailure(Operation::remove))
        co_return std::unexpected(*failure);
    // Looks at committed reminders only, so an id whose first save is still held is answered with
    // notFound.
    const bool stored = std::any_of(m_reminders.cbegin(), m_reminders.cend(),
                                    [&localId](const ReminderItem& r) { return r.localId == localId; });
    if (!stored)
        co_return std::unexpected(EventStoreError{EventStoreError::Code::notFound, localId});
    // The id is enough: commit() finds the reminder to erase by local id and reads no other field
    // of a removal.
    ReminderItem target;
    target.localId = localId;
    m_held.push_back(Change{true, target});
    if (!commitNow)
        co_return {};
    const EventStoreResult<> committed = co_await commit();
    co_return committed;
}

// Returns the reason to refuse, so an empty result means the calendar exists and accepts changes.
std::optional<EventStoreError> FakeEventStore::writableCalendar(const QString& id) const
{
    const auto found = std::find_if(m_calendars.cbegin(), m_calendars.cend(), [&id](const EventCalendar& c) { return c.id == id; });
    if (found == m_calendars.cend())
        return EventStoreError{EventStoreError::Code::notFound, QStringLiteral("calendar ") + id};
    if (!found->allowsContentModifications)
        return EventStoreError{EventStoreError::Code::readOnly, id};
    return std::nullopt;
}

QCoro::Task<std::optional<QList<EventItem>>> FakeEventStore::events(Date start, Date end, std::optional<QStringList> calendarIds)
{
    // Recorded before the wait and with the arguments as given, so held queries show up in
    // eventQueries() too.
    m_eventQueries.append(EventQuery{start, end, calendarIds});
    const std::shared_ptr<AsyncEvent> gate = m_eventQueryGate;
    if (gate)
        co_await *gate;
    if (m_fetchAnswersNothing)
        co_return std::nullopt;
    QList<EventItem> found;
    for (const EventItem& item : m_events)
        if ((!calendarIds || calendarIds->contains(item.calendarId)) && ICalendarFile::overlaps(item, start, end))
            found.append(item);
    // Stable, so events with equal starts stay in the order in which they were stored.
    std::stable_sort(found.begin(), found.end(), [](const EventItem& a, const EventItem& b) { return a.start < b.start; });
    co_return std::optional<QList<EventItem>>(std::move(found));
}

QCoro::Task<std::optional<EventItem>> FakeEventStore::event(QString localId)
{
    for (const EventItem& item : m_events)
        if (item.localId == localId)
            co_return item;
    co_return std::nullopt;
}

void FakeEventStore::setLastModified(const QString& itemId, std::optional<Date> date)
{
    if (date)
        m_lastModified.insert(itemId, *date);
    else
        m_lastModified.remove(itemId);
}

QCoro::Task<std::optional<QList<ItemAlarm>>> FakeEventStore::alarms(Date from, Date to)
{
    ++m_alarmQueries;
    if (m_fetchAnswersNothing)
        co_return std::nullopt;
    QList<ItemAlarm> found;
    // Applies the half-open range to both kinds of item: with `from` 100 and `to` 200, an alarm at
    // 100 is kept and one at 200 is not. The change date is looked up by local id and stays empty
    // when none was set.
    const auto add = [&](ItemAlarm alarm) {
        if (alarm.moment < from || alarm.moment >= to)
            return;
        if (const auto changed = m_lastModified.constFind(alarm.itemId); changed != m_lastModified.cend())
            alarm.lastModified = *changed;
        found.append(std::move(alarm));
    };
    for (const ReminderItem& item : m_reminders) {
        if (item.isCompleted)
            continue;
        for (const ReminderAlarm& stored : item.alarms) {
            if (!stored.absoluteDate)
                continue;
            ItemAlarm alarm{EventEntityType::reminder, item.localId, item.externalId, QString(), item.title.value_or(QString()), *stored.absoluteDate};
            // Only the item's own time depends on the calendar; the alarm's moment is already
            // absolute. A due date that denotes no moment leaves this empty, just as a missing one
            // does.
            alarm.itemTime = item.due ? item.due->moment(m_calendar) : std::nullopt;
            alarm.isAllDay = item.due && !item.due->time;
            add(std::move(alarm));
        }
    }
    for (const EventItem& item : m_events) {
        // An event without offsets yields an empty list here and so no alarms. An offset of -600
        // puts the alarm ten minutes before the start.
        for (const double offset : m_eventAlarmOffsets.value(item.localId)) {
            ItemAlarm alarm{EventEntityType::event, item.localId, item.externalId, QString(), item.title.value_or(QString()), item.start + offset};
            alarm.itemTime = item.start;
            alarm.isAllDay = item.isAllDay;
            add(std::move(alarm));
        }
    }
    // Reminders were collected before events, and the stable sort keeps that order for alarms at
    // the same moment.
    std::stable_sort(found.begin(), found.end(), [](const ItemAlarm& a, const ItemAlarm& b) { return a.moment < b.moment; });
    co_return std::optional<QList<ItemAlarm>>(std::move(found));
}

QCoro::Task<EventStoreResult<EventItem>> FakeEventStore::saveEvent(EventItem item, bool commitNow)
{
    if (std::optional<EventStoreError> failure = takeFailure(Operation::saveEvent))
        co_return std::unexpected(*failure);
    if (item.isNew()) {
        if (std::optional<EventStoreError> refused = writableCalendar(item.calendarId))
            co_return std::unexpected(*refused);
        item.localId = QStringLiteral("fake-event-%1").arg(m_nextId++);
        item.externalId = item.localId.toUpper();
    } else {
        const auto stored = std::find_if(m_events.cbegin(), m_events.cend(),
                                         [&item](const EventItem& e) { return e.localId == item.localId; });
        // An event whose first save is still held is not in m_events yet, so the held list is
        // searched as well; otherwise saving it again before the commit would be answered with
        // notFound.
        const bool held = std::any_of(m_held.cbegin(), m_held.cend(),
                                      [&item](const Change& c) { return c.isEvent && c.event.localId == item.localId; });
        if (stored == m_events.cend() && !held)
            co_return std::unexpected(EventStoreError{EventStoreError::Code::notFound, item.localId});
        // The iterator must be tested again, since an event known only from the held list has no
        // stored copy to compare with. A move is checked against the target calendar.
        if (stored != m_events.cend() && stored->calendarId != item.calendarId)
            if (std::optional<EventStoreError> refused = writableCalendar(item.calendarId))
                co_return std::unexpected(*refused);
    }
    Change change;
    change.isEvent = true;
    change.event = item;
    m_held.push_back(std::move(change));
    if (commitNow) {
        const EventStoreResult<> committed = co_await commit();
        if (!committed)
            co_return std::unexpected(committed.error());
    }
    co_return item;
}

QCoro::Task<EventStoreResult<>> FakeEventStore::removeEvent(QString localId, bool commitNow)
{
    if (std::optional<EventStoreError> failure = takeFailure(Operation::removeEvent))
        co_return std::unexpected(*failure);
    const bool stored = std::any_of(m_events.cbegin(), m_events.cend(), [&localId](const EventItem& e) { return e.localId == localId; });
    if (!stored)
        co_return std::unexpected(EventStoreError{EventStoreError::Code::notFound, localId});
    // commit() chooses the list by `isEvent` and matches on the local id, so both must be set; the
    // other event fields are not read for a removal.
    Change change;
    change.remove = true;
    change.isEvent = true;
    change.event.localId = localId;
    m_held.push_back(std::move(change));
    if (!commitNow)
        co_return {};
    const EventStoreResult<> committed = co_await commit();
    co_return committed;
}

// Takes the batch, waits if commits are held, then applies the changes one by one. Nothing
// suspends after the gate, so the lists cannot change halfway through.
QCoro::Task<EventStoreResult<>> FakeEventStore::commit()
{
    std::vector<Change> changes;
    // Emptied before the wait: changes held in the meantime belong to the next commit, reset() no
    // longer reaches this batch, and a failure below drops it.
    changes.swap(m_held);
    QPointer<FakeEventStore> self(this);
    const std::shared_ptr<AsyncEvent> gate = m_commitGate;
    if (gate)
        co_await *gate;
    // The store may be destroyed while the commit waits. From here on members are used, so the
    // coroutine must leave without touching them.
    if (!self)
        co_return {};
    // Asked after the wait, so a failure set up while the commit was held still applies to it.
    if (std::optional<EventStoreError> failure = takeFailure(Operation::commit))
        co_return std::unexpected(*failure);
    // Counts commits that got past the failure check, those with an empty batch included.
    ++m_commits;
    // Order matters when an id occurs more than once: the later save overwrites the earlier one,
    // and a save followed by a removal leaves nothing.
    for (const Change& change : changes) {
        if (change.isEvent) {
            const auto existing = std::find_if(m_events.begin(), m_events.end(),
                                               [&change](const EventItem& e) { return e.localId == change.event.localId; });
            if (change.remove) {
                // Two removals of one id can both be held, as each was checked against the stored
                // list; the second then finds nothing and does nothing.
                if (existing != m_events.end())
                    m_events.erase(existing);
            } else if (existing != m_events.end()) {
                *existing = change.event;
            } else {
                m_events.append(change.event);
            }
            continue;
        }
        const auto same = [&change](const ReminderItem& r) { return r.localId == change.item.localId; };
        const auto existing = std::find_if(m_reminders.begin(), m_reminders.end(), same);
        if (change.remove) {
            if (existing != m_reminders.end())
                m_reminders.erase(existing);
        } else if (existing != m_reminders.end()) {
            *existing = change.item;
        } else {
            // Reached on the first save of a new reminder, and also when an earlier change in the
            // batch removed that id.
            m_reminders.append(change.item);
        }
    }
    // Queued, so listeners run from the event loop after this commit has finished instead of in
    // the middle of it; a test has to let the loop run to see the signal. With `this` as context,
    // the call is dropped if the store is destroyed first.
    if (!changes.empty())
        QMetaObject::invokeMethod(this, [this] { Q_EMIT storeChanged(this); }, Qt::QueuedConnection);
    co_return {};
}

} // namespace pinwharf
