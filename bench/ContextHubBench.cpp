/*
 * Times a context export in its separate stages (gathering the inputs, digesting them, building
 * the file's bytes) and the recall of memories for a prompt. All of it draws on one fixture that
 * is built on first use and then shared unchanged. The build and digest benches take their inputs
 * straight from the fixture, while gathering and recall go through real stores opened over a
 * temporary folder. The clock is fixed, so results do not depend on when the bench runs.
 */
#include "BenchMemoryFixtures.h"

#include "memory/ContextHub.h"
#include "memory/PersonalMemoryStore.h"
#include "platform/Json.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

// Targets: building the export of 10,000 notes (90 % with current review snapshots), 1,000 memories and
// 5,000 relationships on the worker ≤ 1.5 s; gathering its copies on the GUI thread ≤ 10 ms; one prompt recall
// over 1,000 memories ≤ 5 ms.
constexpr double kBuildTargetMilliseconds = 1500;
// Like the other targets, this is reported as a counter beside the result and not enforced.
constexpr double kGatherTargetMilliseconds = 10;
constexpr double kRecallTargetMilliseconds = 5;
constexpr int kNoteCount = 10000;
constexpr int kMemoryCount = 1000;
constexpr int kRelationshipCount = 5000;
// Reference time for all fixture dates and for the manual clock, so ages stay the same from run to
// run.
const Date kBenchNow(794391330.0);

// Notes, memories and relationships refer to one another through numbered ids, so each part can be
// generated alone. Notes use 0 to 9999 and memories start at 100000, so the two ranges cannot
// collide.
struct ContextFixture {
    ContextFixture()
    {
        static const QStringList topics{u"跑步"_qs, u"读书"_qs, u"日语"_qs, u"木工"_qs, u"咖啡"_qs, u"周报"_qs};
        for (int i = 0; i < kNoteCount; ++i) {
            NoteRecord note;
            note.id = bench::numberedBenchID(i);
            note.title = u"随手记 %1"_qs.arg(i);
            // Note 0 is the newest. Creation goes back 60 seconds per index and the last change
            // 30, so no note is changed before it is created: note 10 was created 600 seconds ago
            // and changed 300 seconds ago.
            note.createdAt = kBenchNow + -double(i * 60);
            note.syncUpdatedAt = kBenchNow + -double(i * 30);
            // Number and topic are filled in first, and the finished sentence is then repeated six
            // times.
            const QString text = u"今天记下第 %1 条想法：%2 的安排，还要再想想怎么把时间分配好。"_qs.arg(i).arg(
                                     topics[i % topics.size()])
                                 .repeated(6);
            note.richTextData = richTextData(AttributedText(text));
            note.tags = {topics[i % topics.size()]};
            // Leaves out every tenth note, so 9,000 have a cached text and 1,000 do not. The rich
            // text is stored next to the plain text so that the entry can be matched with the
            // note.
            if (i % 10 != 0) {
                reviewRichText.insert(note.id, note.richTextData);
                reviewPlainText.insert(note.id, text);
            }
            notes.append(note);
        }
        // Just the first 2,000 notes have a profile; the others go into the export without one.
        for (int i = 0; i < 2000; ++i)
            archive.profiles.append(NoteRelationshipProfile{bench::numberedBenchID(i), QString(64, u'0'), u"摘要"_qs,
                                                            {topics[i % topics.size()]}, kBenchNow});
        for (int i = 0; i < kRelationshipCount; ++i) {
            NoteRelationship r;
            r.firstNoteID = bench::numberedBenchID(i);
            // For i = 1429 this gives 10004, an id no note has; at i = 1500 it wraps to 1. In all,
            // 213 of the 5,000 relationships point past the last note, and none links a note to
            // itself.
            r.secondNoteID = bench::numberedBenchID((i * 7 + 1) % (kNoteCount + 500)); // a few point at deleted notes
            // Derived from both ends, so it has to come after they are set.
            r.id = NoteRelationship::makeID(r.firstNoteID, r.secondNoteID);
            r.topic = topics[i % topics.size()];
            r.strength = 0.6;
            r.judgment = u"相关"_qs;
            r.explanation = u"讲的是同一件事"_qs;
            r.updatedAt = kBenchNow;
            archive.relationships.append(r);
        }
        for (int i = 0; i < kMemoryCount; ++i) {
            PersonalMemoryItem item;
            item.id = bench::numberedBenchID(100000 + i);
            item.category = PersonalMemoryCategory(i % 4);
            item.statement = u"用户最近喜欢%1，第%2次提到"_qs.arg(topics[i % topics.size()]).arg(i);
            item.detail = u"来自多条随手记"_qs;
            // Cycles through five levels from 0.5 to 0.9.
            item.confidence = 0.5 + (i % 5) * 0.1;
            // Each memory has two neighbouring notes of its own as sources, 3 and 4 for memory 1,
            // and the evidence below names the first of them.
            item.sourceNoteIDs = {bench::numberedBenchID(3 * i), bench::numberedBenchID(3 * i + 1)};
            PersonalMemoryEvidence evidence;
            evidence.noteID = bench::numberedBenchID(3 * i);
            evidence.recordedAt = kBenchNow;
            item.evidence = {evidence};
            item.firstObservedAt = kBenchNow + -double(i);
            item.lastObservedAt = kBenchNow + -double(i);
            // Repeats every 97 memories, so groups of them share the same update time and an order
            // by date alone has ties.
            item.updatedAt = kBenchNow + -double(i % 97);
            item.reviewStatus = PersonalMemoryReviewStatus::confirmed;
            // Half the memories carry the user's confirmation, although all have the confirmed
            // review status.
            item.isUserConfirmed = i % 2 == 0;
            item.lifecycle = PersonalMemoryLifecycle::active;
            memories.append(item);
        }
    }

