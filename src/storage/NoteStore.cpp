/*
 * Holds the note list in memory and carries out the edits to it. A typical mutation asks
 * `canMutateNotes`, changes a copy of a record or of the list, publishes it through `setNotes` or
 * `replaceNote`, then calls `reindexNotes` and `scheduleSave` in that order, so that lookups by id
 * match the list before the save is scheduled. An editor's save first goes through
 * `meetStoredContent`, which weighs it against what another writer stored meanwhile. Texts are
 * cached by note id together with the body they came from, so a changed body misses the cache.
 */
#include "storage/NoteStore.h"

#include "platform/AppLanguage.h"
#include "platform/PendingWrites.h"
#include "storage/DataDirectory.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteOrder.h"
#include "storage/NotePersistenceLog.h"
#include "storage/NoteTextMerge.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QPointer>

namespace pinwharf {

namespace {

// The destructor of the store it points to clears it, so a later `shared()` makes a new store
// instead of returning a dead one.
NoteStore* g_shared = nullptr;

const QString kSyncEnabledKey = QStringLiteral("Pinwharf.sync.notes.enabled");

} // namespace

NoteStore::NoteStore() : NoteStore(Environment{}) {}

// Members are initialised in the order the class declares them, whatever the order here: `m_clock`
// and `m_dataFolder` must be declared before `m_paths` and `m_queue`, which are built from them.
// Environment fields left empty fall back to the shared clock, the app data folder and the regular
// folder preparation.
NoteStore::NoteStore(Environment environment, QObject* parent)
    : QObject(parent), m_clock(environment.clock ? *environment.clock : Clock::shared()),
      m_dataFolder(environment.dataFolder.isEmpty() ? appDataDirectoryURL() : environment.dataFolder),
      m_paths(NoteArchivePaths::inFolder(m_dataFolder)), m_neighbours(std::move(environment.neighbours)),
      m_prepareDataDirectory(environment.prepareDataDirectory ? std::move(environment.prepareDataDirectory)
                                                              : std::function<void()>(&prepareDataDirectory)),
      m_queue(QStringLiteral("Pinwharf.note-persistence"), m_clock)
{
    // Set directly and not through `setCloudStatus`: nothing can be connected to the signal yet.
    m_cloudStatus = LocalizedText(notebody::readBoolDefault(kSyncEnabledKey, true) ? QStringLiteral("等待同步")
                                                                                   : QStringLiteral("已关闭"));
    NoteArchivePersistenceCoordinator::Options options;
    options.notesFileWriter = std::move(environment.notesFileWriter);
    options.externalizer = &notebody::externalizeAttachmentData;
    m_coordinator = NoteArchivePersistenceCoordinator::create(m_queue, m_clock, m_paths, this, std::move(options));
    m_cloudSyncDebouncer = std::make_unique<Debouncer>(m_clock, cloudSyncDelaySeconds, this);
    PendingWrites::add(this, PendingWrites::Stage::stores, [this] { flushPendingWrites(); });
    // Comes last, when the coordinator and the debouncer exist.
    if (environment.startLoad)
        startDiskLoad();
}

NoteStore::~NoteStore()
{
    // Both timers are stopped first, so that neither fires while the members are being destroyed.
    m_reviewRebuildTimer.cancel();
    m_persistenceRetryTimer.cancel();
    if (g_shared == this)
        g_shared = nullptr;
}

NoteStore& NoteStore::shared()
{
    // Made on first use with a default environment and no parent, unless `setShared` has installed
    // a store by then.
    if (!g_shared)
        g_shared = new NoteStore();
    return *g_shared;
}

// Takes no ownership and does not delete the store set before. After a null, the next `shared()`
// creates a store.
void NoteStore::setShared(NoteStore* store) { g_shared = store; }

// ---- Published state ---------------------------------------------------------------------------------

void NoteStore::setSelectedNoteID(std::optional<QUuid> id)
{
    m_selectedNoteID = id;
    Q_EMIT selectedNoteIDChanged();
}

void NoteStore::requestOpenNote(const QUuid& id, NoteOpenOrigin origin)
{
    // Origin and id are both in place before the signal, so a slot that calls
    // `takePendingOpenRequest` at once gets a matching pair. A second request made before the
    // first is taken replaces it.
    m_pendingOpenOrigin = origin;
    m_pendingOpenNoteID = id;
    Q_EMIT pendingOpenNoteIDChanged();
}

void NoteStore::setCloudStatus(const LocalizedText& status)
{
    m_cloudStatus = status;
    Q_EMIT cloudStatusChanged();
}

void NoteStore::setTrashItems(QList<NoteTrashItem> items)
{
    m_trashItems = std::move(items);
    Q_EMIT trashItemsChanged();
}

void NoteStore::setLocalPersistenceError(std::optional<QString> error)
{
    m_localPersistenceError = std::move(error);
    // A plain string has no localized form, so the one of an earlier error must go; otherwise the
    // two fields would describe different errors.
    m_localPersistenceErrorText.reset();
    Q_EMIT localPersistenceErrorChanged();
}

void NoteStore::setLocalPersistenceError(const LocalizedText& error)
{
    m_localPersistenceError = error.text();
    m_localPersistenceErrorText = error;
    Q_EMIT localPersistenceErrorChanged();
}

void NoteStore::setCloudDataHealthState(DataHealthState state)
{
    m_cloudDataHealthState = state;
    refreshDataHealthState();
}

// Each of these three takers returns the value and clears it in one step, so a load's result is
// reported once even when several callers ask.
bool NoteStore::takeUnreportedSharedNoteImport() { return std::exchange(m_hasUnreportedSharedNoteImport, false); }
qsizetype NoteStore::takeUnreportedRejectedSharedNotes() { return std::exchange(m_unreportedRejectedSharedNotes, 0); }
std::optional<QString> NoteStore::takeUnreportedRefusedShareFile()
{
    return std::exchange(m_unreportedRefusedShareFile, std::nullopt);
}

void NoteStore::recordPendingAgentWrite(const QUuid& requestID, const QUuid& noteID, const QString& operation,
                                        std::optional<AgentMutationAudit> audit)
{
    m_pendingAgentWriteTargets.insert(requestID, noteID);
    m_pendingAgentWriteOperations.insert(requestID, operation);
    // A request id recorded again without an audit must not keep the audit of its earlier record.
    if (audit)
        m_pendingAgentWriteAudits.insert(requestID, *audit);
    else
        m_pendingAgentWriteAudits.remove(requestID);
}

// ---- The change pattern ------------------------------------------------------------------------------

bool NoteStore::canMutateNotes() const
{
    if (hasTrustedNotes())
        return true;
    qCCritical(lcNotePersistence) << "Mutation blocked while notes archive is in recovery mode";
    return false;
}

void NoteStore::whenNotesTrusted(QObject* context, std::function<void()> work)
{
    // With trusted notes `work` runs before this returns; otherwise it runs once, at the next
    // `notesTrusted`. Qt drops the connection when `context` is destroyed first, and `work` then
    // never runs.
    if (hasTrustedNotes()) {
        work();
        return;
    }
    connect(this, &NoteStore::notesTrusted, context, std::move(work), Qt::SingleShotConnection);
}

void NoteStore::setNotes(QList<NoteRecord> notes)
{
    // The index still describes the old list here, so callers go on to `reindexNotes`. Slots of
    // `notesChanged` run before that: `indexOfNote` still finds a moved note by its scan, while
    // `findNote` gives null for it.
    m_notes = std::move(notes);
    Q_EMIT notesChanged();
}

void NoteStore::reindexNotes()
{
    // Counted on every call, also when the order is the same, because the content of a note may
    // have changed.
    ++m_notesRevision;
    // Most edits leave the ids where they are, and the hash can then stay. From [A, B] to [edited
    // A, B] nothing is rebuilt; [B, A], [A] or [C, A, B] rebuild it.
    bool sameOrder = m_indexedIDs.size() == m_notes.size();
    for (qsizetype i = 0; sameOrder && i < m_notes.size(); ++i)
        sameOrder = m_notes.at(i).id == m_indexedIDs.at(i);
    if (!sameOrder) {
        m_notesByID.clear();
        m_notesByID.reserve(m_notes.size());
        m_indexedIDs.clear();
        m_indexedIDs.reserve(m_notes.size());
        for (qsizetype i = 0; i < m_notes.size(); ++i) {
            m_notesByID.insert(m_notes.at(i).id, i);
            m_indexedIDs.push_back(m_notes.at(i).id);
        }
    }
    scheduleReviewSnapshotRebuild();
}

void NoteStore::scheduleSave()
{
    // Returns before the revision and the health state change, so a blocked save does not show as
    // a pending write.
    if (m_dataHealthState == DataHealthState::archiveCorrupted) {
        qCCritical(lcNotePersistence) << "Save blocked while notes archive is in recovery mode";
        return;
    }
    ++m_localRevision;
    m_localDataHealthState = DataHealthState::localWritePending;
    refreshDataHealthState();
    // A new change starts the retries afresh: the waiting one is dropped and the count returns to
    // 0, as the save scheduled below covers the whole list anyway.
    m_persistenceRetryTimer.cancel();
    m_persistenceRetryAttempt = 0;
    scheduleLocalPersistence();
    scheduleCloudSync();
}

void NoteStore::dropTextCaches(const QUuid& id)
{
    // Frees memory rather than preventing wrong answers: a cached text is used only while its body
    // equals the note's.
    m_attributedTextCache.remove(id);
    m_plainTextCache.remove(id);
}

// ---- Queries -----------------------------------------------------------------------------------------

qsizetype NoteStore::indexOfNote(const QUuid& id) const
{
    // The index is stale only between `setNotes` and `reindexNotes`: then the scan answers.
    if (const auto it = m_notesByID.constFind(id);
        it != m_notesByID.constEnd() && *it < m_notes.size() && m_notes.at(*it).id == id)
        return *it;
    for (qsizetype i = 0; i < m_notes.size(); ++i)
        if (m_notes.at(i).id == id)
            return i;
    return -1;
}

std::optional<NoteRecord> NoteStore::noteByID(const QUuid& id) const
{
    if (const NoteRecord* note = findNote(id))
        return *note;
    return std::nullopt;
}

const NoteRecord* NoteStore::findNote(const QUuid& id) const
{
    // Has no scan to fall back on: an index entry that does not match gives null. The range is
    // tested before the id because the list may have become shorter since it was indexed. The
    // pointer leads into `m_notes` and must not be kept across a change of the list.
    const auto it = m_notesByID.constFind(id);
    if (it == m_notesByID.constEnd() || *it >= m_notes.size() || m_notes.at(*it).id != id)
        return nullptr;
    return &m_notes.at(*it);
}

std::optional<NoteRecord> NoteStore::selectedNote() const
{
    // Without a selection the first note counts as selected; a selected id that is no longer in
    // the list gives nothing, not the first note.
    if (!m_selectedNoteID)
        return m_notes.isEmpty() ? std::nullopt : std::optional<NoteRecord>(m_notes.first());
    return noteByID(*m_selectedNoteID);
}

std::optional<std::pair<QUuid, NoteOpenOrigin>> NoteStore::takePendingOpenRequest()
{
    if (!m_pendingOpenNoteID)
        return std::nullopt;
    // Copied out before the fields are reset, and the reset comes before the signal, so a slot
    // that asks again finds no request and the note is opened once.
    std::pair<QUuid, NoteOpenOrigin> request{*m_pendingOpenNoteID, m_pendingOpenOrigin};
    m_pendingOpenNoteID.reset();
    m_pendingOpenOrigin = NoteOpenOrigin::notes;
    Q_EMIT pendingOpenNoteIDChanged();
    return request;
}

bool NoteStore::isPristineNewNote(const NoteRecord& note)
{
    // `plainText` is also empty for a body that cannot be read, so `canReadBody` has the last
    // word: such a note holds something and is not pristine. The cheap field tests come first, so
    // the body of most edited notes is not looked at.
    return note.title == QStringLiteral("新随手记") && note.sourceKind == MemorySourceKind::text && !note.isPinned
        && !note.isTutorialDemo && note.tags.isEmpty() && note.attachments.isEmpty() && note.originalSources.isEmpty()
        && (!note.collectionMemberships || note.collectionMemberships->isEmpty()) && !note.articleImport
        && !note.projectHandoff && !note.analysis && !note.locallyCreatedReminderID && plainText(note).isEmpty()
        && canReadBody(note);
}

std::optional<NoteReminderSuggestion> NoteStore::pendingReminderSuggestion(const QUuid& noteID) const
{
    const qsizetype i = indexOfNote(noteID);
    // Once a reminder was created from the note, a suggestion still stored in it is not offered.
    if (i < 0 || m_notes.at(i).locallyCreatedReminderID)
        return std::nullopt;
    return m_notes.at(i).pendingReminderSuggestion;
}

std::optional<NoteAIActionSuggestion> NoteStore::pendingAIActionSuggestion(const QUuid& noteID) const
{
    const qsizetype i = indexOfNote(noteID);
    if (i < 0)
        return std::nullopt;
    const NoteRecord& note = m_notes.at(i);
    if (note.hasConsumedAIActionSuggestion || !note.pendingAIActionSuggestion)
        return std::nullopt;
    // Hides a proposal with the signature that was dismissed even if the consumed flag is not set;
    // one with another signature is still offered.
    if (note.dismissedAIActionSignature == note.pendingAIActionSuggestion->contentSignature)
        return std::nullopt;
    return note.pendingAIActionSuggestion;
}

// ---- Text caches -------------------------------------------------------------------------------------

AttributedText NoteStore::attributedText(const std::optional<NoteRecord>& note, bool* readable)
{
    // Set at the start so that the early returns count as readable. Both a missing body and an
    // unreadable one give an empty text, and only this flag tells them apart.
    if (readable)
        *readable = true;
    if (!note || note->richTextData.isEmpty())
        return {};
    const auto it = m_attributedTextCache.constFind(note->id);
    if (it != m_attributedTextCache.constEnd() && it->data == note->richTextData)
        return it->text;
    bool ok = false;
    AttributedText text = notebody::decode(note->richTextData, &ok);
    // A failed decode is not cached, so the next call tries again.
    if (!ok) {
        if (readable)
            *readable = false;
        return {};
    }
    m_attributedTextCache.insert(note->id, {note->richTextData, text});
    return text;
}

bool NoteStore::canReadBody(const std::optional<NoteRecord>& note)
{
    // A decoded body stays in the cache, so a call to `attributedText` right after this one costs
    // no second decode.
    bool readable = true;
    (void)attributedText(note, &readable);
    return readable;
}

std::optional<QString> NoteStore::cachedPlainText(const NoteRecord& note)
{
    // Looks in three places and decodes nothing: this cache, the texts of the review snapshot,
    // then the decoded texts. A hit in the latter two is copied into the first. No value means the
    // caller has to read the body itself.
    if (const auto it = m_plainTextCache.constFind(note.id);
        it != m_plainTextCache.constEnd() && it->data == note.richTextData)
        return it->text;
    // The snapshot may be older than the note, so its text counts only when the body it was made
    // from equals the present one.
    const auto data = m_reviewRichTextDataByNoteID.constFind(note.id);
    const auto text = m_reviewPlainTextByNoteID.constFind(note.id);
    if (data != m_reviewRichTextDataByNoteID.constEnd() && *data == note.richTextData
        && text != m_reviewPlainTextByNoteID.constEnd()) {
        m_plainTextCache.insert(note.id, {note.richTextData, *text});
        return *text;
    }
    if (const auto it = m_attributedTextCache.constFind(note.id);
        it != m_attributedTextCache.constEnd() && it->data == note.richTextData) {
        const QString plain = it->text.string();
        m_plainTextCache.insert(note.id, {note.richTextData, plain});
        return plain;
    }
    return std::nullopt;
}

QString NoteStore::plainText(const std::optional<NoteRecord>& note)
{
    if (!note || note->richTextData.isEmpty())
        return {};
    if (auto cached = cachedPlainText(*note))
        return *cached;
    const std::optional<QByteArray> bytes = note->richTextData.readBytes();
    // Not kept: once memory is back the same body reads as its text.
    if (!bytes)
        return {};
    const QString text = notebody::plainText(*bytes);
    m_plainTextCache.insert(note->id, {note->richTextData, text});
    return text;
}

void NoteStore::forEachReviewableNote(const std::function<void(const NoteRecord&)>& visit) const
{
    // The ids may be older than the list, so those of notes that are gone are skipped. `visit`
    // gets a reference into `m_notes` and must not change the list.
    for (const QUuid& id : m_reviewableNoteIDs)
        if (const NoteRecord* note = findNote(id))
            visit(*note);
}

QList<NoteRecord> NoteStore::visibleNotes() const
{
    QList<NoteRecord> out;
    forEachReviewableNote([&out](const NoteRecord& note) {
        if (!note.isTutorialDemo)
            out.push_back(note);
    });
    return out;
}

namespace {

bool isUserAuthored(const NoteRecord& note)
{
    // The last editor of the content decides: a note the user wrote and the AI edited afterwards
    // is not counted as the user's.
    return !note.isTutorialDemo && note.lastContentEditor.kind != NoteContentEditorKind::ai && !note.isAgentWritten();
}

} // namespace

qsizetype NoteStore::visibleNoteCount() const
{
    // Counts in place, without the record copies that `visibleNotes` makes.
    qsizetype count = 0;
    forEachReviewableNote([&count](const NoteRecord& note) { count += note.isTutorialDemo ? 0 : 1; });
    return count;
}

QList<NoteRecord> NoteStore::userAuthoredNotes() const
{
    QList<NoteRecord> out;
    forEachReviewableNote([&out](const NoteRecord& note) {
        if (isUserAuthored(note))
            out.push_back(note);
    });
    return out;
}

qsizetype NoteStore::userAuthoredNoteCount() const
{
    qsizetype count = 0;
    forEachReviewableNote([&count](const NoteRecord& note) { count += isUserAuthored(note) ? 1 : 0; });
    return count;
}

// ---- Mutations ---------------------------------------------------------------------------------------

void NoteStore::storeEditedNote(qsizetype index, NoteRecord note)
{
    // A change the other computers should see needs a later sync stamp to reach them, also one that keeps
    // the shown date (tags and proposals the AI stored) or falls in the same instant as the last.
    const NoteRecord& before = m_notes.at(index);
    // With a stored stamp of 8, a note arriving with 9 is left alone; one arriving with 8 gets a
    // new stamp only if a shared field differs.
    if (!(Date(note.syncUpdatedAt) > Date(before.syncUpdatedAt)) && note.differsInSharedFields(before))
        note.markChangedKeepingDisplayDate(m_clock.now(), before.syncUpdatedAt);
    // `before` refers to the slot overwritten here, so it must not be read as the old note after
    // this. The note keeps its place; the list is not sorted again.
    replaceNote(index, std::move(note));
    reindexNotes();
    scheduleSave();
}

void NoteStore::withdrawPendingSave()
{
    // Only when the save that follows reaches the coordinator.
    if (m_dataHealthState != DataHealthState::archiveCorrupted && !m_diskLoadRunning)
        m_coordinator->withdrawPendingRequest();
}

void NoteStore::replaceNote(qsizetype index, NoteRecord note)
{
    // The withdrawn request is not put back, so the caller has to go on to `scheduleSave` or the
    // changes it carried would wait for the next one.
    withdrawPendingSave();
    // Written in place. If the list is still shared with a copy held elsewhere, QList first copies
    // all records, and that holder keeps the old state.
    m_notes[index] = std::move(note);
    Q_EMIT notesChanged();
}

void NoteStore::applyNoteChanges(QList<std::pair<qsizetype, NoteRecord>> changed, QList<NoteRecord> added)
{
    withdrawPendingSave();
    // The indexes mean places in the list as it was, so these records go in before anything is
    // appended or sorted.
    for (auto& [index, note] : changed)
        m_notes[index] = std::move(note);
    // No `reserve`: it copies every record even when the list is not shared; growing moves them.
    for (NoteRecord& note : added)
        m_notes.push_back(std::move(note));
    sortIntoNoteOrder(m_notes);
    // Positions may have moved, and neither the index nor the save is handled here: the caller
    // follows with both.
    Q_EMIT notesChanged();
}

void NoteStore::insertNote(const NoteRecord& note)
{
    // QList shares its data, so this copy is cheap until the insert, and `m_notes` stays whole
    // until `setNotes` swaps the new list in.
    QList<NoteRecord> notes = m_notes;
    insertAfterPinnedNotes(notes, note);
    setNotes(std::move(notes));
    reindexNotes();
    // Selected only after the reindex, so that a slot of `selectedNoteIDChanged` finds the new
    // note by its id.
    setSelectedNoteID(note.id);
    scheduleSave();
}

void NoteStore::replaceNote(const std::optional<NoteRecord>& note)
{
    if (!canMutateNotes() || !note)
        return;
    const qsizetype i = indexOfNote(note->id);
    if (i < 0)
        return;
    // Unlike the overload taking an index, this one looks the place up by id. It neither stamps
    // nor saves the note; both are left to the caller.
    QList<NoteRecord> notes = m_notes;
    notes[i] = *note;
    setNotes(std::move(notes));
    reindexNotes();
}

std::optional<QUuid> NoteStore::createNote(const QString& title, const QString& plainText,
                                           const std::optional<NoteAttachment>& attachment)
{
    if (!canMutateNotes())
        return std::nullopt;
    NoteRecord note;
    note.title = title.isEmpty() ? QStringLiteral("随手记") : title;
    note.richTextData = notebody::richTextData(AttributedText(plainText));
    if (attachment)
        note.attachments = {*attachment};
    note.tags = notebody::hashtags(plainText);
    // Any attachment makes the note a screenshot; its content type is not looked at.
    note.sourceKind = attachment ? MemorySourceKind::screenshot : MemorySourceKind::text;
    note.markUpdated(m_clock.now());
    insertNote(note);
    return note.id;
}

bool NoteStore::updateNoteContent(const QUuid& id, const QString& title, const AttributedText& text,
                                  const NoteContentEditor& editor)
{
    if (!canMutateNotes())
        return false;
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return false;
    // There is no loaded content to compare with, so the edit replaces whatever body is stored and
    // no conflict copy is made.
    return storeContentEdit(i, title, text, editor, std::nullopt);
}

// Decides what an editor's save should store and changes no note. It compares three versions: what
// the editor loaded, what it saves and what is stored now. For titles, loaded "A", saved "A" and
// stored "B" keep "B"; saved "C" against stored "B" is a conflict; saved "B" and stored "B" agree.
// No value means the stored body cannot be read, and the save is then refused.
std::optional<NoteStore::ContentMeeting> NoteStore::meetStoredContent(const NoteRecord& current, const QString& title,
                                                                      const AttributedText& text,
                                                                      const NoteContentBase& loaded, bool mayJoin)
{
    using Outcome = EditorSaveResult::Outcome;
    // Two new titles have no join: the other one is kept with its version.
    const bool titlesDiffer = title != loaded.title && current.title != loaded.title && current.title != title;
    // A title the writer did not touch is not the writer's to replace.
    const QString savedTitle = title == loaded.title ? current.title : title;
    // The stored body is the one the editor started from, so its text can be stored without
    // decoding anything.
    if (!titlesDiffer && current.richTextData == loaded.richTextData)
        return ContentMeeting{Outcome::saved, text, savedTitle, false};

    bool readable = true;
    const AttributedText theirs = attributedText(current, &readable);
    if (!readable) {
        qCCritical(lcNotePersistence).noquote() << "event=note_body_unreadable id=" + uuidString(current.id);
        return std::nullopt;
    }
    // Two new titles go straight to the conflict copy: joining the bodies would still lose one of
    // the titles.
    if (!titlesDiffer) {
        // An empty body is an empty text, not an unreadable one.
        bool baseReadable = true;
        const AttributedText base =
            loaded.richTextData.isEmpty() ? AttributedText() : notebody::decode(loaded.richTextData, &baseReadable);
        // Only a change that equals the loaded body in text and look has nothing to keep.
        if ((baseReadable && sameParagraphs(theirs, base)) || sameParagraphs(text, theirs))
            return ContentMeeting{Outcome::saved, text, savedTitle, false};
        // Without a readable base nobody can tell which side changed a paragraph, so the two
        // versions are kept apart instead of joined.
        if (mayJoin && baseReadable) {
            // The editor left the body as it was, perhaps changing just the title, so the other
            // writer's text stands. With base "a", text "a" and theirs "b" the result is "b",
            // reported as merged because the editor still shows "a".
            if (sameParagraphs(text, base))
                return ContentMeeting{Outcome::merged, theirs, savedTitle, false};
            // No value from the merge means that the edits cannot be joined, and control falls
            // through to the conflict copy.
            if (std::optional<AttributedText> joined = mergeParagraphEdits(base, text, theirs))
                return ContentMeeting{Outcome::merged, std::move(*joined), savedTitle, false};
        }
    }
    // The editor's title and text take the note; the stored version moves to the copy the caller
    // makes.
    return ContentMeeting{Outcome::keptConflictCopy, text, title, titlesDiffer};
}

EditorSaveResult NoteStore::updateNoteContent(const QUuid& id, const QString& title, const AttributedText& text,
                                              const NoteContentEditor& editor, const NoteContentBase& loaded,
                                              bool mayJoin)
{
    using Outcome = EditorSaveResult::Outcome;
    if (!canMutateNotes())
        return {};
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return {};
    const NoteRecord& current = m_notes.at(i);
    const std::optional<ContentMeeting> meeting = meetStoredContent(current, title, text, loaded, mayJoin);
    if (!meeting)
        return {};
    std::optional<NoteRecord> copy;
    if (meeting->outcome == Outcome::keptConflictCopy) {
        // Made while `current` still holds the other writer's version: `storeContentEdit`
        // overwrites that slot.
        copy = current.conflictCopy(m_clock.now());
        qCInfo(lcNotePersistence).noquote() << "event=note_edit_conflict_copy id=" + uuidString(id)
                                                   + " copy=" + uuidString(copy->id);
    }
    // Read before `copy` is moved from in the next call.
    const std::optional<QUuid> copyID = copy ? std::optional<QUuid>(copy->id) : std::nullopt;
    // A refusal here discards the copy as well, so a save that failed leaves no stray note behind.
    if (!storeContentEdit(i, meeting->title, meeting->body, editor, std::move(copy)))
        return {};
    return {meeting->outcome, copyID, meeting->titlesDiffer};
}

bool NoteStore::storeContentEdit(qsizetype i, const QString& title, const AttributedText& text,
                                 const NoteContentEditor& editor, std::optional<NoteRecord> conflictCopy)
{
    NoteRecord note = m_notes.at(i);
    const QUuid id = note.id;
    // The editor was shown an empty text for a body that cannot be read: its edit must not replace it.
    if (!canReadBody(note)) {
        qCCritical(lcNotePersistence).noquote() << "event=note_body_unreadable id=" + uuidString(id);
        return false;
    }
    // Never let a failed encoding blank a note that has a body.
    const std::optional<QByteArray> body = editedRichTextData(text, note.richTextData);
    // Returning before `note` is touched or published leaves the stored title and body as they
    // were.
    if (!body) {
        qCCritical(lcNotePersistence).noquote() << "event=note_body_encode_failure id=" + uuidString(id);
        return false;
    }
    note.title = title.isEmpty() ? QStringLiteral("未命名随手记") : title;
    note.richTextData = *body;
    const QStringList hashtags = notebody::hashtags(text.string());
    // Hashtags are only ever added: one deleted from the text keeps its tag until the tags
    // themselves are edited.
    note.tags = notebody::normalizeTags(note.tags + hashtags);
    // A tag the text now spells out is no longer counted as generated.
    note.automaticallyGeneratedTags.removeIf([&](const QString& tag) { return hashtags.contains(tag); });
    // The suggestion belonged to the text before this edit.
    note.pendingReminderSuggestion.reset();
    // A user's edit during a queued or running import drops the import record. Edits by other
    // kinds of editor, and imports in any other state, leave it in place.
    if (editor.kind == NoteContentEditorKind::user && note.articleImport
        && (note.articleImport->status == NoteArticleImportStatus::queued
            || note.articleImport->status == NoteArticleImportStatus::parsing))
        note.articleImport.reset();
    note.markUpdated(m_clock.now());
    note.lastContentEditor = editor;

    // Edit and copy go out in a single `setNotes`, so no listener sees the edit while the other
    // version is absent from the list.
    if (conflictCopy) {
        QList<NoteRecord> notes = m_notes;
        notes[i] = note;
        // Shifts the places behind the pinned notes, so `i` had to be used before: with one pinned
        // note, [P, N] and i = 1 become [P, copy, N], and N is now at 2.
        insertAfterPinnedNotes(notes, std::move(*conflictCopy));
        setNotes(std::move(notes));
    } else {
        replaceNote(i, note);
    }
    reindexNotes();
    // The text is at hand, so both caches are filled under the new body and the next read needs no
    // decode.
    m_attributedTextCache.insert(id, {note.richTextData, text});
    m_plainTextCache.insert(id, {note.richTextData, text.string()});
    scheduleSave();
    return true;
}

void NoteStore::setPinned(bool pinned, const QUuid& id)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    // Setting the state a note already has gives it no new stamp and causes no save.
    if (i < 0 || m_notes.at(i).isPinned == pinned)
        return;
    QList<NoteRecord> notes = m_notes;
    notes[i].isPinned = pinned;
    notes[i].markUpdated(m_clock.now());
    // Pin state is the first sort key, so the note moves into or out of the leading pinned group.
    sortIntoNoteOrder(notes);
    setNotes(std::move(notes));
    reindexNotes();
    scheduleSave();
}

