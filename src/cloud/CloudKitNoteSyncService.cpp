/*
 * Runs the app's cloud sync operations as coroutines over one database connection and one serial
 * queue. An operation checks that the service is usable, copies its input into a job, and waits
 * while the job does the blocking exchange on the queue. Jobs hold shared pointers to the
 * database, the recovery copies and the note state instead of the service itself. The confirmed
 * note versions are read and changed only in such jobs, so the order of the queue protects them
 * without a lock. Failures are returned to the caller, and the note, document and owner exchanges
 * log them as well.
 */
#include "cloud/CloudKitNoteSyncService.h"

#include "cloud/AccountProfileExchange.h"
#include "cloud/DocumentRules.h"
#include "cloud/NoteRecordExchange.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/PostgresCloudDatabase.h"
#include "storage/DataDirectory.h"
#include "storage/NoteOrder.h"

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcCloudKitSync, "cloudkit-sync")

namespace {

const QString kOwnerCredentialKey = QStringLiteral("ownerCredential");

// A record without a text credential is an error and not an empty result, because an empty result
// tells the caller that no record exists.
CloudSyncResult<std::optional<QString>> storedOwnerCredential(const CloudRecord& record)
{
    const std::optional<CloudValue> value = record.encryptedValue(kOwnerCredentialKey);
    if (!value || !std::holds_alternative<QString>(*value))
        return std::unexpected(CloudKitNoteSyncError::unavailable());
    return std::optional<QString>(std::get<QString>(*value));
}

/// Runs one document sync and logs its failure (record name and codes only).
template <class Doc>
CloudSyncResult<Doc> runDocumentSync(CloudDatabase& database, const DocumentRule<Doc>& rule, Doc local,
                                     const CloudRecoveryCopies& recovery)
{
    // `syncDocument` does the exchange for each document type; the rule supplies what differs
    // between them, including the record name logged here.
    CloudSyncResult<Doc> result = syncDocument(database, rule, std::move(local), recovery);
    if (!result)
        qCWarning(lcCloudKitSync).noquote() << "event=document_sync_failure record=" + rule.recordName
                                             << result.error().describeForLog();
    return result;
}

} // namespace

// Settles the account's one credential: a stored one wins over the candidate, and a candidate
// becomes valid only when its record is saved. Callers must therefore use the returned value and
// not the one they passed in.
CloudSyncResult<std::optional<QString>> ensureAgentAccessOwnerRecord(CloudDatabase& database,
                                                                     const std::optional<QString>& candidate)
{
    using Code = CloudError::Code;
    CloudResult<CloudRecord> fetched = database.fetchRecord(cloudrecords::agentAccessRecordName);
    if (fetched)
        return storedOwnerCredential(*fetched);
    // Only an unknown item shows that the record is absent. After any other failure a record may
    // exist, so none is created.
    if (fetched.error().code != Code::unknownItem)
        return std::unexpected(CloudKitNoteSyncError::fromCloud(fetched.error()));
    // Without a candidate this is a pure lookup: nothing is written and the empty result means
    // that there is no owner yet.
    if (!candidate)
        return std::optional<QString>();

    CloudRecord record = CloudRecord::make(cloudrecords::agentAccessRecordType, cloudrecords::agentAccessRecordName);
    record.setEncryptedValue(kOwnerCredentialKey, *candidate);
    CloudResult<CloudModifyResult> saved = database.modifyRecords({record}, true);
    // A save can fail as a whole or for this record alone. Both errors are gathered here so that
    // the conflict check below covers either way.
    CloudError failure;
    if (!saved) {
        failure = saved.error();
    } else {
        const auto outcome = std::ranges::find_if(saved->perRecord, [](const CloudRecordOutcome& o) {
            return o.recordName == cloudrecords::agentAccessRecordName;
        });
        // An answer that does not mention the record proves neither success nor conflict, so the
        // candidate is not returned as saved.
        if (outcome == saved->perRecord.cend())
            return std::unexpected(CloudKitNoteSyncError::unavailable());
        if (outcome->result)
            return candidate;
        failure = outcome->result.error();
    }
    // A conflict is the one failure with a second step, since it means that a record now exists to
    // be read.
    if (failure.code != Code::serverRecordChanged)
        return std::unexpected(CloudKitNoteSyncError::fromCloud(failure));
    // Another computer of the account created it first: its credential is the account's.
    CloudResult<CloudRecord> again = database.fetchRecord(cloudrecords::agentAccessRecordName);
    if (!again)
        return std::unexpected(CloudKitNoteSyncError::fromCloud(again.error()));
    return storedOwnerCredential(*again);
}

