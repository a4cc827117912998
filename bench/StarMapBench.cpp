// A filled star map: 2,000 profiled notes on 9 topics (two in three carry a second topic, one in six a third),
// 6,000 relationships among them, bodies of a few hundred characters as the note store's cache serves them.
// Painting one frame at 1280×800 with the static layers cached (target ≤ 8 ms), a filament frame of the nebula
// region (≤ 4 ms), the map tap over 6,000 lines (≤ 1 ms), and the unlock count over 10,000 notes (≤ 5 ms).
// A line cross-fade mixes its two kept ends, the end drawn aside while its first frames hold at the start (no frame
// of the fade over 16 ms); a flight frame moves only the ship.
#include "ui/starmap/ConnectionGraphLayout.h"
#include "ui/starmap/GraphLineStyles.h"
#include "ui/starmap/StarMapPage.h"
#include "ui/starmap/StarMapPainter.h"
#include "ui/starmap/StarStyles.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>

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

/// A frame of the map as the benches show it: the default zoom, the filaments at a fixed time.
StarMapFrame benchFrame(const ConnectionGraphLayout& layout, const ConnectionsGraphState& graphState,
                        const GraphLineStyleSnapshot& lines, const GraphLineTransition* fade = nullptr)
{
    StarMapFrame frame{layout, graphState, lines};
    frame.scale = 0.76;
    frame.filamentTime = 800'000'000;
    frame.lineTransition = fade;
    return frame;
}

/// One untimed frame: the painter caches its static layers (and keeps the lines a fade starts from).
void paintOnce(StarMapPainter& painter, QImage& image, const StarMapFrame& frame)
{
    QPainter warm(&image);
    painter.paint(warm, QSizeF(1280, 800), 1, frame);
}

void BM_StarMapPaintFrame(benchmark::State& state)
{
    const ConnectionGraphLayout& layout = starMapBenchLayout();
    const ConnectionsGraphState graphState;
    const GraphLineStyleSnapshot styles = currentLineStyleSnapshot(LineStyleInputs{layout, GraphEmphasis{}, false});
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    StarMapPainter painter;
    const StarMapFrame frame = benchFrame(layout, graphState, styles);
    paintOnce(painter, image, frame);
    for (auto _ : state) {
        QPainter p(&image);
        painter.paint(p, QSizeF(1280, 800), 1, frame);
    }
}
BENCHMARK(BM_StarMapPaintFrame)->Unit(benchmark::kMillisecond);

void BM_StarMapLineFadeFrame(benchmark::State& state)
{
    // The frames of a cross-fade after its first: the two ends are kept, each frame mixes them.
    const ConnectionGraphLayout& layout = starMapBenchLayout();
    const ConnectionsGraphState graphState;
    const GraphLineStyleSnapshot rest = currentLineStyleSnapshot(LineStyleInputs{layout, GraphEmphasis{}, false});
    GraphEmphasis topic;
    topic.selectedTopicID = layout.topicNodes.first().id;
    const GraphLineStyleSnapshot selected = currentLineStyleSnapshot(LineStyleInputs{layout, topic, false});
    const GraphLineTransition fade{rest, selected, 0, 0.32};
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    StarMapPainter painter;
    double progress = 0;
    StarMapFrame frame = benchFrame(layout, graphState, selected, &fade);
    paintOnce(painter, image, frame);
    for (auto _ : state) {
        progress = progress >= 1 ? 0 : progress + 0.1;
        frame.lineTransitionProgress = progress;
        QPainter p(&image);
        painter.paint(p, QSizeF(1280, 800), 1, frame);
    }
}
BENCHMARK(BM_StarMapLineFadeFrame)->Unit(benchmark::kMillisecond);

/// The bench map's lines at rest and with each topic selected in turn.
struct LineFadeEnds {
    GraphLineStyleSnapshot rest;
    QList<GraphLineStyleSnapshot> topics;
};

LineFadeEnds lineFadeEnds()
{
    const ConnectionGraphLayout& layout = starMapBenchLayout();
    LineFadeEnds ends{currentLineStyleSnapshot(LineStyleInputs{layout, GraphEmphasis{}, false}), {}};
    for (const TopicNode& node : layout.topicNodes) {
        GraphEmphasis topic;
        topic.selectedTopicID = node.id;
        ends.topics.append(currentLineStyleSnapshot(LineStyleInputs{layout, topic, false}));
    }
    return ends;
}

void BM_StarMapLineFadeStart(benchmark::State& state)
{
    // The first frame of a cross-fade from settled lines, its end drawn ahead as the map does when the fade
    // starts: the start it holds at is already kept.
    const ConnectionGraphLayout& layout = starMapBenchLayout();
    const ConnectionsGraphState graphState;
    const LineFadeEnds ends = lineFadeEnds();
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    StarMapPainter painter;
    paintOnce(painter, image, benchFrame(layout, graphState, ends.rest));
    qsizetype next = 0;
    for (auto _ : state) {
        const GraphLineTransition fade{ends.rest, ends.topics.at(next++ % ends.topics.size()), 0, 0.32};
        StarMapFrame frame = benchFrame(layout, graphState, fade.to, &fade);
        frame.lineTransitionProgress = 0.05;
        painter.prepareLines(QSizeF(1280, 800), 1, frame);
        {
            QPainter p(&image);
            painter.paint(p, QSizeF(1280, 800), 1, frame);
        }
        state.PauseTiming();
        painter.finishPreparedLines();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StarMapLineFadeStart)->Unit(benchmark::kMillisecond);

void BM_StarMapLineFadeWorstFrame(benchmark::State& state)
{
    // A whole cross-fade of 0.32 s played at 60 frames a second in real time, its end drawn ahead; the time
    // reported is its slowest frame. `heldFrames` counts the frames that showed its start while the end was drawn.
    const ConnectionGraphLayout& layout = starMapBenchLayout();
    const ConnectionsGraphState graphState;
    const LineFadeEnds ends = lineFadeEnds();
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    StarMapPainter painter;
    paintOnce(painter, image, benchFrame(layout, graphState, ends.rest));
    qsizetype next = 0;
    double held = 0;
    double fades = 0;
    for (auto _ : state) {
        const GraphLineTransition fade{ends.rest, ends.topics.at(next++ % ends.topics.size()), 0, 0.32};
        StarMapFrame frame = benchFrame(layout, graphState, fade.to, &fade);
        QElapsedTimer clock;
        clock.start();
        double worst = 0;
        for (int tick = 0;; ++tick) {
            const double due = tick / 60.0;
            while (clock.nsecsElapsed() < qint64(due * 1e9))
                QThread::usleep(200);
            if (due > fade.duration)
                break;
            frame.lineTransitionProgress = due / fade.duration;
            QElapsedTimer took;
            took.start();
            if (tick == 0)
                painter.prepareLines(QSizeF(1280, 800), 1, frame);
            if (painter.hasLinesInPreparation())
                ++held;
            {
                QPainter p(&image);
                painter.paint(p, QSizeF(1280, 800), 1, frame);
            }
            worst = std::max(worst, double(took.nsecsElapsed()) / 1e9);
        }
        // Back to the lines at rest, where the next fade starts from.
        StarMapFrame settled{layout, graphState, ends.rest};
        settled.scale = 0.76;
        QPainter p(&image);
        painter.paint(p, QSizeF(1280, 800), 1, settled);
        state.SetIterationTime(worst);
        ++fades;
    }
    state.counters["heldFrames"] = fades > 0 ? held / fades : 0;
}
BENCHMARK(BM_StarMapLineFadeWorstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

void BM_StarMapFlightFrame(benchmark::State& state)
{
    const ConnectionGraphLayout& layout = starMapBenchLayout();
    ConnectionsGraphState graphState;
    graphState.journeyCurrentNoteID = layout.noteNodes.at(0).id;
    graphState.journeyFlight = GraphJourneyFlight{QUuid(), std::nullopt, layout.noteNodes.at(0).id,
                                                  layout.noteNodes.at(1).id, false, 1.8, 100};
    const GraphLineStyleSnapshot styles = currentLineStyleSnapshot(LineStyleInputs{layout, GraphEmphasis{}, false});
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    StarMapPainter painter;
    StarMapFrame frame = benchFrame(layout, graphState, styles);
    frame.monotonic = 100;
    paintOnce(painter, image, frame);
    for (auto _ : state) {
        frame.monotonic = frame.monotonic > 101.8 ? 100 : frame.monotonic + 1.0 / 60;
        QPainter p(&image);
        painter.paint(p, QSizeF(1280, 800), 1, frame);
    }
}
BENCHMARK(BM_StarMapFlightFrame)->Unit(benchmark::kMillisecond);

void BM_StarMapFilamentFrame(benchmark::State& state)
{
    // The region the filament clock repaints, everything else clipped away.
    const ConnectionGraphLayout& layout = starMapBenchLayout();
    const ConnectionsGraphState graphState;
    const GraphLineStyleSnapshot styles = currentLineStyleSnapshot(LineStyleInputs{layout, GraphEmphasis{}, false});
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    StarMapPainter painter;
    StarMapFrame frame{layout, graphState, styles};
    frame.scale = 0.76;
    const QRect region = painter.nebulaBounds(QSizeF(1280, 800), frame).toAlignedRect() & image.rect();
    double t = 800'000'000;
    paintOnce(painter, image, frame);
    for (auto _ : state) {
        frame.filamentTime = (t += 1.0 / 15);
        QPainter p(&image);
        p.setClipRect(region);
        painter.paint(p, QSizeF(1280, 800), 1, frame);
    }
    state.counters["regionShare"] = double(region.width() * region.height()) / (1280.0 * 800.0);
}
BENCHMARK(BM_StarMapFilamentFrame)->Unit(benchmark::kMillisecond);

void BM_StarMapTap(benchmark::State& state)
{
    const ConnectionGraphLayout& layout = starMapBenchLayout();
    const ConnectionsGraphState graphState;
    for (auto _ : state) {
        auto tap = StarStyles::mapTap(QPointF(3, 997), layout, graphState, 1);
        benchmark::DoNotOptimize(tap);
    }
}
BENCHMARK(BM_StarMapTap)->Unit(benchmark::kMillisecond);

void BM_StarMapNoteCount(benchmark::State& state)
{
    QList<NoteRecord> notes;
    for (int i = 0; i < 10'000; ++i) {
        NoteRecord note;
        note.id = starMapBenchID(i);
        note.title = i % 10 ? QStringLiteral("第 %1 条").arg(i) : QString();
        if (i % 50 == 0)
            note.originalSources.append(NoteOriginalSource{starMapBenchID(20'000 + i), QString(), Date(1)});
        notes.append(note);
    }
    const auto text = [](const NoteRecord&) { return QStringLiteral("正文"); };
    for (auto _ : state)
        benchmark::DoNotOptimize(starMapNoteCount(notes, text));
}
BENCHMARK(BM_StarMapNoteCount)->Unit(benchmark::kMillisecond);

} // namespace
