/*
 * Carries the user-level operations of agent access: it finds the owner credential of a library,
 * talks to the server through the transport and folds the answered status into the grant and sync
 * bookkeeping. An operation enters through perform or issueToken, which hold m_isWorking until
 * finishOperation lets a remembered refresh or the next sync run. The network steps below them
 * neither take nor check that flag, so they rely on their caller for it. The service can be
 * destroyed while a coroutine is suspended, so a QPointer taken before a co_await is tested before
 * members are touched again. Status answers meant to change state go through applyStatus, which
 * replaces what was known about the library.
 */
#include "agent/AgentAccessService.h"

#include "agent/AgentSnapshotBuilder.h"
#include "agent/CloudAgentOwnerSource.h"
#include "cloud/CloudKitNoteSyncService.h"
#include "platform/AppLanguage.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/Logging.h"
#include "platform/Placeholders.h"
#include "platform/UserDefaults.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QPointer>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcAgentAccess, "agent-access")

const QString AgentAccessService::kActiveKey = QStringLiteral("Pinwharf.agentAccess.active");
const QString AgentAccessService::kCloudRemindersActiveKey = QStringLiteral("Pinwharf.agentAccess.cloudRemindersActive");
const QString AgentAccessService::kDeviceIDKey = QStringLiteral("Pinwharf.agentAccess.deviceID");
const QString AgentAccessService::kNoteSyncKey = QStringLiteral("Pinwharf.sync.notes.enabled");

// The defaults, the clock and the keychain must be set, since they are dereferenced without a
// check. Members are initialized in the order the header declares them, not the order written
// here: m_clock and m_cloud have to stay declared before m_transport and m_credentials, which use
// them.
AgentAccessService::AgentAccessService(Environment environment, QObject* parent)
    : QObject(parent),
      m_defaults(environment.defaults),
      m_clock(environment.clock),
      m_cloud(environment.cloud ? std::move(environment.cloud) : std::make_shared<NoCloudOwnerSource>()),
      m_reminderService(std::move(environment.reminders)),
      m_credentials(*environment.keychain, *m_cloud),
      m_transport(environment.transport
                      ? environment.transport.release()
                      : new AgentAccessTransport(std::move(environment.origin), std::move(environment.ssl), *m_clock)),
      m_notes(environment.notes),
      m_archive(std::move(environment.archive))
{
    // The transport was released into a raw pointer, so this parent link is what deletes it
    // together with the service.
    m_transport->setParent(this);
    // A given snapshot source wins, then one over the note store, and without either an empty one,
    // so m_snapshots is set in each case. The archive is read from m_archive because
    // environment.archive has already been moved from.
    if (environment.snapshots)
        m_snapshots = std::move(environment.snapshots);
    else if (environment.notes)
        m_snapshots = std::make_shared<NoteStoreSnapshotSource>(*environment.notes, m_archive, m_cloud, *m_defaults,
                                                                *m_clock);
    else
        m_snapshots = std::make_shared<EmptySnapshotSource>(*m_defaults, *m_clock);
}

AgentAccessService::~AgentAccessService()
{
    // Sleeping passes and the poll wake up, find the service gone and end.
    m_lifetime.cancel();
    if (m_syncTask)
        m_syncTask->cancel();
    if (m_foregroundPoll)
        m_foregroundPoll->cancel();
}

namespace {
// Read a single time, when shared() builds its static instance; a value set after that has no
// effect on what shared() returns.
AgentAccessService* installedAgentAccessService = nullptr;
} // namespace

// Ownership ends here: the released service has no owner that deletes it and lives until the
// process ends.
void AgentAccessService::installShared(std::unique_ptr<AgentAccessService> service)
{
    installedAgentAccessService = service.release();
}

