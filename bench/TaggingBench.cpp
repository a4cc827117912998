// The note store's tagging scans over 10,000 notes: the AI's tag vocabulary, the back-fill of untagged
// notes and a tag merge.
#include "platform/FileSystem.h"
#include "platform/richtext/RtfWriter.h"
#include "BenchNoteStore.h"
#include "storage/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

constexpr int kTaggingNotes = 10000;

/// Bodies of about 160 characters; every other note untagged, the rest with a category, two of 300 AI tags
/// and one hand-made tag.
QList<NoteRecord> taggingNotes()
{
    QList<NoteRecord> notes;
    notes.reserve(kTaggingNotes);
    for (int i = 0; i < kTaggingNotes; ++i) {
        NoteRecord n;
        n.title = QStringLiteral("随手记 %1").arg(i);
        QString body;
        for (int k = 0; k < 6; ++k)
            body += QStringLiteral("今天和团队讨论了第%1个方案，记下要点。 ").arg(k);
        n.richTextData = writeRtf(AttributedText(body));
        // An odd i leaves odd remainders, so 150 different numbered AI tags occur. The two on one
        // note differ, because equal remainders would need 6 * i to be a multiple of 300 and i a
        // multiple of 50, which is even. For i = 301 they are 1 and 7.
        if (i % 2 == 1) {
            const QStringList ai = {QStringLiteral("生活"), QStringLiteral("标签%1").arg(i % 300),
                                    QStringLiteral("标签%1").arg((i * 7) % 300)};
            n.automaticallyGeneratedTags = ai;
            n.tags = QStringList{QStringLiteral("手写%1").arg(i % 50)} + ai;
        }
        // One second older per index, so the list runs from newest to oldest.
        n.syncUpdatedAt = Date(700000000 - i);
        n.createdAt = n.syncUpdatedAt;
        notes.push_back(std::move(n));
    }
    return notes;
}

// Member order matters: the store is declared last and so destroyed first, while the clock it
// holds by pointer and its folder still exist.
struct OpenStore {
    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<NoteStore> store;

    bool open()
    {
        // The file must be in place before the store is built, because the wait at the end is for
        // loading it.
        if (!writeFileAtomically(dir.filePath(QStringLiteral("notes.json")), encodeJson(taggingNotes())))
            return false;
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dir.path();
        env.prepareDataDirectory = [] {};
        store = std::make_unique<NoteStore>(std::move(env));
        return bench::waitForDiskLoad(*store);
    }
    // Members are destroyed after this body, so the empty job is waited for while the clock and
    // the folder are still there. The store is null if the notes could not be written.
    ~OpenStore()
    {
        if (store) {
            clock.advance(1);
            store->localPersistenceQueue().sync([] {});
        }
    }
};

void BM_FrequentTags(benchmark::State& state)
{
    OpenStore s;
    if (!s.open()) {
        state.SkipWithError("cannot open the store");
        return;
    }
    // Looked up ahead of the loop to stay out of the measured time.
    const QUuid excluded = s.store->notes().at(1).id;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.store->frequentTags(excluded, 40));
}
BENCHMARK(BM_FrequentTags)->Unit(benchmark::kMillisecond);

void BM_ScheduleMissingTagRequests(benchmark::State& state)
{
    OpenStore s;
    if (!s.open()) {
        state.SkipWithError("cannot open the store");
        return;
    }
    benchmark::DoNotOptimize(s.store->scheduleMissingTagRequests(s.clock.now())); // fills the text cache
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.store->scheduleMissingTagRequests(s.clock.now()));
        // Advancing by 0 leaves the time as it is, so each round asks with the same now().
        s.clock.advance(0);
    }
    state.counters["requests"] = double(s.store->pendingAutomaticTagRequests().size());
}
BENCHMARK(BM_ScheduleMissingTagRequests)->Unit(benchmark::kMillisecond);

void BM_TagMerge(benchmark::State& state)
{
    OpenStore s;
    if (!s.open()) {
        state.SkipWithError("cannot open the store");
        return;
    }
    // Back and forth, so every iteration renames the same occurrences.
    const QHash<QString, QString> there = {{QStringLiteral("标签7"), QStringLiteral("合并后")}};
    const QHash<QString, QString> back = {{QStringLiteral("合并后"), QStringLiteral("标签7")}};
    // Each call of this function opens a fresh store, so the first rename must start from 标签7. The
    // generated notes with i % 300 equal to 1 or 7 carry it, 68 in all.
    bool forth = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.store->applyTagMerge(forth ? there : back));
        forth = !forth;
        s.clock.advance(0);
    }
}
BENCHMARK(BM_TagMerge)->Unit(benchmark::kMillisecond);

} // namespace
