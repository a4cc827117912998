/*
 * Holds the state that reminder service instances share and hands out the turns that keep their
 * work apart. The event store is made by the factory on first request and announced by a signal.
 * Agent requests are serialised per id through a map of events: whoever finds its id absent enters
 * one, and the others await it.
 */
#include "reminders/ReminderServiceContext.h"

#include "platform/UserDefaults.h"
#include "platform/VdirEventStore.h"
#include "storage/RichTextSupport.h"

namespace pinwharf {

const QString ReminderServiceContext::reminderSyncKey = QStringLiteral("Pinwharf.sync.reminders.enabled");

ReminderServiceContext::ReminderServiceContext(Clock& clock, UserDefaults& defaults, CalendarSource calendar,
                                               StoreFactory makeStore, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_defaults(defaults)
    , m_calendar(std::move(calendar))
    , m_makeStore(std::move(makeStore))
    , m_agentRequests(std::make_shared<QHash<QUuid, std::shared_ptr<AsyncEvent>>>())
{
}

ReminderServiceContext::~ReminderServiceContext() = default;

std::shared_ptr<ReminderServiceContext> ReminderServiceContext::makeForApp()
{
    Clock& clock = Clock::shared();
    return std::make_shared<ReminderServiceContext>(
        clock, UserDefaults::standard(), [] { return ZonedCalendar::current(); },
        [&clock] { return std::make_unique<VdirEventStore>(VdirEventStore::defaultRoot(), ZonedCalendar::current(), clock); });
}

bool ReminderServiceContext::isReminderSyncEnabled() const
{
    return readBoolDefault(m_defaults, reminderSyncKey, true);
}

EventStore& ReminderServiceContext::sharedEventStore()
{
    if (!m_store) {
        m_store = m_makeStore();
        // Emitted after the store is assigned, so a slot that asks for the store gets this one and
        // does not create a second.
        Q_EMIT sharedEventStoreCreated(m_store.get());
    }
    return *m_store;
}

QCoro::Task<ReminderServiceContext::AgentRequestTurn> ReminderServiceContext::takeAgentRequestTurn(QUuid requestID)
{
    const std::shared_ptr<QHash<QUuid, std::shared_ptr<AsyncEvent>>> requests = m_agentRequests;
    // A third caller may have taken the turn between the first's end and this one's resumption: wait again.
    while (requests->contains(requestID)) {
        // The copy keeps the event alive while it is awaited, since the release removes the map's
        // entry.
        const std::shared_ptr<AsyncEvent> running = requests->value(requestID);
        co_await *running;
    }
    const auto finished = std::make_shared<AsyncEvent>();
    requests->insert(requestID, finished);
    AgentRequestTurn turn;
    // The deleter runs even for a null pointer, when the last copy of the turn goes. It frees the
    // id before waking the waiters, which check the map again, and its own share of the map lets
    // it outlive the context.
    turn.m_holder = std::shared_ptr<void>(nullptr, [requests, requestID, finished](void*) {
        requests->remove(requestID);
        finished->set();
    });
    co_return turn;
}

} // namespace pinwharf