AgentAccessService& AgentAccessService::shared()
{
    // The static initializer runs once, on the first call, so the choice between the installed
    // service and a newly built one is final.
    static AgentAccessService* instance = [] {
        if (installedAgentAccessService)
            return installedAgentAccessService;
        Environment environment;
        environment.defaults = &UserDefaults::standard();
        environment.clock = &Clock::shared();
        environment.keychain = &Keychain::system();
        environment.reminders = ReminderServiceContext::makeForApp();
        environment.notes = &NoteStore::shared();
        // Passed as a function so that the relationship store is looked up when the archive is
        // needed, not while the service is being built.
        environment.archive = []() -> const NoteRelationshipArchive& { return NoteRelationshipStore::shared().archive(); };
        environment.cloud =
            std::make_shared<CloudAgentOwnerSource>(CloudKitNoteSyncService::makeForApp(), environment.notes);
        environment.origin = configuredAgentAccessOrigin();
        return new AgentAccessService(std::move(environment));
    }();
    return *instance;
}

bool AgentAccessService::isNoteSyncEnabled() const { return readBoolDefault(*m_defaults, kNoteSyncKey, true); }

QString AgentAccessService::permissionText(Permission permission, bool coversReminders)
{
    QString text;
    switch (permission) {
    case Permission::read: text = L(QStringLiteral("只读")); break;
    case Permission::write: text = L(QStringLiteral("读写")); break;
    case Permission::remove: text = L(QStringLiteral("读写及删除")); break;
    case Permission::reminder: text = L(QStringLiteral("仅创建提醒")); break;
    }
    if (!coversReminders)
        return text;
    // The whole pattern is looked up as one text, so a translation can place the permission where
    // its grammar wants it. For example 只读 becomes 只读（含创建提醒）.
    return fillPlaceholders(L(QStringLiteral("%@（含创建提醒）")), {text});
}

QString AgentAccessService::deviceID()
{
    // The stored text is parsed only to check it and is returned unchanged. Keeping it stable
    // matters: combined grants name a device by this id, and after a change applyStatus would no
    // longer match the grants made for the old one.
    if (const auto stored = m_defaults->stringValue(kDeviceIDKey))
        if (parseUuid(*stored))
            return *stored;
    const QString made = uuidString(QUuid::createUuid());
    m_defaults->setValue(kDeviceIDKey, made);
    return made;
}

// Emits even when the value stays the same. A directly connected slot runs before this returns and
// may start another operation, so callers must not assume that the state is unchanged afterwards;
// the same holds for setError and setStatus.
void AgentAccessService::setWorking(bool working)
{
    m_isWorking = working;
    Q_EMIT changed();
}

void AgentAccessService::setError(std::optional<AgentAccessFailure> error)
{
    m_error = std::move(error);
    Q_EMIT changed();
}

void AgentAccessService::setStatus(std::optional<Status> status)
{
    m_status = std::move(status);
    Q_EMIT changed();
}

// Must run after failures too, or m_isWorking stays set and later operations are turned away. The
// flag is cleared first because a sync does not start while an operation runs.
void AgentAccessService::finishOperation()
{
    setWorking(false);
    // A remembered refresh goes before the sync; it ends in this method as well, and the sync gets
    // its turn then.
    if (pendingRefresh) {
        // Cleared before the call is queued, so that deferredRefresh can set it again if it finds
        // another operation running.
        pendingRefresh = false;
        QPointer<AgentAccessService> self = this;
        // Queued so that the refresh begins from the event loop, after the finishing operation has
        // returned to its caller. A QCoro task starts at once and keeps running when its handle is
        // dropped, so the ignored result is harmless.
        QMetaObject::invokeMethod(
            this, [self] { if (self) self->deferredRefresh(); }, Qt::QueuedConnection);
    } else {
        startSyncIfNeeded();
    }
}

// A call made while work runs returns without running the operation and without telling the
// caller. The operation is taken by value because the lambdas passed in are coroutines that read
// their captures through the closure; it has to stay in this frame until their task has ended.
QCoro::Task<> AgentAccessService::perform(Library library, std::function<QCoro::Task<AgentResult<>>()> operation)
{
    if (m_isWorking)
        co_return;
    QPointer<AgentAccessService> self = this;
    setWorking(true);
    if (m_library == library)
        setError(std::nullopt);
    QCoro::Task<AgentResult<>> running = operation();
    const AgentResult<> result = co_await running;
    if (!self)
        co_return;
    // The selection can change during the wait, since refreshCloudLibraryAvailability sets
    // m_library even while work runs. A failure of the library left behind is then dropped instead
    // of being shown under the new one.
    if (!result && m_library == library)
        setError(result.error());
    finishOperation();
}

