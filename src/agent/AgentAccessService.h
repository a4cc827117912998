#pragma once

#include "agent/AgentAccessEndpoint.h"
#include "agent/AgentAccessError.h"
#include "agent/AgentAccessTransport.h"
#include "agent/AgentAccessWire.h"
#include "agent/AgentCloudOwner.h"
#include "agent/AgentCredentials.h"
#include "agent/AgentSnapshotSource.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "reminders/EventKitReminderService.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtNetwork/QSslConfiguration>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

class Keychain;
class NoteRelationshipArchive;
class NoteStore;
class UserDefaults;
struct AgentNoteOperationEnvironment;

PINWHARF_DECLARE_LOGGING_CATEGORY(lcAgentAccess)

inline size_t qHash(AgentLibrary library, size_t seed = 0) { return ::qHash(static_cast<int>(library), seed); }
inline size_t qHash(AgentPermission permission, size_t seed = 0) { return ::qHash(static_cast<int>(permission), seed); }

/// The decoded body of a 200 answer, or the failure; a body that does not decode is logged by its key path.
template <class T>
[[nodiscard]] AgentResult<T> decodeAgentAnswer(const AgentResult<AgentResponse>& raw)
{
    if (!raw)
        return std::unexpected(raw.error());
    auto decoded = decodeAgentBody<T>(raw->body);
    if (!decoded) {
        qCWarning(lcAgentAccess, "answer did not decode at %s", qUtf8Printable(decoded.error().path));
        return std::unexpected(AgentAccessFailure(AgentAccessFailure::Other::decoding));
    }
    return std::move(*decoded);
}

/// The app's part in agent access, one per process on the GUI thread: the selected library and its server status,
/// the busy flag and the last error that the settings page shows, the sync bookkeeping the mirroring shares, the
/// settings keys and the device id. User-level operations run one at a time behind `isWorking`; a status refresh
/// asked for meanwhile is remembered once in `pendingRefresh` and runs when the operation ends.
///
/// The sync cycle: libraries wait in `pendingSync`; `startSyncIfNeeded` runs one pass of the first of them
/// (reminders, device, cloud) 4 s later, and each pass ends by starting the next. A pass reads the status when
/// needed, claims and applies one reminder and one note operation, mirrors the notes to the vault when they
/// changed and reports the note operation finished; a library that handled an operation queues itself again.
/// While the window is in front a poll wakes every 15 s to apply the local inbox and queue the libraries
/// with write or reminder grants.
class AgentAccessService : public QObject {
    Q_OBJECT
public:
    using Library = AgentLibrary;
    using Permission = AgentPermission;
    using Status = AgentAccessStatus;
    using Grant = AgentAccessGrant;

    static const QString kActiveKey;
    static const QString kCloudRemindersActiveKey;
    static const QString kDeviceIDKey;
    static const QString kNoteSyncKey;

    struct Environment {
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        Keychain* keychain = nullptr;
        std::shared_ptr<AgentCloudOwnerSource> cloud;
        /// None: the stand-in that mirrors no notes.
        std::shared_ptr<AgentSnapshotSource> snapshots;
        std::shared_ptr<ReminderServiceContext> reminders;
        std::optional<QUrl> origin;
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        /// Replaces the HTTPS transport (a preview that answers without a network); `origin` and `ssl` then unused.
        std::unique_ptr<AgentAccessTransport> transport;
        /// The notes the operations are applied to and, unless `snapshots` is given, mirrored from. None: no
        /// note operation is claimed.
        NoteStore* notes = nullptr;
        /// The relationship archive the topic collections come from; none: the empty archive.
        std::function<const NoteRelationshipArchive&()> archive;
    };

    /// The owner and revision of the mirror last published for a library.
    struct PublishedNotes {
        QString owner;
        qint64 revision = 0;
        /// False when a body could not be read for it: the next pass mirrors again.
        bool complete = true;
    };

    explicit AgentAccessService(Environment environment, QObject* parent = nullptr);
    ~AgentAccessService() override;

