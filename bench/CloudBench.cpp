// The cloud database on loopback (run through tests/support/run-isolated.sh --pg, which starts a throwaway
// server): the dates-only query a note sync starts with, over 10,000 note records with 1 KiB payloads (target:
// at most 150 ms), and one document sync round trip (fetch, merge, save) through the service's queue.
#include "cloud/CloudKitNoteSyncService.h"
#include "cloud/support/PgTestServer.h"
#include "platform/cloud/PostgresCloudDatabase.h"

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>

#include <qcorotask.h>

using namespace pinwharf;

namespace {

// Also the exact count the query has to return; a different total marks the run as failed.
constexpr int kCloudBenchNotes = 10000;

/// One database for the whole run, filled once.
const QString& cloudBenchDatabase()
{
    // A function-local static runs its initialiser on the first call, so both benches share one
    // filled database. That call needs the server, so callers check that it is available first.
    static const QString name = [] {
        const QString database = test::PgTestServer::instance().makeDatabase();
        PostgresCloudDatabase alice(
            *PostgresCloudDatabase::prepareConnection(test::PgTestServer::connection(database, QStringLiteral("alice"))));
        QList<CloudRecord> batch;
        for (int i = 0; i < kCloudBenchNotes; ++i) {
            CloudRecord record = CloudRecord::make(QStringLiteral("PinwharfNote"),
                                                   QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            record.setPayload(QByteArray(1024, char('a' + i % 26)));
            record.setField(QStringLiteral("updatedAt"), Date(800'000'000.0 + i));
            batch.append(record);
            // 10,000 records make exactly 25 batches of 400. The second condition sends the
            // remainder when the note count is not a multiple of 400.
            if (batch.size() == 400 || i == kCloudBenchNotes - 1) {
                // A partly filled database would make later figures meaningless, so the whole run
                // stops here.
                if (!alice.modifyRecords(batch, false))
                    std::abort();
                batch.clear();
            }
        }
        return database;
    }();
    return name;
}

// Follows the query through all its pages, so the time covers the complete answer and not just its
// first page.
void BM_CloudDatesOnlyQuery10k(benchmark::State& state)
{
    // Has to come before the first use of the shared database, which would otherwise try to create
    // it without a server.
    if (!test::PgTestServer::isAvailable()) {
        state.SkipWithError("needs a server: tests/support/run-isolated.sh --pg -- pinwharf_bench");
        return;
    }
    PostgresCloudDatabase alice(*PostgresCloudDatabase::prepareConnection(
        test::PgTestServer::connection(cloudBenchDatabase(), QStringLiteral("alice"))));
    // Naming the two date fields keeps the 1 KiB payloads out of the request. The records here set
    // updatedAt and leave deletedAt unset.
    const QStringList keys{QStringLiteral("updatedAt"), QStringLiteral("deletedAt")};
    for (auto _ : state) {
        qsizetype count = 0;
        CloudResult<CloudQueryPage> page = alice.queryRecords(QStringLiteral("PinwharfNote"), keys);
        // There are two ways out: a page without a cursor is the last one and breaks, while a
        // failed page ends the loop by its condition. The check after the loop tells them apart.
        while (page) {
            count += page->records.size();
            if (!page->cursor)
                break;
            page = alice.continueQuery(*page->cursor);
        }
        if (!page || count != kCloudBenchNotes)
            state.SkipWithError("query failed");
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_CloudDatesOnlyQuery10k)->Unit(benchmark::kMillisecond);

void BM_CloudDocumentSyncRoundTrip(benchmark::State& state)
{
    if (!test::PgTestServer::isAvailable()) {
        state.SkipWithError("needs a server: tests/support/run-isolated.sh --pg -- pinwharf_bench");
        return;
    }
    QTemporaryDir data;
    CloudKitNoteSyncService::Options options;
    options.connection = test::PgTestServer::connection(cloudBenchDatabase(), QStringLiteral("alice"));
    options.dataFolder = data.path();
    CloudKitNoteSyncService service(std::move(options));
    ReminderSubtaskArchive archive;
    // 50 groups with two subtasks each, one open and one done.
    for (int i = 0; i < 50; ++i) {
        ReminderSubtaskGroup group;
        group.reminderID = QStringLiteral("reminder-%1").arg(i);
        group.subtasks = {ReminderSubtask{QUuid::createUuid(), QStringLiteral("第一步"), false},
                          ReminderSubtask{QUuid::createUuid(), QStringLiteral("第二步"), true}};
        group.updatedAt = Date(1000 + i);
        archive.groups.append(group);
    }
    // Starts above the groups' own dates of 1000 to 1049, so the first change, at 2001, is already
    // newer than all of them.
    double tick = 2000;
    for (auto _ : state) {
        // A change every round, so every round fetches, merges and saves.
        archive.updatedAt = Date(++tick);
        // The archive and its first group get the same new date, and flipping a subtask below
        // makes the content differ as well as the date.
        archive.groups[0].updatedAt = Date(tick);
        archive.groups[0].subtasks[0].isCompleted = !archive.groups[0].subtasks[0].isCompleted;
        // The service returns a coroutine task. waitFor runs an event loop until it finishes, so
        // the timing covers the full trip and not just its start.
        CloudSyncResult<ReminderSubtaskArchive> result = QCoro::waitFor(service.syncReminderSubtasks(archive));
        // On success the merged archive replaces the local one, so the next change builds on what
        // the service returned.
        if (!result)
            state.SkipWithError("sync failed");
        else
            archive = std::move(*result);
    }
}
BENCHMARK(BM_CloudDocumentSyncRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace
