// A filled star map: 2,000 profiled notes on 9 topics (two in three carry a second topic, one in six a third),
// 6,000 relationships among them, bodies of a few hundred characters as the note store's cache serves them.
#include "ui/starmap/ConnectionGraphLayout.h"
#include "ui/starmap/GraphLineStyles.h"

#include <benchmark/benchmark.h>

using namespace pinwharf;

namespace {

constexpr int kStarMapNotes = 2000;
constexpr int kStarMapRelationships = 6000;

QUuid starMapBenchID(int i)
{
    return QUuid(uint(0x20000000 + i * 7919), ushort(i), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, uchar(i % 251));
}

struct StarMapBenchInput {
    NoteRelationshipArchive archive;
    QList<NoteRecord> notes;
    QHash<QUuid, QString> bodies;
};

const StarMapBenchInput& starMapBenchInput()
{
    static const StarMapBenchInput input = [] {
        StarMapBenchInput in;
        for (int i = 0; i < kStarMapNotes; ++i) {
            NoteRecord note;
            note.id = starMapBenchID(i);
            note.title = QStringLiteral("第 %1 条随手记").arg(i);
            note.syncUpdatedAt = Date(800'000'000.0 + i);
            in.notes.append(note);
            in.bodies.insert(note.id, QStringLiteral("今天讨论了第 %1 个项目的排期、风险和下一步。").repeated(6).arg(i));
            NoteRelationshipProfile p;
            p.noteID = note.id;
            p.summary = QStringLiteral("项目 %1 的进度").arg(i);
            p.topics = {QStringLiteral("主题 %1").arg(i % 9)};
            if (i % 3 != 0)
                p.topics.append(QStringLiteral("主题 %1").arg((i * 7 + 1) % 9));
            if (i % 6 == 1)
                p.topics.append(QStringLiteral("主题 %1").arg((i * 5 + 4) % 9));
            in.archive.profiles.append(p);
        }
        for (int k = 0; k < kStarMapRelationships; ++k) {
            const int a = k % kStarMapNotes;
            const int b = (a + 1 + (k / kStarMapNotes) * 37 + k % 11) % kStarMapNotes;
            NoteRelationship r;
            r.firstNoteID = starMapBenchID(a);
            r.secondNoteID = starMapBenchID(b);
            r.id = NoteRelationship::makeID(r.firstNoteID, r.secondNoteID) + QString::number(k);
            r.topic = QStringLiteral("主题 %1").arg(a % 9);
            r.strength = 0.5 + 0.5 * double((k * 13) % 100) / 100.0;
            in.archive.relationships.append(r);
        }
        return in;
    }();
    return input;
}

LayoutTexts starMapBenchTexts()
{
    const auto* bodies = &starMapBenchInput().bodies;
    return LayoutTexts{[bodies](const NoteRecord& n) { return bodies->value(n.id); }, QStringLiteral("未命名随手记")};
}

const ConnectionGraphLayout& starMapBenchLayout()
{
    static const ConnectionGraphLayout layout = ConnectionGraphLayout::build(
        starMapBenchInput().archive, starMapBenchInput().notes, std::nullopt, std::nullopt, 1000, starMapBenchTexts());
    return layout;
}

void BM_StarMapLayoutBuild(benchmark::State& state)
{
    const StarMapBenchInput& in = starMapBenchInput();
    const LayoutTexts texts = starMapBenchTexts();
    for (auto _ : state) {
        ConnectionGraphLayout layout =
            ConnectionGraphLayout::build(in.archive, in.notes, std::nullopt, std::nullopt, 1000, texts);
        benchmark::DoNotOptimize(layout);
    }
    state.counters["stars"] = double(starMapBenchLayout().noteNodes.size());
    state.counters["lines"] = double(starMapBenchLayout().noteEdgeSegments.size());
}
BENCHMARK(BM_StarMapLayoutBuild)->Unit(benchmark::kMillisecond);

void BM_StarMapLineStyleSnapshot(benchmark::State& state)
{
    const ConnectionGraphLayout& layout = starMapBenchLayout();
    GraphEmphasis emphasis;
    emphasis.selectedNoteID = layout.noteNodes.at(17).id;
    emphasis.journeyTrailEdgeIDs = {layout.noteEdgeSegments.at(3).relationship.id};
    for (auto _ : state) {
        GraphLineStyleSnapshot snapshot = currentLineStyleSnapshot(LineStyleInputs{layout, emphasis, false});
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_StarMapLineStyleSnapshot)->Unit(benchmark::kMillisecond);

void BM_StarMapWarpTarget(benchmark::State& state)
{
    const ConnectionGraphLayout& layout = starMapBenchLayout();
    // Half the map visited: the frontier is wide.
    QSet<QUuid> visited;
    for (qsizetype i = 0; i < layout.noteNodes.size(); i += 2)
        visited.insert(layout.noteNodes[i].id);
    for (auto _ : state) {
        auto target = layout.warpTarget(visited);
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_StarMapWarpTarget)->Unit(benchmark::kMillisecond);

} // namespace
