#pragma once

#include "model/ContextRecords.h"
#include "model/NoteRecord.h"
#include "model/PersonalMemory.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/Logging.h"
#include "platform/SerialQueue.h"
#include "relationships/NoteRelationshipArchive.h"
#include "storage/NoteStoreNeighbours.h"

#include <QtCore/QHash>
#include <QtCore/QObject>

#include <qcorotask.h>

#include <functional>
#include <memory>

namespace pinwharf {

class NoteStore;
class PersonalMemoryStore;

PINWHARF_DECLARE_LOGGING_CATEGORY(lcContextHub)

/// What the app knows that may help with a task: notes, memories and star-map relationships as context
/// results, ranked for a query, recalled as prompt text for the app's own AI requests, and exported to
/// "context-export.v1.json" for agent tools. Lives on the GUI thread; reads the stores at each call.
class ContextHub : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `NoteStore::shared()`.
        NoteStore* noteStore = nullptr;
        /// Default `PersonalMemoryStore::shared()`.
        PersonalMemoryStore* memoryStore = nullptr;
        /// Default: the shared relationship store's archive.
        std::function<NoteRelationshipArchive()> relationshipArchive;
        /// Default: the stored collection handoffs of the standard defaults, read afresh.
        std::function<QHash<QString, ProjectHandoff>()> storedHandoffs;
        /// Folder of the export; default `appDataDirectoryURL()`.
        QString dataFolder;
        /// Runs on the worker as each build starts (tests hold a build with it).
        std::function<void()> buildStarting;
    };

    /// The copies an export run is built from, taken on the GUI thread.
    struct ExportInputs {
        QList<NoteRecord> notes;
        QList<PersonalMemoryItem> memoryItems;
        NoteRelationshipArchive archive;
        QHash<QUuid, PackedBytes> reviewRichTextDataByNoteID;
        QHash<QUuid, QString> reviewPlainTextByNoteID;
        QHash<QString, ProjectHandoff> storedHandoffs;
        Date generatedAt;
    };

    static constexpr double exportDelaySeconds = 0.25;
    static constexpr char exportFileName[] = "context-export.v1.json";
    static constexpr char promptConsumer[] = "kelvo-app-prompt";
    static constexpr char promptHeader[] = "可召回的结构化记忆（仅作辅助，不视为用户原话）：";

    explicit ContextHub(Environment environment, QObject* parent = nullptr);
    ~ContextHub() override;

    /// The process-wide hub: the one installed with `setShared`, else one made on first use.
    [[nodiscard]] static ContextHub& shared();
    static void setShared(ContextHub* hub);

    /// The results `query` may see, best first. A blank purpose or consumer or another policy refuses it: one
    /// "event=context_query_denied" line and nothing. Agent project memories are left out when asked.
    [[nodiscard]] QList<ContextResult> query(const ContextQuery& query, bool excludeAgentProjectMemories);

    /// The confirmed memories (global, no agent project memories) recalled for the app's own prompt, one line
    /// each under `promptHeader`, e.g. "- [interestsAndPreferences | 用户明确表达] likes running：runs on
    /// weekends"; "" when nothing is recalled. `limit` is clamped to 1…100.
    [[nodiscard]] QString recallPromptContext(const QString& queryText, const QString& purpose, qint64 limit, Date asOf);

    // ---- Export ----------------------------------------------------------------------------------

    /// Asks for an export: one run 0.25 s after the first request of a burst; requests during a run cause
    /// exactly one more. While the note store's notes are not trusted the request waits for the load that
    /// makes them so.
    void scheduleExport();
    [[nodiscard]] bool isExportRunning() const { return m_exportTaskRunning; }
    [[nodiscard]] bool needsExport() const { return m_needsExport; }
    [[nodiscard]] QString exportFileURL() const;

    [[nodiscard]] ExportInputs gatherExportInputs() const;
    /// The compact export with sorted keys and whole-second ISO 8601 dates, handed to `sink` in chunks (its
    /// results run to tens of megabytes; a few thousand are held written at a time). Pure; any thread, and it
    /// writes the results on several. A body that cannot be read has the words that say why in place of its text
    /// (`reviewedBody`), never an empty text. False when a body could not be unpacked now: the export is written
    /// all the same, and the next run writes it again. Encoding cannot fail: every number in the records is
    /// finite.
    [[nodiscard]] static bool writeExportData(const ExportInputs& inputs,
                                              const std::function<void(QByteArrayView)>& sink);
    /// The whole export in memory; `complete` as `writeExportData` answers.
    [[nodiscard]] static QByteArray buildExportData(const ExportInputs& inputs, bool* complete = nullptr);
    /// What the export's text is made with besides its inputs: a release that changes any of it must write the
    /// file anew even though no note changed.
    struct ExportFormat {
        QString schemaVersion;
        ContextPolicyVersion policyVersion;
        /// The length the candidates cut snippets to.
        qsizetype snippetLength = 0;
        /// The words that stand for bodies that cannot be read, in the app language.
        QString unreadableBodyWords;

        /// This build's.
        [[nodiscard]] static ExportFormat current();
    };
    /// What the export's content depends on, other than the time: the notes, memories, relationship archive,
    /// stored handoffs and the export's format (not the review snapshots, which only spare decoding). Pure; any
    /// thread, and it hashes the notes on several. The same inputs give the same digest in every process.
    [[nodiscard]] static QByteArray exportInputsDigest(const ExportInputs& inputs,
                                                       const ExportFormat& format = ExportFormat::current());
    /// True when the file at `path` is the export written from inputs with `digest` and untouched since: its
    /// mark (set by `markExportFile`) names the digest, its size and its modification date.
    [[nodiscard]] static bool exportFileMatches(const QString& path, const QByteArray& digest);
    static void markExportFile(const QString& path, const QByteArray& digest);
    /// Puts the written file in place atomically (0600), then sets its modification date, not following a
    /// symlink.
    [[nodiscard]] static FileResult<> commitExportFile(AtomicFileWrite& file, const QString& path, Date generatedAt);

    /// The scheduler the note, memory and relationship stores are given: it asks `shared()` at each request.
    [[nodiscard]] static std::shared_ptr<ContextExportScheduler> sharedExportScheduler();

Q_SIGNALS:
    /// A run began gathering (after its 0.25 s wait).
    void exportRunStarted();
    /// A run ended; `written` is false when its data was dropped or a step failed, or when the file on disk
    /// was already made from the same inputs (the run then builds nothing).
    void exportRunFinished(bool written);

private:
    struct InputsCheck;
    QCoro::Task<void> exportLoop();
    void startInputsCheck();
    QCoro::Task<bool> exportContext();
    NoteStore& noteStore() const;
    PersonalMemoryStore& memoryStore() const;
    [[nodiscard]] NoteRelationshipArchive relationshipArchive() const;

    Environment m_env;
    Clock& m_clock;
    SerialQueue m_worker;
    bool m_exportTaskRunning = false;
    bool m_needsExport = false;
    bool m_isExportWaitingForNotes = false;
    /// The digest of the inputs as a wait began, made on the worker while the wait runs.
    std::shared_ptr<InputsCheck> m_inputsCheck;
};

} // namespace pinwharf
