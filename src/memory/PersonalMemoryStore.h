#pragma once

#include "memory/PersonalMemoryArchiveController.h"
#include "memory/PersonalMemoryCloudSync.h"
#include "memory/PersonalMemoryStatementForm.h"
#include "model/PersonalMemoryProfile.h"
#include "platform/FileSystem.h"
#include "platform/Logging.h"
#include "platform/Timing.h"
#include "platform/ZonedCalendar.h"
#include "reminders/TaskDecomposition.h"
#include "storage/NoteStoreNeighbours.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <memory>
#include <optional>

namespace pinwharf {

class ContextHub;
class NoteStore;

/// The compact JSON of the profile as "personal-memory.json" holds it; a long list of memories is encoded in
/// parallel slices (the keys' order differs from `toJson`'s, which no reader minds).
[[nodiscard]] QByteArray encodePersonalMemoryArchive(const PersonalMemoryProfile& profile);

PINWHARF_DECLARE_LOGGING_CATEGORY(lcPersonalMemoryArchive)

/// The one owner of the user's memory profile, on the GUI thread. Every change passes the write guard first
/// (refused while the archive is `recoveryOnly`), then saves "personal-memory.json"; most changes are followed
/// by one cloud sync 0.5 s after the last successful save. A failed save keeps the new profile in memory and
/// retries with a growing delay. After every successful write the confirmed memories in effect are written to
/// "agent-confirmed-memory.json" for agent tools, and the context export is asked for.
class PersonalMemoryStore : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `NoteStore::shared()`.
        NoteStore* noteStore = nullptr;
        /// Folder of "personal-memory.json"; default `legacyDataDirectoryURL()`.
        QString memoryFolder;
        /// Folder of "agent-confirmed-memory.json"; default `appDataDirectoryURL()`.
        QString dataFolder;
        /// Default `PersonalMemoryArchiveIO::standard()`.
        std::optional<PersonalMemoryArchiveIO> io;
        /// Default: the stand-in that fails at once.
        std::shared_ptr<PersonalMemoryCloudSync> cloud;
        /// Default: the one that does nothing.
        std::shared_ptr<ContextExportScheduler> exportScheduler;
        /// Default: the user's calendar.
        std::optional<ZonedCalendar> calendar;
        /// Default `ContextHub::shared()`.
        ContextHub* contextHub = nullptr;
    };

    static constexpr double cloudSyncDelaySeconds = 0.5;
    static constexpr qsizetype activeItemsPerCategory = 4;

    /// Creates the folder, then loads the archive (migrating and normalising what it finds).
    explicit PersonalMemoryStore(Environment environment, QObject* parent = nullptr);
    ~PersonalMemoryStore() override;

    /// The process-wide store: the one installed with `setShared`, else one made on first use.
    [[nodiscard]] static PersonalMemoryStore& shared();
    static void setShared(PersonalMemoryStore* store);
    /// The store's own cloud sync, wired by the app (a sync in progress keeps the one it began with).
    void setCloud(std::shared_ptr<PersonalMemoryCloudSync> cloud)
    {
        if (cloud)
            m_cloud = std::move(cloud);
    }

    // ---- Published state -----------------------------------------------------------------------------
    [[nodiscard]] const PersonalMemoryProfile& profile() const { return m_profile; }
    [[nodiscard]] const QString& cloudStatus() const { return m_cloudStatus; }
    [[nodiscard]] PersonalMemoryDataHealth dataHealth() const { return m_dataHealth; }
    [[nodiscard]] const std::optional<PersonalMemoryPersistenceFailure>& persistenceFailure() const
    {
        return m_persistenceFailure;
    }
    [[nodiscard]] bool hasPendingSave() const { return m_hasPendingSave; }

    [[nodiscard]] const QString& fileURL() const { return m_archive.fileURL(); }
    [[nodiscard]] QString agentConfirmedMemoryURL() const;
    [[nodiscard]] const std::optional<QString>& corruptBackupURL() const { return m_archive.corruptBackupURL(); }
    [[nodiscard]] bool isCloudSyncing() const { return m_isCloudSyncing; }

    // ---- Operations ----------------------------------------------------------------------------------
    /// One exchange with the cloud copy; refused in recovery mode and while a local write is outstanding.
    /// Calls during a running sync collapse into one more sync after it.
    [[nodiscard]] QCoro::Task<void> syncWithCloud();
    /// Stores the text trimmed of white space and line breaks.
    void updatePreferences(const QString& text);
    /// Schema below 8, never generated, or generated a day (86,400 s) ago or more.
    [[nodiscard]] bool isInsightRefreshDue() const;
    /// Turns the AI's extraction into memories: matched memories keep their review decision, identity and
    /// evidence; unmatched pending ones go; agent project memories and those resting on reference material
    /// stay untouched after the others.
    void applyAIResult(const PersonalMemoryAIResult& result);
    /// Saves without a cloud sync and without moving `updatedAt`.
    void recordDigestSignature(const QString& signature);
    /// Pending, live, unexpired memories not resting on reference material (agent project memories always),
    /// in recency order. Not cached.
    [[nodiscard]] QList<PersonalMemoryItem> pendingReviewItems() const;
    /// Memories in effect not resting on reference material (agent project memories always), in recency
    /// order, at most 4 per category. Cached until the next profile write, a notes change or the earliest
    /// expiry among the items.
    [[nodiscard]] QList<PersonalMemoryItem> activeMemoryItems() const;
    /// Applies the memory requests agent tools left in "agent-memory-candidate-inbox.json": new candidates
    /// become pending memories (or agent-inferred ones in effect when they meet the trust rule), changes and
    /// deletes need an explicit user instruction that passes the mutation guard. Every request is answered in
    /// "agent-operation-status.json" and then leaves the inbox; a request id is applied at most once, also
    /// across a kill. Gives the number of requests that changed the memory (0 when the final save failed).
    int importAgentMemory();
    /// Records the user's decision; an unknown id does nothing.
    void reviewMemory(const QUuid& id, PersonalMemoryReviewStatus status);
    /// Removes the memory; the profile is stamped and saved even for an unknown id.
    void deleteMemory(const QUuid& id);
    /// Keeps a period-review summary under `key`, replacing an earlier one; blank text stores nothing.
    void storeReviewSummary(const QString& text, const QString& key, const QString& contentSignature,
                            const std::optional<QList<MemoryReviewCitationSnapshot>>& citations);
    /// The little the app's own AI requests may know of the user: the context hub's recall of up to 16
    /// confirmed memories, else the profile's prompt text reduced to harmless preferences and confirmed
    /// memories in effect that are neither sensitive, agent project memories nor resting on reference material.
    [[nodiscard]] QString buildMinimalPersonalContext() const;
    /// Ids of notes that are not the user's own words (and of notes merged into them), rebuilt only when the
    /// notes revision changes.
    [[nodiscard]] const QSet<QUuid>& referenceSourceIDs() const;

    // ---- Persistence, for the operations that change the profile -------------------------------------
    /// The write guard: false (with a log line and the status text) while the archive is `recoveryOnly`.
    [[nodiscard]] bool ensureWritable(const QString& operation);
    /// Writes the profile; on failure logs it and plans the retry.
    bool saveProfile();
    /// Saves, then restarts the deferred cloud sync.
    void persistAndSync();
    /// Plans the next local retry at the failure's `nextRetryAt`.
    void scheduleLocalRetry();
    void logArchiveFailure(const QString& operation, const QString& message);

