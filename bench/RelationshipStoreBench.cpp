// The relationship store's file with a heavy user's archive: 10,000 profiles and 25,000 relationships. The load
// reads, decodes and canonicalises on the store's queue and hands the result to the GUI thread; a save encodes
// and writes on the queue.
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "relationships/NoteRelationship.h"
#include "relationships/store/NoteRelationshipStore.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

constexpr int kStoreBenchProfiles = 10000;

QUuid storeBenchNoteID(int i)
{
    return QUuid(uint(0x20000000 + i * 7919), ushort(i), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, uchar(i % 251));
}

NoteRelationshipArchive storeBenchArchive()
{
    NoteRelationshipArchive archive;
    for (int i = 0; i < kStoreBenchProfiles; ++i) {
        NoteRelationshipProfile p;
        p.noteID = storeBenchNoteID(i);
        p.contentSignature = QString::number(i * 31, 16).rightJustified(64, u'0');
        p.summary = QStringLiteral("第 %1 条笔记的摘要：会议纪要、读书笔记和一些待办").arg(i);
        p.topics = {QStringLiteral("主题 %1").arg(i % 300), QStringLiteral("主题 %1").arg((i + 7) % 300)};
        p.generatedAt = Date(800'000'000.0 + i);
        archive.profiles.append(p);
    }
    // The next two notes for every note and the third for every other: 25,000 relationships.
    for (int i = 0; i < kStoreBenchProfiles; ++i) {
        for (int step = 1; step <= 3; ++step) {
            if (step == 3 && i % 2 == 1)
                continue;
            NoteRelationship r;
            r.firstNoteID = storeBenchNoteID(i);
            r.secondNoteID = storeBenchNoteID((i + step) % kStoreBenchProfiles);
            r.id = NoteRelationship::makeID(r.firstNoteID, r.secondNoteID);
            r.topic = QStringLiteral("主题 %1").arg(i % 300);
            r.strength = 0.55 + 0.4 * double((i * 13 + step) % 100) / 100.0;
            r.judgment = QStringLiteral("同一个项目的不同阶段");
            r.explanation = QStringLiteral("两条笔记都在讨论第 %1 个项目的进度与风险。").arg(i % 97);
            r.updatedAt = Date(900'000'000.0 + i);
            archive.relationships.append(r);
        }
    }
    archive.updatedAt = Date(900'100'000.0);
    return NoteRelationshipArchive::canonicalizeTopics({}, archive);
}

struct StoreBenchFolder {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QString::fromLatin1(NoteRelationshipStore::fileName)); }
    StoreBenchFolder()
    {
        if (!writeRelationshipArchiveFile(path(), storeBenchArchive()))
            std::abort();
    }
};

void BM_RelationshipStoreLoadOnQueue(benchmark::State& state)
{
    StoreBenchFolder folder;
    const RelationshipFileWriter noCopy = [](const QString&, const QByteArray&) -> FileResult<> { return {}; };
    for (auto _ : state) {
        RelationshipArchiveFileLoad load = readRelationshipArchiveFile(folder.path(), Date(0), noCopy);
        if (!load.archive || load.rewrote)
            state.SkipWithError("the archive did not load as it was written");
        benchmark::DoNotOptimize(load);
    }
}
BENCHMARK(BM_RelationshipStoreLoadOnQueue)->Unit(benchmark::kMillisecond);

/// Only the GUI thread's turn that applies the loaded archive: the event-loop passes while the queue works
/// are not counted.
void BM_RelationshipStoreLoadApplyOnGuiThread(benchmark::State& state)
{
    StoreBenchFolder folder;
    UserDefaults defaults(folder.dir.filePath(QStringLiteral("defaults.json")));
    ManualClock clock;
    for (auto _ : state) {
        NoteRelationshipStore::Environment env;
        env.clock = &clock;
        env.dataFolder = folder.dir.path();
        env.defaults = &defaults;
        NoteRelationshipStore store(std::move(env));
        double applying = 0;
        while (!store.isLoaded()) {
            QElapsedTimer pass;
            pass.start();
            QCoreApplication::processEvents();
            if (store.isLoaded())
                applying = double(pass.nsecsElapsed()) / 1e9;
        }
        state.SetIterationTime(applying);
    }
}
// Fixed iterations: the counted time is tiny next to each iteration's load, which is timed above.
BENCHMARK(BM_RelationshipStoreLoadApplyOnGuiThread)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_RelationshipStoreSaveOnQueue(benchmark::State& state)
{
    StoreBenchFolder folder;
    const NoteRelationshipArchive archive = storeBenchArchive();
    for (auto _ : state) {
        if (!writeRelationshipArchiveFile(folder.path(), archive))
            state.SkipWithError("the write failed");
    }
}
BENCHMARK(BM_RelationshipStoreSaveOnQueue)->Unit(benchmark::kMillisecond);

} // namespace
