/*
 * Sets up a personal memory store for tests with a hand-driven clock, files in an isolated home, a
 * fake cloud and a counting export scheduler. A test typically seeds the archive, opens the store,
 * changes it, moves the clock, lets events run with settle, then compares the decoded files with
 * the store's profile. The fixture keeps the clock, cloud and scheduler it hands to the store, so
 * a test steers and inspects the same objects the store uses.
 */
#pragma once

#include "memory/PersonalMemoryStore.h"
#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "platform/Json.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <deque>

namespace pinwharf::test {

/// 2026-03-05T08:15:30Z.
inline constexpr Date kMemoryNow = Date(794391330.0);

/// A memory item with the fields the rules look at; the rest default.
inline PersonalMemoryItem memoryItem(const QString& statement, PersonalMemoryReviewStatus status = PersonalMemoryReviewStatus::pending,
                                     double updatedAt = 0, double confidence = 0.5, QList<QUuid> sources = {},
                                     PersonalMemoryCategory category = PersonalMemoryCategory::aboutMe)
{
    PersonalMemoryItem item;
    item.statement = statement;
    item.reviewStatus = status;
    // The offset is in seconds and may be negative: -100 gives a memory last touched 100 seconds
    // before the base time.
    item.updatedAt = kMemoryNow + updatedAt;
    item.firstObservedAt = kMemoryNow + updatedAt;
    item.lastObservedAt = kMemoryNow + updatedAt;
    item.confidence = confidence;
    item.sourceNoteIDs = std::move(sources);
    item.category = category;
    // Confirmed memories start active; pending and denied ones start as candidates. Tests that
    // need another pairing overwrite lifecycle after the call.
    item.lifecycle = status == PersonalMemoryReviewStatus::confirmed ? PersonalMemoryLifecycle::active
                                                                    : PersonalMemoryLifecycle::candidate;
    return item;
}

/// Written by an outside agent for a project.
inline PersonalMemoryItem agentProjectMemory(const QString& statement, double updatedAt, QList<QUuid> sources = {})
{
    PersonalMemoryItem item = memoryItem(statement, PersonalMemoryReviewStatus::pending, updatedAt, 0.5, std::move(sources));
    item.provenance = PersonalMemoryProvenance{};
    item.scope = PersonalMemoryScope::project;
    return item;
}

// Builds the note from numbers, so a memory that cites numberedID(n) points at it. personalNote(3,
// {4, 5}) has the ID of 3 and carries 4 and 5 as its original sources.
inline NoteRecord personalNote(int n, QList<int> mergedFrom = {})
{
    NoteRecord note;
    note.id = numberedID(n);
    for (int source : mergedFrom) {
        NoteOriginalSource original;
        original.id = numberedID(source);
        note.originalSources.append(original);
    }
    return note;
}

/// A cloud whose syncs wait until `finishNext` (or answer at once when `immediate`), answering `answer`.
class FakeMemoryCloud final : public PersonalMemoryCloudSync {
public:
    // The profile comes by value, so the coroutine frame holds its own copy while suspended. The
    // call is counted and recorded before the wait, which lets a test see a sync that has begun
    // but not ended.
    QCoro::Task<std::expected<PersonalMemoryProfile, QString>> syncPersonalMemoryProfile(PersonalMemoryProfile local) override
    {
        ++calls;
        sent.append(local);
        if (!immediate) {
            // The queue and the coroutine frame share ownership of the event, so finishNext may
            // drop its copy while the coroutine still needs it.
            auto gate = std::make_shared<AsyncEvent>();
            gates.push_back(gate);
            co_await *gate;
        }
        // Read after the wait, so a test can set failure or answer while the sync is held. A
        // failure wins over an answer, and without either the cloud echoes the profile it was
        // sent.
        if (failure)
            co_return std::unexpected(*failure);
        // A copy: the task's return takes what it is given by move.
        PersonalMemoryProfile reply = answer ? *answer : local;
        co_return reply;
    }
    // Releases the longest-waiting sync. At least one must be waiting, because front on an empty
    // deque is undefined.
    void finishNext()
    {
        auto gate = gates.front();
        gates.pop_front();
        gate->set();
    }

