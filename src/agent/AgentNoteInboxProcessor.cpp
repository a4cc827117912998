/*
 * Applies the note requests that agents leave in an inbox file to the note store.
 * processAgentWriteInbox reads and decodes the file, and NotePass then settles journal entries
 * from earlier passes, turns each request into a change held in memory or a refusal, and hands the
 * results over in finish. The order there matters if the process is killed: answers, inbox
 * removal, journal, and only then the store's change and save. An accepted request is not answered
 * at once; it stays in the inbox, journalled and registered with the store as pending.
 */
#include "agent/AgentNoteInboxProcessor.h"

#include "model/Tags.h"
#include "platform/FileCoordinator.h"
#include "platform/Logging.h"
#include "platform/UntrustedFileReader.h"
#include "relationships/TopicCollections.h"
#include "storage/AgentRichTextPatch.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"

#include <QtCore/QHash>

#include <utility>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcAgentNoteInbox, "agent-note-inbox")

namespace {

const QString noteAppliedMessage = QStringLiteral("已写入文珞随手记");

QString inDataFolder(const QString& folder, const char* name)
{
    return folder + u'/' + QLatin1StringView(name);
}

// The result is only recorded in the audit; update makes its own checks. Creates and deletes
// without a patch get rejectOnVersionMismatch.
AgentConflictPolicy policyForPatch(const std::optional<AgentNoteContentPatch>& patch)
{
    if (!patch)
        return AgentConflictPolicy::rejectOnVersionMismatch;
    switch (patch->kind) {
    case AgentNoteContentPatchKind::appendPlainText:
        return AgentConflictPolicy::append;
    case AgentNoteContentPatchKind::replacePlainText:
        return AgentConflictPolicy::explicitReplace;
    case AgentNoteContentPatchKind::metadataOnly:
        return AgentConflictPolicy::metadataOnly;
    }
    return AgentConflictPolicy::rejectOnVersionMismatch;
}

/// The ids the status file already answers "applied".
QSet<QUuid> appliedRequestIDs(const QString& statusPath)
{
    // Stays empty when the file cannot be locked, read or split into elements; requests are then
    // judged as if none had been answered.
    QSet<QUuid> applied;
    [[maybe_unused]] auto locked = FileCoordinator::coordinate(statusPath, FileCoordinator::Access::shared, [&] {
        const auto bytes = readUntrustedFile(statusPath, SharedNoteInbox::maximumStatusFileBytes);
        if (!bytes)
            return;
        const auto spans = SharedNoteInbox::splitJsonArray(*bytes);
        if (!spans)
            return;
        // Elements are parsed one at a time, so a damaged one costs only its own answer.
        for (const QByteArray& raw : *spans) {
            const auto value = parseJson(raw);
            if (!value)
                continue;
            const auto status = AgentOperationStatus::fromJson(*value, QString());
            // Failed and conflict answers do not count, so a request still in the inbox after a
            // conflict is judged again.
            if (status && status->status == AgentOperationStatusKind::applied)
                applied.insert(status->requestID);
        }
    });
    return applied;
}

/// Whether the store already shows the journalled change, as it would after a kill past the notes write.
bool noteEffectShown(NoteStore& store, const AgentInboxJournalEntry& entry)
{
    if (!entry.targetID)
        return false;
    const QUuid& id = *entry.targetID;
    if (entry.operation == u"create") {
        // A created note that has since gone to the trash was still created; without the trash
        // check it would be created a second time.
        if (store.findNote(id))
            return true;
        return std::ranges::any_of(store.trashItems(), [&](const NoteTrashItem& item) { return item.note.id == id; });
    }
    if (entry.operation == u"update") {
        const NoteRecord* note = store.findNote(id);
        // A later edit moves the time forward, so equal or later counts as shown: with 100 in the
        // journal, a note at 100 or 105 shows the change and one at 99 does not.
        return note && entry.syncUpdatedAt && Date(note->syncUpdatedAt) >= *entry.syncUpdatedAt;
    }
    // Absence alone proves nothing; the deletion must also have left its date.
    if (entry.operation == u"delete")
        return !store.findNote(id) && store.deletedNoteDates().contains(id);
    return false;
}

/// One pass over the inbox; the store is ready and the elements are read.
class NotePass {
public:
    // The clock is read once, so all changes and answers of the pass carry the same time. The
    // archive is held by reference and must outlive the pass.
    NotePass(NoteStore& store, const AgentNoteInboxProcessor::ArchiveSource& archive)
        : m_store(store), m_archive(archive), m_folder(store.dataFolder()), m_now(store.clock().now())
    {
    }

