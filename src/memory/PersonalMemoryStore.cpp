/*
 * Holds the profile in memory and runs its edits, cached reads and cloud exchange. A user edit
 * passes ensureWritable, changes m_profile, drops the active-item cache, signals and then saves,
 * in most cases with a cloud sync to follow. The exchange sends a copy and adopts the merge only
 * if the profile did not change meanwhile. The item lists are filtered against referenceSourceIDs,
 * so they depend on the notes as well as on the profile.
 */
#include "memory/PersonalMemoryStore.h"

#include "memory/PersonalMemoryRules.h"
#include "platform/AppLanguage.h"
#include "storage/DataDirectory.h"
#include "storage/NoteStore.h"

#include <QtCore/QDir>

#include <array>
#include <limits>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcPersonalMemoryArchive, "PersonalMemoryArchive")

namespace {

PersonalMemoryStore* g_sharedMemoryStore = nullptr;

// Called from the constructor's initialiser list, so the folder is created before m_archive
// receives the path.
QString memoryArchivePath(const QString& folder)
{
    const QString base = folder.isEmpty() ? legacyDataDirectoryURL() : folder;
    // An error here shows at the first write.
    [[maybe_unused]] auto made = makePrivateDirectories(base);
    return QDir(base).filePath(QStringLiteral("personal-memory.json"));
}

bool isLiveLifecycle(PersonalMemoryLifecycle lifecycle)
{
    return lifecycle != PersonalMemoryLifecycle::archived && lifecycle != PersonalMemoryLifecycle::superseded;
}

} // namespace

// Members are initialised in the order the header declares them, which binds m_clock before
// m_archive and m_cloudSyncTask take it. A null contextHub is kept as null and resolved at use.
PersonalMemoryStore::PersonalMemoryStore(Environment environment, QObject* parent)
    : QObject(parent), m_clock(environment.clock ? *environment.clock : Clock::shared()),
      m_noteStore(environment.noteStore ? environment.noteStore : &NoteStore::shared()),
      m_contextHub(environment.contextHub),
      m_dataFolder(std::move(environment.dataFolder)),
      m_cloud(environment.cloud ? std::move(environment.cloud) : std::make_shared<UnavailablePersonalMemoryCloudSync>()),
      m_exportScheduler(environment.exportScheduler ? std::move(environment.exportScheduler)
                                                    : std::make_shared<ContextExportScheduler>()),
      m_calendar(environment.calendar ? *environment.calendar : ZonedCalendar::current()),
      m_archive(memoryArchivePath(environment.memoryFolder),
                environment.io ? std::move(*environment.io) : PersonalMemoryArchiveIO::standard(), m_clock,
                encodePersonalMemoryArchive),
      m_cloudStatus(L(QStringLiteral("等待同步"))), m_cloudSyncTask(m_clock, cloudSyncDelaySeconds, this)
{
    m_profile.updatedAt = m_clock.now();
    loadArchive();
}

PersonalMemoryStore::~PersonalMemoryStore()
{
    m_cloudSyncTask.cancel();
    m_localRetryTask.cancel();
    // Without this, shared() would hand out a dangling pointer after an installed store is
    // destroyed; with it, the next call makes a new one.
    if (g_sharedMemoryStore == this)
        g_sharedMemoryStore = nullptr;
}

PersonalMemoryStore& PersonalMemoryStore::shared()
{
    if (!g_sharedMemoryStore) {
        Environment environment;
        // The context export the note store asks for is the one the confirmed memories ask for too.
        environment.exportScheduler = NoteStore::shared().neighbours().contextExport;
        g_sharedMemoryStore = new PersonalMemoryStore(std::move(environment));
    }
    return *g_sharedMemoryStore;
}

void PersonalMemoryStore::setShared(PersonalMemoryStore* store)
{
    // The previous store is not deleted, so it stays its owner's to free. Passing null makes the
    // next shared() call build a default store.
    g_sharedMemoryStore = store;
}

QString PersonalMemoryStore::agentConfirmedMemoryURL() const
{
    const QString folder = m_dataFolder.isEmpty() ? appDataDirectoryURL() : m_dataFolder;
    return QDir(folder).filePath(QStringLiteral("agent-confirmed-memory.json"));
}

void PersonalMemoryStore::setCloudStatus(const QString& status)
{
    m_cloudStatus = status;
    Q_EMIT cloudStatusChanged();
}

qint64 PersonalMemoryStore::notesRevision() const
{
    return m_noteStore ? m_noteStore->notesRevision() : 0;
}