    /// The process's instance, made on first use over the standard defaults, the Secret Service and the
    /// configured origin.
    [[nodiscard]] static AgentAccessService& shared();
    /// Makes `service` the process's instance before first use (the screenshot's preview).
    static void installShared(std::unique_ptr<AgentAccessService> service);

    // Published state; `changed` tells of every assignment.
    [[nodiscard]] const std::optional<Status>& status() const { return m_status; }
    [[nodiscard]] Library library() const { return m_library; }
    [[nodiscard]] bool showsCloudLibrary() const { return m_showsCloudLibrary; }
    [[nodiscard]] bool isWorking() const { return m_isWorking; }
    /// The last operation's failure, in the current language (it follows a language switch).
    [[nodiscard]] std::optional<QString> errorMessage() const
    {
        return m_error ? std::optional<QString>(m_error->userMessage()) : std::nullopt;
    }

    /// The https origin, none when this build has none.
    [[nodiscard]] const std::optional<QUrl>& baseURL() const { return m_transport->origin(); }
    [[nodiscard]] UserDefaults& defaults() const { return *m_defaults; }
    [[nodiscard]] Clock& clock() const { return *m_clock; }
    [[nodiscard]] AgentCredentials& credentials() { return m_credentials; }
    [[nodiscard]] bool isNoteSyncEnabled() const;

    // Sync bookkeeping, shared with the mirroring and the operation cycle.
    QSet<Library> pendingSync;
    bool pendingRefresh = false;
    QHash<Library, QByteArray> syncedDigests;
    QHash<Library, PublishedNotes> publishedNotes;
    QSet<Library> writableLibraries;
    QSet<Library> reminderLibraries;
    /// The permissions of each library's grants as its last status listed them; a claimed note operation is
    /// applied only when they allow it.
    QHash<Library, QSet<Permission>> grantedPermissions;

    /// The display text of a permission, with "（含创建提醒）" when the grant also covers reminders.
    [[nodiscard]] static QString permissionText(Permission permission, bool coversReminders);
    /// This device's id, upper case, made and stored on first use; a stored value that is not a UUID is replaced.
    [[nodiscard]] QString deviceID();

    QCoro::Task<> selectLibrary(Library library);
    QCoro::Task<> refreshCloudLibraryAvailability();
    QCoro::Task<> refreshStatus(Library library);
    /// Runs `operation` for `library` unless work runs; its failure shows only while `library` is still selected.
    QCoro::Task<> perform(Library library, std::function<QCoro::Task<AgentResult<>>()> operation);
    /// A grant in the selected library; its token, or none when work ran or the creation failed.
    QCoro::Task<std::optional<QString>> issueToken(QString name, Permission permission);
    QCoro::Task<AgentResult<QString>> issueGrant(Library library, QString name, Permission permission);
    QCoro::Task<AgentResult<>> revokeGrant(QUuid grantID, Library library);
    QCoro::Task<> syncLibraryNow(Library library);
    QCoro::Task<> disable(Library library);
    QCoro::Task<AgentResult<>> deleteVault(Library library);
    QCoro::Task<> deferredRefresh();
    QCoro::Task<AgentResult<>> fetchVaultStatus(Library library);
    void applyStatus(const Status& status, Library library);

    /// The window came to the front (queues the libraries and starts the poll) or left it (stops the poll).
    void setForegroundActive(bool active);
    /// Starts the sync task when libraries wait, none is waiting or running and no operation runs.
    void startSyncIfNeeded();
    [[nodiscard]] bool isSyncTaskPending() const { return m_syncTask.has_value(); }
    [[nodiscard]] bool isForegroundPollRunning() const { return m_foregroundPoll.has_value(); }
    /// One pass of `library`; `manual` always mirrors and uploads.
    QCoro::Task<AgentResult<>> syncLibrary(Library library, bool manual, CancellationToken cancellation);