    void run(const QList<AgentInboxElement<AgentNoteWriteRequest>>& elements)
    {
        // Elements that failed to decode count too when their id could be read.
        QSet<QUuid> inInbox;
        for (const auto& element : elements)
            if (element.requestID)
                inInbox.insert(*element.requestID);
        // Runs before the loop because it fills m_resolved. Its answers are still held in memory,
        // so the status file read next does not contain them.
        resolveJournal(inInbox);
        const QSet<QUuid> applied = appliedRequestIDs(inDataFolder(m_folder, SharedNoteInbox::operationStatusFileName));
        m_notes = m_store.notes();
        QSet<QUuid> seen;
        for (const auto& element : elements) {
            // An undecodable element is answered if it yields a status and removed if it has an
            // id, since removal goes by id.
            if (!element.request) {
                if (const auto failure = element.failureStatus(m_now))
                    answer(*failure);
                if (element.requestID) {
                    qCInfo(lcAgentNoteInbox, "event=undecodable_request requestID=%s",
                           qUtf8Printable(element.requestID->toString(QUuid::WithoutBraces)));
                    m_remove.insert(*element.requestID);
                }
                continue;
            }
            const AgentNoteWriteRequest& request = *element.request;
            // A second element with the same id is the same request: applied once, removed with the first.
            if (seen.contains(request.requestID) || m_store.pendingAgentWriteTargets().contains(request.requestID)
                || m_resolved.contains(request.requestID))
                continue;
            seen.insert(request.requestID);
            // The answer is on file but the request was left behind, as after a kill between those
            // two writes. It is removed without being applied again.
            if (applied.contains(request.requestID)) {
                m_remove.insert(request.requestID);
                continue;
            }
            apply(request);
        }
        finish();
    }

private:
    // Sorts out what earlier saves left in the journal. If the request is still in the inbox and
    // its change is in the store, the journalled answer is given; otherwise the entry is merely
    // marked stale, and a request that is still there runs as new.
    void resolveJournal(const QSet<QUuid>& inInbox)
    {
        // Entries of requests pending in this process belong to a save still under way.
        const auto entries = AgentInboxJournal::read(m_folder);
        QSet<QUuid> stale;
        for (const AgentInboxJournalEntry& entry : entries) {
            if (entry.inbox != AgentInboxJournal::noteInbox
                || m_store.pendingAgentWriteTargets().contains(entry.requestID))
                continue;
            // Marked before the checks below, so answered entries are dropped from the journal as
            // well.
            stale.insert(entry.requestID);
            if (!inInbox.contains(entry.requestID) || !noteEffectShown(m_store, entry))
                continue;
            // The journalled answer already holds the note id and the audit of the original run;
            // only its time is renewed.
            AgentOperationStatus status = entry.answer;
            status.updatedAt = m_now;
            answer(status);
            m_resolved.insert(entry.requestID);
            m_remove.insert(entry.requestID);
            qCInfo(lcAgentNoteInbox, "event=journal_answered requestID=%s",
                   qUtf8Printable(entry.requestID.toString(QUuid::WithoutBraces)));
        }
        m_staleJournal = stale;
    }

    /// Held until the pass ends, then written in one go: a rewrite of the status file per answer cost a read
    /// and a parse of the whole file each time.
    void answer(const AgentOperationStatus& status) { m_answers.push_back(status); }

    // Queues a negative answer and, unless `leaves` is false, the request's removal from the
    // inbox. With false the request stays and the next pass judges it again.
    void refuse(const AgentNoteWriteRequest& request, AgentOperationStatusKind kind, const QString& message,
                std::optional<QUuid> noteID, std::optional<AgentMutationAudit> audit, bool leaves = true)
    {
        AgentOperationStatus status;
        status.requestID = request.requestID;
        status.operation = enumToRaw(request.operation);
        status.status = kind;
        status.noteID = noteID;
        status.message = message;
        status.updatedAt = m_now;
        status.audit = std::move(audit);
        answer(status);
        if (leaves)
            m_remove.insert(request.requestID);
    }

