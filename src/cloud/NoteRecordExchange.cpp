/*
 * Runs one blocking two-way exchange of notes with the cloud database. syncNotesBlocking queries
 * the records, downloads those the cache cannot stand for, merges them with the local notes and
 * deletions, uploads what the server lacks, and starts again from the query when a save meets a
 * changed server record. NoteSyncState carries the version cache and the confirmed dates from sync
 * to sync; those dates are the base that shows whether a note was edited here. Dates of versions
 * the caller does not hold yet are collected in NoteExchangeVersions, to be confirmed once the
 * result is applied.
 */
#include "cloud/NoteRecordExchange.h"

#include "cloud/CloudRecoveryCopies.h"
#include "cloud/DocumentRules.h"
#include "platform/FileSystem.h"

#include <QtCore/QScopeGuard>

#include <cmath>

namespace pinwharf {

// ---- Confirmed versions ------------------------------------------------------------------------------

ConfirmedNoteVersions::ConfirmedNoteVersions(QString dataFolder) : m_path(dataFolder + QLatin1Char('/') + fileName)
{
    // A file that is missing, unreadable or not a JSON object leaves the map empty; no note then
    // counts as an unconfirmed edit.
    FileResult<QByteArray> bytes = readWholeFile(m_path);
    if (!bytes)
        return;
    Decoded<QJsonValue> value = parseJson(*bytes);
    if (!value || !value->isObject())
        return;
    const QJsonObject object = value->toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<QUuid> id = parseUuid(it.key());
        // A bad entry is dropped by itself and the others are kept.
        if (id && it.value().isDouble() && std::isfinite(it.value().toDouble()))
            m_entries.insert(*id, Date(it.value().toDouble()));
    }
}

void ConfirmedNoteVersions::confirm(const QUuid& id, Date syncUpdatedAt)
{
    const auto found = m_entries.constFind(id);
    // An equal date leaves the dirty mark alone, so a sync that brings nothing new writes no file.
    if (found != m_entries.cend() && found.value() == syncUpdatedAt)
        return;
    m_entries.insert(id, syncUpdatedAt);
    m_dirty = true;
}

// The "|=" keeps a dirty mark set earlier even when there was nothing to remove here.
void ConfirmedNoteVersions::forget(const QUuid& id) { m_dirty |= m_entries.remove(id) > 0; }

// Compares by inequality, not by age. With 100 confirmed, a note dated 120 or 90 is an unconfirmed
// edit and one dated 100 is not. A note without an entry has no base to differ from and gives
// false.
bool ConfirmedNoteVersions::isUnconfirmedEdit(const NoteRecord& note) const
{
    const auto found = m_entries.constFind(note.id);
    return found != m_entries.cend() && found.value() != Date(note.syncUpdatedAt);
}

// The dirty mark is cleared only after the file is written, so a failed write is logged and tried
// again at the next save.
void ConfirmedNoteVersions::save()
{
    if (!m_dirty || m_path.isEmpty())
        return;
    QJsonObject object;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        object.insert(uuidString(it.key()), it.value().referenceSeconds());
    const QString folder = m_path.left(m_path.lastIndexOf(QLatin1Char('/')));
    if (!makePrivateDirectories(folder) || !writeFileAtomically(m_path, toCompactJson(object))) {
        qCWarning(lcCloudKitSync) << "event=confirmed_versions_write_failure";
        return;
    }
    m_dirty = false;
}

// The date waits in onceApplied instead of being confirmed at once: the caller may still set the
// result aside, and a version it never took in must not count as seen here.
void NoteExchangeVersions::downloaded(const NoteRecord& note) { onceApplied.insert(note.id, note.syncUpdatedAt); }

// Confirms at once only when the saved note equals the one the caller handed in, since the caller
// then holds that version already. A merged note or a conflict copy is new to the caller, so its
// date waits until the result is applied.
void NoteExchangeVersions::saved(const NoteRecord& note, ConfirmedNoteVersions& confirmed)
{
    const auto here = held.constFind(note.id);
    if (here != held.cend() && here.value() == note) {
        confirmed.confirm(note.id, note.syncUpdatedAt);
        onceApplied.remove(note.id);
    } else {
        onceApplied.insert(note.id, note.syncUpdatedAt);
    }
}

// ---- Query and fetch ---------------------------------------------------------------------------------

