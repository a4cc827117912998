// The agents' usage file at 20,000 records (months of heavy agent use): reading, decoding and sorting it as a
// hub load does off the GUI thread (target ≤ 200 ms), and the chart's model plus one paint over all of them on
// the GUI thread (target ≤ 8 ms).
#include "platform/Clock.h"
#include "ui/memory/hub/AgentContextUsageStore.h"
#include "ui/memory/hub/UsageChart.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

using namespace pinwharf;

namespace {

constexpr double kNow = 800'000'000;
constexpr int kRecords = 20'000;

QByteArray usageFile()
{
    static const QStringList agents{QStringLiteral("codex"), QStringLiteral("claude-code"), QStringLiteral("cursor"),
                                    QStringLiteral("penrill")};
    static const QStringList tools{QStringLiteral("search_objects"), QStringLiteral("render_note_reader"),
                                   QStringLiteral("update_note"), QStringLiteral("list_notes")};
    QJsonArray array;
    for (int i = 0; i < kRecords; ++i) {
        QJsonArray ids;
        for (int k = 0; k < 1 + i % 4; ++k)
            ids.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
        array.append(QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                 {QStringLiteral("agent"), agents[i % agents.size()]},
                                 {QStringLiteral("tool"), tools[i % tools.size()]},
                                 {QStringLiteral("kind"), i % 5 ? QStringLiteral("read") : QStringLiteral("write")},
                                 {QStringLiteral("purpose"), QStringLiteral("整理第 %1 周的项目进度").arg(i % 52)},
                                 {QStringLiteral("noteIDs"), ids},
                                 // Spread over 60 days, out of order as several tools append.
                                 {QStringLiteral("createdAt"), kNow - (i * 7919 % (60 * 86400))}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void BM_AgentUsageFileRead20000(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("agent-context-usage.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(usageFile());
    file.close();
    for (auto _ : state) {
        auto entries = AgentContextUsageStore::readUsageFile(path);
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_AgentUsageFileRead20000)->Unit(benchmark::kMillisecond);

void BM_AgentUsageChartModelAndPaint20000(benchmark::State& state)
{
    const QList<AgentContextUsageEntry> entries = decodeAgentContextUsageFile(usageFile());
    UsageChart chart;
    chart.setNowSource([] { return Date(kNow); });
    chart.setEntries(entries);
    chart.resize(720, chart.minimumSizeHint().height());
    chart.enterColumn(6);
    QImage target(chart.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        chart.render(&target);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AgentUsageChartModelAndPaint20000)->Unit(benchmark::kMillisecond);

// One frame of the chart while the pointer moves along the columns: backdrops and the tooltip fade on the
// clock, which moves 1/60 s a frame; every quarter second the next column is hovered.
void BM_AgentUsageChartHoverFrame20000(benchmark::State& state)
{
    const QList<AgentContextUsageEntry> entries = decodeAgentContextUsageFile(usageFile());
    ManualClock clock{Date(kNow)};
    UsageChart chart;
    chart.setClock(clock);
    chart.setNowSource([] { return Date(kNow); });
    chart.setEntries(entries);
    chart.resize(720, chart.minimumSizeHint().height());
    QImage target(chart.size(), QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        if (frame % 15 == 0) {
            const int column = (frame / 15) % UsageChartModel::kDayCount;
            chart.leaveColumn((column + UsageChartModel::kDayCount - 1) % UsageChartModel::kDayCount);
            chart.enterColumn(column);
        }
        ++frame;
        clock.advance(1.0 / 60);
        chart.render(&target);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AgentUsageChartHoverFrame20000)->Unit(benchmark::kMillisecond);

} // namespace
