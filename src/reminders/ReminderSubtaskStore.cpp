/*
 * Keeps subtask groups and tombstones in memory by reminder key and mirrors them to a file and a
 * cloud exchange. Edits such as setSubtasks and removeSubtasks end in markChanged, which dates the
 * archive, raises the local revision, queues a save and restarts the cloud debounce. The loaded
 * file is weighed key by key against what changed before it arrived, while a cloud result replaces
 * the state whole unless the local revision moved during the exchange. Coroutines that touch the
 * store after a wait test a QPointer first, since the store may be gone by then.
 */
#include "reminders/ReminderSubtaskStore.h"

#include "platform/PendingWrites.h"
#include "storage/DataDirectory.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace pinwharf {

namespace {

// Set by shared() and cleared when that store is destroyed, so a later shared() builds a new one
// instead of returning a dangling pointer.
ReminderSubtaskStore* g_sharedSubtaskStore = nullptr;

/// Keyed by reminder id; of one key listed twice the later date stays, the first listed on a tie.
QMap<QString, ReminderSubtaskGroup> keyedGroups(const QList<ReminderSubtaskGroup>& groups)
{
    QMap<QString, ReminderSubtaskGroup> keyed;
    for (const ReminderSubtaskGroup& group : groups) {
        const auto found = keyed.constFind(group.reminderID);
        // For one key dated 5, 9 and 9, the second copy replaces the first and the third fails the
        // strict comparison.
        if (found == keyed.cend() || group.updatedAt.value() > found->updatedAt.value())
            keyed.insert(group.reminderID, group);
    }
    return keyed;
}

} // namespace

ReminderSubtaskStore::ReminderSubtaskStore() : ReminderSubtaskStore(Environment{}) {}

// The clock is held by reference and must outlive the store; the persistence and the debouncer are
// built from it, so m_clock has to be initialised before them.
ReminderSubtaskStore::ReminderSubtaskStore(Environment environment, QObject* parent)
    : QObject(parent), m_clock(environment.clock ? *environment.clock : Clock::shared()),
      m_cloud(environment.cloud ? std::move(environment.cloud) : std::make_shared<UnavailableReminderArchiveCloud>()),
      m_persistence(std::make_unique<ReminderSubtaskPersistence>(
          environment.dataFolder.isEmpty() ? appDataDirectoryURL() : environment.dataFolder, m_clock,
          std::move(environment.fileReader))),
      m_cloudSync(std::make_unique<Debouncer>(m_clock, cloudSyncDelaySeconds, this)),
      m_sync([this] { return syncPass(); })
{
    PendingWrites::add(this, PendingWrites::Stage::stores, [this] { m_persistence->flush(); });
}

ReminderSubtaskStore::~ReminderSubtaskStore()
{
    m_cloudSync->cancel();
    // A store built separately from shared() leaves the shared pointer alone.
    if (g_sharedSubtaskStore == this)
        g_sharedSubtaskStore = nullptr;
}

ReminderSubtaskStore& ReminderSubtaskStore::shared()
{
    if (!g_sharedSubtaskStore)
        g_sharedSubtaskStore = new ReminderSubtaskStore();
    return *g_sharedSubtaskStore;
}

QList<ReminderSubtask> ReminderSubtaskStore::subtasks(const QString& reminderKey) const
{
    const auto found = m_groups.constFind(reminderKey);
    return found == m_groups.cend() ? QList<ReminderSubtask>() : found->subtasks;
}

// Records the keys that applyLoaded must compare with the file; a key missing from this set would
// simply take the file's state. After the load nothing more is recorded.
void ReminderSubtaskStore::noteChangedBeforeLoad(const QString& reminderKey)
{
    if (!m_loadApplied)
        m_changedBeforeLoad.insert(reminderKey);
}