// Reads the account name before and after the credential, so the returned pair belongs to one
// account. If the name is "u1" first and "u2" afterwards, the credential may be from either, and
// the call fails with `accountChange`.
CloudSyncResult<std::optional<AgentAccessOwner>> resolveAgentAccessOwnerBlocking(CloudDatabase& database,
                                                                               const std::optional<QString>& candidate)
{
    CloudResult<QString> account = database.userRecordName();
    if (!account)
        return std::unexpected(CloudKitNoteSyncError::fromCloud(account.error()));
    CloudSyncResult<std::optional<QString>> credential = ensureAgentAccessOwnerRecord(database, candidate);
    if (!credential)
        return std::unexpected(credential.error());
    // With no credential there is nothing to tie to an account, so the second read is left out.
    if (!*credential)
        return std::optional<AgentAccessOwner>();
    CloudResult<QString> accountAgain = database.userRecordName();
    if (!accountAgain)
        return std::unexpected(CloudKitNoteSyncError::fromCloud(accountAgain.error()));
    if (*accountAgain != *account)
        return std::unexpected(CloudKitNoteSyncError::accountChange());
    return std::optional<AgentAccessOwner>(AgentAccessOwner{**credential, *account});
}

// Leaves the service in one of three states: usable, with queue and database; without a database;
// or without one but with a connection problem. The operations tell these apart through
// `m_database` and `m_connectionProblem`.
CloudKitNoteSyncService::CloudKitNoteSyncService(Options options)
{
    Clock& clock = options.clock ? *options.clock : Clock::shared();
    m_clock = &clock;
    m_dataFolder = options.dataFolder.isEmpty() ? appDataDirectoryURL() : options.dataFolder;
    m_recovery = std::make_shared<CloudRecoveryCopies>(m_dataFolder, clock);
    auto connection = PostgresCloudDatabase::prepareConnection(options.connection);
    if (!connection) {
        switch (connection.error()) {
        case PostgresCloudDatabase::ConnectionProblem::notConfigured:
            // Nothing configured is a normal state, so neither a log line nor a stored problem
            // results and the service just has no database.
            break;
        case PostgresCloudDatabase::ConnectionProblem::invalid:
            qCWarning(lcCloudKitSync) << "event=connection_setting_invalid";
            break;
        case PostgresCloudDatabase::ConnectionProblem::unverifiedRemote:
            qCWarning(lcCloudKitSync) << "event=connection_refused reason=unverified_tls";
            // The problem is kept because the constructor cannot return it; each later operation
            // that reaches the check reports it in place of the general unavailable error.
            m_connectionProblem = CloudKitNoteSyncError{CloudKitNoteSyncError::Case::unverifiedConnection, {}, {}};
            break;
        }
        return;
    }
    // The queue exists only with a database: a service without one never starts a thread.
    m_queue = std::make_unique<SerialQueue>(QStringLiteral("Pinwharf.cloudkit-sync"), clock);
    auto database = std::make_shared<PostgresCloudDatabase>(std::move(*connection), options.limits);
    m_database = options.wrapDatabase ? options.wrapDatabase(std::move(database)) : std::move(database);
}

std::shared_ptr<CloudKitNoteSyncService> CloudKitNoteSyncService::makeForApp()
{
    Options options;
    options.connection = UserDefaults::standard().stringValue(kConnectionSettingKey).value_or(QString());
    return std::make_shared<CloudKitNoteSyncService>(std::move(options));
}

CloudKitNoteSyncService::~CloudKitNoteSyncService() = default;

void CloudKitNoteSyncService::beginSyncPass() { PostgresCloudDatabase::beginSyncPass(); }