CloudResult<QList<CloudRecord>> queryAllNoteRecords(CloudDatabase& database)
{
    // Only the two dates are asked for, which keeps the payloads out of the listing; fetchNotes
    // downloads the ones it needs.
    const QStringList keys{cloudnotes::updatedAtKey, cloudnotes::deletedAtKey};
    CloudResult<CloudQueryPage> page = database.queryRecords(cloudrecords::noteRecordType, keys);
    QList<CloudRecord> records;
    for (;;) {
        // An error on a later page drops the pages already read, because a partial list would pass
        // for the full one.
        if (!page)
            return std::unexpected(page.error());
        records += page->records;
        if (!page->cursor)
            return records;
        page = database.continueQuery(*page->cursor);
    }
}

// The two codes also stand for other failures, so the text has to name the note record type and
// speak of a record type or schema as well. Both sides are lowered, which makes the match
// independent of case.
bool isMissingRecordTypeError(const CloudError& error)
{
    if (error.code != CloudError::Code::unknownItem && error.code != CloudError::Code::serverRejectedRequest)
        return false;
    const QString text = error.describe().toLower();
    if (!text.contains(cloudrecords::noteRecordType.toLower()))
        return false;
    return text.contains(QLatin1String("record type")) || text.contains(QLatin1String("recordtype")) ||
           text.contains(QLatin1String("schema"));
}

namespace {

void addIssue(FetchedNotes& fetched, const QString& recordName, const QString& reason)
{
    fetched.snapshot.decodeIssues.push_back({recordName, reason});
}

/// The local side is at least as new as the cached copy, so the cached copy may stand for the server's; never
/// when it would hide a version not yet seen here from a note edited here since the one last seen: that
/// note's two sides are to be kept, and for that the server's is needed whole.
bool localCoversCachedNote(const CachedRemoteNote& cached, const NoteRecord* local, const NoteDeletionDates& deletions,
                           const QUuid& id, const ConfirmedNoteVersions& confirmed)
{
    // Say the cached copy is dated 100 and the local note 120. With 100 last confirmed, only this
    // side has moved on and the cache will do; with 120 confirmed, the local version is itself the
    // one last seen. With 80 confirmed, both sides have changed since, so the answer is false and
    // the record is downloaded.
    const Date cachedDate = cached.metadata.syncUpdatedAt;
    if (local && Date(local->syncUpdatedAt) >= cachedDate) {
        const auto seen = confirmed.entries().constFind(id);
        return seen == confirmed.entries().cend() || seen.value() == cachedDate ||
               seen.value() == Date(local->syncUpdatedAt);
    }
    // Also reached by a local note older than the cached copy. A deletion here counts from the
    // cached date itself onwards, so equal dates cover it.
    const auto deleted = deletions.constFind(id);
    return deleted != deletions.cend() && deleted.value() >= cachedDate;
}

} // namespace