void ReminderSubtaskStore::setGroup(ReminderSubtaskGroup group)
{
    noteChangedBeforeLoad(group.reminderID);
    m_groups.insert(group.reminderID, std::move(group));
    Q_EMIT groupsChanged();
}

bool ReminderSubtaskStore::removeGroup(const QString& reminderKey)
{
    if (!m_groups.remove(reminderKey))
        return false;
    noteChangedBeforeLoad(reminderKey);
    Q_EMIT groupsChanged();
    return true;
}

void ReminderSubtaskStore::setDeletion(const QString& reminderKey, Date date)
{
    noteChangedBeforeLoad(reminderKey);
    m_deletions.insert(reminderKey, date);
}

void ReminderSubtaskStore::removeDeletion(const QString& reminderKey)
{
    if (m_deletions.remove(reminderKey))
        noteChangedBeforeLoad(reminderKey);
}

void ReminderSubtaskStore::setSubtasks(QList<ReminderSubtask> subtasks, const QString& reminderKey)
{
    if (subtasks.isEmpty()) {
        removeSubtasks(reminderKey);
        return;
    }
    // One clock reading dates both the group and the archive.
    const Date now = m_clock.now();
    setGroup(ReminderSubtaskGroup{reminderKey, std::move(subtasks), now});
    // A key with a group must not keep its tombstone, or the archive would call the same reminder
    // both present and deleted.
    removeDeletion(reminderKey);
    markChanged(now);
}

QList<ReminderSubtask> ReminderSubtaskStore::toggleSubtask(const QUuid& subtaskID, const QString& reminderKey)
{
    const auto group = m_groups.constFind(reminderKey);
    if (group == m_groups.cend())
        return {};
    ReminderSubtaskGroup changed = *group;
    const auto subtask = std::ranges::find(changed.subtasks, subtaskID, &ReminderSubtask::id);
    // An unknown subtask returns before any date, revision or save is touched.
    if (subtask == changed.subtasks.end())
        return changed.subtasks;
    subtask->isCompleted = !subtask->isCompleted;
    const Date now = m_clock.now();
    changed.updatedAt = now;
    // Copied out first, because the next line moves `changed` away.
    QList<ReminderSubtask> subtasks = changed.subtasks;
    setGroup(std::move(changed));
    removeDeletion(reminderKey);
    markChanged(now);
    return subtasks;
}

void ReminderSubtaskStore::removeSubtasks(const QString& reminderKey)
{
    if (!m_groups.contains(reminderKey))
        return;
    const Date now = m_clock.now();
    removeGroup(reminderKey);
    // The tombstone carries the removal date, which lets applyLoaded tell a removal from a group
    // that was never known, and beat an older group in the file.
    setDeletion(reminderKey, now);
    markChanged(now);
}

void ReminderSubtaskStore::markChanged(Date date)
{
    // The archive date never moves back here: with 100 stored, a change dated 95 leaves it at 100
    // but still counts as a revision and is saved.
    if (date >= m_updatedAt)
        m_updatedAt = date;
    // syncPass compares this counter before and after its exchange to notice edits made in
    // between.
    ++m_localRevision;
    persist();
    restartCloudSyncTask();
}

ReminderSubtaskArchive ReminderSubtaskStore::makeArchive() const
{
    return ReminderSubtaskArchive{m_updatedAt, m_groups.values(), m_deletions};
}

void ReminderSubtaskStore::persist()
{
    // Before the file is in, a save would replace groups this process has never seen.
    if (!m_loadApplied) {
        m_persistAfterLoad = true;
        return;
    }
    m_persistence->save(makeArchive());
}

QCoro::Task<void> ReminderSubtaskStore::loadFromDiskIfNeeded()
{
    if (m_didLoadFromDisk)
        co_return;
    // Set before the wait, so a call arriving during the read does not start a second one.
    m_didLoadFromDisk = true;
    QPointer<ReminderSubtaskStore> self(this);
    std::optional<ReminderSubtaskArchive> archive = co_await m_persistence->load();
    if (self)
        self->applyLoaded(archive);
}