Q_SIGNALS:
    void profileChanged();
    void cloudStatusChanged();
    void dataHealthChanged();
    void persistenceFailureChanged();
    void hasPendingSaveChanged();

private:
    void loadArchive();
    void publishArchiveState();
    void setCloudStatus(const QString& status);
    /// After every assignment to the profile: the active list is recomputed on the next read.
    void dropActiveCache() const { m_cachedActiveMemoryItems.reset(); }
    [[nodiscard]] bool cites(const PersonalMemoryItem& item, const QSet<QUuid>& ids) const;
    [[nodiscard]] qint64 notesRevision() const;
    [[nodiscard]] QCoro::Task<void> retryLocalSave();
    void writeAgentConfirmedMemory();
    /// The forms the memory rules made of statements, kept for the next change; dropped once they outgrow the
    /// memories they were made for.
    [[nodiscard]] PersonalMemoryStatementForms* statementForms();
    void migrateLegacyInsights();
    void normalizeLoadedItems();
    [[nodiscard]] QList<PersonalMemoryItem> makeLegacyMemoryItems(const QList<PersonalMemoryInsight>& insights,
                                                                  PersonalMemoryCategory category,
                                                                  std::optional<Date> expiresAt, Date base) const;

    Clock& m_clock;
    QPointer<NoteStore> m_noteStore;
    ContextHub* m_contextHub;
    QString m_dataFolder;
    std::shared_ptr<PersonalMemoryCloudSync> m_cloud;
    std::shared_ptr<ContextExportScheduler> m_exportScheduler;
    ZonedCalendar m_calendar;
    PersonalMemoryArchiveController<PersonalMemoryProfile> m_archive;

    PersonalMemoryProfile m_profile;
    QString m_cloudStatus;
    PersonalMemoryDataHealth m_dataHealth = PersonalMemoryDataHealth::healthy;
    std::optional<PersonalMemoryPersistenceFailure> m_persistenceFailure;
    bool m_hasPendingSave = false;

    bool m_isCloudSyncing = false;
    bool m_needsAnotherCloudSync = false;
    Debouncer m_cloudSyncTask;
    TimerHandle m_localRetryTask;

    mutable std::optional<qint64> m_cachedReferenceNoteRevision;
    mutable QSet<QUuid> m_cachedReferenceSourceIDs;
    mutable std::optional<QList<PersonalMemoryItem>> m_cachedActiveMemoryItems;
    mutable std::optional<qint64> m_cachedActiveNoteRevision;
    mutable Date m_cachedActiveExpiration = kDistantPast;
    PersonalMemoryStatementForms m_statementForms;
    /// The last unreadable memory inbox logged (error code and file identity), so one bad file is logged once.
    std::optional<std::pair<int, std::optional<FileIdentity>>> m_loggedUnreadableInbox;
};

} // namespace pinwharf
