// One frame of the memory tab's memories while a deleted one leaves with the list motion and the counts count
// down (target ≤ 16 ms), and the rebuild that starts it.
#include "model/PersonalMemory.h"
#include "platform/Clock.h"
#include "ui/memory/hub/ContextHubModel.h"
#include "ui/memory/hub/ContextHubSections.h"
#include "ui/motion/MotionPresets.h"

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <functional>

using namespace pinwharf;

namespace {

const Date kMemoryBenchNow = Date(800'000'000);

// Twenty confirmed memories in four groups of five, the shown section over them (760x900, offscreen) and the
// groups without the newest memory: what a deletion leaves.
struct MemorySectionScene {
    MemorySectionScene()
    {
        const PersonalMemoryCategory categories[] = {PersonalMemoryCategory::aboutMe, PersonalMemoryCategory::active,
                                                     PersonalMemoryCategory::recentState,
                                                     PersonalMemoryCategory::gentleReminder};
        QList<PersonalMemoryItem> items;
        for (int i = 0; i < 20; ++i) {
            PersonalMemoryItem item;
            item.category = categories[i % 4];
            item.statement = QStringLiteral("第 %1 条记忆：周末喜欢去河边跑步，然后读一会儿书").arg(i);
            item.reviewStatus = PersonalMemoryReviewStatus::confirmed;
            item.lastObservedAt = Date(kMemoryBenchNow.referenceSeconds() - 3600.0 * i);
            item.firstObservedAt = Date(kMemoryBenchNow.referenceSeconds() - 30 * 86400.0);
            items.push_back(item);
        }
        all = makeMemoryGroups(items);
        fewer = makeMemoryGroups(items.mid(1));
        host.resize(760, 900);
        host.setAttribute(Qt::WA_DontShowOnScreen);
        section = new MemorySection(&host, &clock);
        section->resize(760, 900);
        section->setGroups(all, label);
        host.show();
    }

    QList<MemoryGroup> all;
    QList<MemoryGroup> fewer;
    std::function<MemorySourceLabel(const PersonalMemoryItem&)> label = [](const PersonalMemoryItem&) {
        return MemorySourceLabel{QStringLiteral("由你记录"), {}};
    };
    ManualClock clock{kMemoryBenchNow};
    QWidget host;
    MemorySection* section = nullptr;
};

// Four groups of five memories; the clock moves 1/60 s a frame and every half second the newest memory of the
// first group is deleted, then comes back in place.
void BM_MemorySectionDeleteFrame(benchmark::State& state)
{
    MemorySectionScene scene;
    auto& [all, fewer, label, clock, host, section] = scene;
    QImage target(760, 900, QImage::Format_ARGB32_Premultiplied);
    const Motion motion = MotionPreset::list(false);
    int frame = 0;
    for (auto _ : state) {
        if (frame % 30 == 0) {
            // The deletion's rebuild is measured on its own below: here only the frames of the motion count.
            state.PauseTiming();
            if ((frame / 30) % 2 == 0)
                section->setGroups(fewer, label, motion);
            else
                section->setGroups(all, label);
            state.ResumeTiming();
        }
        ++frame;
        clock.advance(1.0 / 60);
        section->layout()->activate();
        section->render(&target);
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_MemorySectionDeleteFrame)->Unit(benchmark::kMillisecond);

// The rebuild a deletion sets off: the rows of all four groups built anew, the deleted one kept to leave.
void BM_MemorySectionDeleteRebuild(benchmark::State& state)
{
    MemorySectionScene scene;
    auto& [all, fewer, label, clock, host, section] = scene;
    const Motion motion = MotionPreset::list(false);
    for (auto _ : state) {
        section->setGroups(fewer, label, motion);
        section->layout()->activate();
        state.PauseTiming();
        clock.advance(2);
        section->setGroups(all, label);
        section->layout()->activate();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MemorySectionDeleteRebuild)->Unit(benchmark::kMillisecond);

} // namespace