PersonalMemoryStatementForms* PersonalMemoryStore::statementForms()
{
    // The limit grows with the profile: 100 memories allow 456 cached forms, and a 457th leads to
    // a full clear on the next call. The returned pointer is to the member, so a later call can
    // empty what an earlier caller still reads.
    if (m_statementForms.size() > 2 * m_profile.memoryItems.size() + 256)
        m_statementForms.clear();
    return &m_statementForms;
}

bool PersonalMemoryStore::cites(const PersonalMemoryItem& item, const QSet<QUuid>& ids) const
{
    // An item without sources gives false and so is not held to rest on reference material.
    return std::any_of(item.sourceNoteIDs.cbegin(), item.sourceNoteIDs.cend(),
                       [&](const QUuid& id) { return ids.contains(id); });
}

// ---- Cloud sync ------------------------------------------------------------------------------------

QCoro::Task<void> PersonalMemoryStore::syncWithCloud()
{
    if (m_dataHealth == PersonalMemoryDataHealth::recoveryOnly) {
        const QString refused = QStringLiteral("记忆档案处于只读恢复模式，已阻止同步回写");
        setCloudStatus(L(refused));
        logArchiveFailure(QStringLiteral("syncWithCloud"), refused);
        co_return;
    }
    if (m_archive.isDirty()) {
        // Local data is never replaced by the cloud's while a local write is outstanding.
        setCloudStatus(L(QStringLiteral("本地记忆仍待保存，已暂停云同步")));
        scheduleLocalRetry();
        co_return;
    }
    if (m_isCloudSyncing) {
        m_needsAnotherCloudSync = true;
        co_return;
    }
    m_isCloudSyncing = true;
    setCloudStatus(L(QStringLiteral("正在同步")));

    // The store can be destroyed while the coroutine waits, so self is tested before any member is
    // touched again. The local cloud pointer keeps the service alive even if setCloud replaces
    // m_cloud meanwhile.
    QPointer<PersonalMemoryStore> self(this);
    const std::shared_ptr<PersonalMemoryCloudSync> cloud = m_cloud;
    const PersonalMemoryProfile sent = m_profile;
    QCoro::Task<std::expected<PersonalMemoryProfile, QString>> exchange = cloud->syncPersonalMemoryProfile(sent);
    auto merged = co_await std::move(exchange);
    if (!self)
        co_return;

    if (!merged) {
        setCloudStatus(merged.error());
    } else if (!(m_profile == sent)) {
        // Changed during the exchange: adopting its merge would undo that change. One more exchange merges the
        // change with what this one uploaded.
        m_needsAnotherCloudSync = true;
    } else {
        // Normalising before the comparison avoids a signal and a write when the merge differs
        // from the local items only in ways the rules remove.
        merged->memoryItems = normalizeMemoryItems(merged->memoryItems, m_clock.now());
        bool saved = true;
        if (!(*merged == m_profile)) {
            m_profile = std::move(*merged);
            dropActiveCache();
            Q_EMIT profileChanged();
            // This is saveProfile rather than persistAndSync because the latter would schedule
            // another exchange after each adopted merge.
            saved = saveProfile();
        }
        setCloudStatus(saved ? L(QStringLiteral("已同步")) : L(QStringLiteral("云端合并结果暂未写入本地，等待重试")));
    }
    // Has to be cleared before the queued call runs, or that call would take the exchange as still
    // running and only set m_needsAnotherCloudSync.
    m_isCloudSyncing = false;
    if (m_needsAnotherCloudSync) {
        m_needsAnotherCloudSync = false;
        // Queued so that this run ends before the next starts. With the store as the context
        // object, Qt drops the call if the store is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { detach(syncWithCloud()); }, Qt::QueuedConnection);
    }
}

// ---- Operations ------------------------------------------------------------------------------------

void PersonalMemoryStore::updatePreferences(const QString& text)
{
    if (!ensureWritable(QStringLiteral("updatePreferences")))
        return;
    // Blank text is not refused: it trims to an empty string and clears the preferences.
    m_profile.preferences = text.trimmed();
    m_profile.updatedAt = m_clock.now();
    dropActiveCache();
    Q_EMIT profileChanged();
    persistAndSync();
}

bool PersonalMemoryStore::isInsightRefreshDue() const
{
    if (m_profile.insightSchemaVersion < PersonalMemoryProfile::kCurrentInsightSchemaVersion || !m_profile.generatedAt)
        return true;
    return m_clock.now() - Date(*m_profile.generatedAt) >= 86400.0;
}

