// The note store's hot paths with 10,000 notes of typical size.
#include "platform/FileSystem.h"
#include "platform/Parallel.h"
#include "platform/richtext/RtfWriter.h"
#include "storage/NoteArchivePersistenceCoordinator.h"
#include "storage/NoteBodyText.h"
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
    qint64 bodies = 0;
    qint64 held = 0;
    for (auto _ : state) {
        DiskLoadResult result = loader.readDiskLoadResult();
        state.PauseTiming();
        bodies = held = 0;
        for (const NoteRecord& note : result.notes.value_or(QList<NoteRecord>())) {
            bodies += note.richTextData.size();
            held += note.richTextData.heldForm().size();
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(result);
    }
    state.counters["bytes"] = double(bytes.size());
    // The bodies' RTF and what the notes hold of it in memory.
    state.counters["body_bytes"] = double(bodies);
    state.counters["held_body_bytes"] = double(held);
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

/// The bodies as plain bytes: what the held bodies cost over them (argument 0 of the benches below).
const QList<QByteArray>& sharedPlainBodies()
{
    static const QList<QByteArray> bodies = [] {
        QList<QByteArray> out;
        for (const NoteRecord& note : sharedNotes())
            out.push_back(note.richTextData.bytes());
        return out;
    }();
    return bodies;
}

/// Opening a note: its body read as rich text for the editor, a different note each time. Argument 1 reads
/// the held body (unpacked first), 0 the same bytes held plain.
void BM_OpenNoteBody(benchmark::State& state)
{
    const QList<NoteRecord>& notes = sharedNotes();
    const QList<QByteArray>& plain = sharedPlainBodies();
    const bool held = state.range(0) != 0;
    qsizetype i = 0;
    for (auto _ : state) {
        const qsizetype k = i++ % notes.size();
        bool ok = false;
        AttributedText text = held ? notebody::decode(notes.at(k).richTextData, &ok) : notebody::decode(plain.at(k), &ok);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_OpenNoteBody)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/// The plain-text pass of the review snapshot after a load: every body to text, over the cores as the store
/// runs it. Argument 1 the held bodies, 0 the same bytes held plain.
void BM_PlainTextPass(benchmark::State& state)
{
    const QList<NoteRecord>& notes = sharedNotes();
    const QList<QByteArray>& plain = sharedPlainBodies();
    const bool held = state.range(0) != 0;
    for (auto _ : state) {
        std::vector<QString> texts(std::size_t(notes.size()));
        forEachSlice(notes.size(), 128, [&](qsizetype first, qsizetype last) {
            for (qsizetype i = first; i < last; ++i)
                texts[std::size_t(i)] = held ? notebody::plainText(notes.at(i).richTextData) : notebody::plainText(plain.at(i));
        });
        benchmark::DoNotOptimize(texts);
    }
}
BENCHMARK(BM_PlainTextPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