// While another operation runs this does nothing and is not remembered; callers that need the
// refresh later set pendingRefresh or go through deferredRefresh.
QCoro::Task<> AgentAccessService::refreshStatus(Library library)
{
    QPointer<AgentAccessService> self = this;
    QCoro::Task<> running = perform(library, [self, library]() -> QCoro::Task<AgentResult<>> {
        if (!self)
            co_return std::unexpected(AgentAccessFailure(AgentAccessError::serviceUnavailable));
        QCoro::Task<AgentResult<>> fetching = self->fetchVaultStatus(library);
        co_return co_await fetching;
    });
    co_await running;
}

QCoro::Task<> AgentAccessService::deferredRefresh()
{
    if (m_isWorking) {
        pendingRefresh = true;
        co_return;
    }
    // Refreshes the library selected now, which may differ from the one selected when the refresh
    // was asked for.
    QCoro::Task<> running = refreshStatus(m_library);
    co_await running;
}

QCoro::Task<> AgentAccessService::selectLibrary(Library library)
{
    // A selection made while an operation runs is ignored, not queued.
    if (library == m_library || m_isWorking)
        co_return;
    m_library = library;
    // Takes the previous library's status off display before the new one has been fetched.
    setStatus(std::nullopt);
    // Checked a second time because setStatus emits changed, and a slot may have started an
    // operation in response. The refresh is then left to finishOperation.
    if (m_isWorking) {
        pendingRefresh = true;
        co_return;
    }
    QCoro::Task<> running = refreshStatus(library);
    co_await running;
}

QCoro::Task<> AgentAccessService::refreshCloudLibraryAvailability()
{
    QPointer<AgentAccessService> self = this;
    // This copy keeps the cloud source alive through the wait even if the service and its own
    // reference go.
    std::shared_ptr<AgentCloudOwnerSource> cloud = m_cloud;
    QCoro::Task<bool> checking = cloud->isAccountAvailable();
    const bool available = co_await checking;
    if (!self)
        co_return;
    m_showsCloudLibrary = available;
    // Overrides whatever was selected, the reminders library included. With an account available
    // but note sync off, the cloud library is offered while the device library is selected.
    m_library = available && isNoteSyncEnabled() ? Library::iCloud : Library::device;
    setStatus(std::nullopt);
    if (m_isWorking) {
        pendingRefresh = true;
        co_return;
    }
    QCoro::Task<> running = refreshStatus(m_library);
    co_await running;
}

QCoro::Task<AgentResult<std::optional<AgentOwnerCredential>>> AgentAccessService::ownerCredential(Library library,
                                                                                                   bool create)
{
    // m_credentials was given the cloud source by plain dereference, without a share in its
    // ownership, so this copy holds it until the lookup ends.
    std::shared_ptr<AgentCloudOwnerSource> keepCloud = m_cloud;
    QCoro::Task<AgentResult<std::optional<AgentOwnerCredential>>> resolving =
        m_credentials.ownerCredential(library, create);
    co_return co_await resolving;
}

QCoro::Task<AgentResult<AgentResponse>> AgentAccessService::send(QString path, QByteArray method, QString credential,
                                                             std::optional<QByteArray> body)
{
    QPointer<AgentAccessTransport> transport = m_transport;
    QCoro::Task<AgentResult<AgentResponse>> sending =
        transport->send(std::move(path), std::move(method), std::move(credential), std::move(body));
    co_return co_await sending;
}

QCoro::Task<AgentResult<AgentAccessStatus>> AgentAccessService::readVault(QString credential)
{
    QCoro::Task<AgentResult<AgentResponse>> sending = send(QStringLiteral("vault"), "GET", std::move(credential));
    const AgentResult<AgentResponse> raw = co_await sending;
    co_return decodeAgentAnswer<AgentAccessStatus>(raw);
}

