#include "memory/PersonalMemoryStore.h"

#include "platform/AppLanguage.h"
#include "platform/FileSystem.h"
#include "platform/JsonText.h"

#include <QtCore/QFileInfo>

namespace pinwharf {

namespace {

// Memories are small records: written on this thread, which costs less than starting the helper threads
// `encodeJson` uses for long lists.
QByteArray personalMemoryItemsText(const QList<PersonalMemoryItem>& items)
{
    JsonText text;
    writeJsonValue(text, items);
    return text.take();
}

} // namespace

QByteArray encodePersonalMemoryArchive(const PersonalMemoryProfile& profile)
{
    // The memories go through the text writer at any length: through JSON objects they cost several times
    // as much, and a save runs on every change of the profile.
    if (profile.memoryItems.isEmpty())
        return toCompactJson(profile.toJson());
    PersonalMemoryProfile shell = profile;
    shell.memoryItems.clear();
    QJsonObject head = shell.toJson().toObject();
    head.remove(QStringLiteral("memoryItems"));
    QByteArray bytes = toCompactJson(head);
    bytes.chop(1);
    if (!head.isEmpty())
        bytes += ',';
    bytes += "\"memoryItems\":" + personalMemoryItemsText(profile.memoryItems) + '}';
    return bytes;
}

void PersonalMemoryStore::loadArchive()
{
    // A kill mid-write leaves a temporary sibling; every later kill would add one more.
    removeStaleTemporaryFiles(m_archive.fileURL());
    removeStaleTemporaryFiles(agentConfirmedMemoryURL());
    auto result = m_archive.load();
    publishArchiveState();
    if (result.dataHealth == PersonalMemoryDataHealth::recoveryOnly) {
        // The profile stays the empty start profile.
        setCloudStatus(L(QStringLiteral("记忆档案损坏，已进入只读恢复模式")));
        logArchiveFailure(QStringLiteral("load"), result.failure ? result.failure->message : QString());
        return;
    }
    if (!result.snapshot)
        return;
    m_profile = std::move(*result.snapshot);
    dropActiveCache();
    migrateLegacyInsights();
    normalizeLoadedItems();
}

void PersonalMemoryStore::publishArchiveState()
{
    if (m_dataHealth != m_archive.dataHealth()) {
        m_dataHealth = m_archive.dataHealth();
        Q_EMIT dataHealthChanged();
    }
    if (m_persistenceFailure != m_archive.failure()) {
        m_persistenceFailure = m_archive.failure();
        Q_EMIT persistenceFailureChanged();
    }
    if (m_hasPendingSave != m_archive.isDirty()) {
        m_hasPendingSave = m_archive.isDirty();
        Q_EMIT hasPendingSaveChanged();
    }
}

bool PersonalMemoryStore::ensureWritable(const QString& operation)
{
    if (m_dataHealth == PersonalMemoryDataHealth::healthy)
        return true;
    logArchiveFailure(operation, QStringLiteral("blocked mutation while personal-memory archive is recovery-only"));
    setCloudStatus(L(QStringLiteral("记忆档案处于只读恢复模式，操作已阻止")));
    return false;
}

bool PersonalMemoryStore::saveProfile()
{
    const bool saved = m_archive.save(m_profile);
    publishArchiveState();
    if (saved) {
        writeAgentConfirmedMemory();
        return true;
    }
    const auto& failure = m_archive.failure();
    logArchiveFailure(failure ? enumToRaw(failure->operation) : enumToRaw(PersonalMemoryArchiveOperation::save),
                      failure ? failure->message : QString());
    scheduleLocalRetry();
    return false;
}

void PersonalMemoryStore::persistAndSync()
{
    if (m_dataHealth == PersonalMemoryDataHealth::recoveryOnly) {
        [[maybe_unused]] const bool writable = ensureWritable(QStringLiteral("persistAndSync"));
        return;
    }
    if (!saveProfile())
        return;
    // The debouncer's context is this store: a store that is gone syncs nothing.
    m_cloudSyncTask.trigger([this] { detach(syncWithCloud()); });
}

void PersonalMemoryStore::scheduleLocalRetry()
{
    const auto& failure = m_archive.failure();
    if (m_dataHealth == PersonalMemoryDataHealth::recoveryOnly || !m_archive.isDirty() || !failure
        || !failure->nextRetryAt)
        return;
    m_localRetryTask.cancel();
    const double delay = std::max(0.0, *failure->nextRetryAt - m_clock.now());
    m_localRetryTask = m_clock.schedule(delay, this, [this] { detach(retryLocalSave()); });
}

QCoro::Task<void> PersonalMemoryStore::retryLocalSave()
{
    const bool written = m_archive.retrySave();
    publishArchiveState();
    if (!written) {
        const auto& failure = m_archive.failure();
        logArchiveFailure(QStringLiteral("retrySave"), failure ? failure->message : QString());
        scheduleLocalRetry();
        co_return;
    }
    writeAgentConfirmedMemory();
    setCloudStatus(L(QStringLiteral("本地记忆已重试保存")));
    QCoro::Task<void> syncing = syncWithCloud();
    co_await std::move(syncing);
}

void PersonalMemoryStore::logArchiveFailure(const QString& operation, const QString& message)
{
    qCCritical(lcPersonalMemoryArchive).noquote().nospace()
        << "event=personal_memory_archive_failure operation=" << operation << " health=" << enumToRaw(m_dataHealth)
        << " dirty=" << (m_archive.isDirty() ? "true" : "false") << " message=" << message;
}

void PersonalMemoryStore::writeAgentConfirmedMemory()
{
    if (m_dataHealth == PersonalMemoryDataHealth::recoveryOnly)
        return;
    const Date now = m_clock.now();
    QList<PersonalMemoryItem> confirmed;
    for (const PersonalMemoryItem& item : m_profile.memoryItems) {
        // A confirmed item still marked `candidate` is in effect too.
        if (item.isInEffect(now))
            confirmed.append(item);
    }
    const QString path = agentConfirmedMemoryURL();
    // Agent tools read what they find; a failed write here leaves the earlier file.
    if (makePrivateDirectories(QFileInfo(path).path())) {
        [[maybe_unused]] auto written = writeFileAtomically(path, personalMemoryItemsText(confirmed));
    }
    m_exportScheduler->scheduleExport();
}

} // namespace pinwharf