void NoteStore::updateTags(const QStringList& tags, const QUuid& id)
{
    if (!canMutateNotes())
        return;
    // Normalised before the comparison, so that a list differing only in form from the stored one
    // does not count as a change.
    const QStringList normalized = notebody::normalizeTags(tags);
    const qsizetype i = indexOfNote(id);
    if (i < 0 || m_notes.at(i).tags == normalized)
        return;
    NoteRecord note = m_notes.at(i);
    note.tags = normalized;
    // Keeps the generated tags a subset of the tags: one the user removed must not stay listed
    // there.
    note.automaticallyGeneratedTags.removeIf([&](const QString& tag) { return !normalized.contains(tag); });
    note.markUpdated(m_clock.now());
    storeEditedNote(i, std::move(note));
}

bool NoteStore::createManualCollection(const QString& title, const QSet<QUuid>& ids)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || ids.isEmpty())
        return false;
    // One unknown id refuses the whole request before any note is changed.
    for (const QUuid& id : ids)
        if (!m_notesByID.contains(id))
            return false;
    if (!canMutateNotes())
        return false;
    // A random key keeps two collections with the same title apart.
    const QString key = QStringLiteral("manual-collection:") + uuidString(QUuid::createUuid());
    // Read once, so that all members get the same change time.
    const Date now = m_clock.now();
    QList<NoteRecord> notes = m_notes;
    for (NoteRecord& note : notes) {
        if (!ids.contains(note.id))
            continue;
        QMap<QString, QString> memberships = note.collectionMemberships.value_or(QMap<QString, QString>{});
        memberships.insert(key, trimmed);
        note.collectionMemberships = std::move(memberships);
        note.markUpdated(now);
    }
    setNotes(std::move(notes));
    reindexNotes();
    scheduleSave();
    return true;
}