    void apply(const AgentNoteWriteRequest& request)
    {
        // Nothing about the request is acted on before this check. A denied request has no
        // authorization context, so its refusal carries no audit.
        const auto context = validateForMutation(request.authorization, request.requestID, false, false);
        if (!context) {
            qCInfo(lcAgentNoteInbox, "event=request_refused requestID=%s denial=%s",
                   qUtf8Printable(request.requestID.toString(QUuid::WithoutBraces)),
                   qUtf8Printable(enumToRaw(context.error())));
            refuse(request, AgentOperationStatusKind::failed,
                   QStringLiteral("Agent 写入授权无效：") + enumToRaw(context.error()), request.noteID, std::nullopt);
            return;
        }
        const AgentMutationAudit audit{*context, enumToRaw(request.operation), request.noteID,
                                       policyForPatch(request.contentPatch), FiniteDate(m_now)};
        switch (request.operation) {
        case AgentWriteOperation::create:
            create(request, audit);
            break;
        case AgentWriteOperation::update:
            update(request, audit);
            break;
        case AgentWriteOperation::remove:
            remove(request, audit);
            break;
        }
    }

    [[nodiscard]] NoteContentEditor editor(const AgentNoteWriteRequest& request) const
    {
        return makeAgentEditor(request.agentName, request.sessionID, m_now);
    }

    // Built on first use, since only a create that names a project needs it, and kept for the rest
    // of the pass. The full list is copied only when the pass has changes to lay over it.
    const QList<NoteTopicCollection>& collections()
    {
        if (!m_collections) {
            if (m_changed.isEmpty() && m_added.isEmpty()) {
                m_collections = buildTopicCollections(m_archive(), m_notes, false, false);
            } else {
                QList<NoteRecord> notes = m_notes;
                for (auto it = m_changed.cbegin(); it != m_changed.cend(); ++it)
                    notes[it.key()] = it.value();
                notes.append(m_added);
                m_collections = buildTopicCollections(m_archive(), notes, false, false);
            }
        }
        return *m_collections;
    }

    // The pass sees the store's notes with its own changes: edited notes by their index in the store's
    // list, new ones after its end. The store's list itself is only read, so that it stays shared until
    // the pass hands over the changed notes alone.
    [[nodiscard]] const NoteRecord& noteAt(qsizetype index) const
    {
        // With 10 notes in the store, index 12 is m_added[2], while index 4 is the edited copy if
        // there is one and the store's note otherwise. The reference lasts only until the pass
        // next changes or adds a note.
        if (index >= m_notes.size())
            return m_added.at(index - m_notes.size());
        const auto changed = m_changed.constFind(index);
        return changed != m_changed.cend() ? *changed : m_notes.at(index);
    }

    // Takes the same indexes as noteAt. A note created in this pass is replaced in place, so it
    // never gets an entry in m_changed, whose keys must be positions in the store's list.
    void setNoteAt(qsizetype index, NoteRecord note)
    {
        if (index >= m_notes.size())
            m_added[index - m_notes.size()] = std::move(note);
        else
            m_changed.insert(index, std::move(note));
    }

    // Builds a new note and holds it in m_added; the store does not see it before finish.
    void create(const AgentNoteWriteRequest& request, const AgentMutationAudit& audit)
    {
        const QString title = request.title.trimmed();
        const QString text = request.plainText.trimmed();
        if (title.isEmpty() && text.isEmpty()) {
            refuse(request, AgentOperationStatusKind::failed, QStringLiteral("标题和正文不能同时为空"), std::nullopt,
                   std::nullopt);
            return;
        }
        std::optional<QMap<QString, QString>> memberships;
        if (request.projectID) {
            const QString& projectID = *request.projectID;
            const AgentAuthorizationContext& c = audit.authorization;
            // Points into m_collections, which is not rebuilt once made, so it stays valid to the
            // end of the method.
            const NoteTopicCollection* found = nullptr;
            // The authorization must name the project twice: for "p1", project must be "p1" and
            // scope "project:p1". A mismatch gets the same refusal as an unknown collection.
            if (c.project == projectID && c.scope == QString(QStringLiteral("project:") + projectID)) {
                for (const NoteTopicCollection& collection : collections())
                    if (collection.id == projectID) {
                        found = &collection;
                        break;
                    }
            }
            if (!found) {
                refuse(request, AgentOperationStatusKind::failed, QStringLiteral("找不到这条交接所属的合集"),
                       std::nullopt, std::nullopt);
                return;
            }
            memberships = QMap<QString, QString>{{found->id, found->title}};
        }
        NoteRecord note;
        note.title = title.isEmpty() ? QStringLiteral("随手记") : title;
        // Empty text is stored as no data at all, not as an encoded empty document; update does
        // the same.
        note.richTextData = text.isEmpty() ? QByteArray() : notebody::richTextData(AttributedText(text));
        note.tags = normalizeTags(extractHashtags(text));
        note.createdAt = FiniteDate(m_now);
        note.markUpdated(m_now);
        note.lastContentEditor = editor(request);
        note.creationSource = NoteCreationSource::agent;
        note.wasCreatedByAgent = true;
        note.collectionMemberships = memberships;
        // A handoff is kept only together with a project, and its own project id is overwritten
        // with the one checked above.
        if (request.projectID && request.projectHandoff) {
            ProjectHandoff handoff = *request.projectHandoff;
            handoff.projectID = *request.projectID;
            note.projectHandoff = handoff;
        }
        m_added.push_back(note);
        // No sync time is journalled, because for a create the note's existence is the proof.
        pend(request, note.id, audit, std::nullopt);
    }