    // Fills the aggregate by position, so the values must keep the order of the fields in
    // ExportInputs. The Qt containers are shared until changed, which makes these copies cheap.
    [[nodiscard]] ContextHub::ExportInputs inputs() const
    {
        return {notes, memories, archive, reviewRichText, reviewPlainText, {}, kBenchNow};
    }

    QList<NoteRecord> notes;
    QHash<QUuid, PackedBytes> reviewRichText;
    QHash<QUuid, QString> reviewPlainText;
    NoteRelationshipArchive archive;
    QList<PersonalMemoryItem> memories;
};

// Built on the first call and kept for the whole run. Each bench calls it before its timed loop,
// so building the fixture is not measured.
const ContextFixture& fixture()
{
    static const ContextFixture f;
    return f;
}

// Gathering is left out: the inputs are ready before the loop and reused by each iteration.
void BM_ContextExportBuild(benchmark::State& state)
{
    const ContextHub::ExportInputs inputs = fixture().inputs();
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = ContextHub::buildExportData(inputs).size();
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["target_ms"] = kBuildTargetMilliseconds;
}
BENCHMARK(BM_ContextExportBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

/// What a run costs before it can tell that the file on disk was made from the same inputs.
void BM_ContextExportInputsDigest(benchmark::State& state)
{
    const ContextHub::ExportInputs inputs = fixture().inputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(ContextHub::exportInputsDigest(inputs));
}
BENCHMARK(BM_ContextExportInputsDigest)->Unit(benchmark::kMillisecond);

/// The stores of the app over a temporary folder: the 10,000 notes and the 1,000 memories.
struct BenchStores {
    // The order matters: the note store comes first, then the memory store that points to it, then
    // the hub that points to both.
    explicit BenchStores(bool allNotes)
    {
        NoteStore::Environment notes;
        notes.clock = &clock;
        notes.dataFolder = dir.filePath(u"data"_qs);
        notes.startLoad = false;
        notes.prepareDataDirectory = [] {};
        noteStore = std::make_unique<NoteStore>(std::move(notes));
        // The smaller store takes the first 2,000 notes, which keeps the setup short for recall,
        // where the memories are the load.
        noteStore->setNotes(allNotes ? fixture().notes : fixture().notes.mid(0, 2 * kMemoryCount));
        noteStore->reindexNotes();

        PersonalMemoryProfile profile;
        profile.memoryItems = fixture().memories;
        profile.insightSchemaVersion = 8;
        // Writes the profile to its file and opens the store on it, so the memories arrive by the
        // normal reading path.
        memoryStore = bench::openBenchMemoryStore(QDir(dir.path()), clock, *noteStore, profile);

        ContextHub::Environment environment;
        environment.clock = &clock;
        environment.noteStore = noteStore.get();
        environment.memoryStore = memoryStore.get();
        // Returns a copy of the archive on each call, not a reference to the fixture's.
        environment.relationshipArchive = [] { return fixture().archive; };
        environment.dataFolder = dir.filePath(u"data"_qs);
        hub = std::make_unique<ContextHub>(std::move(environment));
    }

    // Members are destroyed in reverse order: the hub before the stores it points to, the stores
    // before their clock, and the folder last.
    QTemporaryDir dir;
    ManualClock clock{kBenchNow};
    std::unique_ptr<NoteStore> noteStore;
    std::unique_ptr<PersonalMemoryStore> memoryStore;
    std::unique_ptr<ContextHub> hub;
};

// Uses all 10,000 notes, since the cost of gathering depends on what has to be copied from the
// stores.
void BM_ContextExportGather(benchmark::State& state)
{
    BenchStores stores(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(stores.hub->gatherExportInputs());
    state.counters["target_ms"] = kGatherTargetMilliseconds;
}
BENCHMARK(BM_ContextExportGather)->Unit(benchmark::kMillisecond);

// The fixed time is passed to each recall, so every iteration answers the same question; the
// counter shows the length of the last answer.
void BM_PromptRecall(benchmark::State& state)
{
    BenchStores stores(false);
    qsizetype length = 0;
    for (auto _ : state)
        length = stores.hub->recallPromptContext({}, u"为文珞 App 当前 AI 任务提供最小必要个人记忆"_qs, 16, kBenchNow).size();
    state.counters["chars"] = double(length);
    state.counters["target_ms"] = kRecallTargetMilliseconds;
}
BENCHMARK(BM_PromptRecall)->Unit(benchmark::kMillisecond);

} // namespace
