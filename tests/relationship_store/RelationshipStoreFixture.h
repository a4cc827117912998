/*
 * Gives tests a real relationship store on a temporary folder, surrounded by neighbours that
 * record what is asked of them. start builds the store from the fixture's members, so a test sets
 * up the cloud, the defaults or an archive file first and starts afterwards, then calls settle
 * before it looks at the disk. Starting again drops the old store but keeps folder, defaults and
 * clock, which is how a restart is played. The builder functions supply profiles, links and
 * archives with predictable ids and dates.
 */
#pragma once

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <optional>

namespace pinwharf::test {

struct RecordingExport : ContextExportScheduler {
    int exports = 0;
    void scheduleExport() override { ++exports; }
};

// Inactive until a test says otherwise. Both counters rise whatever active holds, so an unwanted
// call is seen too.
struct RecordingAgentBridge : AgentAccessBridge {
    bool active = false;
    int deviceSyncs = 0;
    int cloudSyncs = 0;
    bool isActive() const override { return active; }
    void syncDeviceNotes() override { ++deviceSyncs; }
    void syncCloudNotes() override { ++cloudSyncs; }
};

/// Answers with `answer`, or fails when there is none; remembers what it was sent. With a `gate`, answers once
/// the gate is set.
struct ScriptedRelationshipCloud : RelationshipCloudSync {
    std::optional<NoteRelationshipArchive> answer;
    std::optional<NoteRelationshipArchive> sent;
    std::shared_ptr<AsyncEvent> gate;
    QCoro::Task<std::expected<NoteRelationshipArchive, QString>>
    syncNoteRelationships(NoteRelationshipArchive archive, QSet<QUuid>) override
    {
        // Stored before the wait, so a test can look at what was sent while the answer is still
        // held back.
        sent = archive;
        if (gate)
            co_await *gate;
        // Read after the gate, so a test may still set the answer while the call waits.
        if (answer)
            co_return *answer;
        co_return std::unexpected(QStringLiteral("offline"));
    }
};

inline NoteRelationshipProfile relationshipProfile(int n, const QStringList& topics, double generatedAt = 100)
{
    NoteRelationshipProfile p;
    p.noteID = numberedID(n);
    p.contentSignature = QStringLiteral("sig%1").arg(n);
    p.summary = QStringLiteral("summary %1").arg(n);
    p.topics = topics;
    p.generatedAt = Date(generatedAt);
    return p;
}

inline NoteRelationship relationshipBetween(int a, int b, double strength, double updatedAt = 200)
{
    NoteRelationship r;
    r.firstNoteID = numberedID(a);
    r.secondNoteID = numberedID(b);
    // Built from both note ids, so these have to be set first; a test can then find the link again
    // through makeID.
    r.id = NoteRelationship::makeID(r.firstNoteID, r.secondNoteID);
    r.topic = QStringLiteral("Work");
    r.strength = strength;
    r.judgment = QStringLiteral("same project");
    r.updatedAt = Date(updatedAt);
    return r;
}

/// Notes 1–3 profiled, related 1–2 and 2–3: canonical and current.
inline NoteRelationshipArchive smallRelationshipArchive()
{
    // The default dates put the profiles at 100, the links at 200 and the archive at 300, so no
    // part is newer than the whole. Notes 1 and 3 are left without a direct link.
    NoteRelationshipArchive archive;
    archive.profiles = {relationshipProfile(1, {QStringLiteral("Work")}), relationshipProfile(2, {QStringLiteral("Work")}),
                        relationshipProfile(3, {QStringLiteral("Work")})};
    archive.relationships = {relationshipBetween(1, 2, 0.8), relationshipBetween(2, 3, 0.6)};
    archive.processedMilestone = 30;
    archive.updatedAt = Date(300);
    return archive;
}

/// A store over a private data folder and defaults file, on a manual clock, with recording neighbours.
class RelationshipStoreTest : public ::testing::Test {
protected:
    RelationshipStoreTest()
    {
        // Done in the constructor, so the folder exists before a test writes an archive into it or
        // starts a store.
        EXPECT_TRUE(makePrivateDirectories(dataFolder()));
    }

    QString dataFolder() const { return m_dir.filePath(QStringLiteral("data")); }
    QString filePath() const { return dataFolder() + QStringLiteral("/note-relationships.json"); }
    QStringList corruptCopies() const
    {
        return QDir(dataFolder()).entryList({QStringLiteral("note-relationships-corrupted-*.json")}, QDir::Files);
    }

    void writeArchiveFile(const NoteRelationshipArchive& archive) { writeFile(filePath(), archive.toDocument()); }
    [[nodiscard]] std::optional<NoteRelationshipArchive> archiveOnDisk() const
    {
        // An unreadable file and one that cannot be decoded both give none; corruptCopies helps to
        // tell them apart when the store has set a copy aside.
        auto bytes = readWholeFile(filePath());
        if (!bytes)
            return std::nullopt;
        auto decoded = NoteRelationshipArchive::fromDocument(*bytes);
        return decoded ? std::optional(*decoded) : std::nullopt;
    }

    /// A new store (dropping the previous one); waits for its load unless told not to.
    NoteRelationshipStore& start(bool waitForLoad = true)
    {
        // The old store is gone before the new one opens the same files.
        store.reset();
        NoteRelationshipStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        env.defaults = &defaults;
        env.cloud = cloud;
        env.contextExport = exports;
        env.agentAccess = agent;
        // Empty unless the test assigns it before start.
        env.corruptCopyWriter = copyWriter;
        store = std::make_unique<NoteRelationshipStore>(std::move(env));
        if (waitForLoad) {
            EXPECT_TRUE(waitUntil([&] { return store->isLoaded(); }));
        }
        return *store;
    }

    /// Lets the save queue and the GUI thread finish what they were handed.
    void settle()
    {
        // Each round waits for the queue and then delivers events. Either side may hand new work
        // to the other, which a single round would not catch.
        for (int i = 0; i < 3; ++i) {
            store->persistenceQueue().sync([] {});
            QCoreApplication::processEvents();
        }
    }

    // The order matters: defaults takes its path from m_dir, and store comes last so that it is
    // destroyed before the clock and the defaults it points to.
    QTemporaryDir m_dir;
    ManualClock clock{Date(700'000'000)};
    UserDefaults defaults{m_dir.filePath(QStringLiteral("defaults.json"))};
    std::shared_ptr<RecordingExport> exports = std::make_shared<RecordingExport>();
    std::shared_ptr<RecordingAgentBridge> agent = std::make_shared<RecordingAgentBridge>();
    std::shared_ptr<ScriptedRelationshipCloud> cloud = std::make_shared<ScriptedRelationshipCloud>();
    RelationshipFileWriter copyWriter;
    std::unique_ptr<NoteRelationshipStore> store;
};

} // namespace pinwharf::test