    QCoro::Task<AgentResult<std::optional<AgentOwnerCredential>>> ownerCredential(Library library, bool create);
    /// The raw exchange: a 200's body, or the mapped failure.
    QCoro::Task<AgentResult<AgentResponse>> send(QString path, QByteArray method, QString credential,
                                             std::optional<QByteArray> body = std::nullopt);
    /// The decoded status of the library's vault, not applied.
    QCoro::Task<AgentResult<Status>> readVault(QString credential);
    /// `send`, its answer decoded as a `T`.
    template <class T>
    QCoro::Task<AgentResult<T>> sendRequest(QString path, QByteArray method, QString credential,
                                            std::optional<QByteArray> body = std::nullopt)
    {
        QCoro::Task<AgentResult<AgentResponse>> sending =
            send(std::move(path), std::move(method), std::move(credential), std::move(body));
        const AgentResult<AgentResponse> raw = co_await sending;
        co_return decodeAgentAnswer<T>(raw);
    }

Q_SIGNALS:
    void changed();

private:
    /// A note operation handled in a pass, with the status it is reported finished with.
    struct HandledOperation {
        AgentNoteOperation operation;
        QString status;
    };

    static QCoro::Task<> runSyncTask(QPointer<AgentAccessService> self, CancellationToken token);
    static QCoro::Task<> foregroundPollLoop(QPointer<AgentAccessService> self, CancellationToken token);
    QCoro::Task<> runPendingSync(Library library, CancellationToken cancellation);
    QCoro::Task<AgentResult<>> claimReminderOperation(Library library, AgentOwnerCredential owner,
                                                      CancellationToken cancellation);
    QCoro::Task<AgentResult<std::optional<HandledOperation>>> claimNoteOperation(Library library,
                                                                                  AgentOwnerCredential owner,
                                                                                  CancellationToken cancellation);
    QCoro::Task<AgentResult<std::optional<QString>>> applyClaimedNoteOperation(Library library,
                                                                                AgentNoteOperation operation,
                                                                                std::optional<QString> accountID,
                                                                                CancellationToken cancellation);
    QCoro::Task<AgentResult<>> publishVaultIfNeeded(Library library, AgentOwnerCredential owner, bool manual,
                                                    std::optional<HandledOperation> handled);
    QCoro::Task<AgentResult<>> reportFinished(QUuid operationID, QString status, QString ownerToken);
    [[nodiscard]] bool grantsAllow(Library library, AgentNoteOperation::Kind kind) const;
    [[nodiscard]] AgentNoteOperationEnvironment noteOperationEnvironment(CancellationToken cancellation) const;
    [[nodiscard]] qint64 notesRevision() const;
    /// The snapshot payload; for the cloud library only while its credential still names `accountID` after the
    /// build (else `iCloudUnavailable`).
    QCoro::Task<AgentResult<AgentSnapshotPayload>> makeConfirmedPayload(Library library,
                                                                        std::optional<QString> accountID,
                                                                        std::optional<QString> name,
                                                                        std::optional<Permission> permission,
                                                                        std::optional<QUuid> reminderDeviceID);

    void setWorking(bool working);
    void setError(std::optional<AgentAccessFailure> error);
    void setStatus(std::optional<Status> status);
    void finishOperation();
    QCoro::Task<AgentResult<QString>> issueReminderGrant(QString token, QString name);

    UserDefaults* m_defaults;
    Clock* m_clock;
    std::shared_ptr<AgentCloudOwnerSource> m_cloud;
    std::shared_ptr<AgentSnapshotSource> m_snapshots;
    EventKitReminderService m_reminderService;
    AgentCredentials m_credentials;
    AgentAccessTransport* m_transport;
    QPointer<NoteStore> m_notes;
    std::function<const NoteRelationshipArchive&()> m_archive;
    /// The waiting sync task and the poll, each by the token that ends it.
    std::optional<CancellationToken> m_syncTask;
    std::optional<CancellationToken> m_foregroundPoll;
    /// Cancelled when the service goes, so that no pass outlives it waiting.
    CancellationToken m_lifetime;

    std::optional<Status> m_status;
    Library m_library = Library::device;
    bool m_showsCloudLibrary = false;
    bool m_isWorking = false;
    std::optional<AgentAccessFailure> m_error;
};

} // namespace pinwharf
