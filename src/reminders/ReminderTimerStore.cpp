/*
 * Tracks one running reminder timer and the completed sessions, and mirrors them to a file and a
 * cloud exchange. Changes such as startSession and endActiveSession update memory, emit signals
 * and go through saveChanges, which stamps the archive date and queues a save. That date decides
 * conflicts: a loaded file or a cloud result replaces the state whole, unless memory is newer.
 * startSession and syncWithCloud wait for the file first, so they act on loaded state.
 */
#include "reminders/ReminderTimerStore.h"

#include "platform/PendingWrites.h"
#include "storage/DataDirectory.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace pinwharf {

namespace {

// Owned by no one else here; the destructor resets it so that shared() cannot return a destroyed
// store.
ReminderTimerStore* g_sharedTimerStore = nullptr;

// Keeps the order and drops sessions below the minimum duration; used both when taking an archive
// in and when building one.
QList<ReminderTimerSession> countingSessions(const QList<ReminderTimerSession>& sessions)
{
    QList<ReminderTimerSession> kept;
    for (const ReminderTimerSession& session : sessions)
        if (session.meetsMinimumDuration())
            kept.append(session);
    return kept;
}

} // namespace

ReminderTimerStore::ReminderTimerStore() : ReminderTimerStore(Environment{}) {}

ReminderTimerStore::ReminderTimerStore(Environment environment, QObject* parent)
    : QObject(parent), m_clock(environment.clock ? *environment.clock : Clock::shared()),
      m_cloud(environment.cloud ? std::move(environment.cloud) : std::make_shared<UnavailableReminderArchiveCloud>()),
      m_calendar(environment.calendar ? *environment.calendar : ZonedCalendar::current()),
      m_persistence(std::make_unique<ReminderTimerPersistence>(
          environment.dataFolder.isEmpty() ? appDataDirectoryURL() : environment.dataFolder, m_clock,
          std::move(environment.fileReader))),
      m_cloudSync(std::make_unique<Debouncer>(m_clock, cloudSyncDelaySeconds, this))
{
    PendingWrites::add(this, PendingWrites::Stage::stores, [this] { m_persistence->flush(); });
}

ReminderTimerStore::~ReminderTimerStore()
{
    m_cloudSync->cancel();
    if (g_sharedTimerStore == this)
        g_sharedTimerStore = nullptr;
}

ReminderTimerStore& ReminderTimerStore::shared()
{
    if (!g_sharedTimerStore)
        g_sharedTimerStore = new ReminderTimerStore();
    return *g_sharedTimerStore;
}

void ReminderTimerStore::setActiveSession(std::optional<ReminderTimerSession> session)
{
    m_activeSession = std::move(session);
    Q_EMIT activeSessionChanged();
}

void ReminderTimerStore::setCompletedSessions(QList<ReminderTimerSession> sessions)
{
    m_completedSessions = std::move(sessions);
    Q_EMIT completedSessionsChanged();
}

// The date is set before the signals go out, so a listener reading the store sees it together with
// the new state.
void ReminderTimerStore::apply(const ReminderTimerArchive& archive)
{
    m_updatedAt = archive.updatedAt;
    setActiveSession(archive.activeSession);
    setCompletedSessions(countingSessions(archive.completedSessions));
}

QCoro::Task<void> ReminderTimerStore::loadFromDiskIfNeeded()
{
    if (m_didLoadFromDisk)
        co_return;
    QPointer<ReminderTimerStore> self(this);
    // The first caller to finish applies the file; the others awaited the same read.
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    std::function<QCoro::Task<void>()> work = [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        std::optional<ReminderTimerArchive> archive = co_await self->m_persistence->load();
        // Checked again after the wait, since the store may be gone or another caller may have
        // applied the file already.
        if (!self || self->m_didLoadFromDisk)
            co_return;
        // Set even when there is no archive, so an absent file is not read again.
        self->m_didLoadFromDisk = true;
        // A change made during the read has a later date and keeps the file out: memory at 120
        // stays over a file at 100, while equal dates take the file.
        if (archive && self->m_updatedAt <= archive->updatedAt.value())
            self->apply(*archive);
    };
    QCoro::Task<void> loading = m_diskLoad.run(std::move(work));
    co_await std::move(loading);
}

