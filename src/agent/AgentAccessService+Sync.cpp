/*
 * Runs the background and manual sync passes between the local note and reminder libraries and the
 * agent-access service. Triggers put libraries into pendingSync, and after a short delay one task
 * takes one library out and runs its pass. A pass resolves the owner credential, refreshes the
 * grants where needed, claims at most one reminder and one note operation, mirrors the notes to
 * the vault and then reports the note operation as finished. That order matters, as a note change
 * is reported after the vault holds it. The service can be destroyed during any wait, so the
 * coroutines hold it by QPointer and check it before touching it again.
 */
#include "agent/AgentAccessService.h"

#include "agent/AgentNoteOperationApplier.h"
#include "platform/Json.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"

namespace pinwharf {

namespace {

// A poll tick queues libraries and the pass delay then follows, so work found at 15 s starts at
// about 19 s if nothing else is running.
constexpr double kForegroundPollSeconds = 15.0;
constexpr double kPassDelaySeconds = 4.0;
// These texts go to the service as the outcome of an operation and are also compared with what
// applying a note operation returns, so both sides must keep the same spelling.
const QString kOperationApplied = QStringLiteral("applied");
const QString kOperationConflict = QStringLiteral("conflict");
const QString kOperationFailed = QStringLiteral("failed");

/// What a pass answers when the service went away under it; nobody reads it any more.
AgentAccessFailure passAbandoned() { return AgentAccessFailure(AgentAccessError::serviceUnavailable); }
AgentAccessFailure cloudNotInStep() { return AgentAccessFailure(AgentAccessError::iCloudUnavailable); }

} // namespace

// Calling this again with true replaces the running poll, since the old token is cancelled first.
// Going inactive stops the poll but leaves pendingSync and a delayed pass alone.
void AgentAccessService::setForegroundActive(bool active)
{
    if (m_foregroundPoll) {
        m_foregroundPoll->cancel();
        m_foregroundPoll.reset();
    }
    if (!active)
        return;
    pendingSync.insert(Library::reminders);
    if (readBoolDefault(*m_defaults, kActiveKey, false)) {
        pendingSync.insert(Library::device);
        startSyncIfNeeded();
    }
    if (isNoteSyncEnabled() || readBoolDefault(*m_defaults, kCloudRemindersActiveKey, false)) {
        pendingSync.insert(Library::iCloud);
        startSyncIfNeeded();
    }
    // Covers the case where just the reminders library was queued. After one of the calls above it
    // does nothing, because m_syncTask is already set.
    startSyncIfNeeded();
    const CancellationToken token;
    m_foregroundPoll = token;
    detach(foregroundPollLoop(this, token));
}

// The body runs at once up to its first wait, so self is still valid when the clock is fetched.
// After each sleep it has to be checked again.
QCoro::Task<> AgentAccessService::foregroundPollLoop(QPointer<AgentAccessService> self, CancellationToken token)
{
    Clock& clock = self->clock();
    while (!token.isCancelled()) {
        QCoro::Task<bool> sleeping = clock.sleep(kForegroundPollSeconds, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept || !self)
            co_return;
        // Local agent writes are taken in before the libraries are queued, so the pass that
        // follows can already mirror them.
        if (NoteStore* notes = self->m_notes.data())
            notes->neighbours().agentWriteInbox->processAgentWriteInbox(*notes);
        // Read-only libraries are left to the other triggers.
        for (const Library library : self->writableLibraries)
            self->pendingSync.insert(library);
        for (const Library library : self->reminderLibraries)
            self->pendingSync.insert(library);
        self->startSyncIfNeeded();
    }
}

// Returning early loses nothing, because the libraries stay in pendingSync. Further triggers
// during the delay add to the same set and are served without a second task.
void AgentAccessService::startSyncIfNeeded()
{
    if (pendingSync.isEmpty() || m_syncTask || m_isWorking)
        return;
    const CancellationToken token;
    m_syncTask = token;
    detach(runSyncTask(this, token));
}

QCoro::Task<> AgentAccessService::runSyncTask(QPointer<AgentAccessService> self, CancellationToken token)
{
    // An interrupted wait goes on to the checks below.
    QCoro::Task<bool> waiting = self->clock().sleep(kPassDelaySeconds, token);
    co_await std::move(waiting);
    if (!self)
        co_return;
    // Cleared before the checks, so that an early return does not leave startSyncIfNeeded()
    // blocked by a finished task. From here on m_isWorking is what holds it back.
    self->m_syncTask.reset();
    // The libraries have not been taken out of pendingSync yet, so they wait for the next start.
    if (token.isCancelled() || self->m_isWorking)
        co_return;
    // One library per task; the end of its pass starts the next.
    for (const Library library : {Library::reminders, Library::device, Library::iCloud}) {
        // remove() is true if the library was queued, which makes the list a fixed priority. With
        // device and iCloud pending, device runs now and iCloud stays in the set.
        if (self->pendingSync.remove(library)) {
            QCoro::Task<> running = self->runPendingSync(library, token);
            co_await std::move(running);
            co_return;
        }
    }
}

// The pass is not manual, so it may skip reading the vault and uploading unchanged notes. The
// token is the one of the delayed task.
QCoro::Task<> AgentAccessService::runPendingSync(Library library, CancellationToken cancellation)
{
    QPointer<AgentAccessService> self = this;
    QCoro::Task<> running = perform(library, [self, library, cancellation]() -> QCoro::Task<AgentResult<>> {
        if (!self)
            co_return std::unexpected(passAbandoned());
        QCoro::Task<AgentResult<>> syncing = self->syncLibrary(library, false, cancellation);
        co_return co_await syncing;
    });
    co_await running;
}

// The pass a user asks for. Unlike an automatic one, it reports a missing service address as an
// error, reads the vault status and uploads even an unchanged snapshot.
QCoro::Task<> AgentAccessService::syncLibraryNow(Library library)
{
    QPointer<AgentAccessService> self = this;
    QCoro::Task<> running = perform(library, [self, library]() -> QCoro::Task<AgentResult<>> {
        if (!self)
            co_return {};
        if (!self->baseURL())
            co_return std::unexpected(AgentAccessFailure(AgentAccessError::serviceUnavailable));
        if (library == Library::iCloud) {
            // The local shared pointer keeps the cloud source alive through the wait even if the
            // service goes away.
            std::shared_ptr<AgentCloudOwnerSource> cloud = self->m_cloud;
            QCoro::Task<> syncing = cloud->syncNotesWithCloud(std::nullopt);
            co_await std::move(syncing);
            if (!self)
                co_return {};
            // The pass below covers requests queued up to this point. One that arrives during the
            // pass stays pending.
            self->pendingSync.remove(Library::iCloud);
        }
        QCoro::Task<AgentResult<>> passing = self->syncLibrary(library, true, self->m_lifetime);
        co_return co_await passing;
    });
    co_await running;
}

// One pass for one library. An empty success means there was nothing to do, for instance no owner
// or no grants; an error ends the pass before any later step.
QCoro::Task<AgentResult<>> AgentAccessService::syncLibrary(Library library, bool manual, CancellationToken cancellation)
{
    QPointer<AgentAccessService> self = this;
    // False just for the iCloud library with note sync turned off. Its pass can then still serve
    // reminders, if those are active.
    const bool includesNotes = library != Library::iCloud || isNoteSyncEnabled();
    if (!includesNotes && !readBoolDefault(*m_defaults, kCloudRemindersActiveKey, false))
        co_return {};
    // Without a service there is no owner to act for.
    if (!baseURL())
        co_return {};
    QCoro::Task<AgentResult<std::optional<AgentOwnerCredential>>> resolving = ownerCredential(library, false);
    const auto credential = co_await resolving;
    if (!self)
        co_return std::unexpected(passAbandoned());
    if (!credential)
        co_return std::unexpected(credential.error());
    // Three outcomes are told apart: an error fails the pass, no credential ends it quietly, and a
    // credential lets it go on.
    if (!*credential)
        co_return {};
    const AgentOwnerCredential owner = **credential;

    // An automatic pass for the device or reminders library skips this request once write or
    // reminder access is known. Otherwise the status is applied before the two sets are consulted
    // below.
    if (library == Library::iCloud || manual
        || (!writableLibraries.contains(library) && !reminderLibraries.contains(library))) {
        QCoro::Task<AgentResult<Status>> reading = readVault(owner.token);
        const AgentResult<Status> status = co_await reading;
        if (!self)
            co_return std::unexpected(passAbandoned());
        if (!status)
            co_return std::unexpected(status.error());
        applyStatus(*status, library);
        if (status->grants.isEmpty())
            co_return {};
    }

    // Reminders come first, and a failure here ends the pass before a note operation is claimed.
    if (reminderLibraries.contains(library)) {
        QCoro::Task<AgentResult<>> reminding = claimReminderOperation(library, owner, cancellation);
        const AgentResult<> reminded = co_await reminding;
        if (!self)
            co_return std::unexpected(passAbandoned());
        if (!reminded)
            co_return std::unexpected(reminded.error());
    }
    if (library == Library::reminders || !includesNotes)
        co_return {};

    QCoro::Task<AgentResult<std::optional<HandledOperation>>> claiming =
        claimNoteOperation(library, owner, cancellation);
    const AgentResult<std::optional<HandledOperation>> handled = co_await claiming;
    if (!self)
        co_return std::unexpected(passAbandoned());
    if (!handled)
        co_return std::unexpected(handled.error());
    // Runs even when no operation was claimed, since local edits must reach the vault as well.
    QCoro::Task<AgentResult<>> publishing = publishVaultIfNeeded(library, owner, manual, *handled);
    const AgentResult<> published = co_await publishing;
    if (!self)
        co_return std::unexpected(passAbandoned());
    // A failed mirror leaves the operation unfinished at the service.
    if (!published)
        co_return std::unexpected(published.error());
    if (!*handled)
        co_return {};
    QCoro::Task<AgentResult<>> finishing = reportFinished((*handled)->operation.id, (*handled)->status, owner.token);
    const AgentResult<> finished = co_await finishing;
    if (!self)
        co_return std::unexpected(passAbandoned());
    if (!finished)
        co_return std::unexpected(finished.error());
    // A pass claims one note operation, so the library queues itself again to fetch the next. The
    // chain ends when a claim comes back empty.
    if (writableLibraries.contains(library))
        pendingSync.insert(library);
    co_return {};
}

// Claims one reminder operation, creates the reminder and reports the outcome. Several successes
// leave the operation unreported: no access, an unsupported kind, or a cancelled creation.
QCoro::Task<AgentResult<>> AgentAccessService::claimReminderOperation(Library library, AgentOwnerCredential owner,
                                                                      CancellationToken cancellation)
{
    QPointer<AgentAccessService> self = this;
    // A copy held by this coroutine, so the calls after the waits do not reach into a service that
    // may be gone.
    const EventKitReminderService reminders = m_reminderService;
    const std::shared_ptr<ReminderServiceContext>& context = reminders.context();
    // Tested before the claim, so that no operation is taken while reminders cannot be created.
    if (!context->isReminderSyncEnabled()
        || context->sharedEventStore().authorizationStatus(EventEntityType::reminder) != EventAuthorizationStatus::fullAccess
        || cancellation.isCancelled())
        co_return {};
    QCoro::Task<AgentResult<AgentReminderClaim>> claiming = sendRequest<AgentReminderClaim>(
        QStringLiteral("operations/claim"), "POST", owner.token, reminderClaimBody(deviceID()));
    const AgentResult<AgentReminderClaim> claim = co_await claiming;
    if (!self)
        co_return std::unexpected(passAbandoned());
    if (!claim)
        co_return std::unexpected(claim.error());
    if (!claim->operation)
        co_return {};
    const AgentReminderOperation operation = *claim->operation;
    if (operation.operation != u"create_reminder") {
        qCInfo(lcAgentAccess, "event=reminder_operation_unsupported id=%s", qUtf8Printable(uuidString(operation.id)));
        co_return {};
    }
    QCoro::Task<ReminderServiceResult<bool>> creating =
        reminders.createAgentReminder(operation.id, operation.title, operation.notes, operation.dueAt, cancellation);
    const ReminderServiceResult<bool> created = co_await creating;
    if (!self)
        co_return std::unexpected(passAbandoned());
    // False (no access, reminders off) and a cancellation leave the operation for a later claim.
    if (created ? !*created : created.error().isCancelled())
        co_return {};
    // Reached with true, reported as applied, or with an error other than a cancellation, reported
    // as failed.
    QCoro::Task<AgentResult<>> finishing =
        reportFinished(operation.id, created ? kOperationApplied : kOperationFailed, owner.token);
    const AgentResult<> finished = co_await finishing;
    if (!self)
        co_return std::unexpected(passAbandoned());
    if (!finished)
        co_return std::unexpected(finished.error());
    pendingSync.insert(library);
    co_return {};
}

// Remove permission also covers the other kinds, but write permission does not cover removal. A
// library without an entry gets an empty set and is refused.
bool AgentAccessService::grantsAllow(Library library, AgentNoteOperation::Kind kind) const
{
    const QSet<Permission> permissions = grantedPermissions.value(library);
    if (kind == AgentNoteOperation::Kind::remove)
        return permissions.contains(Permission::remove);
    return permissions.contains(Permission::write) || permissions.contains(Permission::remove);
}

AgentNoteOperationEnvironment AgentAccessService::noteOperationEnvironment(CancellationToken cancellation) const
{
    AgentNoteOperationEnvironment environment;
    environment.archive = m_archive;
    std::shared_ptr<AgentCloudOwnerSource> cloud = m_cloud;
    // Being in step means that the synced deletion dates can be read for that account. The closure
    // owns the cloud source, so it stays usable without this service.
    environment.isInStepWithAccount = [cloud](const QString& account) {
        return cloud->readSyncedDeletionDates(account).has_value();
    };
    environment.cancellation = std::move(cancellation);
    return environment;
}

// Gives 0 once the note store is gone.
qint64 AgentAccessService::notesRevision() const { return m_notes ? m_notes->notesRevision() : 0; }

// An empty result means there is nothing to report: no write access, nothing queued, or no outcome
// reached. A HandledOperation goes on to publishing and then to the finish report.
QCoro::Task<AgentResult<std::optional<AgentAccessService::HandledOperation>>>
AgentAccessService::claimNoteOperation(Library library, AgentOwnerCredential owner, CancellationToken cancellation)
{
    QPointer<AgentAccessService> self = this;
    if (!writableLibraries.contains(library) || cancellation.isCancelled() || !m_notes)
        co_return std::nullopt;
    QCoro::Task<AgentResult<AgentOperationClaim>> claiming = sendRequest<AgentOperationClaim>(
        QStringLiteral("operations/claim"), "POST", owner.token, noteClaimBody(deviceID()));
    const AgentResult<AgentOperationClaim> claim = co_await claiming;
    if (!self)
        co_return std::unexpected(passAbandoned());
    if (!claim)
        co_return std::unexpected(claim.error());
    if (!claim->operation)
        co_return std::nullopt;
    const AgentNoteOperation operation = *claim->operation;
    // The service hands out whatever an agent queued: the library's own grants decide what may happen here.
    if (!grantsAllow(library, operation.operation)) {
        qCWarning(lcAgentAccess, "event=note_operation_refused id=%s reason=no_grant",
                  qUtf8Printable(uuidString(operation.id)));
        // A refusal is returned as a handled operation and not as an error, so the pass continues
        // and the service is told it failed.
        co_return HandledOperation{operation, kOperationFailed};
    }
    QCoro::Task<AgentResult<std::optional<QString>>> applying =
        applyClaimedNoteOperation(library, operation, owner.accountID, cancellation);
    const AgentResult<std::optional<QString>> status = co_await applying;
    if (!self)
        co_return std::unexpected(passAbandoned());
    if (!status)
        co_return std::unexpected(status.error());
    if (!*status)
        co_return std::nullopt;
    co_return HandledOperation{operation, **status};
}

// For other libraries the operation is applied directly. For iCloud the notes are synced and
// checked first, the operation is applied, and a successful change is synced and checked once
// more.
QCoro::Task<AgentResult<std::optional<QString>>> AgentAccessService::applyClaimedNoteOperation(
    Library library, AgentNoteOperation operation, std::optional<QString> accountID, CancellationToken cancellation)
{
    QPointer<AgentAccessService> self = this;
    QPointer<NoteStore> notes = m_notes;
    const AgentNoteOperationEnvironment environment = noteOperationEnvironment(cancellation);
    if (!notes)
        co_return std::nullopt;
    if (library != Library::iCloud) {
        QCoro::Task<std::optional<QString>> applying =
            applyAgentNoteOperation(*notes, std::move(operation), std::nullopt, environment);
        std::optional<QString> status = co_await applying;
        co_return status;
    }

    if (!accountID)
        co_return std::unexpected(cloudNotInStep());
    std::shared_ptr<AgentCloudOwnerSource> cloud = m_cloud;
    // Kept as a named local because the coroutine it starts reads its captures through the
    // closure, which must outlive both waits.
    const auto syncAndCheck = [cloud, accountID, self, notes]() -> QCoro::Task<AgentResult<>> {
        QCoro::Task<> syncing = cloud->syncNotesWithCloud(accountID);
        co_await std::move(syncing);
        if (!self || !notes)
            co_return std::unexpected(passAbandoned());
        if (!cloud->readSyncedDeletionDates(*accountID))
            co_return std::unexpected(cloudNotInStep());
        co_return {};
    };
    QCoro::Task<AgentResult<>> before = syncAndCheck();
    const AgentResult<> inStepBefore = co_await before;
    if (!inStepBefore)
        co_return std::unexpected(inStepBefore.error());
    QCoro::Task<std::optional<QString>> applying = applyAgentNoteOperation(*notes, operation, accountID, environment);
    const std::optional<QString> status = co_await applying;
    if (!self || !notes)
        co_return std::unexpected(passAbandoned());
    // An empty status also differs from "applied". Conflicts, failures and missing outcomes are
    // passed on without a second sync.
    if (status != kOperationApplied)
        co_return status;
    // Carried to the account, then checked again: the account's copy may have won over the change.
    QCoro::Task<AgentResult<>> after = syncAndCheck();
    const AgentResult<> inStepAfter = co_await after;
    if (!inStepAfter)
        co_return std::unexpected(inStepAfter.error());
    // A removal holds if the note is still absent. Other changes hold if the note exists and bears
    // this operation's id; if the sync brought back a copy with another id, the result is
    // "conflict".
    const NoteRecord* note = notes->findNote(operation.noteID);
    const bool inPlace = operation.operation == AgentNoteOperation::Kind::remove
        ? !note
        : note && note->lastAgentOperationID == operation.id;
    co_return std::optional<QString>(inPlace ? kOperationApplied : kOperationConflict);
}

// Builds the snapshot and, for iCloud, resolves the credential a second time afterwards, because
// the account may change while the snapshot is being built.
QCoro::Task<AgentResult<AgentSnapshotPayload>> AgentAccessService::makeConfirmedPayload(
    Library library, std::optional<QString> accountID, std::optional<QString> name,
    std::optional<Permission> permission, std::optional<QUuid> reminderDeviceID)
{
    QPointer<AgentAccessService> self = this;
    std::shared_ptr<AgentSnapshotSource> snapshots = m_snapshots;
    QCoro::Task<AgentResult<AgentSnapshotPayload>> building =
        snapshots->makeSnapshotPayload(library, accountID, std::move(name), permission, reminderDeviceID);
    AgentResult<AgentSnapshotPayload> payload = co_await building;
    if (!self || !payload || library != Library::iCloud)
        co_return payload;
    // Never into another account's vault: the cloud library's credential must still name the account.
    QCoro::Task<AgentResult<std::optional<AgentOwnerCredential>>> resolving = ownerCredential(Library::iCloud, false);
    const auto current = co_await resolving;
    // A missing account id is refused explicitly, since two empty ids would compare as equal.
    if (!self || !current || !*current || !(*current)->accountID || (*current)->accountID != accountID)
        co_return std::unexpected(cloudNotInStep());
    co_return payload;
}

// Uploads the notes if something calls for it and remembers what was published. A cheap check on
// owner, revision and completeness comes first; the snapshot's digest then decides on the upload.
QCoro::Task<AgentResult<>> AgentAccessService::publishVaultIfNeeded(Library library, AgentOwnerCredential owner,
                                                                    bool manual,
                                                                    std::optional<HandledOperation> handled)
{
    QPointer<AgentAccessService> self = this;
    const bool applied = handled && handled->status == kOperationApplied;
    const auto last = publishedNotes.constFind(library);
    // With the same owner, revision 12 then and now, and a complete last snapshot, an automatic
    // pass without an applied operation stops here.
    const bool due = manual || applied || last == publishedNotes.cend() || last->owner != owner.token
        || last->revision != notesRevision() || !last->complete;
    if (!due)
        co_return {};
    if (library == Library::iCloud && !(owner.accountID && m_cloud->readSyncedDeletionDates(*owner.accountID))) {
        // Notes out of step are not mirrored; that only fails a pass whose change must reach the vault.
        if (applied)
            co_return std::unexpected(cloudNotInStep());
        co_return {};
    }

    // Read before the snapshot is built. If an edit moves the revision from 12 to 13 meanwhile, 12
    // is stored and the next pass finds the library due again.
    const qint64 revision = notesRevision();
    QCoro::Task<AgentResult<AgentSnapshotPayload>> building =
        makeConfirmedPayload(library, owner.accountID, std::nullopt, std::nullopt, std::nullopt);
    const AgentResult<AgentSnapshotPayload> payload = co_await building;
    if (!self)
        co_return std::unexpected(passAbandoned());
    if (!payload)
        co_return std::unexpected(payload.error());

    // Looked up again because the hash may have changed during the wait, which would leave the
    // earlier iterator invalid.
    const auto published = publishedNotes.constFind(library);
    // Digests are kept per library and not per owner, so an equal digest counts just when the last
    // publication went to the same owner. The revision is still recorded below, which lets the
    // next pass stop early.
    const bool unchanged = !manual && published != publishedNotes.cend() && published->owner == owner.token
        && syncedDigests.value(library) == payload->digest;
    if (!unchanged) {
        QCoro::Task<AgentResult<Status>> uploading =
            sendRequest<Status>(QStringLiteral("vault"), "PUT", owner.token, payload->body);
        const AgentResult<Status> status = co_await uploading;
        if (!self)
            co_return std::unexpected(passAbandoned());
        if (!status)
            co_return std::unexpected(status.error());
        syncedDigests.insert(library, payload->digest);
        applyStatus(*status, library);
    }
    // Agent access may have been turned off for the device while the request was under way.
    if (library != Library::device || readBoolDefault(*m_defaults, kActiveKey, false))
        publishedNotes.insert(library, PublishedNotes{owner.token, revision, !payload->incomplete});
    co_return {};
}

// Uses its own parameters and locals after the wait and no member, so it needs no check of the
// service; the callers make that check themselves.
QCoro::Task<AgentResult<>> AgentAccessService::reportFinished(QUuid operationID, QString status, QString ownerToken)
{
    QCoro::Task<AgentResult<AgentOperationReceipt>> finishing = sendRequest<AgentOperationReceipt>(
        finishPath(operationID), "POST", std::move(ownerToken), finishBody(deviceID(), status));
    const AgentResult<AgentOperationReceipt> receipt = co_await finishing;
    if (!receipt)
        co_return std::unexpected(receipt.error());
    qCInfo(lcAgentAccess, "event=operation_finished id=%s status=%s", qUtf8Printable(uuidString(operationID)),
           qUtf8Printable(status));
    co_return {};
}

} // namespace pinwharf