    // Gives an index for noteAt and setNoteAt, or -1 for a missing or unknown id.
    qsizetype indexOf(const std::optional<QUuid>& id) const
    {
        if (!id)
            return -1;
        // The pointer difference is the position in the store's list. It fits m_notes too, because
        // the pass leaves the store's list alone until finish.
        if (const NoteRecord* held = m_store.findNote(*id))
            return held - m_store.notes().constData();
        // The store's index answers at once; should it lag behind the list, the list decides.
        for (qsizetype i = 0; i < m_notes.size(); ++i)
            if (m_notes.at(i).id == *id)
                return i;
        // Notes created earlier in this pass can be found as well; they are numbered from the end
        // of the store's list.
        for (qsizetype i = 0; i < m_added.size(); ++i)
            if (m_added.at(i).id == *id)
                return m_notes.size() + i;
        return -1;
    }

    // Checks in turn that the note exists, is the expected version, comes with a patch and has a
    // readable body. The edit is made on a copy, so a refusal at any step leaves the note as it
    // was.
    void update(const AgentNoteWriteRequest& request, const AgentMutationAudit& audit)
    {
        const qsizetype index = indexOf(request.noteID);
        if (index < 0) {
            refuse(request, AgentOperationStatusKind::failed, QStringLiteral("找不到要修改的随手记"), request.noteID,
                   std::nullopt);
            return;
        }
        // Goes through noteAt, so a second update in the same pass builds on the first.
        NoteRecord note = noteAt(index);
        // Without an expected time there is no version check. Differences up to 0.001 pass: a note
        // at 10.0004 matches an expected 10.000, one at 10.002 is a conflict.
        if (request.expectedUpdatedAt
            && std::abs(Date(note.syncUpdatedAt) - *request.expectedUpdatedAt) > 0.001) {
            // The final false keeps the request in the inbox after the conflict answer.
            refuse(request, AgentOperationStatusKind::conflict,
                   QStringLiteral("随手记已在其他设备或界面更新，请重新读取后再修改"), note.id, std::nullopt, false);
            return;
        }
        if (!request.contentPatch) {
            refuse(request, AgentOperationStatusKind::failed,
                   QStringLiteral("update_note 必须使用 metadataOnly、appendPlainText 或显式 replacePlainText 契约"),
                   note.id, audit);
            return;
        }
        const AgentNoteContentPatch& patch = *request.contentPatch;
        // A body that cannot be read reads as empty text: appended to or replaced, the note would lose bytes the
        // agent never saw. Only the title may change then.
        if (patch.kind != AgentNoteContentPatchKind::metadataOnly && !m_store.canReadBody(note)) {
            refuse(request, AgentOperationStatusKind::failed, QStringLiteral("随手记正文无法读取，不能追加"), note.id,
                   audit);
            return;
        }
        // A metadataOnly patch passes through here too, but its resulting body is not written back
        // below.
        const auto body = applyAgentRichTextPatch(m_store.attributedText(note), enumToRaw(patch.kind), patch.text,
                                                  patch.permitsRichTextReplacement);
        if (!body) {
            refuse(request, AgentOperationStatusKind::failed,
                   QStringLiteral("富文本保护策略拒绝了更新：") + enumToRaw(body.error()), note.id, audit);
            return;
        }
        // A blank title means "leave it", so a title cannot be cleared this way.
        if (const QString title = request.title.trimmed(); !title.isEmpty())
            note.title = title;
        if (patch.kind != AgentNoteContentPatchKind::metadataOnly)
            note.richTextData = body->isEmpty() ? QByteArray() : notebody::richTextData(*body);
        note.markUpdated(m_now);
        note.lastContentEditor = editor(request);
        const QUuid id = note.id;
        // Must be read after markUpdated, since noteEffectShown compares the stored note with this
        // new time, and before the note is moved away.
        const Date syncUpdatedAt(note.syncUpdatedAt);
        setNoteAt(index, std::move(note));
        pend(request, id, audit, syncUpdatedAt);
    }

