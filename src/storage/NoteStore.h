#pragma once

#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "platform/LocalizedText.h"
#include "platform/SerialQueue.h"
#include "platform/Timing.h"
#include "platform/richtext/AttributedText.h"
#include "storage/AutomaticTagRequest.h"
#include "storage/DeletedNoteRecord.h"
#include "storage/NoteArchivePaths.h"
#include "storage/NoteArchivePersistenceCoordinator.h"
#include "storage/NoteContentSave.h"
#include "storage/NoteDiskLoader.h"
#include "storage/NoteStoreNeighbours.h"
#include "storage/NoteStoreTypes.h"
#include "storage/NoteTrashItem.h"

#include <QtCore/QObject>
#include <QtCore/QSet>

#include <qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

namespace pinwharf {

struct ReviewSnapshot;

struct ParsedWebArticle;
struct DownloadedWebArticleImage;

/// The repository of all notes, on the GUI thread. Every change of notes, by anyone, follows one pattern:
/// ask `canMutateNotes()`, assign the notes once (`setNotes`), `reindexNotes()`, `scheduleSave()`. A refused
/// operation changes nothing and answers false, nothing or an empty result.
///
/// Saving: `scheduleSave` counts the change in `localRevision`, hands a snapshot to the persistence
/// coordinator (written 0.15 s after the first change of a burst) and restarts the 1.5 s debounce of the
/// cloud sync. A failed write is retried after 2, 4, 8, 16, 30, 30 … s and a copy of the notes is kept in
/// "Recovery/notes-latest-unsaved.json". An unreadable "notes.json" puts the store in recovery mode: it is
/// copied aside, never overwritten, and every change is refused until a later load reads it.
class NoteStore : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `appDataDirectoryURL()`.
        QString dataFolder;
        NoteStoreNeighbours neighbours;
        /// Default: the crash-safe replacement.
        NoteArchivePersistenceCoordinator::NotesFileWriter notesFileWriter;
        /// Default `prepareDataDirectory()`.
        std::function<void()> prepareDataDirectory;
        /// Start the disk load at once (as the app does).
        bool startLoad = true;
    };

    NoteStore();
    explicit NoteStore(Environment environment, QObject* parent = nullptr);
    ~NoteStore() override;

    /// The process-wide store: the one installed with `setShared`, else one made on first use.
    [[nodiscard]] static NoteStore& shared();
    static void setShared(NoteStore* store);

    static constexpr double cloudSyncDelaySeconds = 1.5;
    static constexpr double reviewSnapshotDelaySeconds = 0.06;

    // ---- Published state ---------------------------------------------------------------------------

    [[nodiscard]] const QList<NoteRecord>& notes() const { return m_notes; }
    /// Grows by 1 at every `reindexNotes`.
    [[nodiscard]] qint64 notesRevision() const { return m_notesRevision; }
    [[nodiscard]] std::optional<QUuid> selectedNoteID() const { return m_selectedNoteID; }
    void setSelectedNoteID(std::optional<QUuid> id);
    [[nodiscard]] std::optional<QUuid> pendingOpenNoteID() const { return m_pendingOpenNoteID; }
    [[nodiscard]] NoteOpenOrigin pendingOpenOrigin() const { return m_pendingOpenOrigin; }
    /// Another page asks the notes page to open a note.
    void requestOpenNote(const QUuid& id, NoteOpenOrigin origin);
    /// Navigation counters that pages grow to ask the main window for the today page or the memory page;
    /// 0 at start, never changed by the store itself.
    [[nodiscard]] qint64 returnToTodayRequest() const { return m_returnToTodayRequest; }
    void requestReturnToToday()
    {
        ++m_returnToTodayRequest;
        Q_EMIT returnToTodayRequestChanged();
    }
    [[nodiscard]] qint64 returnToMemoryRequest() const { return m_returnToMemoryRequest; }
    void requestReturnToMemory()
    {
        ++m_returnToMemoryRequest;
        Q_EMIT returnToMemoryRequestChanged();
    }
    /// The ids of the review snapshot's non-blank notes, in note order.
    [[nodiscard]] const QList<QUuid>& reviewableNoteIDs() const { return m_reviewableNoteIDs; }
    /// Visits the notes of `reviewableNoteIDs` as they are now (those still in the store), in order; the
    /// snapshot keeps ids rather than copies of the notes.
    void forEachReviewableNote(const std::function<void(const NoteRecord&)>& visit) const;
    [[nodiscard]] const QHash<QUuid, QString>& reviewPlainTextByNoteID() const { return m_reviewPlainTextByNoteID; }
    /// The rich-text data each note's snapshot plain text was extracted from.
    [[nodiscard]] const QHash<QUuid, PackedBytes>& reviewRichTextDataByNoteID() const
    {
        return m_reviewRichTextDataByNoteID;
    }
    [[nodiscard]] qint64 reviewSnapshotVersion() const { return m_reviewSnapshotVersion; }
    /// A rebuild of the review snapshot is scheduled or running; `reviewSnapshotChanged` follows when the
    /// latest one has been published.
    [[nodiscard]] bool isReviewRebuildPending() const
    {
        return m_reviewRebuildGeneration != m_publishedReviewRebuildGeneration;
    }
    /// The cloud-sync status in the current app language.
    [[nodiscard]] QString cloudStatus() const { return m_cloudStatus.text(); }
    /// The status as its key, for views that show it and must follow a language switch.
    [[nodiscard]] const LocalizedText& cloudStatusText() const { return m_cloudStatus; }
    void setCloudStatus(const LocalizedText& status);
    /// In the app language of the moment.
    [[nodiscard]] std::optional<QString> localPersistenceError() const
    {
        return m_localPersistenceErrorText ? std::optional<QString>(m_localPersistenceErrorText->text())
                                           : m_localPersistenceError;
    }
    [[nodiscard]] DataHealthState dataHealthState() const { return m_dataHealthState; }
    [[nodiscard]] const QList<NoteTrashItem>& trashItems() const { return m_trashItems; }
    /// For the trash and the cloud sync; publishes. Writing the trash file is theirs.
    void setTrashItems(QList<NoteTrashItem> items);

    // ---- Plain state shared with the store's other operations -------------------------------------

    [[nodiscard]] const NoteArchivePaths& paths() const { return m_paths; }
    [[nodiscard]] const QString& dataFolder() const { return m_dataFolder; }
    [[nodiscard]] Clock& clock() const { return m_clock; }
    [[nodiscard]] SerialQueue& localPersistenceQueue() { return m_queue; }
    /// For quitting: the save waiting out its delay is written now, and every write already queued (trash,
    /// recovery copy) has run when this returns. Registered with `PendingWrites`.
    void flushPendingWrites();
    [[nodiscard]] NoteStoreNeighbours& neighbours() { return m_neighbours; }
    [[nodiscard]] qint64 localRevision() const { return m_localRevision; }
    [[nodiscard]] const DeletedNoteDates& deletedNoteDates() const { return m_deletedNoteDates; }
    void setDeletedNoteDate(const QUuid& id, Date date) { m_deletedNoteDates.insert(id, date); }
    void removeDeletedNoteDate(const QUuid& id) { m_deletedNoteDates.remove(id); }
    [[nodiscard]] const QSet<QString>& pendingAttachmentDeletionPaths() const { return m_pendingAttachmentDeletionPaths; }
    void addPendingAttachmentDeletionPath(const QString& path) { m_pendingAttachmentDeletionPaths.insert(path); }
    [[nodiscard]] bool isDiskLoadCompleted() const { return m_diskLoadCompleted; }
    [[nodiscard]] bool isDiskLoadRunning() const { return m_diskLoadRunning; }
    [[nodiscard]] DataHealthState localDataHealthState() const { return m_localDataHealthState; }
    [[nodiscard]] DataHealthState cloudDataHealthState() const { return m_cloudDataHealthState; }
    /// For the cloud sync; recomputes the published state.
    void setCloudDataHealthState(DataHealthState state);
    /// True once after a load imported notes from the share inbox.
    [[nodiscard]] bool takeUnreportedSharedNoteImport();
    /// The share-inbox elements set aside since the last call, then 0.
    [[nodiscard]] qsizetype takeUnreportedRejectedSharedNotes();
    /// The name of the share-inbox file that the last load refused to read (a link, not a regular file, too
    /// large), once; then none.
    [[nodiscard]] std::optional<QString> takeUnreportedRefusedShareFile();
    /// An agent write applied to the notes and waiting for its save to be confirmed to the agent.
    void recordPendingAgentWrite(const QUuid& requestID, const QUuid& noteID, const QString& operation,
                                 std::optional<AgentMutationAudit> audit);
    [[nodiscard]] const QHash<QUuid, QUuid>& pendingAgentWriteTargets() const { return m_pendingAgentWriteTargets; }
    [[nodiscard]] NoteArchivePersistenceCoordinator& archivePersistenceCoordinator() { return *m_coordinator; }

    // ---- The change pattern ------------------------------------------------------------------------

    /// True only once the first load has been applied and outside recovery mode; logs a refusal.
    [[nodiscard]] bool canMutateNotes() const;
    /// The notes are those of "notes.json" (or there was none): a load has been applied and the store is not
    /// in recovery mode. Before that `notes()` says nothing about which notes exist, so whatever is derived
    /// from the notes or kept per note id (relationships, embeddings, the context export, the agent mirror,
    /// memories) must not be rewritten, pruned or uploaded: it waits for `notesTrusted`.
    [[nodiscard]] bool hasTrustedNotes() const
    {
        return m_diskLoadCompleted && m_localDataHealthState != DataHealthState::archiveCorrupted;
    }
    /// Runs `work` once the notes are trusted: at once when they are, else right after the load that makes
    /// them so. Nothing runs once `context` is gone. Each call waits on its own: callers keep one pending.
    void whenNotesTrusted(QObject* context, std::function<void()> work);
    /// Assigns the notes (one published change). Callers keep ids unique and then call `reindexNotes`.
    void setNotes(QList<NoteRecord> notes);
    /// Puts each changed note at its index, appends `added` and sorts into the note order (one published
    /// change); callers keep ids unique, then call `reindexNotes` and `scheduleSave`. The list changes in
    /// place, as with one edited note: only the changed records are copied, not every note.
    void applyNoteChanges(QList<std::pair<qsizetype, NoteRecord>> changed, QList<NoteRecord> added);
    /// `notesRevision` + 1, rebuilds the id index, requests a review snapshot rebuild.
    void reindexNotes();
    /// The after-change step: counts the change, queues the local write and the cloud sync.
    void scheduleSave();
    /// Drops a removed note's decoded-text caches.
    void dropTextCaches(const QUuid& id);

    // ---- Queries -----------------------------------------------------------------------------------

    [[nodiscard]] std::optional<NoteRecord> noteByID(const QUuid& id) const;
    /// `noteByID` without the copy: valid until the notes change.
    [[nodiscard]] const NoteRecord* findNote(const QUuid& id) const;
    /// The selected note; the first note when nothing is selected; absent when the id names no note.
    [[nodiscard]] std::optional<NoteRecord> selectedNote() const;
    [[nodiscard]] std::optional<std::pair<QUuid, NoteOpenOrigin>> takePendingOpenRequest();
    [[nodiscard]] bool isPristineNewNote(const NoteRecord& note);
    [[nodiscard]] std::optional<NoteReminderSuggestion> pendingReminderSuggestion(const QUuid& noteID) const;
    [[nodiscard]] std::optional<NoteAIActionSuggestion> pendingAIActionSuggestion(const QUuid& noteID) const;

    /// The body decoded, with links; served from the cache while the note's data is unchanged. Empty, with
    /// `readable` false, when the note holds a body that cannot be decoded.
    [[nodiscard]] AttributedText attributedText(const std::optional<NoteRecord>& note, bool* readable = nullptr);
    /// False for bytes that are not RTF (from another program) and for a packed body that cannot be unpacked
    /// now. Such a body reads as empty text, so no change may start from it: merging, an AI result and an
    /// edit are refused and the note is left as it is.
    [[nodiscard]] bool canReadBody(const std::optional<NoteRecord>& note);
    /// Empty for a body that cannot be read; the text of a body that cannot be unpacked now is not kept.
    [[nodiscard]] QString plainText(const std::optional<NoteRecord>& note);
    [[nodiscard]] std::optional<QString> cachedPlainText(const NoteRecord& note);
    [[nodiscard]] QList<NoteRecord> visibleNotes() const;
    /// `visibleNotes().size()` without the copies.
    [[nodiscard]] qsizetype visibleNoteCount() const;
    [[nodiscard]] QList<NoteRecord> userAuthoredNotes() const;
    /// `userAuthoredNotes().size()` without the copies.
    [[nodiscard]] qsizetype userAuthoredNoteCount() const;

    // ---- Mutations ---------------------------------------------------------------------------------

    /// Inserts after the leading pinned notes, selects it, saves. Not guarded: callers ask first.
    void insertNote(const NoteRecord& note);
    /// Replaces the note with the same id without saving.
    void replaceNote(const std::optional<NoteRecord>& note);
    /// The new note's id; none when refused.
    [[nodiscard]] std::optional<QUuid> createNote(const QString& title, const QString& plainText,
                                                  const std::optional<NoteAttachment>& attachment = std::nullopt);
    bool updateNoteContent(const QUuid& id, const QString& title, const AttributedText& text,
                           const NoteContentEditor& editor);
    /// `updateNoteContent` of an edit made from `loaded`, which never stores over a body or title another
    /// writer stored since. A title left as loaded keeps whatever title the note has now. When the body
    /// changed (text and look, `sameParagraphs`):
    /// - to what was loaded, or to the edit itself: the edit is stored (`saved`);
    /// - an edit that left the loaded body as it was keeps the other body; edits of different paragraphs are
    ///   joined (`mergeParagraphEdits`): both `merged`, and only with `mayJoin` (the editor can show the
    ///   joined text now);
    /// - otherwise, and whenever both sides gave the note different new titles (`titlesDiffer`), the edit,
    ///   with its title, is stored and the other version is kept as a new note in one change: a copy with a
    ///   new id, the title + "（冲突副本）", unpinned, updated now, inserted after the pinned notes and not
    ///   selected (`keptConflictCopy`).
    EditorSaveResult updateNoteContent(const QUuid& id, const QString& title, const AttributedText& text,
                                       const NoteContentEditor& editor, const NoteContentBase& loaded, bool mayJoin);
    void setPinned(bool pinned, const QUuid& id);
    void updateTags(const QStringList& tags, const QUuid& id);
    bool createManualCollection(const QString& title, const QSet<QUuid>& ids);
    void setCollectionMembership(bool member, const QString& key, const QString& title, const QUuid& id);
    void addAttachmentToSelectedNote(const QString& filename, const QString& contentType, const QByteArray& data);
    bool addAttachments(const QList<NoteAttachment>& attachments, const QUuid& id);
    void removeAttachmentFromSelectedNote(const QUuid& attachmentID);
    void removeAttachment(const QUuid& attachmentID, const QUuid& noteID);
    void dismissAIActionSuggestion(const QUuid& id);

    // ---- Trash (NoteStoreTrash.cpp) ----------------------------------------------------------------

    /// Moves the notes to the trash, all with one date: the later of now and their latest `syncUpdatedAt`.
    /// Answers the ids actually moved (empty when refused or none is a note).
    QSet<QUuid> trashNotes(const QSet<QUuid>& ids);
    /// Puts trashed notes back, dated 0.001 s after their deletion (at least now). The trash file loses them
    /// only once "notes.json" holds them. True when at least one note came back.
    bool restoreFromTrash(const QSet<QUuid>& ids);
    /// Drops items expired at `now` (deleted 604,800 s or more before) and the attachment files nothing else
    /// names. Writes the trash file only when something expired and `persist` is set.
    void purgeExpiredTrash(bool persist, Date now);
    /// Writes the trash (and re-aims the expiry timer).
    void persistTrash();
    /// One pending timer, due at the earliest expiry; none for an empty trash.
    void scheduleTrashExpiration();
    /// The message of a failed trash write, until a later one succeeds.
    [[nodiscard]] const std::optional<QString>& trashWriteFailure() const { return m_trashWriteFailure; }
    /// Grows by 1 when a trash write fails with no failure standing (at the first failure, or the first after
    /// a success); its retries and the message put back after notes saves keep the number.
    [[nodiscard]] quint64 trashWriteFailureEpisode() const { return m_trashWriteFailureEpisode; }

    // ---- Merge (NoteStoreMerge.cpp) ----------------------------------------------------------------

    /// What undoing a merge needs; held in memory by the caller only.
    struct MergeUndoToken {
        QUuid mergedNoteID;
        /// The two sources as they were, in argument order.
        QList<NoteRecord> originalNotes;
        Date sourceDeletionDate;
        /// The merged note as the merge made it: a later edit is kept (in the trash) by the undo.
        NoteRecord mergedNote;
    };
    /// Seconds for which a merge can be undone: until then its sources still count as users of their files.
    static constexpr double kMergeUndoWindow = 5;
    /// One new note from two; none when refused (equal ids, a missing or unmergeable note, recovery mode).
    [[nodiscard]] std::optional<MergeUndoToken> mergeNotes(const QUuid& first, const QUuid& second);
    /// True when the merge was undone; false when refused (the data need recovery).
    bool undoMerge(const MergeUndoToken& token);
    /// Images once per id first, then every other attachment, in source order.
    [[nodiscard]] static QList<NoteAttachment> mergedAttachments(const QList<NoteRecord>& sources);
    /// The first-merged notes behind the sources, one per id, oldest first.
    [[nodiscard]] static QList<NoteOriginalSource> mergedOriginalSources(const QList<NoteRecord>& sources);

    // ---- Web article import (NoteStoreArticleImport.cpp) --------------------------------------------

    /// Marks a queued or parsing import as loading (counts the attempt, saves): the note's title and body as
    /// the load starts from them; none when nothing changed.
    std::optional<NoteContentBase> markArticleImportParsing(const QUuid& id);
    /// Writes a loaded article into the note whose import is still `parsing`. Over a body or title changed
    /// since `started` (by an agent, the AI, the cloud) the article is joined with the change as an editor's
    /// save is (`meetStoredContent`); where they cannot be joined the note keeps the change (and drops its
    /// import, as after a user's edit) and the article, with its images, becomes a conflict copy beside it.
    void completeArticleImport(const QUuid& id, const ParsedWebArticle& article,
                               const QList<DownloadedWebArticleImage>& images, const NoteContentBase& started);
    /// Records why the load failed ("未知错误，请稍后重试。" for an empty message).
    void failArticleImport(const QUuid& id, const QString& message);

    // ---- Automatic tagging (NoteStoreTagging.cpp) ---------------------------------------------------
    // Scheduling, AI tags and stored proposals never change a note's edit date. A pass is kept only while
    // the note's content signature (title + trimmed text) is the one it was scheduled for.

    /// The tags of the other notes (all notes without `excludedNoteID`), counted once per note after
    /// `normalizeTags`, preset categories left out; ranked by `rankFrequentTags`, at most `limit`.
    [[nodiscard]] QStringList frequentTags(const std::optional<QUuid>& excludedNoteID, qsizetype limit);
    /// The AI may propose a reminder: no reminder was created from the note and fewer than 3 passes applied.
    [[nodiscard]] bool isEligibleForAutomaticTagging(const QUuid& id) const;
    /// The AI may propose an action: none pending, consumed or ever dismissed for the note.
    [[nodiscard]] bool canSuggestAIAction(const QUuid& id) const;
    /// Schedules a pass for `title` and `content` due `automaticTagDelay` after `referenceDate`. Nothing
    /// for content of fewer than 2 characters (the schedule stays); nothing, and the schedule cleared, for
    /// content tagged last.
    std::optional<AutomaticTagRequest> scheduleAutomaticTagging(const QUuid& id, const QString& title,
                                                                const QString& content, Date referenceDate);
    /// Schedules every untagged note (completed WeChat articles, texts of fewer than 2 characters and
    /// content tagged last aside) at `dueDate`, in one change; the requests in note order.
    QList<AutomaticTagRequest> scheduleMissingTagRequests(Date dueDate);
    /// The note's scheduled pass; none when unscheduled or stale (title or text changed since).
    [[nodiscard]] std::optional<AutomaticTagRequest> automaticTagRequest(const QUuid& id);
    [[nodiscard]] QList<AutomaticTagRequest> pendingAutomaticTagRequests();
    [[nodiscard]] bool isAutomaticTagRequestCurrent(const AutomaticTagRequest& request);
    /// Unschedules; writes even when nothing was scheduled.
    void clearAutomaticTagSchedule(const QUuid& id);
    /// Applies the AI's tags (`applyingAITags`) for a current request, counts the pass, records its
    /// signature and unschedules; writes even when the tags stay. False for a stale request.
    bool applyAutomaticTags(const QStringList& tags, const AutomaticTagRequest& request);
    void applyAutomaticReminderSuggestion(const NoteReminderSuggestion& suggestion, const AutomaticTagRequest& request);
    void applyAutomaticAIActionSuggestion(const QString& actionTitle, const QString& contentSignature,
                                          const AutomaticTagRequest& request);

    // ---- AI suggestions (NoteStoreSuggestions.cpp) --------------------------------------------------
    // The direct tagging path: each answer applies only while the note's title and trimmed text are
    // exactly those the AI was sent.

    /// Writes only when the tags change.
    void applySuggestedTags(const QStringList& tags, const QUuid& id, const QString& expectedTitle,
                            const QString& expectedContent);
    /// Counts a pass and records the signature, also when it was recorded already; the schedule stays.
    void recordTaggedSignature(const QUuid& id, const QString& signature);
    void applySuggestedReminder(const NoteReminderSuggestion& suggestion, const QUuid& id,
                                const QString& expectedTitle, const QString& expectedContent);
    void applySuggestedAIAction(const QString& actionTitle, const QString& signature, const QUuid& id,
                                const QString& expectedTitle, const QString& expectedContent);
    [[nodiscard]] bool hasLocallyCreatedReminder(const QUuid& id) const;
    /// The first reminder created from a note stays recorded; clears the pending reminder proposal.
    void recordLocallyCreatedReminder(const QString& reminderID, const QUuid& id, const QString& signature);
    /// Replaces title (unless empty), AI tags (preset categories kept) and analysis; an edit.
    void applyArticleOrganization(const QString& title, const QStringList& tags, const MemoryAnalysis& analysis,
                                  const QUuid& id);
    /// An edit, even when the analysis is the same.
    void updateAnalysis(const MemoryAnalysis& analysis, const QUuid& id);
    /// Appends "AI 补充\n" and the trimmed result (after a blank line when the note has text), consumes the
    /// action proposal, records the AI as editor and marks the new content tagged. False, changing nothing,
    /// for a blank result or a body that would not encode.
    bool applyAIActionResult(const QString& result, const QUuid& id, const QString& editorName);

    // ---- Tag maintenance (NoteStoreTagMaintenance.cpp) ----------------------------------------------

    /// Each AI tag still carried (preset categories aside) to the number of notes carrying it, as stored.
    [[nodiscard]] QHash<QString, qint64> tagUsageCounts() const;
    /// Renames AI tags by `aliases` in every note (`mergingAutomaticTags`), one change for all notes; the
    /// number of AI tag occurrences replaced, not of notes. Each changed note records an edit.
    int applyTagMerge(const QHash<QString, QString>& aliases);

    // ---- Import of notes read from files (NoteStoreImport.cpp) --------------------------------------

    struct ImportedNotesOutcome {
        qsizetype addedCount = 0;
        /// Records left out because the store (or an earlier record of the list) already has their id.
        qsizetype alreadyPresentCount = 0;
    };
    /// Adds the records whose ids the store does not have, as they are, in one change: their deletion
    /// records go (so persistence and sync keep them), the list is re-sorted stably with the existing notes
    /// ahead on equal keys, the first added note is selected and the store saves. Nothing already in the store
    /// is replaced or merged. When no record is new the store is not touched. None when refused.
    [[nodiscard]] std::optional<ImportedNotesOutcome> addImportedNotes(const QList<NoteRecord>& records);

    // ---- Load and recovery -------------------------------------------------------------------------

    /// Starts the load unless one runs.
    void startDiskLoad();
    /// Called at every activation: reloads when another process changed "notes.json" (always in recovery
    /// mode, with `force`, or when the last load found the share inbox locked), else applies the agent write
    /// inbox.
    void reloadIfNotesFileChanged(bool force = false);
    void refreshDataHealthState();

    // ---- Saving ------------------------------------------------------------------------------------

    void scheduleLocalPersistence();
    void scheduleCloudSync();

    // ---- Cloud sync (run by the cloud-sync neighbour) ----------------------------------------------

    /// One note cloud sync, with the cloud account the caller expects (none for ordinary syncs).
    [[nodiscard]] QCoro::Task<void> syncWithCloud(std::optional<QString> account = std::nullopt);
    void setCloudSyncEnabled(bool enabled);
    [[nodiscard]] std::optional<DeletedNoteDates> readSyncedDeletionDates(const std::optional<QString>& account) const;
    /// Replaces every deletion date (applying a cloud result: no local change is counted).
    void setDeletedNoteDates(DeletedNoteDates dates) { m_deletedNoteDates = std::move(dates); }
    /// Drops the debounced sync that has not started yet.
    void cancelScheduledCloudSync();
    /// Starts the web-article imports that are pending.
    void resumeArticleImports();
    /// True once a write of this or a later revision holding the note has completed; false when such a
    /// write failed, did not hold the note, or the save was dropped for a corrupted archive.
    [[nodiscard]] QCoro::Task<bool> waitForNotePersistence(QUuid noteID);
    /// The same, false as soon as `token` is cancelled (within an owner's end when the token ends with it).
    [[nodiscard]] QCoro::Task<bool> waitForNotePersistence(QUuid noteID, CancellationToken token);
    /// The same, as a callback on the GUI thread.
    void whenNotePersisted(const QUuid& noteID, std::function<void(bool)> done);