void NoteStore::setCollectionMembership(bool member, const QString& key, const QString& title, const QUuid& id)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return;
    NoteRecord note = m_notes.at(i);
    QMap<QString, QString> memberships = note.collectionMemberships.value_or(QMap<QString, QString>{});
    // Only the key is compared: adding a note to a collection it is already in does not update the
    // stored title.
    if (member == memberships.contains(key))
        return;
    if (member)
        memberships.insert(key, title);
    else
        memberships.remove(key);
    // An empty map is stored as none, so a note taken out of its last collection looks like one
    // that was never in any.
    if (memberships.isEmpty())
        note.collectionMemberships.reset();
    else
        note.collectionMemberships = std::move(memberships);
    note.markUpdated(m_clock.now());
    storeEditedNote(i, std::move(note));
}

void NoteStore::addAttachmentToSelectedNote(const QString& filename, const QString& contentType,
                                            const QByteArray& data)
{
    if (!canMutateNotes())
        return;
    // This is a copy, and the attachment reaches the list only through `replaceNote` below. With
    // nothing selected the first note gets it.
    std::optional<NoteRecord> note = selectedNote();
    if (!note)
        return;
    NoteAttachment attachment;
    attachment.filename = filename;
    attachment.contentType = contentType;
    attachment.data = data;
    note->attachments.push_back(attachment);
    note->markUpdated(m_clock.now());
    replaceNote(note);
    // Needed here because this overload of `replaceNote` does not save.
    scheduleSave();
}

