/*
 * Times three operations on a profile of 1,000 memories: normalising the list, applying an AI
 * result and saving the profile. The first works on a plain list, while the other two each open
 * their own store over a temporary folder, filled with the same memories and with the notes that
 * their source IDs name. All of this setup happens before the timed loops. The target time is only
 * reported as a counter beside the result, so exceeding it fails nothing.
 */
#include "BenchMemoryFixtures.h"

#include "memory/PersonalMemoryRules.h"
#include "memory/PersonalMemoryStore.h"
#include "platform/Json.h"
#include "storage/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

// All three run on the GUI thread inside one user action or one AI result: each should stay within a frame,
// 16 ms, with 1,000 memories.
constexpr double kTargetMilliseconds = 16;
constexpr int kMemoryCount = 1000;
// A fixed moment from which the dates of the memories are counted back, so that runs on different
// days see the same data.
const Date kBenchNow(794391330.0);

/// Distinct memories (nothing folds, the worst case of the pairwise test), two sources each.
QList<PersonalMemoryItem> benchMemories()
{
    static const QStringList topics{u"清晨跑步"_qs, u"读历史小说"_qs, u"学日语"_qs, u"做木工"_qs, u"养多肉植物"_qs,
                                    u"周末爬山"_qs, u"喝手冲咖啡"_qs, u"写周报"_qs};
    QList<PersonalMemoryItem> items;
    for (int i = 0; i < kMemoryCount; ++i) {
        PersonalMemoryItem item;
        item.category = PersonalMemoryCategory(i % 4);
        // The topic repeats every eight items, but the number keeps each statement distinct: items
        // 1 and 9 share a topic and differ in their count.
        item.statement = u"用户最近喜欢%1，第%2次提到"_qs.arg(topics[i % topics.size()]).arg(i);
        item.detail = u"来自多条随手记"_qs;
        item.confidence = 0.5 + (i % 5) * 0.1;
        // Pairs never overlap: item 0 has IDs 0 and 1, item 999 has 1998 and 1999. The store
        // fixture creates notes for exactly this range.
        item.sourceNoteIDs = {bench::numberedBenchID(2 * i), bench::numberedBenchID(2 * i + 1)};
        item.firstObservedAt = kBenchNow + -double(i);
        item.lastObservedAt = kBenchNow + -double(i);
        // Repeats every 97 items, so items 0 and 97 have equal update times although their
        // observation dates differ.
        item.updatedAt = kBenchNow + -double(i % 97);
        item.reviewStatus = i % 3 == 0 ? PersonalMemoryReviewStatus::pending : PersonalMemoryReviewStatus::confirmed;
        item.lifecycle = PersonalMemoryLifecycle::active;
        items.append(item);
    }
    return items;
}

void BM_NormalizeMemoryItems(benchmark::State& state)
{
    const QList<PersonalMemoryItem> items = benchMemories();
    for (auto _ : state)
        benchmark::DoNotOptimize(normalizeMemoryItems(items, kBenchNow));
    state.counters["target_ms"] = kTargetMilliseconds;
}
BENCHMARK(BM_NormalizeMemoryItems)->Unit(benchmark::kMillisecond);

/// A memory store over a temporary folder holding the 1,000 memories (all reviewed, so an AI result keeps
/// them) and 2,000 notes.
struct BenchMemoryStore {
    BenchMemoryStore()
    {
        NoteStore::Environment notes;
        notes.clock = &clock;
        notes.dataFolder = dir.filePath(u"data"_qs);
        // The notes are handed over with setNotes below, so there is nothing to load from the
        // folder.
        notes.startLoad = false;
        notes.prepareDataDirectory = [] {};
        noteStore = std::make_unique<NoteStore>(std::move(notes));
        QList<NoteRecord> records;
        for (int i = 0; i < 2 * kMemoryCount; ++i) {
            NoteRecord note;
            note.id = bench::numberedBenchID(i);
            records.append(note);
        }
        noteStore->setNotes(records);
        noteStore->reindexNotes();

        PersonalMemoryProfile profile;
        profile.memoryItems = benchMemories();
        for (PersonalMemoryItem& item : profile.memoryItems)
            item.reviewStatus = PersonalMemoryReviewStatus::confirmed;
        store = bench::openBenchMemoryStore(QDir(dir.path()), clock, *noteStore, profile);
    }

    // Members are destroyed in reverse order: the memory store goes before the note store and the
    // clock it was opened with, and the folder goes last.
    QTemporaryDir dir;
    ManualClock clock{kBenchNow};
    std::unique_ptr<NoteStore> noteStore;
    std::unique_ptr<PersonalMemoryStore> store;
};

// The same answer is applied to the same store over and over, so from the second iteration on it
// meets a profile that has already taken it in. The items counter shows the size the profile ends
// with.
void BM_ApplyAIResult(benchmark::State& state)
{
    BenchMemoryStore bench;
    // A typical answer: a dozen proposals, half of them restating known memories in other words.
    PersonalMemoryAIResult result;
    result.summary = u"总结"_qs;
    for (int i = 0; i < 12; ++i) {
        PersonalMemoryAIResult::MemoryItem proposal;
        proposal.category = PersonalMemoryAIResult::Category(i % 4);
        proposal.formation = PersonalMemoryAIResult::Formation::inferred;
        // Even proposals take the statements at positions 0, 80, up to 400 of the stored list; odd
        // ones carry a new, numbered statement.
        proposal.statement = i % 2 == 0 ? bench.store->profile().memoryItems.value(i * 40).statement
                                        : u"新的发现 %1：喜欢安静的咖啡馆"_qs.arg(i);
        proposal.confidence = 0.9;
        proposal.sourceNoteIDs = {bench::numberedBenchID(i * 3), bench::numberedBenchID(i * 3 + 1)};
        result.memoryItems.append(proposal);
    }
    for (auto _ : state)
        bench.store->applyAIResult(result);
    state.counters["items"] = double(bench.store->profile().memoryItems.size());
    state.counters["target_ms"] = kTargetMilliseconds;
}
BENCHMARK(BM_ApplyAIResult)->Unit(benchmark::kMillisecond);

void BM_SaveProfile(benchmark::State& state)
{
    BenchMemoryStore bench;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.store->saveProfile());
    state.counters["target_ms"] = kTargetMilliseconds;
}
BENCHMARK(BM_SaveProfile)->Unit(benchmark::kMillisecond);

} // namespace
