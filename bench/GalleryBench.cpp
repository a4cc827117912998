// The gallery over 10,000 notes holding 2,000 images: the feed and its day sections for a query (computed on
// the GUI thread whenever the notes, the query or the mode change), the body scan on a worker, and one scroll
// frame of the grid with its thumbnails cached.
#include "storage/RichTextSupport.h"
#include "ui/design/DesignSystem.h"
#include "ui/gallery/DesktopGalleryGrid.h"
#include "ui/gallery/GalleryFeed.h"
#include "ui/images/NoteThumbnailProvider.h"

#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

using namespace pinwharf;

namespace {

// Both maps are keyed by note id: `rich` repeats each note's own body data and `plain` holds the
// text that body was made from.
struct GalleryBenchData {
    QList<NoteRecord> notes;
    QHash<QUuid, PackedBytes> rich;
    QHash<QUuid, QString> plain;
};

// Built on the first call and shared by all three benchmarks, which call it ahead of their timed
// loops so that the setup is not measured. It is handed out const because a change made by one
// benchmark would alter what the next one measures.
const GalleryBenchData& galleryBenchData()
{
    static const GalleryBenchData data = [] {
        GalleryBenchData d;
        const double now = 790000000;
        for (int i = 0; i < 10000; ++i) {
            NoteRecord note;
            note.id = QUuid::createUuid();
            note.title = QStringLiteral("随手记 %1 会议 Notes").arg(i);
            // Notes lie 600 seconds apart, 144 to a day, so 10,000 of them span about 69 days and
            // the day sections stay numerous.
            note.createdAt = Date(now - i * 600.0);
            note.tags = {QStringLiteral("工作"), QStringLiteral("标签%1").arg(i % 50)};
            const QString body = note.title + QStringLiteral("\n讨论了季度目标、客户反馈和下一步计划，第 %1 条。").arg(i);
            note.richTextData = richTextData(AttributedText(body));
            // Every fifth note gets one image, which makes the 2,000. Only its id, name and type
            // are filled in, no picture data.
            if (i % 5 == 0) {
                NoteAttachment image;
                image.id = QUuid::createUuid();
                image.filename = QStringLiteral("IMG_%1.JPG").arg(i);
                image.contentType = QStringLiteral("image/jpeg");
                note.attachments.append(image);
            }
            d.notes.append(note);
            d.rich.insert(note.id, note.richTextData);
            d.plain.insert(note.id, body);
        }
        return d;
    }();
    return data;
}

void BM_GalleryFeedAndSections10000(benchmark::State& state)
{
    const GalleryBenchData& data = galleryBenchData();
    const ZonedCalendar calendar("Asia/Shanghai");
    // Argument 0 runs the feed over all notes, 1 over images only.
    const GalleryMode mode = state.range(0) == 0 ? GalleryMode::all : GalleryMode::images;
    for (auto _ : state) {
        // The query word stands in every title built above, so matches are plentiful rather than
        // rare.
        const QList<DesktopGalleryItem> items = GalleryFeed::items(data.notes, mode, QStringLiteral("会议"), nullptr);
        QList<DesktopGallerySection> sections = GalleryFeed::daySections(items, calendar);
        benchmark::DoNotOptimize(sections);
    }
}
BENCHMARK(BM_GalleryFeedAndSections10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GalleryBodyScan10000(benchmark::State& state)
{
    const GalleryBenchData& data = galleryBenchData();
    // Cached plain texts (the usual case), or none at all (every body decoded from RTF).
    const bool cached = state.range(0) == 1;
    const QHash<QUuid, PackedBytes> noSources;
    const QHash<QUuid, QString> noTexts;
    for (auto _ : state) {
        // The searched phrase occurs in every body but in no title, so a hit has to come from the
        // body text.
        QSet<QUuid> found = GalleryFeed::matchingBodyNoteIDs(data.notes, cached ? data.rich : noSources,
                                                             cached ? data.plain : noTexts, QStringLiteral("下一步"), {});
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_GalleryBodyScan10000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_GalleryGridScrollFrame(benchmark::State& state)
{
    const GalleryBenchData& data = galleryBenchData();
    const ZonedCalendar calendar("Asia/Shanghai");
    // Prepared once with an empty query, since only painting is to be timed here.
    const QList<DesktopGallerySection> sections =
        GalleryFeed::daySections(GalleryFeed::items(data.notes, GalleryMode::all, QString(), nullptr), calendar);
    // The loader ignores the bytes it is given and returns a plain 3:2 picture, 300 by 200 for 300
    // pixels, so image decoding plays no part in the result.
    NoteThumbnailProvider provider([](const QByteArray&, const std::optional<QString>&, int pixels) {
        QImage image(pixels, pixels * 2 / 3, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    });
    DesktopGalleryGrid grid(nullptr, &provider);
    grid.resize(410, 640);
    QHash<QUuid, QString> plain = data.plain;
    grid.previewText = [&plain](const NoteRecord& note) { return plain.value(note.id); };
    grid.setSections(sections);
    // Has to be set before show(): the grid then counts as visible and gets laid out, but no
    // window appears.
    grid.setAttribute(Qt::WA_DontShowOnScreen);
    grid.show();
    QImage target(410, 640, QImage::Format_ARGB32_Premultiplied);
    // Warm the layout and the thumbnails of the frames to come; painting asks for what is missing.
    QScrollBar* bar = grid.verticalScrollBar();
    const int step = 37;
    // Visits the same 40 offsets as the timed loop, 0 to 1443 in steps of 37, so that the
    // thumbnails asked for here are the ones needed there.
    for (int i = 0; i < 40; ++i) {
        bar->setValue(i * step);
        grid.viewport()->render(&target);
    }
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    qsizetype seen = -1;
    // Runs events until two rounds in a row see the same number of cached thumbnails, or 5 seconds
    // have passed. Counts of 0, 12, 12 stop at the third round; a count of 0 never ends the wait,
    // as nothing has arrived yet.
    while (waited.elapsed() < 5000) {
        loop.processEvents(QEventLoop::AllEvents, 100);
        if (provider.cachedCount() == seen && seen > 0)
            break;
        seen = provider.cachedCount();
    }
    int frame = 0;
    for (auto _ : state) {
        // After the fortieth frame the offset jumps back to 0, which keeps the scrolling within
        // the warmed range however many iterations run.
        bar->setValue((frame++ % 40) * step);
        grid.viewport()->render(&target);
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_GalleryGridScrollFrame)->Unit(benchmark::kMillisecond);

} // namespace