bool NoteStore::addAttachments(const QList<NoteAttachment>& attachments, const QUuid& id)
{
    // An empty list is refused, so it does not stamp the note as changed.
    if (!canMutateNotes() || attachments.isEmpty())
        return false;
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return false;
    NoteRecord note = m_notes.at(i);
    note.attachments.append(attachments);
    note.markUpdated(m_clock.now());
    storeEditedNote(i, std::move(note));
    return true;
}

void NoteStore::removeAttachmentFromSelectedNote(const QUuid& attachmentID)
{
    if (const auto note = selectedNote())
        removeAttachment(attachmentID, note->id);
}

void NoteStore::removeAttachment(const QUuid& attachmentID, const QUuid& noteID)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(noteID);
    if (i < 0)
        return;
    NoteRecord note = m_notes.at(i);
    for (const NoteAttachment& attachment : std::as_const(note.attachments)) {
        if (attachment.id == attachmentID) {
            // The path is noted before the attachment is removed, since the record is what holds
            // it. No file is deleted at this point.
            if (attachment.storagePath)
                m_pendingAttachmentDeletionPaths.insert(*attachment.storagePath);
            break;
        }
    }
    note.attachments.removeIf([&](const NoteAttachment& a) { return a.id == attachmentID; });
    note.markUpdated(m_clock.now());
    storeEditedNote(i, std::move(note));
}

void NoteStore::dismissAIActionSuggestion(const QUuid& id)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    if (i < 0 || !m_notes.at(i).pendingAIActionSuggestion)
        return;
    NoteRecord note = m_notes.at(i);
    // The signature is taken before the proposal is reset, so `pendingAIActionSuggestion` can
    // recognise the same proposal if it is stored again.
    note.dismissedAIActionSignature = note.pendingAIActionSuggestion->contentSignature;
    note.hasConsumedAIActionSuggestion = true;
    note.pendingAIActionSuggestion.reset();
    note.markUpdated(m_clock.now());
    storeEditedNote(i, std::move(note));
}

} // namespace pinwharf