// Sorts each record into a deletion, a cache hit or a download, then downloads in batches. The new
// cache replaces the old one only at the end, so an error on the way leaves the old cache whole;
// confirmed dates forgotten by then stay forgotten.
CloudResult<FetchedNotes> fetchNotes(CloudDatabase& database, const QList<CloudRecord>& records,
                                     const QHash<QUuid, NoteRecord>& localByID, const NoteDeletionDates& localDeletions,
                                     const QSet<QUuid>& forceFetch, NoteSyncState& state)
{
    FetchedNotes fetched;
    QHash<QUuid, CachedRemoteNote> newCache;
    QList<std::pair<QUuid, QString>> downloads;
    for (const CloudRecord& record : records) {
        const std::optional<QUuid> id = noteIDOfRecordName(record.recordName());
        if (!id) {
            // The shared documents are expected under this record type and passed over in silence;
            // another name that is no UUID is reported as an issue.
            if (!isDocumentRecordName(record.recordName()))
                addIssue(fetched, record.recordName(), QStringLiteral("记录名称不是有效的 UUID"));
            continue;
        }
        // Kept for markers and cache hits too: an upload builds on the record found here.
        fetched.recordsByNoteID.insert(*id, record);
        const bool forced = forceFetch.contains(*id);
        // An id that was in conflict skips both shortcuts below and is fetched whole, so that its
        // two sides can be joined.
        if (!forced) {
            if (const std::optional<Date> deleted = deletionDateOf(record)) {
                fetched.snapshot.deletions.insert(*id, *deleted);
                // Once the server holds a deletion, the old confirmed date is no base for later
                // edits.
                state.confirmed.forget(*id);
                continue;
            }
            const auto cached = state.cachedRemoteNotes.constFind(*id);
            if (cached != state.cachedRemoteNotes.cend()) {
                const std::optional<RemoteNoteVersion> version = RemoteNoteVersion::of(record);
                const auto local = localByID.constFind(*id);
                if (version && *version == cached->version &&
                    localCoversCachedNote(cached.value(), local != localByID.cend() ? &local.value() : nullptr,
                                          localDeletions, *id, state.confirmed)) {
                    // Only the metadata is passed on. The body is not needed, as the local side
                    // covers this version, so the note stays out of snapshot.notes.
                    newCache.insert(*id, cached.value());
                    fetched.metadataByNoteID.insert(*id, cached->metadata);
                    continue;
                }
            }
        }
        downloads.push_back({*id, record.recordName()});
    }

    const std::optional<QStringList> keys =
        QStringList{CloudRecord::kPayloadKey, cloudnotes::updatedAtKey, cloudnotes::deletedAtKey};
    for (qsizetype start = 0; start < downloads.size(); start += kNoteDownloadBatch) {
        const qsizetype count = std::min<qsizetype>(kNoteDownloadBatch, downloads.size() - start);
        QStringList names;
        for (qsizetype i = start; i < start + count; ++i)
            names.push_back(downloads.at(i).second);
        CloudResult<QList<CloudRecordOutcome>> answer = database.fetchRecords(names, keys);
        if (!answer)
            return std::unexpected(answer.error());
        // Outcomes are looked up by name, so the order of the answer does not matter.
        QHash<QString, qsizetype> outcomeByName;
        for (qsizetype i = 0; i < answer->size(); ++i)
            outcomeByName.insert(answer->at(i).recordName, i);
        for (qsizetype i = start; i < start + count; ++i) {
            const auto& [id, name] = downloads.at(i);
            const auto found = outcomeByName.constFind(name);
            // A missing outcome ends the fetch, as does a failed one below: passing over it would
            // make the note look absent from the server.
            if (found == outcomeByName.cend())
                return std::unexpected(CloudError::make(CloudError::Code::internalError,
                                                        QStringLiteral("a requested note record is missing from the answer")));
            CloudRecordOutcome& outcome = (*answer)[found.value()];
            if (!outcome.result)
                return std::unexpected(outcome.result.error());
            CloudRecord record = std::move(*outcome.result);
            // The record may have become a marker since the query, or it is a forced id whose
            // marker was not looked at above.
            if (const std::optional<Date> deleted = deletionDateOf(record)) {
                fetched.snapshot.deletions.insert(id, *deleted);
                state.confirmed.forget(id);
                fetched.recordsByNoteID.insert(id, std::move(record));
                continue;
            }
            std::expected<NoteRecord, QString> note = decodeNoteRecord(record, id);
            // The payload is not needed any more: only the dates of the record are read later.
            record.removePayload();
            const std::optional<RemoteNoteVersion> version = RemoteNoteVersion::of(record);
            fetched.recordsByNoteID.insert(id, std::move(record));
            // An unreadable note is noted by id and reported, and the fetch goes on. It gets no
            // cache entry, so the next sync downloads it again.
            if (!note) {
                fetched.unreadableNoteIDs.insert(id);
                addIssue(fetched, name, note.error());
                continue;
            }
            NoteRecord metadata = cloudMetadata(*note);
            fetched.metadataByNoteID.insert(id, metadata);
            // Without a change tag there is no version to compare with next time, so the note is
            // not cached.
            if (version)
                newCache.insert(id, CachedRemoteNote{*version, std::move(metadata)});
            fetched.snapshot.notes.push_back(std::move(*note));
        }
    }
    // Replaced as a whole, which also drops entries for records the query no longer lists.
    state.cachedRemoteNotes = std::move(newCache);
    for (const CloudRecordDecodeIssue& issue : fetched.snapshot.decodeIssues)
        qCCritical(lcCloudKitSync, "Skipped unreadable cloud note %s: %s", qUtf8Printable(issue.recordName),
                   qUtf8Printable(issue.reason));
    return fetched;
}

// ---- Save --------------------------------------------------------------------------------------------

namespace {

// The set may be empty when the error brings no server record. That still means a conflict worth a
// retry; an error of another kind carries no set at all.
QSet<QUuid> conflictNoteIDs(const CloudError& error)
{
    QSet<QUuid> ids;
    if (error.serverRecord)
        if (std::optional<QUuid> id = noteIDOfRecordName(error.serverRecord->recordName()))
            ids.insert(*id);
    return ids;
}

} // namespace