    // Stricter than update: the expected time is required, tutorial notes are refused, and so is a
    // second delete of the same note in one pass. The reasons share one message.
    void remove(const AgentNoteWriteRequest& request, const AgentMutationAudit& audit)
    {
        const qsizetype index = indexOf(request.noteID);
        const NoteRecord* note = index < 0 ? nullptr : &noteAt(index);
        if (!note || note->isTutorialDemo || !request.expectedUpdatedAt
            || std::abs(Date(note->syncUpdatedAt) - *request.expectedUpdatedAt) >= 0.001
            || m_trash.contains(note->id)) {
            refuse(request, AgentOperationStatusKind::failed,
                   QStringLiteral("找不到要删除的随手记，或笔记在读取后已改动"), request.noteID, std::nullopt);
            return;
        }
        // Only marked here; the note is moved to the trash in finish, after the pass's edits have
        // reached the store.
        m_trash.insert(note->id);
        pend(request, note->id, audit, std::nullopt);
    }

    // Prepares the "applied" answer before anything is saved and puts it in a journal entry, not
    // in m_answers. Should the process die after the save, resolveJournal can give this answer; if
    // the change is not found in the store, the entry is dropped and its answer goes unused.
    void pend(const AgentNoteWriteRequest& request, const QUuid& noteID, const AgentMutationAudit& audit,
              std::optional<Date> syncUpdatedAt)
    {
        AgentOperationStatus status;
        status.requestID = request.requestID;
        status.operation = enumToRaw(request.operation);
        status.status = AgentOperationStatusKind::applied;
        status.noteID = noteID;
        status.message = noteAppliedMessage;
        status.updatedAt = m_now;
        status.audit = audit;
        m_pending.push_back(AgentInboxJournalEntry{AgentInboxJournal::noteInbox, request.requestID, status.operation,
                                                   noteID, status, syncUpdatedAt});
    }

    void finish()
    {
        // Answers before the inbox loses their requests: a kill in between leaves answered requests, which the
        // next pass removes, never removed ones without an answer.
        SharedNoteInbox::recordAgentOperationStatuses(m_folder, m_answers);
        // An entry whose request was accepted again in this pass is left out of the drop; add
        // supplies its new entry below.
        QSet<QUuid> dropped = m_staleJournal;
        for (const auto& entry : std::as_const(m_pending))
            dropped.remove(entry.requestID);
        if (!m_remove.isEmpty()) {
            [[maybe_unused]] auto removed = SharedNoteInbox::removeNoteWriteRequestsCoordinated(m_folder, m_remove);
        }
        // Stale entries are settled: answered above, or their requests are new again.
        if (!dropped.isEmpty()) {
            [[maybe_unused]] auto cleared = AgentInboxJournal::drop(m_folder, dropped);
        }
        // With nothing accepted the store is not touched and no save is scheduled.
        if (m_pending.isEmpty())
            return;
        // The journal must be on disk before the save that carries the change; without it a kill after the
        // save would apply the requests again.
        if (auto journalled = AgentInboxJournal::add(m_folder, m_pending); !journalled) {
            qCWarning(lcAgentNoteInbox, "event=journal_write_failure code=%s",
                      FileError::codeName(journalled.error().code));
            // The store is still unchanged here. The edits vanish with the pass, while their
            // requests remain in the inbox for a later one.
            return;
        }
        // Registered before the change goes in, so the store knows which requests its next save
        // carries. Later passes skip these ids while they are pending. pend always sets targetID,
        // so the dereference holds.
        for (const auto& entry : std::as_const(m_pending))
            m_store.recordPendingAgentWrite(entry.requestID, *entry.targetID, entry.operation, entry.answer.audit);
        if (!m_changed.isEmpty() || !m_added.isEmpty()) {
            QList<std::pair<qsizetype, NoteRecord>> changed;
            changed.reserve(m_changed.size());
            // The notes are moved out of the hash, which leaves hollow values behind; it is
            // cleared right after for that reason.
            for (auto it = m_changed.begin(); it != m_changed.end(); ++it)
                changed.push_back({it.key(), std::move(it.value())});
            m_changed.clear();
            // The pass's share of the list goes first, or the store's change would copy every note.
            m_notes = {};
            // The changes go by index, so the store's list must still have the order it had when
            // the pass began. They are applied before trashing because m_trash may name a note
            // created in this same pass.
            m_store.applyNoteChanges(std::move(changed), std::move(m_added));
            m_store.reindexNotes();
        }
        // Trashing saves; otherwise one save carries the whole pass.
        if (m_trash.isEmpty() || m_store.trashNotes(m_trash).isEmpty())
            m_store.scheduleSave();
    }

