// The station page recomputes its filter and its day sections from the whole list on every redraw; a week of
// heavy use is taken as 5,000 items over seven days. The card of an image asks for a 320-point thumbnail.
#include "ui/capture/AttachmentThumbnailProvider.h"
#include "ui/station/ClipboardStationView.h"

#include <benchmark/benchmark.h>

#include <QtCore/QBuffer>

using namespace pinwharf;

namespace {

QList<ClipboardHistoryItem> stationPageItems(Date now)
{
    QList<ClipboardHistoryItem> items;
    for (int i = 0; i < 5000; ++i) {
        ClipboardHistoryItem item;
        // Two minutes apart, the last item lies 6 days, 22 hours and 38 minutes before now.
        item.createdAt = now + -120.0 * i; // newest first, about a week
        // Gives 1,000 images, 1,000 files and 3,000 texts; the texts keep the kind an item starts
        // with.
        switch (i % 5) {
        case 0:
            item.kind = ClipboardPayloadKind::image;
            item.fileName = QStringLiteral("截图 %1.png").arg(i);
            break;
        case 1:
            item.kind = ClipboardPayloadKind::file;
            // The extension is in capitals while BM_StationFilter5000 searches for "pdf", so a
            // match on the name has to ignore case.
            item.fileName = QStringLiteral("Report %1.PDF").arg(i);
            item.fileContentType = QStringLiteral("application/pdf");
            break;
        default:
            item.text = QStringLiteral("复制的一段文字 %1：会议纪要、链接 https://example.com/page/%1 和几句备注。").arg(i);
        }
        items.append(item);
    }
    return items;
}

// A fixed moment keeps the items the same from day to day. QDateTime reads it in the machine's own
// time zone, so where the Shanghai day boundaries fall among the items depends on that zone.
const Date kStationBenchNow = Date::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(18, 0)));

void BM_StationFilter5000(benchmark::State& state)
{
    const QList<ClipboardHistoryItem> items = stationPageItems(kStationBenchNow);
    for (auto _ : state) {
        // Filter::all leaves the narrowing to the search text, so all kinds of item are in play.
        auto kept = ClipboardStationView::filterItems(items, ClipboardStationView::Filter::all, QStringLiteral("pdf"));
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_StationFilter5000)->Unit(benchmark::kMillisecond);

void BM_StationDaySections5000(benchmark::State& state)
{
    const QList<ClipboardHistoryItem> items = stationPageItems(kStationBenchNow);
    // Calendar and text locale name the same zone, so that the sections and their date texts agree
    // on where a day begins. Both are built once, outside the timing.
    const ZonedCalendar calendar("Asia/Shanghai");
    const DateTextLocale where{QStringLiteral("zh-Hans"), "Asia/Shanghai"};
    for (auto _ : state) {
        auto sections = ClipboardStationView::makeDaySections(items, kStationBenchNow, calendar, where);
        benchmark::DoNotOptimize(sections);
    }
}
BENCHMARK(BM_StationDaySections5000)->Unit(benchmark::kMillisecond);

void BM_StationThumbnail320Of4000x3000Jpeg(benchmark::State& state)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    // One flat colour compresses to a small JPEG, so the time reflects the twelve million pixels
    // more than image detail.
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    // Made after the save, which fills the bytes through the buffer. The image stays in memory, so
    // no disk read is timed.
    const auto source = AttachmentThumbnailProvider::itemImageSource(bytes, std::nullopt);
    for (auto _ : state) {
        QImage thumbnail = AttachmentThumbnailProvider::decodeThumbnail(source, 320);
        benchmark::DoNotOptimize(thumbnail);
    }
}
BENCHMARK(BM_StationThumbnail320Of4000x3000Jpeg)->Unit(benchmark::kMillisecond);

} // namespace