QCoro::Task<AgentResult<>> AgentAccessService::fetchVaultStatus(Library library)
{
    QPointer<AgentAccessService> self = this;
    // Passing false means that merely looking at the status creates no credential.
    QCoro::Task<AgentResult<std::optional<AgentOwnerCredential>>> resolving = ownerCredential(library, false);
    const auto credential = co_await resolving;
    if (!self)
        co_return {};
    if (!credential)
        co_return std::unexpected(credential.error());
    // Having no credential is not a failure: the empty status is applied, which clears whatever
    // was remembered about the library's grants.
    if (!*credential) {
        applyStatus(Status{}, library);
        co_return {};
    }
    QCoro::Task<AgentResult<Status>> reading = readVault((*credential)->token);
    const AgentResult<Status> status = co_await reading;
    if (!self)
        co_return {};
    if (!status)
        co_return std::unexpected(status.error());
    applyStatus(*status, library);
    co_return {};
}

// Recomputes everything from the full grant list, so a grant missing from the status loses its
// effect at once. Example: a single write grant naming this device makes the library writable and
// reminder-serving; the same grant naming another device makes it writable only.
void AgentAccessService::applyStatus(const Status& status, Library library)
{
    bool writable = false;
    bool servesReminders = false;
    std::optional<QUuid> device;
    QSet<Permission>& permissions = grantedPermissions[library];
    permissions.clear();
    for (const Grant& grant : status.grants) {
        // A grant without a permission counts as read, the one that gives the least here.
        const Permission permission = grant.permission.value_or(Permission::read);
        permissions.insert(permission);
        if (permission == Permission::write || permission == Permission::remove)
            writable = true;
        // A reminder grant counts on whichever device reads it, while a note grant that also
        // covers reminders counts only on the device it names.
        if (permission == Permission::reminder) {
            servesReminders = true;
        } else if (grant.reminderDeviceID) {
            // Resolved on first need, so a status without combined grants does not cause a device
            // id to be made and stored.
            if (!device)
                device = parseUuid(deviceID());
            if (device && *grant.reminderDeviceID == *device)
                servesReminders = true;
        }
    }
    if (writable)
        writableLibraries.insert(library);
    else
        writableLibraries.remove(library);
    if (servesReminders)
        reminderLibraries.insert(library);
    else
        reminderLibraries.remove(library);
    // The two settings differ in meaning: the device one is true for a grant of any kind, the
    // cloud one only when reminders are served here. The reminders library writes neither.
    if (library == Library::device)
        m_defaults->setValue(kActiveKey, !status.grants.isEmpty());
    else if (library == Library::iCloud)
        m_defaults->setValue(kCloudRemindersActiveKey, servesReminders);
    // Without grants there is nothing to mirror for, so the queue entry and the record of what was
    // uploaded are dropped, and a later grant starts afresh. Code that queues the library has to
    // do so after this call, or its entry could be removed.
    if (status.grants.isEmpty()) {
        pendingSync.remove(library);
        syncedDigests.remove(library);
        publishedNotes.remove(library);
    }
    // The bookkeeping above is kept for each library passed in, but only the selected one's status
    // is published.
    if (library == m_library)
        setStatus(status);
}

// Follows the same steps as perform, which cannot be used because its operations return no value
// and this one has to hand back the token.
QCoro::Task<std::optional<QString>> AgentAccessService::issueToken(QString name, Permission permission)
{
    // Fixed before the first wait, so a change of selection cannot move the grant to another
    // library.
    const Library library = m_library;
    if (m_isWorking)
        co_return std::nullopt;
    QPointer<AgentAccessService> self = this;
    setWorking(true);
    setError(std::nullopt);
    QCoro::Task<AgentResult<QString>> issuing = issueGrant(library, std::move(name), permission);
    const AgentResult<QString> token = co_await issuing;
    if (!self)
        co_return std::nullopt;
    if (!token && m_library == library)
        setError(token.error());
    finishOperation();
    if (!token)
        co_return std::nullopt;
    co_return *token;
}