    NoteStore& m_store;
    const AgentNoteInboxProcessor::ArchiveSource& m_archive;
    QString m_folder;
    Date m_now;
    /// The store's notes as the pass found them.
    QList<NoteRecord> m_notes;
    /// Notes the pass changed, by their index in `m_notes`, and the notes it created.
    QHash<qsizetype, NoteRecord> m_changed;
    // Position i here answers to index m_notes.size() + i, so notes are only appended and never
    // taken out during the pass.
    QList<NoteRecord> m_added;
    std::optional<QList<NoteTopicCollection>> m_collections;
    // Requests to take out of the inbox: refused, undecodable, already answered or settled from
    // the journal. Accepted ones are not among them.
    QSet<QUuid> m_remove;
    QSet<QUuid> m_trash;
    // Requests answered from the journal in this pass; the main loop skips them because the status
    // file it read lacks those answers.
    QSet<QUuid> m_resolved;
    QSet<QUuid> m_staleJournal;
    // Accepted requests in the order they were handled; if empty, finish stops before the journal
    // and the store.
    QList<AgentInboxJournalEntry> m_pending;
    QList<AgentOperationStatus> m_answers;
};

} // namespace

// A name that is blank after trimming becomes "Agent", so the editor shown for a note is never
// empty.
NoteContentEditor makeAgentEditor(const QString& agentName, std::optional<QString> identifier, Date at)
{
    const QString name = agentName.trimmed();
    return NoteContentEditor{NoteContentEditorKind::mcp, name.isEmpty() ? QStringLiteral("Agent") : name,
                             std::move(identifier), FiniteDate(at)};
}

AgentNoteInboxProcessor::AgentNoteInboxProcessor(ArchiveSource archive) : m_archive(std::move(archive)) {}

// Does nothing unless both checks on the store pass; the inbox then keeps its requests for a later
// call.
void AgentNoteInboxProcessor::processAgentWriteInbox(NoteStore& store)
{
    if (!store.hasTrustedNotes() || store.localDataHealthState() != DataHealthState::healthy)
        return;
    const QString path = inDataFolder(store.dataFolder(), SharedNoteInbox::noteWriteInboxFileName);
    // Starts as a failure, so a lock that could not be taken is handled like an unreadable file
    // and not like an empty inbox.
    FileResult<QByteArray> bytes = fileFailure(FileError::make(FileError::Code::notRun, path));
    [[maybe_unused]] auto locked = FileCoordinator::coordinate(path, FileCoordinator::Access::shared, [&] {
        bytes = readUntrustedFile(path, SharedNoteInbox::maximumInboxBytes);
    });
    if (!bytes) {
        // No file simply means no requests, so nothing is logged.
        if (bytes.error().code == FileError::Code::notFound)
            return;
        // The error code and the file's identity together mark one problem, so repeated calls on
        // the same unreadable file log it once, while a replaced file or another error is logged
        // again.
        const auto identity = std::make_pair(bytes.error().code, fileIdentity(path));
        if (m_loggedUnreadable != identity) {
            m_loggedUnreadable = identity;
            qCWarning(lcAgentNoteInbox, "event=inbox_unreadable code=%s", FileError::codeName(bytes.error().code));
        }
        return;
    }
    const auto elements = SharedNoteInbox::decodeNoteWriteInbox(*bytes);
    if (!elements) {
        // The bytes were read but do not decode as an inbox. The file is left as it is and logged
        // once in the same way.
        const auto identity = std::make_pair(FileError::Code::corruptFile, fileIdentity(path));
        if (m_loggedUnreadable != identity) {
            m_loggedUnreadable = identity;
            qCWarning(lcAgentNoteInbox, "event=inbox_unreadable code=corruptFile");
        }
        return;
    }
    // After a good read the same problem counts as new and is logged again.
    m_loggedUnreadable.reset();
    if (elements->isEmpty())
        return;
    // The read lock is already released here. Removal names requests by id, so one added to the
    // file in the meantime is not named and waits for a later pass.
    NotePass(store, m_archive).run(*elements);
}

} // namespace pinwharf
