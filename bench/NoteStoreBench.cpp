// The note store's hot paths with 10,000 notes of typical size.
#include "platform/FileSystem.h"
#include "platform/richtext/RtfWriter.h"
#include "storage/NoteArchivePersistenceCoordinator.h"
#include "storage/NoteDiskLoader.h"
#include "BenchNoteStore.h"
#include "storage/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

constexpr int kNotes = 10000;

/// A title of about 20 characters, a body of about 160 characters with a link, three tags.
QList<NoteRecord> typicalNotes()
{
    QList<NoteRecord> notes;
    notes.reserve(kNotes);
    for (int i = 0; i < kNotes; ++i) {
        NoteRecord n;
        n.title = QStringLiteral("随手记标题 %1 今天的会议纪要").arg(i);
        QString body;
        for (int k = 0; k < 6; ++k)
            body += QStringLiteral("今天和团队讨论了第%1个方案，记下要点。 ").arg(k);
        body += QStringLiteral("参考 https://example.com/page/%1").arg(i);
        n.richTextData = writeRtf(AttributedText(body));
        n.tags = {QStringLiteral("工作"), QStringLiteral("会议"), QStringLiteral("项目")};
        n.syncUpdatedAt = Date(700000000 - i);
        n.createdAt = n.syncUpdatedAt;
        notes.push_back(std::move(n));
    }
    return notes;
}

const QList<NoteRecord>& sharedNotes()
{
    static const QList<NoteRecord> notes = typicalNotes();
    return notes;
}

void BM_LoadAndDecodeNotesFile(benchmark::State& state)
{
    const QByteArray bytes = encodeJson(sharedNotes());
    for (auto _ : state) {
        auto notes = decodeJson<QList<NoteRecord>>(bytes);
        benchmark::DoNotOptimize(notes);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_LoadAndDecodeNotesFile)->Unit(benchmark::kMillisecond);

/// The start-up read: "notes.json" mapped and decoded by the store's disk loader, its pages given back as
/// the decode passes them.
void BM_DiskLoaderReadsNotesFile(benchmark::State& state)
{
    QTemporaryDir dir;
    ManualClock clock;
    const NoteArchivePaths paths = NoteArchivePaths::inFolder(dir.path());
    const QByteArray bytes = encodeJson(sharedNotes());
    if (!writeFileAtomically(paths.notes, bytes)) {
        state.SkipWithError("cannot write notes.json");
        return;
    }
    const NoteDiskLoader loader(paths, clock);
    for (auto _ : state) {
        DiskLoadResult result = loader.readDiskLoadResult();
        benchmark::DoNotOptimize(result);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_DiskLoaderReadsNotesFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullSave(benchmark::State& state)
{
    QTemporaryDir dir;
    ManualClock clock;
    SerialQueue queue(QStringLiteral("Pinwharf.note-persistence"), clock);
    QObject context;
    auto coordinator = NoteArchivePersistenceCoordinator::create(queue, clock, NoteArchivePaths::inFolder(dir.path()),
                                                                 &context);
    qint64 revision = 0;
    for (auto _ : state) {
        coordinator->schedule({sharedNotes(), {}, {}, ++revision}, [](const auto&) {});
        clock.advance(NoteArchivePersistenceCoordinator::writeDelaySeconds);
        queue.sync([] {});
    }
}
BENCHMARK(BM_FullSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditOnGuiThread(benchmark::State& state)
{
    QTemporaryDir dir;
    ManualClock clock;
    if (!writeFileAtomically(dir.filePath(QStringLiteral("notes.json")), encodeJson(sharedNotes()))) {
        state.SkipWithError("cannot write notes.json");
        return;
    }
    NoteStore::Environment env;
    env.clock = &clock;
    env.dataFolder = dir.path();
    env.prepareDataDirectory = [] {};
    NoteStore store(std::move(env));
    bench::waitForDiskLoad(store);
    const QUuid id = store.notes().at(5000).id;
    int i = 0;
    for (auto _ : state) {
        store.updateNoteContent(id, QStringLiteral("标题"), AttributedText(QStringLiteral("正在输入的内容 %1").arg(++i)),
                                NoteContentEditor::makeUserEditor(clock.now()));
        // Drops the cancelled snapshot and sync timers with the lists they hold, as a real timer does.
        clock.advance(0);
    }
    clock.advance(1);
    store.localPersistenceQueue().sync([] {});
}
BENCHMARK(BM_EditOnGuiThread)->Unit(benchmark::kMicrosecond);

} // namespace