QCoro::Task<AgentResult<QString>> AgentAccessService::issueReminderGrant(QString token, QString name)
{
    QPointer<AgentAccessService> self = this;
    QCoro::Task<AgentResult<Status>> reading = readVault(token);
    const AgentResult<Status> capabilities = co_await reading;
    if (!self)
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::serviceUnavailable));
    if (!capabilities)
        co_return std::unexpected(capabilities.error());
    // The server's abilities are checked before reminder access is requested, so the request is
    // not made for a grant the server could not serve.
    if (!capabilities->reminderOperations())
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::reminderOperationsUnavailable));
    QCoro::Task<ReminderServiceResult<>> asking = m_reminderService.ensureReminderAccess(true);
    const ReminderServiceResult<> access = co_await asking;
    if (!self)
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::serviceUnavailable));
    // Here a refusal ends the creation, because a grant in this library has no other use;
    // issueGrant carries on after one for a combined grant.
    if (!access)
        co_return std::unexpected(AgentAccessFailure(access.error()));
    QCoro::Task<AgentResult<AgentResponse>> posting =
        send(QStringLiteral("authorizations"), "POST", token, reminderGrantBody(name));
    const AgentResult<AgentResponse> raw = co_await posting;
    if (!self)
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::serviceUnavailable));
    const AgentResult<AgentAccessIssued> issued = decodeAgentAnswer<AgentAccessIssued>(raw);
    if (!issued)
        co_return std::unexpected(issued.error());
    applyStatus(issued->status, Library::reminders);
    // Queued after applyStatus, which would remove the entry if the status listed no grants. The
    // sync itself is started by finishOperation when issueToken ends.
    pendingSync.insert(Library::reminders);
    co_return issued->token;
}

QCoro::Task<AgentResult<QString>> AgentAccessService::issueGrant(Library library, QString name, Permission permission)
{
    QPointer<AgentAccessService> self = this;
    const auto gone = [] { return std::unexpected(AgentAccessFailure(AgentAccessError::serviceUnavailable)); };
    if (library == Library::iCloud && !isNoteSyncEnabled())
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::iCloudUnavailable));
    QCoro::Task<AgentResult<std::optional<AgentOwnerCredential>>> resolving = ownerCredential(library, true);
    const auto credential = co_await resolving;
    if (!self)
        co_return gone();
    if (!credential)
        co_return std::unexpected(credential.error());
    // Creation was asked for, so a missing credential is an error here, unlike in
    // fetchVaultStatus.
    if (!*credential)
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::iCloudUnavailable));
    const AgentOwnerCredential owner = **credential;

    // The reminders library uploads no notes and ignores the permission passed in.
    if (library == Library::reminders) {
        QCoro::Task<AgentResult<QString>> granting = issueReminderGrant(owner.token, std::move(name));
        co_return co_await granting;
    }

    std::optional<QUuid> reminderDevice;
    if (permission == Permission::write || permission == Permission::remove) {
        QCoro::Task<AgentResult<Status>> reading = readVault(owner.token);
        const AgentResult<Status> capabilities = co_await reading;
        if (!self)
            co_return gone();
        if (!capabilities)
            co_return std::unexpected(capabilities.error());
        if (!capabilities->noteOperations())
            co_return std::unexpected(AgentAccessFailure(AgentAccessError::noteOperationsUnavailable));
        // When the server does not offer combined grants, reminderDevice stays empty and the grant
        // covers the notes alone.
        if (capabilities->combinedReminderGrants()) {
            reminderDevice = parseUuid(deviceID());
            // A refusal does not stop a combined grant: the reminders wait until access is given.
            QCoro::Task<ReminderServiceResult<>> asking = m_reminderService.ensureReminderAccess(true);
            const ReminderServiceResult<> access = co_await asking;
            if (!self)
                co_return gone();
            if (!access)
                qCInfo(lcAgentAccess, "reminder access refused; the combined grant is made all the same");
        }
    }

    if (library == Library::iCloud && owner.accountID) {
        std::shared_ptr<AgentCloudOwnerSource> cloud = m_cloud;
        // The payload is built from the local notes, so when no synced deletion dates can be read
        // for this account, a sync runs first. The dates are not read again afterwards.
        if (!cloud->readSyncedDeletionDates(*owner.accountID)) {
            QCoro::Task<> syncing = cloud->syncNotesWithCloud(*owner.accountID);
            co_await syncing;
            if (!self)
                co_return gone();
        }
    }

    QCoro::Task<AgentResult<AgentSnapshotPayload>> building =
        makeConfirmedPayload(library, owner.accountID, name, permission, reminderDevice);
    const AgentResult<AgentSnapshotPayload> payload = co_await building;
    if (!self)
        co_return gone();
    if (!payload)
        co_return std::unexpected(payload.error());

    // The note snapshot travels in the same request that creates the grant.
    QCoro::Task<AgentResult<AgentResponse>> posting =
        send(QStringLiteral("authorizations"), "POST", owner.token, payload->body);
    const AgentResult<AgentResponse> raw = co_await posting;
    if (!self)
        co_return gone();
    const AgentResult<AgentAccessIssued> issued = decodeAgentAnswer<AgentAccessIssued>(raw);
    if (!issued)
        co_return std::unexpected(issued.error());
    // Recorded only once the answer has decoded, so a failed request is not taken for an upload.
    // It comes before applyStatus, which discards it again if the status lists no grants.
    syncedDigests.insert(library, payload->digest);
    applyStatus(issued->status, library);
    if (reminderDevice)
        pendingSync.insert(library);
    // applyStatus has just written this setting, so it is true when the answer listed at least one
    // grant.
    if (library == Library::device && readBoolDefault(*m_defaults, kActiveKey, false)) {
        pendingSync.insert(Library::device);
        // Under issueToken the service is still busy, so the start happens in finishOperation;
        // this call serves callers that use issueGrant directly.
        startSyncIfNeeded();
    }
    co_return issued->token;
}

