#pragma once

#include "ai/operations/AIOperations.h"
#include "model/NoteRecord.h"
#include "platform/Logging.h"
#include "platform/SerialQueue.h"
#include "relationships/NoteRelationshipArchive.h"
#include "relationships/NoteRelationshipGenerationStatus.h"
#include "relationships/NoteRelationshipInput.h"
#include "relationships/NoteRelationshipMatch.h"
#include "relationships/store/RelationshipArchiveFile.h"
#include "relationships/store/NoteEmbeddingStore.h"
#include "relationships/store/RelationshipCloudSync.h"
#include "storage/NoteStoreNeighbours.h"

#include <QtCore/QObject>
#include <QtCore/QSet>

#include <atomic>
#include <functional>
#include <memory>

#include <qcorotask.h>

namespace pinwharf {

class Clock;
class NoteStore;
class UserDefaults;

PINWHARF_DECLARE_LOGGING_CATEGORY(lcRelationships)

/// The one owner of the relationship archive: loads "note-relationships.json" off the GUI thread, publishes
/// every assignment, saves in order after every change, keeps it in line with the live notes (locally or with
/// the cloud copy), keeps copies of notes merged into others and answers "which notes are related to this one".
///
/// Until the load is applied nothing assigns or saves the archive (the first refresh would otherwise write an
/// empty archive over the file): refreshes and merge hooks called earlier run right after it, in order.
class NoteRelationshipStore : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `appDataDirectoryURL()`.
        QString dataFolder;
        /// Default `UserDefaults::standard()`.
        UserDefaults* defaults = nullptr;
        /// Default: no cloud database.
        std::shared_ptr<RelationshipCloudSync> cloud;
        /// Told after every successful save. Default: do nothing.
        std::shared_ptr<ContextExportScheduler> contextExport;
        std::shared_ptr<AgentAccessBridge> agentAccess;
        /// Writes the kept copy of an unreadable file. Default `writeFileAtomically`.
        RelationshipFileWriter corruptCopyWriter;
        /// The text vectors generation scores with; the app model shares it. Default: no model.
        std::shared_ptr<NoteEmbeddingStore> embeddings;
    };

    /// Live notes per generation milestone; no generation below one milestone.
    static constexpr qsizetype notesPerMilestone = 30;
    /// Inputs re-analysed at a new milestone when none is pending.
    static constexpr qsizetype reanalysisBatch = 30;
    /// Inputs per AI analysis request.
    static constexpr qsizetype chunkSize = 12;
    /// Existing profiles compared with each new note.
    static constexpr qsizetype candidatesPerNote = 30;

    static constexpr char fileName[] = "note-relationships.json";
    static constexpr char failureCountKey[] = "Pinwharf.relationships.failureCount";
    static constexpr char lastFailureDateKey[] = "Pinwharf.relationships.lastFailureDate";
    static constexpr char batchedUpgradeBackoffResetKey[] = "Pinwharf.relationships.didResetBackoffForBatchedUpgrade.v1";
    static constexpr char noteSyncEnabledKey[] = "Pinwharf.sync.notes.enabled";

    explicit NoteRelationshipStore(Environment environment, QObject* parent = nullptr);
    ~NoteRelationshipStore() override;

    /// The process-wide store, created on first use with the note store's export and agent bridge.
    [[nodiscard]] static NoteRelationshipStore& shared();

    // ---- Published state -------------------------------------------------------------------------

    [[nodiscard]] const NoteRelationshipArchive& archive() const { return m_archive; }
    /// Assigns and publishes (also an equal value); counts the assignment when the value differs. Before the
    /// load is applied the assignment waits for it.
    void setArchive(NoteRelationshipArchive archive);
    /// Grows by one for every assignment of a different archive; never decreases.
    [[nodiscard]] qint64 archiveRevision() const { return m_archiveRevision; }
    [[nodiscard]] const NoteRelationshipGenerationStatus& status() const { return m_status; }
    void setStatus(NoteRelationshipGenerationStatus status);
    [[nodiscard]] bool isGenerating() const { return m_isGenerating; }
    void setGenerating(bool generating) { m_isGenerating = generating; }
    [[nodiscard]] const QString& fileURL() const { return m_fileURL; }
    /// The file's load has been applied.
    [[nodiscard]] bool isLoaded() const { return m_isLoaded; }
    /// Where the load and the saves run, in order (`sync` on it waits for the queued writes).
    [[nodiscard]] SerialQueue& persistenceQueue() { return m_queue; }
    [[nodiscard]] NoteEmbeddingStore& embeddingStore() const { return *m_embeddings; }
    /// The process's embedding store, shared with the app model (a run in progress keeps the one it began with).
    void setEmbeddingStore(std::shared_ptr<NoteEmbeddingStore> embeddings)
    {
        if (embeddings)
            m_embeddings = std::move(embeddings);
    }
    /// The store's own cloud sync, wired by the app (a sync in progress keeps the one it began with).
    void setCloudSync(std::shared_ptr<RelationshipCloudSync> cloud)
    {
        if (cloud)
            m_cloud = std::move(cloud);
    }

    // ---- Operations ------------------------------------------------------------------------------

    /// Writes the current archive on the save queue; after a successful write the context export, and the
    /// agent mirrors by their settings, are told.
    void saveRelationshipArchive();
    /// Brings the archive into line with the live notes; only a real change is stamped, published and saved.
    void refreshArchive(const QSet<QUuid>& validNoteIDs);
    /// The local refresh, then the merge with the cloud copy. Never fails to its caller: a failed cloud
    /// merge leaves the local refresh standing, unreported.
    [[nodiscard]] QCoro::Task<void> syncRelationshipsWithNotes(QSet<QUuid> validNoteIDs);
    /// One input per archived source, in archive order.
    [[nodiscard]] QList<NoteRelationshipInput> makeArchivedSourceInputs() const;
    /// `sources` were merged into `combined`: plain notes become archived sources held by it, the sources of a
    /// merged combined note move to it. The texts are read from `noteStore` now, while the sources exist.
    void archiveMergedSources(const QList<NoteRecord>& sources, const NoteRecord& combined, NoteStore* noteStore);
    /// The merge into `combinedNoteID` was undone: restored plain notes drop their sources (with a release
    /// date), sources of restored combined notes move back to them.
    void releaseArchivedSources(const QUuid& combinedNoteID, const QList<NoteRecord>& restored);
    /// The notes of `notes` related to `noteID`: strongest first, equal strengths the newer note first, equal
    /// dates in archive order; at most `limit`. Deleted notes and archived sources do not count.
    [[nodiscard]] QList<NoteRelationshipMatch> findMatches(const QUuid& noteID, const QList<NoteRecord>& notes,
                                                           qsizetype limit) const;

    // ---- Generation ------------------------------------------------------------------------------

    /// At a new milestone (every 30 live notes) the AI profiles the notes whose profile is missing or stale (or,
    /// when none is, the 30 most recently updated again) and links them; the milestone is raised on success.
    /// Returns when the run ended or was not started; failures become `status` and the back-off.
    [[nodiscard]] QCoro::Task<void> generateRelationshipsIfNeeded(QList<NoteRelationshipInput> inputs,
                                                                 qsizetype noteCount, QSet<QUuid> validNoteIDs,
                                                                 AIOperations service);
    /// Between milestones: profiles and links the new and edited notes.
    [[nodiscard]] QCoro::Task<void> refreshChangedProfiles(QList<NoteRelationshipInput> inputs, qsizetype noteCount,
                                                          QSet<QUuid> validNoteIDs, AIOperations service);
    /// False while the wait after the last failed run (5 min, 1 h, then 6 h) has not passed.
    [[nodiscard]] bool canRetryRelationshipGeneration() const;
    void recordRelationshipFailure();
    /// Forgets the failures: the next refresh may generate at once.
    void resetGenerationBackoff();
    /// Merges one analysed chunk into the current archive (no wait between reading and assigning) and saves.
    void applyAnalysisResult(const QList<NoteRelationshipProfile>& newProfiles,
                             const QList<NoteRelationship>& relationships, const QSet<QUuid>& chunkIDs,
                             qint64 milestone, const QSet<QUuid>& validNoteIDs);

