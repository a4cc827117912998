// One text insert into a station of 2,000 items: the index is rewritten whole on every change. Three in four
// items are texts, the rest image and file items with stored paths, as a week of use might leave.
#include "capture/ClipboardHistoryArchive.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

// The clock stands here, the stored items count back from it and each new item is dated to it, so
// ages are the same on every run.
constexpr double kNow = 800'000'000;

ClipboardHistoryItem stationItem(int i, const QString& filesFolder)
{
    ClipboardHistoryItem item;
    // Five minutes apart: the last of 2,000 items is 599,700 seconds old, just under seven days.
    item.createdAt = Date(kNow - 300.0 * i);
    if (i % 4 != 3) {
        item.kind = ClipboardPayloadKind::text;
        item.text = QStringLiteral("复制的一段文字 %1：会议纪要、链接 https://example.com/page/%1 和几句备注。").arg(i);
        return item;
    }
    // Only 3, 7, 11 and so on get here; 3 and 11 become images, 7 a file, so each kind is one item
    // in eight.
    item.kind = i % 8 == 3 ? ClipboardPayloadKind::image : ClipboardPayloadKind::file;
    item.fileName = item.kind == ClipboardPayloadKind::image ? QStringLiteral("截图 %1.png").arg(i)
                                                             : QStringLiteral("报告 %1.pdf").arg(i);
    // Needs the file name set above. The folder named by the item's id keeps equal file names
    // apart; only the path is recorded, no file is made.
    item.filePath = filesFolder + u'/' + uuidString(item.id) + u'/' + *item.fileName;
    item.fileContentType = item.kind == ClipboardPayloadKind::image ? QStringLiteral("image/png")
                                                                    : QStringLiteral("application/pdf");
    return item;
}

void BM_StationInsertInto2000Items(benchmark::State& state)
{
    QTemporaryDir dir;
    ManualClock clock{Date(kNow)};
    ClipboardHistoryArchive archive = ClipboardHistoryArchive::inFolder(dir.path(), clock);
    QList<ClipboardHistoryItem> items;
    for (int i = 0; i < 2000; ++i)
        items.push_back(stationItem(i, archive.filesFolderURL()));
    QDir().mkpath(dir.path());
    QFile index(archive.fileURL());
    // The index is written directly, since building it by inserts would rewrite it 2,000 times. It
    // is closed before the archive is used, so that no bytes are left in the buffer.
    index.open(QIODevice::WriteOnly);
    index.write(ClipboardHistoryArchive::encodeIndex(items));
    index.close();
    // Runs one change before the timing, so that a failure over the prepared index ends the
    // benchmark. SkipWithError does not leave the function, hence the return.
    if (!archive.apply(ClipboardHistoryArchive::Change::purgeExpired()).succeeded) {
        state.SkipWithError("load failed");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        ClipboardHistoryItem item;
        // The counter gives each insert a text not used before.
        item.text = QStringLiteral("新复制的文字 %1").arg(n++);
        item.createdAt = Date(kNow);
        const bool inserted = archive.apply(ClipboardHistoryArchive::Change::insert(item)).succeeded;
        benchmark::DoNotOptimize(inserted);
        // Takes the new item out again untimed, so the list does not grow and each insert meets
        // the same 2,000 items.
        state.PauseTiming();
        (void)archive.apply(ClipboardHistoryArchive::Change::remove({item.id}));
        state.ResumeTiming();
    }
    state.counters["items"] = double(archive.items().size());
}
BENCHMARK(BM_StationInsertInto2000Items)->Unit(benchmark::kMillisecond);

} // namespace