// Common path of the operations that return a `CloudSyncResult`. The stored connection problem is
// checked first, as the database is missing in that case too and the general error would hide the
// reason. `work` is held in a lambda that is not mutable, so it must be callable as const, and its
// data is copied or captured by value since it runs on another thread.
template <class T, class F>
QCoro::Task<CloudSyncResult<T>> CloudKitNoteSyncService::onQueue(F work)
{
    if (m_connectionProblem)
        co_return std::unexpected(*m_connectionProblem);
    if (!m_database)
        co_return std::unexpected(CloudKitNoteSyncError::unavailable());
    std::shared_ptr<CloudDatabase> database = m_database;
    std::shared_ptr<CloudRecoveryCopies> recovery = m_recovery;
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    auto running = m_queue->run([database, recovery, work]() -> CloudSyncResult<T> { return work(*database, *recovery); });
    co_return co_await running;
}

QCoro::Task<CloudSyncResult<bool>> CloudKitNoteSyncService::isAccountAvailable()
{
    // Only a service with nothing configured answers false here. A refused connection goes on to
    // `onQueue`, which returns it as an error the user can act on.
    if (!m_database && !m_connectionProblem)
        co_return false;
    auto checking = onQueue<bool>([](CloudDatabase& database, const CloudRecoveryCopies&) -> CloudSyncResult<bool> {
        CloudResult<CloudAccountStatus> status = database.accountStatus();
        if (!status)
            return std::unexpected(CloudKitNoteSyncError::fromCloud(status.error()));
        switch (*status) {
        case CloudAccountStatus::available:
            return true;
        // No account and a restricted one are definite answers, so they give false. The two states
        // below leave the question open and become an error, which keeps a passing fault from
        // looking like a signed-out account.
        case CloudAccountStatus::noAccount:
        case CloudAccountStatus::restricted:
            return false;
        case CloudAccountStatus::temporarilyUnavailable:
        case CloudAccountStatus::couldNotDetermine:
            break;
        }
        return std::unexpected(CloudKitNoteSyncError::unavailable());
    });
    co_return co_await checking;
}

QCoro::Task<CloudSyncResult<std::optional<AgentAccessOwner>>>
CloudKitNoteSyncService::resolveAgentAccessOwner(std::optional<QString> candidate)
{
    // Nothing configured means no owner and is no failure, while a refused connection is still
    // reported through `onQueue`.
    if (!m_database && !m_connectionProblem)
        co_return std::optional<AgentAccessOwner>();
    auto resolving = onQueue<std::optional<AgentAccessOwner>>(
        [candidate](CloudDatabase& database, const CloudRecoveryCopies&) {
            CloudSyncResult<std::optional<AgentAccessOwner>> owner = resolveAgentAccessOwnerBlocking(database, candidate);
            if (!owner)
                qCWarning(lcCloudKitSync).noquote() << "event=owner_record_failure" << owner.error().describeForLog();
            return owner;
        });
    co_return co_await resolving;
}

QCoro::Task<CloudSyncResult<NoteCloudSnapshot>>
CloudKitNoteSyncService::syncNotes(QList<NoteRecord> notes, QList<NoteRecord> blankNotes, NoteDeletionDates deletions,
                                   std::optional<QString> expectedAccount)
{
    // The state is created on the first sync and then shared by later ones, so what it holds
    // carries over between syncs.
    if (!m_noteState)
        m_noteState = std::make_shared<NoteSyncState>();
    auto state = m_noteState;
    const QString folder = m_dataFolder;
    Clock* clock = m_clock;
    auto syncing = onQueue<NoteCloudSnapshot>(
        [state, folder, clock, notes = std::move(notes), blankNotes = std::move(blankNotes),
         deletions = std::move(deletions), expectedAccount](CloudDatabase& database, const CloudRecoveryCopies&) {
            // The file is loaded inside the job, once per state, which keeps the disk read away
            // from the caller's thread. The flag is read and set only on the queue.
            if (!state->confirmedLoaded) {
                state->confirmed = ConfirmedNoteVersions(folder);
                state->confirmedLoaded = true;
            }
            QList<NoteRecord> exchanged = notes;
            const qsizetype sentBefore = exchanged.size();
            // A blank note takes part only if an earlier sync confirmed a version of it. For
            // blanks A and B with only A confirmed, A is sent and B stays on this computer.
            for (const NoteRecord& blank : blankNotes)
                if (state->confirmed.entries().contains(blank.id))
                    exchanged.push_back(blank);
            // Appended blanks sit at the end, so the list is sorted again; with none added, the
            // caller's order is kept as it is.
            if (exchanged.size() != sentBefore)
                sortIntoNoteOrder(exchanged);
            // The clock is passed as a function, so the exchange reads the time when it needs it
            // and not when the job was queued.
            CloudSyncResult<NoteCloudSnapshot> result = syncNotesBlocking(
                database, *state, exchanged, deletions, expectedAccount, [clock] { return clock->now(); });
            if (!result)
                qCWarning(lcCloudKitSync).noquote() << "event=note_sync_failure" << result.error().describeForLog();
            return result;
        });
    co_return co_await syncing;
}