// Saves the records in one request and splits the list when the server finds it too large.
// Failures of single records are returned inside a successful result. A conflict on even one
// record becomes an error for the whole call, since the caller has to fetch and merge again.
NoteSaveOutcome<NoteSaveResult> saveNoteRecords(CloudDatabase& database, const QList<CloudRecord>& records)
{
    using Code = CloudError::Code;
    if (records.isEmpty())
        return NoteSaveResult{};
    CloudResult<CloudModifyResult> saved = database.modifyRecords(records, false);
    if (!saved) {
        const CloudError& error = saved.error();
        if (error.code == Code::limitExceeded) {
            // A single record over the limit cannot be split further. It becomes a failure of that
            // record, which ends the recursion and lets the others go on.
            if (records.size() == 1)
                return NoteSaveResult{{CloudRecordFailure{records.front().recordName(), error.describe()}}, {}};
            // Five records split into two and three; with two or more, neither half is empty, so
            // each call works on a shorter list.
            const qsizetype half = records.size() / 2;
            NoteSaveOutcome<NoteSaveResult> first = saveNoteRecords(database, records.first(half));
            if (!first)
                return first;
            NoteSaveOutcome<NoteSaveResult> second = saveNoteRecords(database, records.sliced(half));
            if (!second)
                return second;
            first->failures += second->failures;
            first->versions.insert(second->versions);
            return first;
        }
        if (error.code == Code::serverRecordChanged)
            return std::unexpected(NoteSaveError{error, conflictNoteIDs(error)});
        return std::unexpected(NoteSaveError{error, std::nullopt});
    }

    NoteSaveResult result;
    QSet<QUuid> conflicts;
    std::optional<CloudError> firstConflict;
    for (const CloudRecordOutcome& outcome : saved->perRecord) {
        if (!outcome.result) {
            const CloudError& error = outcome.result.error();
            if (error.code == Code::serverRecordChanged) {
                // The first conflict serves as the error, but the loop runs on to gather the ids
                // of the others, so that one retry can fetch them all.
                if (!firstConflict)
                    firstConflict = error;
                if (std::optional<QUuid> id = noteIDOfRecordName(outcome.recordName))
                    conflicts.insert(*id);
            }
            result.failures.push_back({outcome.recordName, error.describe()});
            continue;
        }
        if (std::optional<QUuid> id = noteIDOfRecordName(outcome.recordName))
            if (std::optional<RemoteNoteVersion> version = RemoteNoteVersion::of(*outcome.result))
                result.versions.insert(*id, *version);
    }
    // Comes before the versions are returned: those of records saved beside the conflict are not
    // reported, and the next round reads these records from the server anew.
    if (firstConflict)
        return std::unexpected(NoteSaveError{*firstConflict, conflicts});
    // A partial failure only says that some records failed, and these are listed already. Without
    // a listed failure, or with another code, it counts against the whole save.
    if (saved->operationError && !(saved->operationError->code == Code::partialFailure && !result.failures.isEmpty()))
        return std::unexpected(NoteSaveError{*saved->operationError, std::nullopt});
    return result;
}

namespace {

// Uploads one batch of notes, deletions or both and records in the state what the server took. A
// note that cannot be prepared becomes a failure of its own and does not hold up the rest.
NoteSaveOutcome<QList<CloudRecordFailure>> uploadNoteBatch(CloudDatabase& database, const QList<NoteRecord>& notes,
                                                          const QList<std::pair<QUuid, Date>>& deletions,
                                                          const QHash<QUuid, CloudRecord>& existing,
                                                          NoteSyncState& state, NoteExchangeVersions& seen)
{
    QList<CloudRecordFailure> failures;
    QList<CloudRecord> records;
    QHash<QUuid, NoteRecord> uploaded;
    // Building on the fetched record sends its change tag along, by which the server can tell that
    // its own copy has moved on. A new record is made only for an id the fetch did not see.
    auto existingRecord = [&](const QUuid& id) {
        const auto found = existing.constFind(id);
        return found != existing.cend() ? std::optional<CloudRecord>(found.value()) : std::nullopt;
    };
    for (const NoteRecord& note : notes) {
        auto prepared = prepareNoteForUpload(note);
        if (std::holds_alternative<MissingAttachmentFile>(prepared)) {
            failures.push_back({uuidString(note.id), QStringLiteral("本地附件文件缺失")});
            continue;
        }
        if (std::holds_alternative<UnreadableNoteBody>(prepared)) {
            failures.push_back({uuidString(note.id), QStringLiteral("笔记正文无法解压")});
            continue;
        }
        records.push_back(makeNoteRecord(std::get<NoteRecord>(prepared), existingRecord(note.id)));
        // The note as given is kept, not its upload form: the inline attachment bytes and cleared
        // paths would make it differ from the held one in NoteExchangeVersions::saved.
        uploaded.insert(note.id, note);
    }
    for (const auto& [id, date] : deletions)
        records.push_back(makeDeletionRecord(id, date, existingRecord(id)));
    // Happens when not one note could be prepared; the server is then not asked at all.
    if (records.isEmpty())
        return failures;
    NoteSaveOutcome<NoteSaveResult> saved = saveNoteRecords(database, records);
    if (!saved)
        return std::unexpected(saved.error());
    for (auto it = saved->versions.cbegin(); it != saved->versions.cend(); ++it) {
        const auto note = uploaded.constFind(it.key());
        if (note != uploaded.cend()) {
            state.cachedRemoteNotes.insert(it.key(), CachedRemoteNote{it.value(), cloudMetadata(note.value())});
            seen.saved(note.value(), state.confirmed);
        } else {
            // An id that is not among the uploaded notes was sent as a deletion, so its cached
            // copy and confirmed date go.
            state.cachedRemoteNotes.remove(it.key());
            state.confirmed.forget(it.key());
        }
    }
    failures += saved->failures;
    return failures;
}

} // namespace

