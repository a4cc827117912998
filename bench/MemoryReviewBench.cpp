#include "BenchMemoryFixtures.h"

#include "ui/memory/review/MemoryReviewModel.h"
#include "ui/memory/review/MemoryReviewSectionState.h"
#include "ui/memory/review/MemoryReviewSummaryInputs.h"

#include <benchmark/benchmark.h>

using namespace pinwharf;

namespace {

// The page reloads and the expanded "近一年" prepares its inputs on the GUI thread when the sheet opens:
// together within 30 ms with 10,000 notes.
constexpr double kReviewTargetMilliseconds = 30;
constexpr int kReviewNoteCount = 10000;
const Date kReviewBenchNow(762832800.0);

struct ReviewBenchData {
    QList<NoteRecord> notes;
    QHash<QUuid, QString> texts;
    QList<PersonalMemoryItem> memories;
};

/// Notes spread over the last year, one in 50 sensitive, with texts of about 300 characters; 16 memories.
const ReviewBenchData& reviewBenchData()
{
    static const ReviewBenchData data = [] {
        ReviewBenchData made;
        const QString body = QString(28, u'记') + u"今天和同事讨论了下个季度的计划，晚上去公园散步，读了两章历史小说。"_qs;
        for (int i = 0; i < kReviewNoteCount; ++i) {
            NoteRecord note;
            note.id = bench::numberedBenchID(i);
            note.title = u"随手记 %1"_qs.arg(i);
            note.createdAt = kReviewBenchNow + -(i * 3100.0);
            note.syncUpdatedAt = note.createdAt;
            note.tags = {u"生活"_qs, u"阅读"_qs};
            note.wasCreatedByAgent = false;
            made.notes.append(note);
            QString text = body.repeated(5) + QString::number(i);
            if (i % 50 == 0)
                text += u"，体检报告出来了"_qs;
            made.texts.insert(note.id, text);
        }
        for (int i = 0; i < 16; ++i) {
            PersonalMemoryItem item;
            item.id = bench::numberedBenchID(100000 + i);
            item.statement = u"最近常去爬山 %1"_qs.arg(i);
            item.lastObservedAt = kReviewBenchNow + -(i * 86400.0);
            item.updatedAt = item.lastObservedAt;
            item.reviewStatus = PersonalMemoryReviewStatus::confirmed;
            made.memories.append(item);
        }
        return made;
    }();
    return data;
}

/// What stays on the GUI thread when the sheet opens with "近一年" expanded: the page's reload, the range's
/// entries handed to its section, and the signature and digest of the sample (the filter and the sampling run
/// on a worker, measured below).
void BM_MemoryReviewReloadAndPrepareYear(benchmark::State& state)
{
    const ReviewBenchData& data = reviewBenchData();
    const ZonedCalendar calendar(QByteArrayLiteral("Asia/Shanghai"));
    ManualClock clock(kReviewBenchNow);
    const QList<MemoryReviewEntry> sample = memory_review_inputs::selectSummarySources(
        memory_review_entries::collect(data.notes, data.texts, data.memories)).sample;
    for (auto _ : state) {
        const QList<MemoryReviewEntry> all = memory_review_entries::collect(data.notes, data.texts, data.memories);
        QList<MemoryReviewEntry> year =
            memory_review_entries::summaryEntries(all, MemoryReviewRange::oneYear, kReviewBenchNow, calendar);
        QList<MemoryReviewEntry> index = memory_review_entries::indexEntries(year);
        const bool unlocked = memory_review_entries::isUnlocked(all, MemoryReviewRange::oneYear, kReviewBenchNow, calendar);
        benchmark::DoNotOptimize(memory_review_inputs::contentSignature(MemoryReviewRange::oneYear, year.size(), sample));
        benchmark::DoNotOptimize(memory_review_inputs::digest(16, index.size(), sample,
                                                              memory_review_inputs::indexNumbers(index)));
        MemoryReviewSectionState section(MemoryReviewRange::oneYear, {nullptr, nullptr, &clock, calendar});
        section.setInputs(unlocked, std::move(year), std::move(index));
        benchmark::DoNotOptimize(section.summaryNoteCount());
    }
    state.counters["target_ms"] = kReviewTargetMilliseconds;
}
BENCHMARK(BM_MemoryReviewReloadAndPrepareYear)->Unit(benchmark::kMillisecond);

/// The worker's share: the sensitive-content filter over the year and the sampling.
void BM_MemoryReviewFilterAndSampleYearOnWorker(benchmark::State& state)
{
    const ReviewBenchData& data = reviewBenchData();
    const ZonedCalendar calendar(QByteArrayLiteral("Asia/Shanghai"));
    const QList<MemoryReviewEntry> year = memory_review_entries::summaryEntries(
        memory_review_entries::collect(data.notes, data.texts, data.memories), MemoryReviewRange::oneYear,
        kReviewBenchNow, calendar);
    for (auto _ : state)
        benchmark::DoNotOptimize(memory_review_inputs::selectSummarySources(year));
}
BENCHMARK(BM_MemoryReviewFilterAndSampleYearOnWorker)->Unit(benchmark::kMillisecond);

} // namespace
