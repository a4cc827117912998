#pragma once

#include "cloud/CloudKitNoteSyncError.h"
#include "cloud/CloudRecoveryCopies.h"
#include "cloud/NoteSyncMerge.h"
#include "cloud/ProfileCloudSyncing.h"
#include "model/PersonalMemoryProfile.h"
#include "model/ReminderArchives.h"
#include "platform/SerialQueue.h"
#include "platform/cloud/CloudDatabase.h"
#include "relationships/NoteRelationshipArchive.h"

#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <qcorotask.h>

#include <functional>
#include <memory>

namespace pinwharf {

class PostgresCloudDatabase;
struct NoteSyncState;

/// The agent-access owner credential of an account, and that account's user record name.
struct AgentAccessOwner {
    QString credential;
    QString account;
    friend bool operator==(const AgentAccessOwner&, const AgentAccessOwner&) = default;
};

/// The one way to the user's cloud database. Every owner of synchronised data makes its own instance, which owns
/// one connection on its own queue: operations run there one at a time and their results come back to the
/// calling thread. Without a configured server there is no database: the account check answers false and every
/// sync fails with `unavailableInThisBuild` before any request.
class CloudKitNoteSyncService final : public ProfileCloudSyncing {
public:
    /// The standard-defaults key of the libpq connection string (no password: libpq finds it).
    static inline const QString kConnectionSettingKey = QStringLiteral("Pinwharf.cloud.connection");

    struct Options {
        /// The connection string; empty means no database.
        QString connection;
        CloudDatabase::Limits limits;
        /// Stands between the service and the database it opens (tests inject faults here).
        std::function<std::shared_ptr<CloudDatabase>(std::shared_ptr<PostgresCloudDatabase>)> wrapDatabase;
        /// Where recovery copies of unreadable cloud documents go; the app's data folder by default.
        QString dataFolder;
        Clock* clock = nullptr;
    };

    explicit CloudKitNoteSyncService(Options options);
    /// Reads the connection from the standard defaults.
    [[nodiscard]] static std::shared_ptr<CloudKitNoteSyncService> makeForApp();
    ~CloudKitNoteSyncService() override;
    CloudKitNoteSyncService(const CloudKitNoteSyncService&) = delete;
    CloudKitNoteSyncService& operator=(const CloudKitNoteSyncService&) = delete;

    /// Starts a sync pass of every owner (the window's activation, a sync the user asked for): a login the server
    /// refused is tried again once, by the first owner that syncs.
    static void beginSyncPass();

    /// Whether there is a database at all.
    [[nodiscard]] bool hasDatabase() const { return m_database != nullptr; }
    /// Whether a server is configured at all, also one whose connection was refused.
    [[nodiscard]] bool isConfigured() const { return m_database || m_connectionProblem; }

    /// Available → true; no account or restricted → false; temporarily unavailable or undeterminable →
    /// `unavailableInThisBuild`; a network failure as it is.
    [[nodiscard]] QCoro::Task<CloudSyncResult<bool>> isAccountAvailable();
    /// Reads the account, reads or creates the owner record (with `candidate` only), reads the account again;
    /// none without a database or without a record and candidate; a changed account fails.
    [[nodiscard]] QCoro::Task<CloudSyncResult<std::optional<AgentAccessOwner>>>
    resolveAgentAccessOwner(std::optional<QString> candidate);

    /// One complete exchange of the notes (copies), run on the service's queue; the merged result. `blankNotes`,
    /// untouched blank notes, go along only when the server has had them (they left this computer before, and
    /// the server's older copy must not come back over them); the others stay out of the exchange.
    [[nodiscard]] QCoro::Task<CloudSyncResult<NoteCloudSnapshot>>
    syncNotes(QList<NoteRecord> notes, QList<NoteRecord> blankNotes, NoteDeletionDates deletions,
              std::optional<QString> expectedAccount);

    /// Counts the versions of an applied note sync result (`NoteCloudSnapshot::versionsToConfirm`) as seen
    /// here; queued before any later sync.
    void confirmNoteVersions(NoteDeletionDates versions);

    [[nodiscard]] QCoro::Task<CloudSyncResult<PersonalMemoryProfile>> syncPersonalMemoryProfile(PersonalMemoryProfile local);
    [[nodiscard]] QCoro::Task<CloudSyncResult<ReminderTimerArchive>> syncReminderTimers(ReminderTimerArchive local);
    [[nodiscard]] QCoro::Task<CloudSyncResult<ReminderSubtaskArchive>> syncReminderSubtasks(ReminderSubtaskArchive local);
    [[nodiscard]] QCoro::Task<CloudSyncResult<NoteRelationshipArchive>>
    syncNoteRelationships(NoteRelationshipArchive local, QSet<QUuid> validNoteIDs);

    /// The account profile exchange (`exchangeAccountProfile`) on the service's queue.
    [[nodiscard]] QCoro::Task<ProfileCloudResult> syncAccountProfile(ProfileCloudArchive local,
                                                                     std::optional<QString> knownAccount,
                                                                     CancellationToken cancel) override;

private:
    template <class T, class F>
    QCoro::Task<CloudSyncResult<T>> onQueue(F work);

    std::unique_ptr<SerialQueue> m_queue;
    std::shared_ptr<CloudDatabase> m_database;
    std::optional<CloudKitNoteSyncError> m_connectionProblem;
    std::shared_ptr<CloudRecoveryCopies> m_recovery;
    QString m_dataFolder;
    Clock* m_clock = nullptr;
    /// The note sync's cache and confirmed versions; touched on the queue only.
    std::shared_ptr<NoteSyncState> m_noteState;
};

/// The owner record steps, blocking: exposed for the service and its tests.
[[nodiscard]] CloudSyncResult<std::optional<AgentAccessOwner>>
resolveAgentAccessOwnerBlocking(CloudDatabase& database, const std::optional<QString>& candidate);
[[nodiscard]] CloudSyncResult<std::optional<QString>>
ensureAgentAccessOwnerRecord(CloudDatabase& database, const std::optional<QString>& candidate);

} // namespace pinwharf