// Sends the notes first and the deletions after them. A batch that fails as a whole stops the
// rest, but the batches before it stay saved on the server and in the state.
NoteSaveOutcome<QList<CloudRecordFailure>> uploadNoteChanges(CloudDatabase& database, const QList<NoteRecord>& notes,
                                                            const NoteDeletionDates& deletions,
                                                            const QHash<QUuid, CloudRecord>& existing,
                                                            NoteSyncState& state, NoteExchangeVersions& seen)
{
    QList<CloudRecordFailure> failures;
    for (qsizetype start = 0; start < notes.size(); start += kNoteUploadBatch) {
        auto batch = uploadNoteBatch(database, notes.mid(start, kNoteUploadBatch), {}, existing, state, seen);
        if (!batch)
            return batch;
        failures += *batch;
    }
    // A hash cannot be cut into batches, so the deletions are copied into a list first.
    QList<std::pair<QUuid, Date>> pairs;
    pairs.reserve(deletions.size());
    for (auto it = deletions.cbegin(); it != deletions.cend(); ++it)
        pairs.push_back({it.key(), it.value()});
    for (qsizetype start = 0; start < pairs.size(); start += kNoteUploadBatch) {
        auto batch = uploadNoteBatch(database, {}, pairs.mid(start, kNoteUploadBatch), existing, state, seen);
        if (!batch)
            return batch;
        failures += *batch;
    }
    return failures;
}

// ---- The whole exchange ------------------------------------------------------------------------------

namespace {

// Without an account read at the start there is nothing to compare, and the check passes. When the
// account cannot be read now, the sync stops with that error.
CloudSyncResult<void> checkAccountUnchanged(CloudDatabase& database, const std::optional<QString>& account)
{
    if (!account)
        return {};
    CloudResult<QString> now = database.userRecordName();
    if (!now)
        return std::unexpected(CloudKitNoteSyncError::fromCloud(now.error()));
    if (*now != *account)
        return std::unexpected(CloudKitNoteSyncError::accountChange());
    return {};
}

} // namespace

