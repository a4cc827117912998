#pragma once

#include "model/NoteRecord.h"
#include "storage/DeletedNoteRecord.h"
#include "storage/ShareInbox.h"

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace pinwharf {

class NoteStore;

// The neighbours the note store calls. They live in higher layers, which implement these interfaces; the
// app wires the real ones at start-up. Every default does nothing, so a store without neighbours still
// loads, edits and saves notes.

/// The note cloud sync: runs one sync of the store's notes (the store debounces the calls).
class NoteCloudSync {
public:
    virtual ~NoteCloudSync() = default;
    /// One sync; `account` is the cloud account the caller expects (none for ordinary syncs).
    [[nodiscard]] virtual QCoro::Task<void> syncWithCloud(NoteStore&, std::optional<QString> /*account*/);
    /// Stores the "Pinwharf.sync.notes.enabled" switch and shows "等待同步" or "已关闭".
    virtual void setCloudSyncEnabled(NoteStore& store, bool enabled);
    /// The deletion dates while the notes are known to be exactly those last synchronised with `account`.
    [[nodiscard]] virtual std::optional<DeletedNoteDates> readSyncedDeletionDates(const NoteStore&,
                                                                                 const std::optional<QString>&) const
    {
        return std::nullopt;
    }
};

/// The context hub's export, asked after the first load and after every confirmed save.
class ContextExportScheduler {
public:
    virtual ~ContextExportScheduler() = default;
    virtual void scheduleExport() {}
};

/// The agent-access bridge that mirrors the notes to the agent service.
class AgentAccessBridge {
public:
    virtual ~AgentAccessBridge() = default;
    /// The bridge's "agent access is active" setting.
    [[nodiscard]] virtual bool isActive() const { return false; }
    /// Adds the device library to the pending mirror sync and starts it when idle.
    virtual void syncDeviceNotes() {}
    /// Adds the cloud library to the pending mirror sync and starts it when idle.
    virtual void syncCloudNotes() {}
};

/// The tutorial notes of a first run; guards itself with its own flag.
class TutorialNoteSeeder {
public:
    virtual ~TutorialNoteSeeder() = default;
    virtual void seedOnboardingNotes(NoteStore&) {}
};

/// Applies "agent-note-write-inbox.json" to the store.
class AgentWriteInboxProcessor {
public:
    virtual ~AgentWriteInboxProcessor() = default;
    virtual void processAgentWriteInbox(NoteStore&) {}
};

/// The trash's expiry after a load: purge of expired items and the timer for the next expiry. The default
/// runs the store's own.
class NoteTrashMaintenance {
public:
    virtual ~NoteTrashMaintenance() = default;
    virtual void purgeExpiredTrash(NoteStore& store, bool persist, Date now);
    virtual void scheduleTrashExpiration(NoteStore& store);
};

/// Merges "share-inbox.json" into "notes.json". Runs on the load's background thread, so it must not touch
/// the store. The default is `SharedNoteInbox::importPendingNotes`; failures leave the files as they were
/// and answer nothing merged, nothing rejected.
class SharedNoteInboxImporter {
public:
    virtual ~SharedNoteInboxImporter() = default;
    [[nodiscard]] virtual SharedNoteInbox::ImportOutcome importPendingNotes(const QString& dataFolder);
};

/// Starts the web-article import task when imports are pending and none runs.
class ArticleImportResumer {
public:
    virtual ~ArticleImportResumer() = default;
    virtual void resumeArticleImports(NoteStore&) {}
    /// The app is quitting: no import starts or finishes any more.
    virtual void stopArticleImports() {}
};

/// The relationship archive's bookkeeping around merges.
class NoteRelationshipHooks {
public:
    virtual ~NoteRelationshipHooks() = default;
    virtual void archiveMergedSources(const QList<NoteRecord>& /*sources*/, const NoteRecord& /*merged*/, NoteStore&) {}
    virtual void releaseArchivedSources(const QUuid& /*containerID*/, const QList<NoteRecord>& /*restored*/) {}
};

/// All neighbours; each defaults to its no-op.
struct NoteStoreNeighbours {
    std::shared_ptr<NoteCloudSync> cloudSync = std::make_shared<NoteCloudSync>();
    std::shared_ptr<ContextExportScheduler> contextExport = std::make_shared<ContextExportScheduler>();
    std::shared_ptr<AgentAccessBridge> agentAccess = std::make_shared<AgentAccessBridge>();
    std::shared_ptr<TutorialNoteSeeder> tutorialSeeder = std::make_shared<TutorialNoteSeeder>();
    std::shared_ptr<AgentWriteInboxProcessor> agentWriteInbox = std::make_shared<AgentWriteInboxProcessor>();
    std::shared_ptr<NoteTrashMaintenance> trashMaintenance = std::make_shared<NoteTrashMaintenance>();
    std::shared_ptr<SharedNoteInboxImporter> sharedInbox = std::make_shared<SharedNoteInboxImporter>();
    std::shared_ptr<ArticleImportResumer> articleImports = std::make_shared<ArticleImportResumer>();
    std::shared_ptr<NoteRelationshipHooks> relationships = std::make_shared<NoteRelationshipHooks>();
};

} // namespace pinwharf