QCoro::Task<AgentResult<>> AgentAccessService::revokeGrant(QUuid grantID, Library library)
{
    QPointer<AgentAccessService> self = this;
    QCoro::Task<AgentResult<std::optional<AgentOwnerCredential>>> resolving = ownerCredential(library, false);
    const auto credential = co_await resolving;
    if (!self)
        co_return {};
    if (!credential)
        co_return std::unexpected(credential.error());
    // Revoking needs the existing credential, so its absence is a failure; a new one is not
    // created for it.
    if (!*credential)
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::keychain));
    QCoro::Task<AgentResult<AgentResponse>> deleting = send(revokePath(grantID), "DELETE", (*credential)->token);
    const AgentResult<AgentResponse> raw = co_await deleting;
    if (!self)
        co_return {};
    const AgentResult<Status> status = decodeAgentAnswer<Status>(raw);
    if (!status)
        co_return std::unexpected(status.error());
    // The answer to the deletion carries the remaining grants, which saves a second read of the
    // vault.
    applyStatus(*status, library);
    co_return {};
}

// Local state changes only after the server has answered: a failed deletion leaves grants, digests
// and settings as they were. The owner credential is not removed here.
QCoro::Task<AgentResult<>> AgentAccessService::deleteVault(Library library)
{
    QPointer<AgentAccessService> self = this;
    QCoro::Task<AgentResult<std::optional<AgentOwnerCredential>>> resolving = ownerCredential(library, false);
    const auto credential = co_await resolving;
    if (!self)
        co_return {};
    if (!credential)
        co_return std::unexpected(credential.error());
    if (!*credential)
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::keychain));
    QCoro::Task<AgentResult<AgentResponse>> deleting = send(QStringLiteral("vault"), "DELETE", (*credential)->token);
    const AgentResult<AgentResponse> raw = co_await deleting;
    if (!self)
        co_return {};
    const AgentResult<Status> status = decodeAgentAnswer<Status>(raw);
    if (!status)
        co_return std::unexpected(status.error());
    applyStatus(*status, library);
    co_return {};
}

// Goes through perform, so it does nothing while another operation runs, and a failure appears as
// the error of the selected library.
QCoro::Task<> AgentAccessService::disable(Library library)
{
    QPointer<AgentAccessService> self = this;
    QCoro::Task<> running = perform(library, [self, library]() -> QCoro::Task<AgentResult<>> {
        if (!self)
            co_return {};
        QCoro::Task<AgentResult<>> deleting = self->deleteVault(library);
        co_return co_await deleting;
    });
    co_await running;
}


} // namespace pinwharf
