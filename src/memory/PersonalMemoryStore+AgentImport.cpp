/*
 * Applies the memory requests that agents left in an inbox file to the profile and answers each
 * one it settles through the shared status records. A run first settles requests that an earlier
 * run had journalled and whose effect already shows in the profile, then walks the inbox in order,
 * changing the item list in memory only. If anything changed, the journal is written, then the
 * profile is saved; answers, inbox removal and journal cleanup follow in that order. The order
 * lets a run stopped at a given step be picked up by the next call, because a request leaves the
 * inbox only after its answer was recorded.
 */
#include "memory/PersonalMemoryStore.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "memory/PersonalMemoryRules.h"
#include "platform/Characters.h"
#include "platform/FileCoordinator.h"
#include "platform/UntrustedFileReader.h"
#include "storage/AgentInboxJournal.h"
#include "storage/DataDirectory.h"
#include "storage/NoteStore.h"

#include <QtCore/QDir>

#include <cmath>

namespace pinwharf {

namespace {

const QString candidateOperation = QStringLiteral("memoryCandidate");

PersonalMemoryCategory categoryForContentType(std::optional<PersonalMemoryContentType> type)
{
    // A label that was absent or not recognised still needs a category, so it lands with the facts
    // about the user rather than being refused.
    if (!type)
        return PersonalMemoryCategory::aboutMe;
    switch (*type) {
    case PersonalMemoryContentType::goalsAndLongTermFocus:
    case PersonalMemoryContentType::projectsAndOngoingThemes:
        return PersonalMemoryCategory::active;
    case PersonalMemoryContentType::recentStatesAndEvents:
        return PersonalMemoryCategory::recentState;
    case PersonalMemoryContentType::selfAndRelationships:
    case PersonalMemoryContentType::interestsAndPreferences:
    case PersonalMemoryContentType::habitsAndBehaviorPatterns:
        return PersonalMemoryCategory::aboutMe;
    }
    // Reached only by a value outside the enumerators, since the switch has no default and each
    // listed case returns.
    return PersonalMemoryCategory::aboutMe;
}

// Decides which notes may back an agent's inference: text the user wrote and was the last to edit.
// A note the user wrote but another kind of editor changed last no longer counts, and neither does
// the tutorial demo.
bool isEligibleEvidenceNote(const NoteRecord& note)
{
    return note.personalInferenceScope == NotePersonalInferenceScope::userAuthored && !note.isTutorialDemo
        && note.wasCreatedByAgent != true && note.lastContentEditor.kind == NoteContentEditorKind::user;
}

double clampedConfidence(std::optional<double> confidence)
{
    const double value = confidence.value_or(0.5);
    // NaN must be caught before the clamp: its comparisons are all false, so std::clamp would hand
    // it back unchanged.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

// Tells whether the change of a journalled request is present in the given items. A delete shows
// by the absence of its target, an update by the operation id in the item's last mutation, and
// anything else by an item whose provenance carries the request id. A delete entry without a
// target counts as not shown.
bool memoryEffectShown(const QList<PersonalMemoryItem>& items, const AgentInboxJournalEntry& entry)
{
    if (entry.operation == u"delete")
        return entry.targetID
            && std::ranges::none_of(items, [&](const PersonalMemoryItem& m) { return m.id == *entry.targetID; });
    if (entry.operation == u"update")
        return std::ranges::any_of(items, [&](const PersonalMemoryItem& m) {
            return m.lastMutation && m.lastMutation->authorization.operationID == entry.requestID;
        });
    return std::ranges::any_of(items, [&](const PersonalMemoryItem& m) {
        return m.provenance && m.provenance->requestID == entry.requestID;
    });
}

} // namespace

// Returns how many requests changed the profile in this run. Refused requests, duplicates and
// those settled from the journal are not counted, and 0 is also returned when the inbox can't be
// read, the journal can't be written or the save fails.
int PersonalMemoryStore::importAgentMemory()
{
    if (!ensureWritable(QStringLiteral("importAgentMemory")))
        return 0;
    const QString folder = m_dataFolder.isEmpty() ? appDataDirectoryURL() : m_dataFolder;
    const QString inboxPath = QDir(folder).filePath(QLatin1StringView(SharedNoteInbox::memoryCandidateInboxFileName));

    // Starts as a failure so that, if the coordinator never runs the callback, the code below sees
    // an unreadable inbox and not an empty one.
    FileResult<QByteArray> bytes = fileFailure(FileError::make(FileError::Code::notRun, inboxPath));
    [[maybe_unused]] auto locked = FileCoordinator::coordinate(inboxPath, FileCoordinator::Access::shared, [&] {
        bytes = readUntrustedFile(inboxPath, SharedNoteInbox::maximumInboxBytes);
    });
    auto elements = bytes ? SharedNoteInbox::decodeMemoryCandidateInbox(*bytes)
                          : Decoded<QList<AgentInboxElement<AgentMemoryCandidateRequest>>>(std::unexpected(DecodeError{}));
    if (!elements) {
        // No inbox file just means that no agent has left anything, so it isn't logged.
        if (!bytes && bytes.error().code == FileError::Code::notFound)
            return 0;
        // The failure is logged once per pair of error code and file identity, with -1 standing
        // for a file that was read but didn't decode. Repeated calls on the same bad file stay
        // quiet, while another error or another file is logged again.
        const auto identity = std::make_pair(bytes ? -1 : int(bytes.error().code), fileIdentity(inboxPath));
        if (m_loggedUnreadableInbox != identity) {
            m_loggedUnreadableInbox = identity;
            qCWarning(lcPersonalMemoryArchive, "event=agent_memory_inbox_unreadable code=%s",
                      bytes ? "corruptFile" : FileError::codeName(bytes.error().code));
        }
        return 0;
    }
    // A good read forgets the last failure, so the same one would be logged anew if it came back.
    m_loggedUnreadableInbox.reset();
    if (elements->isEmpty())
        return 0;

    // One time for the whole run, so items, audits, journal entries and answers carry the same
    // date.
    const Date now = m_clock.now();
    // `handled` ids are removed from the inbox at the end, `reported` ones already have their
    // failure answer, `changed` ones altered the items, `accepted` ones were stored as confirmed
    // without the user, and `resolved` ones were settled from the journal.
    QSet<QUuid> handled, reported, changed, accepted, resolved;
    QHash<QUuid, QString> messages;
    QHash<QUuid, AgentMutationAudit> audits;
    QHash<QUuid, QString> operations;
    QHash<QUuid, QUuid> targets;
    const auto answer = [&](const QUuid& requestID, const QString& operation, AgentOperationStatusKind kind,
                            const QString& message, std::optional<AgentMutationAudit> audit) {
        SharedNoteInbox::recordAgentOperationStatus(
            folder, AgentOperationStatus{requestID, operation, kind, std::nullopt, message, now, std::move(audit)});
    };
    // Works by request id under its own exclusive lock, because the shared lock of the read was
    // released long before. The empty check avoids taking that lock for nothing.
    const auto removeFromInbox = [&](const QSet<QUuid>& ids) {
        if (ids.isEmpty())
            return;
        [[maybe_unused]] auto removed = FileCoordinator::with(inboxPath, FileCoordinator::Access::exclusive, [&] {
            return SharedNoteInbox::removeAgentMemoryCandidateRequests(inboxPath, ids);
        });
    };

    // A request whose change reached the profile before a kill is answered from the journal, not applied again.
    QSet<QUuid> inInbox;
    for (const auto& element : std::as_const(*elements))
        if (element.requestID)
            inInbox.insert(*element.requestID);
    QSet<QUuid> journalled;
    for (const AgentInboxJournalEntry& entry : AgentInboxJournal::read(folder)) {
        if (entry.inbox != AgentInboxJournal::memoryInbox)
            continue;
        journalled.insert(entry.requestID);
        // An entry whose request has left the inbox was answered before the removal, so it needs
        // nothing more. One whose effect doesn't show never reached the profile; its request stays
        // in the inbox and goes through the loop below as new.
        if (!inInbox.contains(entry.requestID) || !memoryEffectShown(m_profile.memoryItems, entry))
            continue;
        AgentOperationStatus status = entry.answer;
        status.updatedAt = now;
        SharedNoteInbox::recordAgentOperationStatus(folder, status);
        resolved.insert(entry.requestID);
    }
    removeFromInbox(resolved);
    // Drops every memory entry that was read, settled or not. Requests still to be applied get a
    // new entry later in this run.
    [[maybe_unused]] auto dropped = AgentInboxJournal::drop(folder, journalled);

    // Catches a create whose item is in the profile although no journal entry settled it; without
    // this set the same memory would be added twice.
    QSet<QUuid> known;
    for (const PersonalMemoryItem& item : std::as_const(m_profile.memoryItems))
        if (item.provenance && item.provenance->requestID)
            known.insert(*item.provenance->requestID);
    // Holds pointers into the note store's records, so the notes must not change while the loop
    // below uses them. Without a note store the map stays empty, and no request can reach the two
    // notes that direct acceptance needs.
    QHash<QUuid, const NoteRecord*> eligible;
    if (m_noteStore)
        for (const NoteRecord& note : m_noteStore->notes())
            if (isEligibleEvidenceNote(note))
                eligible.insert(note.id, &note);

    // QList shares its data until one side is written to, so this copy costs little and keeps the
    // old items for the case that the journal can't be written.
    const QList<PersonalMemoryItem> itemsBefore = m_profile.memoryItems;
    for (const auto& element : std::as_const(*elements)) {
        // An element that couldn't be decoded can be answered and removed only if its id was
        // readable; without one it is passed over and stays in the inbox. The first element with a
        // given id decides, so later ones are not answered a second time.
        if (!element.request) {
            if (element.requestID && !resolved.contains(*element.requestID) && !handled.contains(*element.requestID)) {
                if (const auto failure = element.failureStatus(now))
                    SharedNoteInbox::recordAgentOperationStatus(folder, *failure);
                handled.insert(*element.requestID);
                reported.insert(*element.requestID);
            }
            continue;
        }
        const AgentMemoryCandidateRequest& request = *element.request;
        const QUuid& requestID = request.requestID;
        if (resolved.contains(requestID))
            continue;
        // Known from the profile, or already handled in this run (a second element with the same id).
        if (known.contains(requestID) || handled.contains(requestID)) {
            handled.insert(requestID);
            continue;
        }
        // A request that names no operation is a create.
        const AgentWriteOperation operation = request.operation.value_or(AgentWriteOperation::create);
        if (operation == AgentWriteOperation::create) {
            const QString statement = request.statement.trimmed();
            if (statement.isEmpty()) {
                answer(requestID, candidateOperation, AgentOperationStatusKind::failed, QStringLiteral("记忆候选内容为空"),
                       std::nullopt);
                handled.insert(requestID);
                reported.insert(requestID);
                continue;
            }
            const auto contentType = contentTypeFromLabel(request.contentType);
            const double confidence = clampedConfidence(request.confidence);
            // A missing risk level doesn't count as risky, but any given level other than "low"
            // does, an empty one included. Case and surrounding spaces are ignored, so " Low "
            // passes.
            const bool risky = request.riskLevel && request.riskLevel->trimmed().toLower() != u"low";
            const QString source = request.evidenceSource.value_or(QString()).trimmed().toLower();
            const bool external = request.evidenceSource
                && (source == u"external" || source == u"externalimport" || source == u"external_import");
            QList<QUuid> evidenceNotes;
            // Keeps eligible notes only, each once: a request naming note A twice and an
            // ineligible note B ends with one piece of evidence, not three.
            for (const QUuid& id : request.evidenceNoteIDs)
                if (eligible.contains(id) && !evidenceNotes.contains(id))
                    evidenceNotes.push_back(id);
            // Gives the evidence an order that doesn't depend on how the request listed it.
            std::ranges::sort(evidenceNotes, [](const QUuid& a, const QUuid& b) {
                return a.toString(QUuid::WithoutBraces).toUpper() < b.toString(QUuid::WithoutBraces).toUpper();
            });
            const PersonalMemoryScope scope =
                enumFromRawValue<PersonalMemoryScope>(request.scope.value_or(QString())).value_or(PersonalMemoryScope::global);
            std::optional<QString> scopeIdentifier;
            if (request.scopeIdentifier)
                scopeIdentifier = request.scopeIdentifier->trimmed();
            // A project memory must name a non-empty project, and the authorization must be for
            // that same project. Other scopes are not held to this.
            const bool projectMismatch = scope == PersonalMemoryScope::project
                && !(scopeIdentifier && !scopeIdentifier->isEmpty() && request.authorization
                     && request.authorization->project == *scopeIdentifier);
            // All conditions must hold for an item to take effect without the user's confirmation.
            // Confidence 0.85 with two eligible notes meets those two limits; 0.84, or one note,
            // leaves the item pending. Failing here doesn't refuse the request, it only stores it
            // as a candidate.
            const bool trusted = request.authorization
                && request.authorization->authorizationSource == AgentAuthorizationSource::penrillAI
                && confidence >= 0.85 && !external && !risky && evidenceNotes.size() >= 2 && !projectMismatch
                && !SensitiveContentPolicy::containsSensitiveContent(statement + u'\n'
                                                                     + request.detail.value_or(QString()));

            PersonalMemoryProvenance provenance;
            provenance.source = QStringLiteral("agent");
            provenance.agentName = request.agentName;
            provenance.sessionID = request.sessionID;
            provenance.projectScope = request.projectScope;
            provenance.purpose = request.purpose;
            provenance.contentType = contentType;
            // This id is what `known` and `memoryEffectShown` look for in later runs, so it must
            // stay with the item for a create to be recognised as done.
            provenance.requestID = requestID;
            provenance.submittedAt = FiniteDate(request.createdAt);
            if (request.authorization) {
                provenance.authorizationSource = request.authorization->authorizationSource;
                provenance.actor = request.authorization->actor;
                provenance.operationID = request.authorization->operationID;
            }
            PersonalMemoryItem item;
            for (const QUuid& noteID : std::as_const(evidenceNotes)) {
                PersonalMemoryEvidence evidence;
                evidence.sourceType = trusted ? PersonalMemoryEvidenceSourceType::aiInferred
                                              : PersonalMemoryEvidenceSourceType::externalImport;
                evidence.noteID = noteID;
                const NoteRecord* note = eligible.value(noteID);
                evidence.snippet = firstCharacters(m_noteStore->plainText(*note).trimmed(), 280);
                evidence.strength = confidence;
                evidence.recordedAt = FiniteDate(request.createdAt);
                item.evidence.push_back(evidence);
            }
            item.category = categoryForContentType(contentType);
            item.statement = statement;
            item.detail = request.detail.value_or(QString()).trimmed();
            item.confidence = confidence;
            item.sourceNoteIDs = evidenceNotes;
            item.firstObservedAt = FiniteDate(now);
            item.lastObservedAt = FiniteDate(now);
            item.updatedAt = FiniteDate(now);
            item.reviewStatus = trusted ? PersonalMemoryReviewStatus::confirmed : PersonalMemoryReviewStatus::pending;
            item.origin = PersonalMemoryOrigin::aiInference;
            item.formation = PersonalMemoryFormation::inferred;
            item.provenance = provenance;
            item.contentType = contentType;
            item.scope = scope;
            item.scopeIdentifier = scopeIdentifier;
            item.lifecycle = trusted ? PersonalMemoryLifecycle::active : PersonalMemoryLifecycle::candidate;
            item.temporalType = PersonalMemoryTemporalType::evolving;
            // Stays false even for an item accepted directly: its status is confirmed, but the
            // user hasn't said so, and the answer's text makes the same distinction.
            item.isUserConfirmed = false;
            targets.insert(requestID, item.id);
            m_profile.memoryItems.prepend(item);
            operations.insert(requestID, QStringLiteral("create"));
            changed.insert(requestID);
            handled.insert(requestID);
            if (trusted)
                accepted.insert(requestID);
            continue;
        }

        const QString operationText = enumToRaw(operation);
        const bool sensitive =
            SensitiveContentPolicy::containsSensitiveContent(request.statement + u'\n' + request.detail.value_or(QString()));
        const auto context = validateForMutation(request.authorization, requestID, sensitive, true);
        qsizetype index = -1;
        // The index stays -1 when the authorization was denied, when no memory id was given and
        // when no item has that id. All three get the same answer; only a denial is logged, with
        // its reason.
        if (context && request.memoryID)
            for (qsizetype i = 0; i < m_profile.memoryItems.size(); ++i)
                if (m_profile.memoryItems.at(i).id == *request.memoryID) {
                    index = i;
                    break;
                }
        if (index < 0) {
            if (!context)
                qCInfo(lcPersonalMemoryArchive, "event=agent_memory_change_refused requestID=%s denial=%s",
                       qUtf8Printable(requestID.toString(QUuid::WithoutBraces)),
                       qUtf8Printable(enumToRaw(context.error())));
            answer(requestID, operationText, AgentOperationStatusKind::failed,
                   QStringLiteral("修改或删除记忆必须由用户明确要求，并提供有效记忆 ID"), std::nullopt);
            handled.insert(requestID);
            reported.insert(requestID);
            continue;
        }
        const AgentMutationAudit audit{*context, operationText, request.memoryID,
                                       AgentConflictPolicy::rejectOnVersionMismatch, FiniteDate(now)};
        if (operation == AgentWriteOperation::remove) {
            m_profile.memoryItems.removeAt(index);
            messages.insert(requestID, QStringLiteral("已按用户指令删除正式记忆"));
        } else {
            const QString statement = request.statement.trimmed();
            // Checked before the item is touched, so a refused update leaves the old text whole.
            if (statement.isEmpty()) {
                answer(requestID, operationText, AgentOperationStatusKind::failed,
                       QStringLiteral("修改后的记忆内容不能为空"), std::nullopt);
                handled.insert(requestID);
                reported.insert(requestID);
                continue;
            }
            PersonalMemoryItem& item = m_profile.memoryItems[index];
            item.statement = statement;
            item.detail = request.detail.value_or(QString());
            item.reviewStatus = PersonalMemoryReviewStatus::confirmed;
            item.isUserConfirmed = true;
            item.lifecycle = PersonalMemoryLifecycle::active;
            item.updatedAt = FiniteDate(now);
            // An update leaves the item's provenance alone, so this audit is the trace by which
            // `memoryEffectShown` can find it after a kill.
            item.lastMutation = audit;
            messages.insert(requestID, QStringLiteral("已按用户指令修改正式记忆"));
        }
        audits.insert(requestID, audit);
        operations.insert(requestID, operationText);
        // The dereference holds because an index was found, which needs a memory id. A delete is
        // later recognised by this target being gone.
        targets.insert(requestID, *request.memoryID);
        changed.insert(requestID);
        handled.insert(requestID);
    }

    // Updates and deletes have their own text. For the rest, `saved` is false only when the run
    // changed nothing, which leaves requests known from before, and these get the neutral wording.
    const auto finalMessage = [&](const QUuid& requestID, bool saved) {
        if (const auto m = messages.constFind(requestID); m != messages.constEnd())
            return *m;
        if (!saved)
            return QStringLiteral("已处理");
        return accepted.contains(requestID) ? QStringLiteral("已接纳为 Agent 推断记忆（未标记为用户确认）")
                                            : QStringLiteral("已进入待确认记忆");
    };
    bool saved = false;
    if (!changed.isEmpty()) {
        m_profile.memoryItems = normalizeMemoryItems(m_profile.memoryItems, now, statementForms());
        dropActiveCache();
        QList<AgentInboxJournalEntry> entries;
        for (const QUuid& requestID : std::as_const(changed)) {
            const auto audit = audits.constFind(requestID);
            entries.push_back(AgentInboxJournalEntry{
                AgentInboxJournal::memoryInbox, requestID, operations.value(requestID), targets.value(requestID),
                AgentOperationStatus{requestID, candidateOperation, AgentOperationStatusKind::applied, std::nullopt,
                                     finalMessage(requestID, true), now,
                                     audit == audits.constEnd() ? std::nullopt : std::optional(*audit)},
                std::nullopt});
        }
        // The journal goes to disk before the profile that carries the changes, or nothing is changed.
        if (auto journalled = AgentInboxJournal::add(folder, entries); !journalled) {
            qCWarning(lcPersonalMemoryArchive, "event=agent_memory_journal_failure code=%s",
                      FileError::codeName(journalled.error().code));
            // Puts the items back as they were. The requests are still in the inbox, so the next
            // call tries them again, and those refused in this run are answered again too.
            m_profile.memoryItems = itemsBefore;
            dropActiveCache();
            return 0;
        }
        // Dated only once recorded: a date moved by an import that was undone would win the next cloud merge.
        m_profile.updatedAt = FiniteDate(now);
        Q_EMIT profileChanged();
        // On failure the changes stay in memory, and `saveProfile` asks for a retry. The journal
        // entries and inbox requests stay as well, so a later call can settle them from the
        // journal instead of applying them twice.
        if (!saveProfile())
            return 0;
        m_cloudSyncTask.trigger([this] { detach(syncWithCloud()); });
        saved = true;
    }
    // Answers first: a kill before the removal leaves answered requests, never removed unanswered ones.
    QList<AgentOperationStatus> answers;
    for (const QUuid& requestID : std::as_const(handled)) {
        // These already have a failure answer, which an `applied` status would contradict.
        if (reported.contains(requestID))
            continue;
        const auto audit = audits.constFind(requestID);
        answers.push_back(AgentOperationStatus{requestID, candidateOperation, AgentOperationStatusKind::applied,
                                               std::nullopt, finalMessage(requestID, saved), now,
                                               audit == audits.constEnd() ? std::nullopt : std::optional(*audit)});
    }
    SharedNoteInbox::recordAgentOperationStatuses(folder, answers);
    removeFromInbox(handled);
    // Comes last: a kill before this leaves entries whose requests are gone from the inbox, and
    // the next run that finds requests there drops them without a further answer.
    [[maybe_unused]] auto settled = AgentInboxJournal::drop(folder, changed);
    return int(changed.size());
}

} // namespace pinwharf
