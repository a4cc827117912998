// The memory tab's project cards after a note edit, over 10,000 notes in 300 topic collections and 20 manual
// ones carrying handoffs: the part the GUI thread does on each store change, which should stay within a frame,
// 16 ms. The collection list is the window's, built once per change for every page (bench BM_MakeCollections).
#include "app/StatusToastCenter.h"
#include "capture/Pasteboard.h"
#include "collections/CollectionHandoffStore.h"
#include "relationships/RelationshipSignatures.h"
#include "storage/NoteStore.h"
#include "ui/memory/hub/AgentContextUsageStore.h"
#include "ui/memory/hub/ContextHubModel.h"
#include "ui/memory/hub/ContextHubServices.h"

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

using namespace pinwharf;

namespace {

constexpr int kMemoryTabNotes = 10000;
constexpr int kMemoryTabTopics = 300;
// The target is only reported beside the result as a counter; a slower run still passes, so
// compare the two by eye.
constexpr double kMemoryTabTargetMilliseconds = 16;

// Builds the same id for the same index on every run, so runs stay comparable. The first field
// moves by 7919 per note, so note 1 starts with 0x30001eef. At 10,000 notes the product is at most
// 79,182,081, so the sum stays within int and the ids are distinct; the index also fits the 16
// bits of the second field.
QUuid memoryTabNoteID(int i)
{
    return QUuid(uint(0x30000000 + i * 7919), ushort(i), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, uchar(i % 251));
}

/// The neighbours of the tab with a fixed collection list and no stored handoffs.
class BenchHubServices final : public ContextHubServices {
public:
    // Filled once before timing starts and handed out as it is, so the cost of building the
    // collections stays out of the result.
    QList<DailyTopicCollection> collections;

    QList<PersonalMemoryItem> activeMemoryItems() const override { return {}; }
    QString preferences() const override { return {}; }
    void updatePreferences(const QString&) override {}
    void deleteMemory(const QUuid&) override {}
    PersonalMemoryDataHealth dataHealth() const override { return PersonalMemoryDataHealth::healthy; }
    QString cloudStatus() const override { return {}; }
    QList<DailyTopicCollection> currentCollections() const override { return collections; }
    QString makeAgentPrompt(const DailyTopicCollection&, const QList<NoteRecord>&) const override { return {}; }
    // A store is made for each call, so this class carries nothing over from one lookup to the
    // next.
    std::optional<ProjectHandoff> resolveLatestHandoff(const QString& collectionID,
                                                       const QList<NoteRecord>& notes) const override
    {
        return CollectionHandoffStore().resolveLatestHandoff(collectionID, notes);
    }
    std::optional<AgentAccessStatus> accessStatus() const override { return std::nullopt; }
    QCoro::Task<> refreshCloudLibraryAvailability() override { co_return; }
    QWidget* makeAgentAccessSheetContent(QWidget* parent) override { return new QWidget(parent); }
};

void BM_MemoryTabProjectCardsAfterNoteEdit(benchmark::State& state)
{
    QList<NoteRecord> notes;
    NoteRelationshipArchive archive;
    for (int i = 0; i < kMemoryTabNotes; ++i) {
        NoteRecord note;
        note.id = memoryTabNoteID(i);
        note.title = QStringLiteral("笔记 %1").arg(i);
        // Notes are a minute apart and get newer with the index. The last one is at 800,599,940,
        // one step before the clock set below, so no note is dated in the future.
        note.syncUpdatedAt = Date(800'000'000.0 + i * 60);
        // Every 50th note, 200 in all, joins a manual collection. Every 100th also carries a
        // handoff, and since that test is nested in this one, a note with a handoff has a
        // membership too.
        if (i % 50 == 0) {
            const QString key = QStringLiteral("manual-collection:%1").arg(i % 20);
            note.collectionMemberships = QMap<QString, QString>{{key, QStringLiteral("手动合集 %1").arg(i % 20)}};
            if (i % 100 == 0) {
                note.projectHandoff = ProjectHandoff{QStringLiteral("写完第 %1 节").arg(i), QString(),
                                                     QStringLiteral("继续"), Date(800'000'000.0 + i), std::nullopt};
                note.lastContentEditor = NoteContentEditor{NoteContentEditorKind::mcp, QStringLiteral("Claude"),
                                                           QStringLiteral("claude-code"), FiniteDate(Date(800'000'000.0))};
            }
        }
        notes.push_back(note);
        NoteRelationshipProfile profile;
        profile.noteID = note.id;
        profile.contentSignature = makeContentSignature(QString::number(i), QString(), {});
        // The offsets 0, 7 and 31 give each note three different topics: note 295 gets 295, 2 and
        // 26. Each topic therefore gathers about 100 of the 10,000 notes.
        profile.topics = {QStringLiteral("主题 %1").arg(i % kMemoryTabTopics), QStringLiteral("主题 %1").arg((i + 7) % kMemoryTabTopics),
                          QStringLiteral("主题 %1").arg((i + 31) % kMemoryTabTopics)};
        profile.generatedAt = Date(900'000'000.0 + i);
        archive.profiles.push_back(profile);
    }

    // The objects from here to the model refer to those declared before them. Locals are destroyed
    // in reverse, so the model goes first and the folder last; keep this order.
    QTemporaryDir dir;
    ManualClock clock(Date(800'000'000.0 + kMemoryTabNotes * 60));
    NoteStore::Environment env;
    env.clock = &clock;
    env.dataFolder = dir.path();
    // The notes are put in by hand below, so the store is told not to start a load of its own.
    env.startLoad = false;
    env.prepareDataDirectory = [] {};
    NoteStore store(std::move(env));
    store.setNotes(notes);
    store.reindexNotes();
    auto services = std::make_shared<BenchHubServices>();
    services->collections = DailyTopicCollection::makeCollections(notes, archive, false, 0, true);
    AgentContextUsageStore usage(dir.path());
    StatusToastCenter toasts(clock);
    Pasteboard board(QGuiApplication::clipboard());
    ContextHubModel model({.services = services,
                           .noteStore = &store,
                           .usageStore = &usage,
                           .clock = &clock,
                           .toasts = &toasts,
                           .pasteboard = &board});

    qsizetype shown = 0;
    int round = 0;
    for (auto _ : state) {
        // The edit, the store change and the reindexing are set-up and run with the timer stopped;
        // only the rebuilding of the cards is counted.
        state.PauseTiming();
        QList<NoteRecord> edited = store.notes();
        // A different note changes each round, starting again at the first after 10,000, and the
        // round number makes every title new.
        edited[round % kMemoryTabNotes].title = QStringLiteral("改过的标题 %1").arg(round);
        ++round;
        store.setNotes(std::move(edited));
        store.reindexNotes();
        state.ResumeTiming();
        const QList<ProjectCard> cards = model.projectCards();
        shown = cards.size();
        benchmark::DoNotOptimize(cards);
    }
    state.counters["collections"] = double(services->collections.size());
    // The card count is that of the last round, kept outside the loop so it can be reported here.
    state.counters["cards"] = double(shown);
    state.counters["target_ms"] = kMemoryTabTargetMilliseconds;
}
BENCHMARK(BM_MemoryTabProjectCardsAfterNoteEdit)->Unit(benchmark::kMillisecond);

} // namespace