Q_SIGNALS:
    /// Every assignment of the archive, also of an equal value.
    void archiveChanged();
    void statusChanged();
    /// The file's load has been applied (and the work that waited for it has run).
    void loaded();

private:
    void applyLoad(RelationshipArchiveFileLoad load);
    void assignArchive(NoteRelationshipArchive archive);
    void refreshLoadedArchive(const QSet<QUuid>& validNoteIDs);
    /// Runs `work` now when the load is applied, else right after it.
    void whenLoaded(std::function<void()> work);
    void finishSave(const std::optional<FileError>& error);
    void resetBackoffOnce();
    /// The inputs without a profile of their current content, in order.
    [[nodiscard]] QList<NoteRelationshipInput> pendingInputs(const QList<NoteRelationshipInput>& inputs) const;
    /// Analyses `pending` in chunks, halving a chunk the AI answered incompletely; the error that ended it.
    [[nodiscard]] QCoro::Task<std::optional<AIError>> runAnalysisPass(QList<NoteRelationshipInput> pending,
                                                                      QList<NoteRelationshipInput> inputs,
                                                                      QSet<QUuid> validNoteIDs, qint64 milestone,
                                                                      AIOperations service);
    [[nodiscard]] QCoro::Task<void> warmEmbeddings(QList<NoteRelationshipInput> chunk);
    /// The existing profiles worth comparing with any note of the chunk, in the order of `existing`.
    [[nodiscard]] QCoro::Task<QList<NoteRelationshipProfile>>
    selectChunkCandidates(QList<NoteRelationshipInput> chunk, QList<NoteRelationshipProfile> existing,
                          QHash<QUuid, NoteRelationshipInput> inputsByID);
    void finishGeneration();
    void failGeneration(const AIError& error);

    Clock& m_clock;
    UserDefaults& m_defaults;
    QString m_fileURL;
    std::shared_ptr<RelationshipCloudSync> m_cloud;
    std::shared_ptr<ContextExportScheduler> m_contextExport;
    std::shared_ptr<AgentAccessBridge> m_agentAccess;
    std::shared_ptr<NoteEmbeddingStore> m_embeddings;

    NoteRelationshipArchive m_archive;
    qint64 m_archiveRevision = 0;
    NoteRelationshipGenerationStatus m_status;
    bool m_isGenerating = false;

    bool m_isLoaded = false;
    /// The file could not be read and no copy of it could be kept: it is never overwritten in this run.
    bool m_mustNotOverwrite = false;
    QList<std::function<void()>> m_afterLoad;
    /// The number of the newest save asked for; an older one still queued is skipped.
    std::shared_ptr<std::atomic<quint64>> m_latestSave = std::make_shared<std::atomic<quint64>>(0);
    /// Last member: its destructor runs the queued writes while the rest still exists.
    SerialQueue m_queue;
};

/// The note store's merge hooks over `store` (held weakly).
[[nodiscard]] std::shared_ptr<NoteRelationshipHooks> makeNoteRelationshipHooks(NoteRelationshipStore& store);

} // namespace pinwharf