// Records versions as confirmed by a job on the sync queue, so it runs after jobs queued earlier,
// and a sync started later sees the new versions. The call returns at once and reports no result.
void CloudKitNoteSyncService::confirmNoteVersions(NoteDeletionDates versions)
{
    // Only a sync makes versions to confirm, and it made the state and loaded the file.
    if (versions.isEmpty() || !m_queue || !m_noteState)
        return;
    m_queue->async([state = m_noteState, versions = std::move(versions)] {
        for (auto it = versions.cbegin(); it != versions.cend(); ++it)
            state->confirmed.confirm(it.key(), it.value());
        // One save follows the whole loop, so the file is written once per call and not once per
        // note.
        state->confirmed.save();
    });
}

// The three document syncs from here on and the relationship sync differ only in type and rule.
// The local document is captured by value, so changes the caller makes while the job waits do not
// reach it.
QCoro::Task<CloudSyncResult<PersonalMemoryProfile>>
CloudKitNoteSyncService::syncPersonalMemoryProfile(PersonalMemoryProfile local)
{
    auto syncing = onQueue<PersonalMemoryProfile>([local](CloudDatabase& database, const CloudRecoveryCopies& recovery) {
        return runDocumentSync(database, personalMemoryDocumentRule(), local, recovery);
    });
    co_return co_await syncing;
}

QCoro::Task<CloudSyncResult<ReminderTimerArchive>> CloudKitNoteSyncService::syncReminderTimers(ReminderTimerArchive local)
{
    auto syncing = onQueue<ReminderTimerArchive>([local](CloudDatabase& database, const CloudRecoveryCopies& recovery) {
        return runDocumentSync(database, reminderTimerDocumentRule(), local, recovery);
    });
    co_return co_await syncing;
}

QCoro::Task<CloudSyncResult<ReminderSubtaskArchive>>
CloudKitNoteSyncService::syncReminderSubtasks(ReminderSubtaskArchive local)
{
    auto syncing = onQueue<ReminderSubtaskArchive>([local](CloudDatabase& database, const CloudRecoveryCopies& recovery) {
        return runDocumentSync(database, reminderSubtaskDocumentRule(), local, recovery);
    });
    co_return co_await syncing;
}

QCoro::Task<CloudSyncResult<NoteRelationshipArchive>>
CloudKitNoteSyncService::syncNoteRelationships(NoteRelationshipArchive local, QSet<QUuid> validNoteIDs)
{
    auto syncing = onQueue<NoteRelationshipArchive>(
        [local, validNoteIDs](CloudDatabase& database, const CloudRecoveryCopies& recovery) {
            // The rule is built inside the job from the captured ids, so the set of valid notes is
            // the one given at the call, even if notes change before the job runs.
            return runDocumentSync(database, noteRelationshipDocumentRule(validNoteIDs), local, recovery);
        });
    co_return co_await syncing;
}

// Does not use `onQueue`, because its result carries a `ProfileSyncError`; the same two checks are
// repeated here in the same order and wrapped in that type.
QCoro::Task<ProfileCloudResult> CloudKitNoteSyncService::syncAccountProfile(ProfileCloudArchive local,
                                                                            std::optional<QString> knownAccount,
                                                                            CancellationToken cancel)
{
    if (m_connectionProblem)
        co_return std::unexpected(ProfileSyncError(*m_connectionProblem));
    if (!m_database)
        co_return std::unexpected(ProfileSyncError(CloudKitNoteSyncError::unavailable()));
    std::shared_ptr<CloudDatabase> database = m_database;
    // The token goes into the job and is looked at between the steps of the exchange. Cancelling
    // does not interrupt a database call in progress, and a job still waiting in the queue ends at
    // its first check.
    auto exchanging = m_queue->run([database, local, knownAccount, cancel]() -> ProfileCloudResult {
        return exchangeAccountProfile(*database, local, knownAccount, cancel);
    });
    co_return co_await exchanging;
}

} // namespace pinwharf
