#pragma once

#include "platform/Clock.h"
#include "platform/EventStore.h"
#include "platform/Timing.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

class UserDefaults;

/// Everything the reminder service keeps between calls, shared by every service instance of the process (the
/// app model's, the agent bridge's, the event editor's): the one event store, the app's own-write marker, the
/// sync gate's defaults, the clock and calendar, and the turns that keep writes and agent requests apart. The app
/// makes one at start-up; tests make their own per test. GUI thread only.
class ReminderServiceContext final : public QObject {
    Q_OBJECT
public:
    using StoreFactory = std::function<std::unique_ptr<EventStore>()>;
    using CalendarSource = std::function<ZonedCalendar()>;

    /// Settings key of the reminder sync gate (a Boolean, on when absent).
    static const QString reminderSyncKey;

    /// `makeStore` runs once, on first need; `calendar` is asked for every computation that needs one.
    ReminderServiceContext(Clock& clock, UserDefaults& defaults, CalendarSource calendar, StoreFactory makeStore,
                           QObject* parent = nullptr);
    ~ReminderServiceContext() override;

    /// The app's context: the shared clock, the standard defaults, the user's calendar and the calendar folders
    /// under "$XDG_DATA_HOME/calendars".
    [[nodiscard]] static std::shared_ptr<ReminderServiceContext> makeForApp();

    [[nodiscard]] Clock& clock() const { return m_clock; }
    [[nodiscard]] ZonedCalendar calendar() const { return m_calendar(); }
    /// The gate, read anew on each call with the settings-Boolean rule (a stored "yes" counts as on).
    [[nodiscard]] bool isReminderSyncEnabled() const;

    /// The one event store, created on first need and never replaced.
    [[nodiscard]] EventStore& sharedEventStore();
    /// None until something needed the store.
    [[nodiscard]] EventStore* existingEventStore() const { return m_store.get(); }

    /// When the app itself last committed a reminder change; none before the first.
    [[nodiscard]] std::optional<Date> lastEventStoreWriteDate() const { return m_lastWrite; }
    /// Stamps the marker with the clock's now.
    void markEventStoreWrite() { m_lastWrite = m_clock.now(); }

    /// A write's exclusive use of the store's held changes. Every write that holds changes or commits takes a turn
    /// first, so a batch's held saves and their commit or reset never meet another writer's: a commit would write
    /// the other's items, a reset would drop them. Writers outside the service take it too.
    [[nodiscard]] QCoro::Task<AsyncMutex::Guard> takeStoreWriteTurn() { return m_writeTurn.lock(); }

    /// An agent request's exclusive turn: a second call for the same id waits until the first has finished.
    class AgentRequestTurn {
    public:
        AgentRequestTurn() = default;

    private:
        friend class ReminderServiceContext;
        std::shared_ptr<void> m_holder;
    };
    [[nodiscard]] QCoro::Task<AgentRequestTurn> takeAgentRequestTurn(QUuid requestID);

Q_SIGNALS:
    /// The store was just created (forward its `storeChanged` from here on).
    void sharedEventStoreCreated(EventStore* store);

private:
    Clock& m_clock;
    UserDefaults& m_defaults;
    CalendarSource m_calendar;
    StoreFactory m_makeStore;
    std::unique_ptr<EventStore> m_store;
    std::optional<Date> m_lastWrite;
    AsyncMutex m_writeTurn;
    // Requests in flight, each with the event its waiters wait for. Shared with the turns' releases.
    std::shared_ptr<QHash<QUuid, std::shared_ptr<AsyncEvent>>> m_agentRequests;
};

} // namespace pinwharf