ReminderTimerArchive ReminderTimerStore::makeArchive() const
{
    return ReminderTimerArchive{m_updatedAt, m_activeSession, countingSessions(m_completedSessions)};
}

// Stamps the change with the current time before building the archive. No cloud sync starts from
// here; that is restartCloudSyncTask's part.
void ReminderTimerStore::saveChanges()
{
    m_updatedAt = m_clock.now();
    m_persistence->save(makeArchive());
}

QCoro::Task<bool> ReminderTimerStore::startSession(ReminderSummary reminder)
{
    QPointer<ReminderTimerStore> self(this);
    QCoro::Task<void> loading = loadFromDiskIfNeeded();
    co_await std::move(loading);
    // Tested after the wait because the loaded file may bring a running session, or another start
    // may have got in first. `self` has to come first, as m_activeSession belongs to the store.
    if (!self || m_activeSession)
        co_return false;
    ReminderTimerSession session;
    session.reminderID = reminder.id;
    session.title = reminder.title;
    session.startDate = m_clock.now();
    setActiveSession(std::move(session));
    saveChanges();
    co_return true;
}

// Ends the running session and returns it even when it was too short to be recorded; in that case
// it is cleared and saved without joining the completed list.
std::optional<ReminderTimerSession> ReminderTimerStore::endActiveSession(Date endDate)
{
    if (!m_activeSession)
        return std::nullopt;
    ReminderTimerSession ended = *m_activeSession;
    ended.endDate = endDate;
    if (ended.meetsMinimumDuration()) {
        QList<ReminderTimerSession> sessions = m_completedSessions;
        // Placed at the front, so the session just ended leads the list.
        sessions.prepend(ended);
        setCompletedSessions(std::move(sessions));
    }
    setActiveSession(std::nullopt);
    saveChanges();
    return ended;
}

void ReminderTimerStore::markReminderCompleted(const QUuid& sessionID)
{
    QList<ReminderTimerSession> sessions = m_completedSessions;
    const auto found = std::ranges::find(sessions, sessionID, &ReminderTimerSession::id);
    // An unknown id changes nothing, which includes a session that ended too short to be recorded.
    if (found == sessions.end())
        return;
    found->completedReminder = true;
    setCompletedSessions(std::move(sessions));
    saveChanges();
}

QList<ReminderTimerSession> ReminderTimerStore::sessionsOnDay(Date day) const
{
    const QDate wanted = m_calendar.day(day);
    QList<ReminderTimerSession> sessions;
    for (const ReminderTimerSession& session : m_completedSessions) {
        // A session belongs to the day it ended: one from 23:50 to 00:10 is listed under the
        // second day.
        const Date when = session.endDate ? session.endDate->value() : session.startDate.value();
        if (session.meetsMinimumDuration() && m_calendar.day(when) == wanted)
            sessions.append(session);
    }
    // The result runs from earliest start to latest.
    std::ranges::stable_sort(sessions, [](const auto& a, const auto& b) { return a.startDate.value() < b.startDate.value(); });
    return sessions;
}

QCoro::Task<void> ReminderTimerStore::syncWithCloud()
{
    QPointer<ReminderTimerStore> self(this);
    // Loading first puts the file's sessions into the archive that is sent.
    co_await loadFromDiskIfNeeded();
    if (!self)
        co_return;
    const std::shared_ptr<ReminderArchiveCloud> cloud = m_cloud;
    QCoro::Task<std::expected<ReminderTimerArchive, ReminderCloudError>> exchange =
        cloud->syncReminderTimers(makeArchive());
    auto result = co_await std::move(exchange);
    // A local change during the exchange may outdate the result: with memory at 120, a result
    // dated 110 is dropped and one dated 120 is applied.
    if (!self || !result || self->m_updatedAt > result->updatedAt.value())
        co_return;
    self->apply(*result);
    // Saved under the result's own date; saveChanges() would stamp it with the current time as if
    // it were a local change.
    self->m_persistence->save(self->makeArchive());
}

void ReminderTimerStore::restartCloudSyncTask()
{
    // The callback runs after a delay and may outlive the store, so it holds a QPointer instead of
    // `this`.
    QPointer<ReminderTimerStore> self(this);
    m_cloudSync->trigger([self] {
        if (self)
            detach(self->syncWithCloud());
    });
}

} // namespace pinwharf