Q_SIGNALS:
    void notesChanged();
    void selectedNoteIDChanged();
    void pendingOpenNoteIDChanged();
    void returnToTodayRequestChanged();
    void returnToMemoryRequestChanged();
    void reviewSnapshotChanged();
    void cloudStatusChanged();
    /// Emitted on every assignment, even when unchanged.
    void localPersistenceErrorChanged();
    /// Emitted on every assignment, even when unchanged.
    void dataHealthStateChanged();
    void trashItemsChanged();
    /// The first load, or a later one, has been applied.
    void diskLoadApplied();
    /// A load made the notes trusted (`hasTrustedNotes`): the first good load, or the one that ends recovery
    /// mode. Emitted after `diskLoadApplied`.
    void notesTrusted();
    /// A cloud sync kept both sides of notes changed on two computers; these are the copies it made, each
    /// reported once.
    void cloudConflictCopiesKept(const QList<QUuid>& copyIDs);

private:
    struct Waiter {
        qint64 revision = 0;
        QUuid noteID;
        std::function<void(bool)> resume;
    };
    struct TextCacheEntry {
        PackedBytes data;
        AttributedText text;
    };
    struct PlainCacheEntry {
        PackedBytes data;
        QString text;
    };

    void setLocalPersistenceError(std::optional<QString> error);
    /// Kept as its key, so it is said in the app language when read.
    void setLocalPersistenceError(const LocalizedText& error);
    void applyDiskLoadResult(DiskLoadResult result);
    void finishDiskLoad(const DiskLoadResult& result);
    void applySelectionRule();
    void handlePersistenceResult(const NoteArchivePersistenceCoordinator::Result& result);
    void resumePersistenceWaiters(qint64 revision, const QSet<QUuid>& written);
    void handleSaveFailure(const QString& message, qint64 revision);
    void writeUnsavedSnapshot();
    void confirmAgentWrites(const QSet<QUuid>& written);
    void deleteUnusedAttachmentFiles(const NoteArchivePersistenceCoordinator::Result& result);
    /// Removes the files of `paths` that neither `savedNotes`, the trash nor an undoable merge names.
    void deleteUnusedAttachmentFiles(QSet<QString> paths, const QList<NoteRecord>& savedNotes);
    /// Adds the storage paths of the merge sources an undo can still bring back.
    void collectUndoableMergePaths(QSet<QString>& into) const;
    /// The merge's undo is no longer offered: files held back for its sources may go.
    void endMergeUndoWindow(const QUuid& mergedNoteID);
    void scheduleReviewSnapshotRebuild();
    /// Makes a built snapshot the store's own, as of the rebuild `generation`.
    void publishReviewSnapshot(ReviewSnapshot snapshot, quint64 generation);
    void addTrashItems(const QList<NoteRecord>& notes, Date trashDate);
    void handleTrashWriteResult(const std::optional<QString>& error);
    void persistTrashOnceSaved(const QSet<QUuid>& restoredIDs);
    [[nodiscard]] qsizetype indexOfNote(const QUuid& id) const;
    /// Puts the changed copy back at its index, assigns, reindexes and saves. A change of what the other
    /// computers see whose sync stamp did not move gets a later one, the shown date kept.
    void storeEditedNote(qsizetype index, NoteRecord note);
    /// What a writer's `title` and `text`, made from `loaded`, become over the note as it is now (see
    /// `updateNoteContent`); none when the stored body cannot be read. For a conflict copy, `body` and
    /// `title` are the writer's own.
    struct ContentMeeting {
        EditorSaveResult::Outcome outcome;
        AttributedText body;
        QString title;
        bool titlesDiffer = false;
    };
    [[nodiscard]] std::optional<ContentMeeting> meetStoredContent(const NoteRecord& current, const QString& title,
                                                                  const AttributedText& text,
                                                                  const NoteContentBase& loaded, bool mayJoin);
    /// The content edit of the note at `index` with `text` already chosen; `conflictCopy` joins the change.
    bool storeContentEdit(qsizetype index, const QString& title, const AttributedText& text,
                          const NoteContentEditor& editor, std::optional<NoteRecord> conflictCopy);
    /// Puts one changed note at its index (one published change); `reindexNotes` and `scheduleSave` follow.
    /// The save request still waiting is taken back first (the save replaces it), so that the list is shared
    /// with nothing of the store's and the change copies one note rather than all of them.
    void replaceNote(qsizetype index, NoteRecord note);
    /// Takes back the save request still waiting, for a change that a save then replaces.
    void withdrawPendingSave();
    /// The note's plain text trimmed of white space and line breaks, from the text caches.
    [[nodiscard]] QString trimmedNoteText(const NoteRecord& note);
    /// `automaticTagRequest` of a note in hand.
    [[nodiscard]] std::optional<AutomaticTagRequest> scheduledTagRequest(const NoteRecord& note);

    Clock& m_clock;
    QString m_dataFolder;
    NoteArchivePaths m_paths;
    NoteStoreNeighbours m_neighbours;
    std::function<void()> m_prepareDataDirectory;

    QList<NoteRecord> m_notes;
    qint64 m_notesRevision = 0;
    std::optional<QUuid> m_selectedNoteID;
    std::optional<QUuid> m_pendingOpenNoteID;
    NoteOpenOrigin m_pendingOpenOrigin = NoteOpenOrigin::notes;
    qint64 m_returnToTodayRequest = 0;
    qint64 m_returnToMemoryRequest = 0;
    QList<QUuid> m_reviewableNoteIDs;
    QHash<QUuid, QString> m_reviewPlainTextByNoteID;
    qint64 m_reviewSnapshotVersion = 0;
    LocalizedText m_cloudStatus;
    std::optional<QString> m_localPersistenceError;
    std::optional<LocalizedText> m_localPersistenceErrorText;
    DataHealthState m_dataHealthState = DataHealthState::healthy;
    QList<NoteTrashItem> m_trashItems;

    qint64 m_localRevision = 0;
    QHash<QUuid, TextCacheEntry> m_attributedTextCache;
    QHash<QUuid, PlainCacheEntry> m_plainTextCache;
    QHash<QUuid, PackedBytes> m_reviewRichTextDataByNoteID;
    QHash<QUuid, qsizetype> m_notesByID;
    /// The ids in the order `m_notesByID` was built from: an unchanged order keeps the index.
    QList<QUuid> m_indexedIDs;
    DeletedNoteDates m_deletedNoteDates;
    QSet<QString> m_pendingAttachmentDeletionPaths;
    bool m_hasUnreportedSharedNoteImport = false;
    qsizetype m_unreportedRejectedSharedNotes = 0;
    std::optional<QString> m_unreportedRefusedShareFile;
    /// The last load found the share inbox locked by another process: the next activation loads again.
    bool m_shareInboxPostponed = false;
    std::optional<NoteArchivePersistenceCoordinator::FileState> m_lastLoadedFileState;
    bool m_needsSaveAfterDiskLoad = false;
    std::vector<Waiter> m_persistenceWaiters;
    quint64 m_reviewRebuildGeneration = 0;
    quint64 m_publishedReviewRebuildGeneration = 0;
    TimerHandle m_reviewRebuildTimer;
    TimerHandle m_persistenceRetryTimer;
    int m_persistenceRetryAttempt = 0;
    bool m_diskLoadCompleted = false;
    bool m_diskLoadRunning = false;
    quint64 m_diskLoadGeneration = 0;
    bool m_didScheduleInitialContextExport = false;
    DataHealthState m_localDataHealthState = DataHealthState::healthy;
    DataHealthState m_cloudDataHealthState = DataHealthState::healthy;
    QHash<QUuid, QUuid> m_pendingAgentWriteTargets;
    QHash<QUuid, QString> m_pendingAgentWriteOperations;
    QHash<QUuid, AgentMutationAudit> m_pendingAgentWriteAudits;
    TimerHandle m_trashExpirationTimer;
    TimerHandle m_trashRetryTimer;
    int m_trashRetryAttempt = 0;
    std::optional<QString> m_trashWriteFailure;
    quint64 m_trashWriteFailureEpisode = 0;
    /// Restored items still written to the trash file until "notes.json" holds their notes.
    QHash<QUuid, NoteTrashItem> m_trashItemsAwaitingRestoreSave;
    /// The sources of each merge whose undo window is open, by merged note id.
    QHash<QUuid, QList<NoteRecord>> m_undoableMergeSources;

    // Declared last: the coordinator's queued work must end before the queue is gone, and both before the
    // state above.
    SerialQueue m_queue;
    std::shared_ptr<NoteArchivePersistenceCoordinator> m_coordinator;
    std::unique_ptr<Debouncer> m_cloudSyncDebouncer;
};

} // namespace pinwharf
