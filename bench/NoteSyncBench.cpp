// The note sync with 10,000 notes: a sync where nothing changed (the dates-only query and the version cache, on
// loopback; target at most 1 s; run through tests/support/run-isolated.sh --pg), and applying a merged result
// with one changed note on the GUI thread (target at most 50 ms).
#include "cloud/NoteCloudSyncDriver.h"
#include "cloud/NoteRecordExchange.h"
#include "cloud/support/PgTestServer.h"
#include "platform/FileSystem.h"
#include "platform/cloud/PostgresCloudDatabase.h"
#include "BenchNoteStore.h"
#include "storage/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

constexpr int kSyncBenchNotes = 10000;

QList<NoteRecord> syncBenchNotes()
{
    QList<NoteRecord> notes;
    notes.reserve(kSyncBenchNotes);
    for (int i = 0; i < kSyncBenchNotes; ++i) {
        NoteRecord n;
        n.title = QStringLiteral("随手记 %1").arg(i);
        // Bodies are 600 bytes of one letter, which changes from note to note and repeats after
        // 26.
        n.richTextData = QByteArray(600, char('a' + i % 26));
        // Note 0 is the newest, and each later note is one second older.
        n.syncUpdatedAt = Date(700000000 - i);
        n.createdAt = n.syncUpdatedAt;
        notes.push_back(std::move(n));
    }
    return notes;
}

// Measures a repeated sync against a real server. The first sync runs outside the loop, and the
// later ones reuse its connection, state and notes, so they find nothing to send.
void BM_NoteSyncUnchanged10k(benchmark::State& state)
{
    if (!test::PgTestServer::isAvailable()) {
        state.SkipWithError("needs a server: tests/support/run-isolated.sh --pg -- pinwharf_bench");
        return;
    }
    // A database of its own for each call, so the first sync does not meet notes left by an
    // earlier one.
    const QString database = test::PgTestServer::instance().makeDatabase();
    // The prepared connection is dereferenced without a check, so the server must be reachable by
    // now.
    PostgresCloudDatabase alice(
        *PostgresCloudDatabase::prepareConnection(test::PgTestServer::connection(database, QStringLiteral("alice"))));
    QTemporaryDir data;
    NoteSyncState syncState;
    syncState.confirmed = ConfirmedNoteVersions(data.path());
    const QList<NoteRecord> notes = syncBenchNotes();
    // A fixed time equal to the newest note's date, so no note lies in the future and every round
    // sees the same moment.
    const auto now = [] { return Date(700000000); };
    // The first sync uploads everything and fills the cache.
    if (!syncNotesBlocking(alice, syncState, notes, {}, std::nullopt, now)) {
        state.SkipWithError("first sync failed");
        return;
    }
    for (auto _ : state) {
        CloudSyncResult<NoteCloudSnapshot> result = syncNotesBlocking(alice, syncState, notes, {}, std::nullopt, now);
        // A sync counts as good only if the snapshot still holds all 10,000 notes.
        if (!result || result->notes.size() != kSyncBenchNotes)
            state.SkipWithError("sync failed");
        benchmark::DoNotOptimize(result);
    }
}
// Wall time is used because much of a sync is spent waiting for the server, which CPU time would
// leave out.
BENCHMARK(BM_NoteSyncUnchanged10k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoteSyncApplyResult10k(benchmark::State& state)
{
    QTemporaryDir dir;
    ManualClock clock(Date(700000000));
    QList<NoteRecord> notes = syncBenchNotes();
    // The file has to be in place before the store is made, since the store loads its notes from
    // it.
    if (!writeFileAtomically(dir.filePath(QStringLiteral("notes.json")), encodeJson(notes))) {
        state.SkipWithError("cannot write notes.json");
        return;
    }
    NoteStore::Environment env;
    env.clock = &clock;
    env.dataFolder = dir.path();
    env.prepareDataDirectory = [] {};
    NoteStore store(std::move(env));
    bench::waitForDiskLoad(store);
    auto driver = std::make_shared<NoteCloudSyncDriver>(std::make_shared<CloudKitNoteSyncService>(
        CloudKitNoteSyncService::Options{.dataFolder = dir.path()}));
    NoteCloudSnapshot snapshot;
    // Starting from the store's own notes keeps their ids, so the snapshot differs from the store
    // only in the note edited below.
    snapshot.notes = store.notes();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The counter makes the title new in each round; with the same title again, later rounds
        // would have no change to apply.
        snapshot.notes[5000].title = QStringLiteral("改过 %1").arg(++i);
        state.ResumeTiming();
        driver->applyResult(store, snapshot);
        state.PauseTiming();
        // Lets the clock handle its timers between rounds, so they do not pile up, and keeps that
        // work out of the measured time.
        clock.advance(0);
        state.ResumeTiming();
    }
    // Moves the clock on so that delayed work can come due, then waits for the save queue, so that
    // writes already queued are done before the store and its folder go away.
    clock.advance(1);
    store.localPersistenceQueue().sync([] {});
}
BENCHMARK(BM_NoteSyncApplyResult10k)->Unit(benchmark::kMillisecond);

} // namespace
