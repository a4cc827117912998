/*
 * Shared ground for tests that need a whole note store. The fixture builds the store over an
 * isolated home with a manual clock, a notes writer that records its attempts, and neighbours that
 * only count their calls. A test usually writes a notes file, opens the store, acts on it, and
 * advances virtual time so that delayed writes reach the disk. Nothing is open until open() is
 * called, and settle() and advance() need an open store.
 */
#pragma once

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "storage/DataDirectory.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <atomic>
#include <mutex>

namespace pinwharf::test {

/// Records every write of "notes.json" (its virtual time) and fails on demand.
class RecordingNotesWriter {
public:
    explicit RecordingNotesWriter(Clock& clock) : m_clock(clock) {}

    // The returned function refers to this recorder, so the recorder must outlive the store that
    // is given it.
    NoteArchivePersistenceCoordinator::NotesFileWriter writer()
    {
        return [this](const QString& path, const QByteArray& bytes) -> FileResult<> {
            {
                // Recorded before the failure check, so failed attempts count too. The lock covers
                // only the list and is released before the file is written.
                std::lock_guard lock(m_mutex);
                m_attempts.push_back(m_clock.now().referenceSeconds());
            }
            if (m_failing)
                return fileFailure(FileError::make(FileError::Code::io, path, QStringLiteral("injected failure")));
            return NoteArchivePersistenceCoordinator::writeFileAtomically(path, bytes);
        };
    }
    void setFailing(bool failing) { m_failing = failing; }
    // Returns a copy made under the lock, because a write on another thread may add to the list
    // meanwhile.
    [[nodiscard]] std::vector<double> attempts() const
    {
        std::lock_guard lock(m_mutex);
        return m_attempts;
    }
    [[nodiscard]] size_t count() const { return attempts().size(); }

private:
    Clock& m_clock;
    mutable std::mutex m_mutex;
    std::vector<double> m_attempts;
    std::atomic<bool> m_failing{false};
};

struct RecordingCloudSync : NoteCloudSync {
    int syncs = 0;
    // The body does not suspend, and a QCoro task starts at once, so the count has risen by the
    // time the call returns.
    QCoro::Task<void> syncWithCloud(NoteStore&, std::optional<QString>) override
    {
        ++syncs;
        co_return;
    }
};
struct RecordingContextExport : ContextExportScheduler {
    int exports = 0;
    void scheduleExport() override { ++exports; }
};
struct RecordingAgentInbox : AgentWriteInboxProcessor {
    int runs = 0;
    void processAgentWriteInbox(NoteStore&) override { ++runs; }
};
struct RecordingTrash : NoteTrashMaintenance {
    int purges = 0;
    void purgeExpiredTrash(NoteStore&, bool, Date) override { ++purges; }
};

/// A store over a private data folder, driven by a manual clock.
class NoteStoreFixture : public ::testing::Test {
protected:
    NoteStoreFixture() : writes(clock) { Clock::setShared(&clock); }
    ~NoteStoreFixture() override
    {
        // The store uses the clock and the writer, so it is destroyed before the shared clock is
        // taken away.
        store.reset();
        Clock::setShared(nullptr);
    }

    QString dataFolder() const { return appDataDirectoryURL(); }
    QString notesPath() const { return dataFolder() + QStringLiteral("/notes.json"); }
    // Without a name this is the folder itself, with a slash at the end.
    QString recoveryPath(const QString& name = {}) const { return dataFolder() + QStringLiteral("/Recovery/") + name; }

    /// Creates the store and waits until its first load has been applied.
    NoteStore& open()
    {
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        env.notesFileWriter = writes.writer();
        // The fixture keeps its own pointers to the neighbours, so a test can read their counts
        // while the store uses them.
        env.neighbours.cloudSync = cloud;
        env.neighbours.contextExport = contextExport;
        env.neighbours.agentWriteInbox = agentInbox;
        env.neighbours.trashMaintenance = trash;
        // On a second call the new store is built before the old one is destroyed. A test that
        // needs the old one gone first resets it itself.
        store = std::make_unique<NoteStore>(std::move(env));
        EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        return *store;
    }

    /// Lets the persistence queue and the GUI thread finish what they were handed.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            store->localPersistenceQueue().sync([] {});
            QCoreApplication::processEvents();
        }
    }

    /// Moves virtual time in small steps, settling after each.
    void advance(double seconds, double step = 0.01)
    {
        for (double done = 0; done < seconds - 1e-9; done += step) {
            // The last step is shortened to land on the requested time: 0.025 with the default
            // step moves by 0.01, 0.01 and 0.005.
            clock.advance(std::min(step, seconds - done));
            settle();
        }
    }

    [[nodiscard]] QList<NoteRecord> notesOnDisk() const
    {
        auto bytes = readWholeFile(notesPath());
        // A file that is not there gives an empty list quietly; one that does not decode also
        // fails the test.
        if (!bytes)
            return {};
        auto notes = decodeJson<QList<NoteRecord>>(*bytes);
        EXPECT_TRUE(notes.has_value());
        return notes ? *notes : QList<NoteRecord>{};
    }

    static NoteRecord makeNote(const QString& title, double updatedAt, bool pinned = false)
    {
        NoteRecord note;
        note.title = title;
        note.syncUpdatedAt = Date(updatedAt);
        note.createdAt = Date(updatedAt);
        note.isPinned = pinned;
        return note;
    }

    void writeNotesFile(const QList<NoteRecord>& notes)
    {
        // The store may not have made its folder yet. A failed assertion here ends only this
        // helper, not the calling test.
        ASSERT_TRUE(makePrivateDirectories(dataFolder()));
        ASSERT_TRUE(writeFileAtomically(notesPath(), encodeJson(notes)));
    }

    // Declared first, so it is set up before the other members and taken down after them.
    IsolatedHome home;
    ManualClock clock{Date(700000000)};
    RecordingNotesWriter writes;
    std::shared_ptr<RecordingCloudSync> cloud = std::make_shared<RecordingCloudSync>();
    std::shared_ptr<RecordingContextExport> contextExport = std::make_shared<RecordingContextExport>();
    std::shared_ptr<RecordingAgentInbox> agentInbox = std::make_shared<RecordingAgentInbox>();
    std::shared_ptr<RecordingTrash> trash = std::make_shared<RecordingTrash>();
    std::unique_ptr<NoteStore> store;
};

} // namespace pinwharf::test