void PersonalMemoryStore::recordDigestSignature(const QString& signature)
{
    if (!ensureWritable(QStringLiteral("recordDigestSignature")))
        return;
    m_profile.lastDigestSignature = signature;
    dropActiveCache();
    Q_EMIT profileChanged();
    saveProfile();
}

QList<PersonalMemoryItem> PersonalMemoryStore::pendingReviewItems() const
{
    const Date now = m_clock.now();
    const QSet<QUuid>& reference = referenceSourceIDs();
    QList<PersonalMemoryItem> items;
    for (const PersonalMemoryItem& item : m_profile.memoryItems) {
        if (item.reviewStatus != PersonalMemoryReviewStatus::pending || !isLiveLifecycle(item.lifecycle))
            continue;
        if (item.expiresAt && Date(*item.expiresAt) <= now)
            continue;
        if (item.isAgentProjectMemory() || !cites(item, reference))
            items.append(item);
    }
    sortByRecency(items);
    return items;
}

QList<PersonalMemoryItem> PersonalMemoryStore::activeMemoryItems() const
{
    const qint64 revision = notesRevision();
    const Date now = m_clock.now();
    if (m_cachedActiveMemoryItems && m_cachedActiveNoteRevision == revision && now < m_cachedActiveExpiration)
        return *m_cachedActiveMemoryItems;

    const QSet<QUuid>& reference = referenceSourceIDs();
    QList<PersonalMemoryItem> inEffect;
    for (const PersonalMemoryItem& item : m_profile.memoryItems) {
        if (item.isInEffect(now) && (item.isAgentProjectMemory() || !cites(item, reference)))
            inEffect.append(item);
    }
    // Sorting comes before the cap, so each category keeps its first four in recency order: of six
    // items in one category the last two are dropped, whatever the other categories hold.
    sortByRecency(inEffect);
    QList<PersonalMemoryItem> result;
    std::array<qsizetype, 4> perCategory{};
    for (PersonalMemoryItem& item : inEffect) {
        // The category's enum value is the index; at() throws for a value beyond the four slots,
        // so a new category needs a larger array.
        qsizetype& count = perCategory.at(static_cast<std::size_t>(item.category));
        if (count >= activeItemsPerCategory)
            continue;
        ++count;
        result.append(std::move(item));
    }

    // Starts at the largest double, so without a coming expiry time alone does not end the cache.
    // At now = 100, expiries of 90, 130 and 150 give 130: the past one is ignored, and from 130 on
    // the list is rebuilt.
    Date expiration(std::numeric_limits<double>::max());
    for (const PersonalMemoryItem& item : m_profile.memoryItems) {
        if (item.expiresAt && Date(*item.expiresAt) > now && Date(*item.expiresAt) < expiration)
            expiration = Date(*item.expiresAt);
    }
    m_cachedActiveMemoryItems = result;
    m_cachedActiveNoteRevision = revision;
    m_cachedActiveExpiration = expiration;
    return result;
}

void PersonalMemoryStore::reviewMemory(const QUuid& id, PersonalMemoryReviewStatus status)
{
    if (!ensureWritable(QStringLiteral("reviewMemory")))
        return;
    const auto found = std::find_if(m_profile.memoryItems.begin(), m_profile.memoryItems.end(),
                                    [&](const PersonalMemoryItem& item) { return item.id == id; });
    if (found == m_profile.memoryItems.end())
        return;
    const Date now = m_clock.now();
    const bool confirmed = status == PersonalMemoryReviewStatus::confirmed;
    found->reviewStatus = status;
    found->isUserConfirmed = confirmed;
    // Any status but confirmed sends the item back to candidate, even from active or archived, and
    // clears isUserConfirmed.
    found->lifecycle = confirmed ? PersonalMemoryLifecycle::active : PersonalMemoryLifecycle::candidate;
    found->updatedAt = now;
    m_profile.updatedAt = now;
    dropActiveCache();
    Q_EMIT profileChanged();
    persistAndSync();
}

void PersonalMemoryStore::deleteMemory(const QUuid& id)
{
    if (!ensureWritable(QStringLiteral("deleteMemory")))
        return;
    // Removes every item with this id, while reviewMemory changes only the first match.
    m_profile.memoryItems.removeIf([&](const PersonalMemoryItem& item) { return item.id == id; });
    m_profile.updatedAt = m_clock.now();
    dropActiveCache();
    Q_EMIT profileChanged();
    persistAndSync();
}

} // namespace pinwharf