// Starts from the file's state and lays over it the keys changed here that carry a later date.
// Without an archive the state in memory stays as it is.
void ReminderSubtaskStore::applyLoaded(const std::optional<ReminderSubtaskArchive>& archive)
{
    if (archive) {
        QMap<QString, ReminderSubtaskGroup> groups = keyedGroups(archive->groups);
        QMap<QString, FiniteDate> deletions = archive->deletions;
        Date updatedAt = archive->updatedAt;
        for (const QString& key : std::as_const(m_changedBeforeLoad)) {
            const auto localGroup = m_groups.constFind(key);
            const auto localDeletion = m_deletions.constFind(key);
            std::optional<Date> localDate;
            if (localGroup != m_groups.cend())
                localDate = localGroup->updatedAt;
            else if (localDeletion != m_deletions.cend())
                localDate = *localDeletion;
            // The key was noted but has neither group nor tombstone now, for example after
            // removeGroup without setDeletion; with no date to compare, the file's entry stands.
            if (!localDate)
                continue;
            std::optional<Date> fileDate;
            if (const auto g = groups.constFind(key); g != groups.cend())
                fileDate = g->updatedAt;
            else if (const auto d = deletions.constFind(key); d != deletions.cend())
                fileDate = *d;
            // The file wins a tie: a local date of 20 against 20 in the file changes nothing, 21
            // replaces the entry.
            if (fileDate && !(*localDate > *fileDate))
                continue;
            // Each branch clears the other map, so the key ends up with either a group or a
            // tombstone.
            if (localGroup != m_groups.cend()) {
                groups.insert(key, *localGroup);
                deletions.remove(key);
            } else {
                groups.remove(key);
                deletions.insert(key, *localDeletion);
            }
        }
        // Without early changes the file's date is taken as it is; with them the later date stands
        // for the combined state.
        if (!m_changedBeforeLoad.isEmpty())
            updatedAt = std::max(updatedAt, m_updatedAt);
        // Swapped in only after the loop, which reads the local entries through iterators into
        // these maps.
        m_groups = std::move(groups);
        m_deletions = std::move(deletions);
        m_updatedAt = updatedAt;
    }
    m_changedBeforeLoad.clear();
    // Must be true before the signals and the deferred save below, because persist() would
    // otherwise only set m_persistAfterLoad again.
    m_loadApplied = true;
    Q_EMIT groupsChanged();
    Q_EMIT loadApplied();
    if (m_persistAfterLoad) {
        m_persistAfterLoad = false;
        persist();
    }
}

// Takes over the archive whole and leaves the local revision alone, since this is not a local
// edit.
void ReminderSubtaskStore::replaceState(const ReminderSubtaskArchive& archive)
{
    m_groups = keyedGroups(archive.groups);
    m_deletions = archive.deletions;
    m_updatedAt = archive.updatedAt;
    // State taken over before the file is in counts as changed for each of its keys, so the later
    // load compares dates instead of overwriting it.
    if (!m_loadApplied) {
        for (auto it = m_groups.cbegin(); it != m_groups.cend(); ++it)
            m_changedBeforeLoad.insert(it.key());
        for (auto it = m_deletions.cbegin(); it != m_deletions.cend(); ++it)
            m_changedBeforeLoad.insert(it.key());
    }
    Q_EMIT groupsChanged();
}

QCoro::Task<void> ReminderSubtaskStore::syncWithCloud()
{
    // A caller that finds a sync running asks for a rerun and returns without waiting for it;
    // otherwise the caller waits until the coalescer is idle.
    if (m_sync.isRunning()) {
        m_sync.request();
        co_return;
    }
    m_sync.request();
    co_await m_sync.waitForIdle();
}