CloudSyncResult<NoteCloudSnapshot> syncNotesBlocking(CloudDatabase& database, NoteSyncState& state,
                                                     const QList<NoteRecord>& notes, const NoteDeletionDates& deletions,
                                                     const std::optional<QString>& expectedAccount,
                                                     const std::function<Date()>& now)
{
    // An account that cannot be read stops the sync only if the caller expects a certain one.
    // Otherwise it stays empty here, and the later checks pass without comparing.
    std::optional<QString> account;
    if (CloudResult<QString> read = database.userRecordName()) {
        if (expectedAccount && *expectedAccount != *read)
            return std::unexpected(CloudKitNoteSyncError::accountChange());
        account = *read;
    } else if (expectedAccount) {
        return std::unexpected(CloudKitNoteSyncError::accountChange());
    }
    // What the server confirmed is written whatever the outcome: earlier batches may have been saved.
    auto saveConfirmed = qScopeGuard([&state] { state.confirmed.save(); });

    QHash<QUuid, NoteRecord> localByID;
    localByID.reserve(notes.size());
    QSet<QUuid> unconfirmed;
    for (const NoteRecord& note : notes) {
        localByID.insert(note.id, note);
        // Gathered before the first fetch, since downloads and saves change the entries. The
        // caller uses these ids to keep an edit in the trash when a deletion from the server
        // reaches its note.
        if (state.confirmed.isUnconfirmedEdit(note))
            unconfirmed.insert(note.id);
    }
    // As they stood when the exchange began: what an upload of this exchange confirms is no base of it.
    const NoteDeletionDates confirmed = state.confirmed.entries();
    // Lives across the rounds, so that dates from a round ended by a conflict are still known when
    // a later one succeeds.
    NoteExchangeVersions seen{localByID, {}};
    // These two outlive a round as well: an id once in conflict is fetched whole in each later
    // round, and the copies made so far are handed to makeConflictCopies again.
    QSet<QUuid> conflictIDs;
    QHash<QUuid, NoteRecord> copies;
    for (int retries = 0;; ++retries) {
        CloudResult<QList<CloudRecord>> records = queryAllNoteRecords(database);
        if (!records) {
            if (!isMissingRecordTypeError(records.error()))
                return std::unexpected(CloudKitNoteSyncError::fromCloud(records.error()));
            qCInfo(lcCloudKitSync, "PinwharfNote schema is absent; bootstrapping it from local data");
            // With an empty list the round runs on as for an account without notes, and uploads
            // create new records.
            records = QList<CloudRecord>();
        }
        CloudResult<FetchedNotes> fetched = fetchNotes(database, *records, localByID, deletions, conflictIDs, state);
        if (!fetched)
            return std::unexpected(CloudKitNoteSyncError::fromCloud(fetched.error()));
        // Only downloaded notes are added; a cache hit brings nothing the caller has yet to take
        // in.
        for (const NoteRecord& note : std::as_const(fetched->snapshot.notes))
            seen.downloaded(note);
        // Read once a round, so that the copies and the joined notes work from the same moment.
        const Date at = now();
        makeConflictCopies(notes, fetched->snapshot.notes, conflictIDs, confirmed, copies, at);
        // Starts from the caller's notes in each round, not from the merged list of the round
        // before, which the conflict has overtaken.
        QList<NoteRecord> input = joinBothSides(notes, fetched->snapshot.notes, conflictIDs, confirmed, at);
        for (const NoteRecord& copy : std::as_const(copies))
            input.push_back(copy);
        // The merged snapshot is what the caller gets; the upload snapshot made from it is what
        // goes to the server.
        NoteCloudSnapshot merged = mergeFetchedNotes(input, deletions, *fetched);
        const NoteCloudSnapshot upload = makeUploadSnapshot(merged.notes, merged.deletions, *fetched);
        // The account may have changed during the download. Checking just before the upload keeps
        // the notes of one account from being sent to another.
        if (CloudSyncResult<void> same = checkAccountUnchanged(database, account); !same)
            return std::unexpected(same.error());
        NoteSaveOutcome<QList<CloudRecordFailure>> failures =
            uploadNoteChanges(database, upload.notes, upload.deletions, fetched->recordsByNoteID, state, seen);
        if (!failures) {
            const NoteSaveError& error = failures.error();
            // Only a conflict is worth another round; other errors end the sync.
            if (!error.conflictNoteIDs)
                return std::unexpected(CloudKitNoteSyncError::fromCloud(error.error));
            conflictIDs += *error.conflictNoteIDs;
            qCCritical(lcCloudKitSync, "CloudKit note conflict for %ld record(s); refetching and retrying",
                       long(error.conflictNoteIDs->size()));
            // Rounds 0, 1 and 2 make three tries in all; a conflict in the third is returned as
            // the error.
            if (retries == 2)
                return std::unexpected(CloudKitNoteSyncError::fromCloud(error.error));
            continue;
        }
        // Checked again because the upload takes time too: a result from an account no longer in
        // use must not reach the caller.
        if (CloudSyncResult<void> same = checkAccountUnchanged(database, account); !same)
            return std::unexpected(same.error());
        // Records that failed singly do not fail the sync. They travel with the result, and the
        // driver reports it as partly done.
        merged.recordFailures = std::move(*failures);
        merged.agentAccountID = account;
        merged.unconfirmedEditIDs = unconfirmed;
        merged.versionsToConfirm = std::move(seen.onceApplied);
        for (const NoteRecord& copy : std::as_const(copies))
            merged.conflictCopyIDs.push_back(copy.id);
        return merged;
    }
}

} // namespace pinwharf