    int calls = 0;
    bool immediate = true;
    std::optional<QString> failure;
    std::optional<PersonalMemoryProfile> answer;
    QList<PersonalMemoryProfile> sent;
    std::deque<std::shared_ptr<AsyncEvent>> gates;
};

class RecordingExportScheduler final : public ContextExportScheduler {
public:
    void scheduleExport() override { ++requests; }
    int requests = 0;
};

/// Collects the log lines of one category ("PersonalMemoryArchive" unless named) while alive.
class MemoryLogCapture {
public:
    // Category and lines are static because Qt takes a plain function pointer as its message
    // handler. A new capture therefore clears what an earlier one collected, and captures should
    // not overlap.
    explicit MemoryLogCapture(const char* category = "PersonalMemoryArchive")
    {
        s_category = category;
        s_lines.clear();
        m_previous = qInstallMessageHandler(&MemoryLogCapture::handle);
    }
    ~MemoryLogCapture() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] const QStringList& lines() const { return s_lines; }
    void clear() { s_lines.clear(); }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (QByteArrayView(context.category) == s_category)
            s_lines.push_back(message);
    }
    static inline QByteArray s_category;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

/// Real files under an isolated home, a manual clock, a note store that loads nothing, a fake cloud and a
/// recording export scheduler. `open()` makes the memory store as the app would, over these.
class MemoryStoreTest : public ::testing::Test {
protected:
    MemoryStoreTest()
    {
        NoteStore::Environment notes;
        notes.clock = &clock;
        notes.dataFolder = dataFolder();
        notes.startLoad = false;
        notes.prepareDataDirectory = [] {};
        noteStore = std::make_unique<NoteStore>(std::move(notes));
    }

    [[nodiscard]] QString memoryFolder() const { return home.root() + u"/support/Pinwharf"_qs; }
    [[nodiscard]] QString dataFolder() const { return home.root() + u"/group/Pinwharf"_qs; }
    [[nodiscard]] QString archivePath() const { return memoryFolder() + u"/personal-memory.json"_qs; }
    [[nodiscard]] QString confirmedPath() const { return dataFolder() + u"/agent-confirmed-memory.json"_qs; }

    // Builds the new store before the assignment destroys the one it replaces, so a test that
    // wants the old store gone first calls store.reset(). The archive is read during construction,
    // so seed it before this call.
    PersonalMemoryStore& open(std::optional<PersonalMemoryArchiveIO> io = std::nullopt,
                              QByteArray zone = QByteArrayLiteral("Asia/Shanghai"))
    {
        PersonalMemoryStore::Environment environment;
        environment.clock = &clock;
        environment.noteStore = noteStore.get();
        environment.memoryFolder = memoryFolder();
        environment.dataFolder = dataFolder();
        environment.io = std::move(io);
        environment.cloud = cloud;
        environment.exportScheduler = exports;
        environment.calendar = ZonedCalendar(zone);
        store = std::make_unique<PersonalMemoryStore>(std::move(environment));
        return *store;
    }

    void setNotes(QList<NoteRecord> notes)
    {
        noteStore->setNotes(std::move(notes));
        noteStore->reindexNotes();
    }

    void writeArchive(const PersonalMemoryProfile& profile)
    {
        QDir().mkpath(memoryFolder());
        writeFile(archivePath(), toCompactJson(profile.toJson()));
    }

    [[nodiscard]] PersonalMemoryProfile archivedProfile() const
    {
        auto decoded = decodeJson<PersonalMemoryProfile>(readFile(archivePath()));
        EXPECT_TRUE(decoded.has_value());
        return decoded ? *decoded : PersonalMemoryProfile();
    }

    [[nodiscard]] QList<PersonalMemoryItem> confirmedFile() const
    {
        auto decoded = decodeJson<QList<PersonalMemoryItem>>(readFile(confirmedPath()));
        EXPECT_TRUE(decoded.has_value());
        return decoded ? *decoded : QList<PersonalMemoryItem>();
    }

    /// Lets queued events and resumed coroutines run.
    static void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }

    // Members are destroyed in reverse order, so the memory store goes first, while the clock,
    // note store and home it was given still exist. Keep it declared last.
    IsolatedHome home;
    ManualClock clock{kMemoryNow};
    std::unique_ptr<NoteStore> noteStore;
    std::shared_ptr<FakeMemoryCloud> cloud = std::make_shared<FakeMemoryCloud>();
    std::shared_ptr<RecordingExportScheduler> exports = std::make_shared<RecordingExportScheduler>();
    std::unique_ptr<PersonalMemoryStore> store;
};

} // namespace pinwharf::test