QCoro::Task<void> ReminderSubtaskStore::syncPass()
{
    QPointer<ReminderSubtaskStore> self(this);
    // Taken before the archive is built, so an edit made during the exchange shows up as a
    // different number.
    const qint64 revision = m_localRevision;
    // The local copy keeps this cloud object alive even if setCloud swaps the member during the
    // wait.
    const std::shared_ptr<ReminderArchiveCloud> cloud = m_cloud;
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<std::expected<ReminderSubtaskArchive, ReminderCloudError>> exchange =
        cloud->syncReminderSubtasks(makeArchive());
    auto result = co_await std::move(exchange);
    // A failed exchange leaves memory and file as they were.
    if (!self || !result)
        co_return;
    if (self->m_localRevision != revision) {
        // Changed here meanwhile: the next pass carries the change.
        self->m_sync.request();
        co_return;
    }
    self->replaceState(*result);
    // persist() rather than markChanged(), which would raise the revision and schedule another
    // sync for a result that has just come from one.
    self->persist();
}

void ReminderSubtaskStore::restartCloudSyncTask()
{
    QPointer<ReminderSubtaskStore> self(this);
    m_cloudSync->trigger([self] {
        if (self)
            detach(self->syncWithCloud());
    });
}

void ReminderSubtaskStore::migrateReminderIDs(const QMap<QString, QString>& localToSyncIDs)
{
    // Moves are collected first because the loop below changes m_groups. Pairs that map an id to
    // itself or have no group are left out, and with none remaining nothing is dated or saved.
    QList<std::pair<QString, QString>> moves;
    for (auto it = localToSyncIDs.cbegin(); it != localToSyncIDs.cend(); ++it)
        if (it.key() != it.value() && m_groups.contains(it.key()))
            moves.append({it.key(), it.value()});
    if (moves.isEmpty())
        return;
    const Date now = m_clock.now();
    for (const auto& [from, to] : std::as_const(moves)) {
        auto found = m_groups.find(from);
        if (found == m_groups.end())
            continue;
        ReminderSubtaskGroup group = *found;
        m_groups.erase(found);
        group.reminderID = to;
        const auto existing = m_groups.constFind(to);
        const Date existingDate = existing == m_groups.cend() ? kDistantPast : existing->updatedAt.value();
        // When both ids have a group, the later one survives and the moved one wins a tie: 20
        // moved onto 15 or 20 replaces it, onto 25 it is dropped. The moved group keeps its own
        // date.
        if (group.updatedAt.value() >= existingDate)
            m_groups.insert(to, std::move(group));
        // The old id gets a tombstone dated now, while the new id loses any it had because it
        // holds a group.
        m_deletions.insert(from, now);
        m_deletions.remove(to);
        noteChangedBeforeLoad(from);
        noteChangedBeforeLoad(to);
    }
    Q_EMIT groupsChanged();
    markChanged(now);
}

void ReminderSubtaskStore::pruneMissingReminders(const QSet<QString>& currentSyncIDs)
{
    // An empty list would make every group look orphaned, so nothing is pruned.
    if (currentSyncIDs.isEmpty())
        return;
    // The same holds when no stored group matches the list at all: pruning needs at least one
    // known reminder in it.
    if (!m_groups.isEmpty()
        && std::ranges::none_of(m_groups.keys(), [&](const QString& key) { return currentSyncIDs.contains(key); }))
        return;
    // At time 1000 the cutoff is 940, so a missing reminder's group dated 939 goes and one dated
    // 940 stays.
    const Date cutoff = m_clock.now() + -pruneGraceSeconds;
    bool removed = false;
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        if (!currentSyncIDs.contains(it.key()) && it->updatedAt.value() < cutoff) {
            // erase() returns the next iterator, which is why the loop header does not advance.
            it = m_groups.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (!removed)
        return;
    Q_EMIT groupsChanged();
    // Pruning leaves no tombstone, does not move the archive date or revision, and starts no cloud
    // sync.
    persist();
}

} // namespace pinwharf
