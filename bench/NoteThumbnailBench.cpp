// The gallery asks the shared thumbnail provider for 440-pixel thumbnails; a library of 1,000 pictures (camera
// JPEGs of 3000 × 2000 and some screenshot PNGs) is decoded cold through the three-slot limiter, and a painter
// looks pictures up in the cache on every frame.
#include "ui/images/NoteThumbnailProvider.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtGui/QPainter>

using namespace pinwharf;

namespace {

constexpr int kThumbnailBenchPixels = 440;
constexpr int kThumbnailBenchPictures = 1000;

// A few distinct files, made once per run; the 1,000 attachments cycle over them with ids of their own.
const QStringList& thumbnailBenchFiles()
{
    static QTemporaryDir folder;
    static const QStringList files = [] {
        QStringList made;
        for (int i = 0; i < 12; ++i) {
            const bool png = i % 6 == 5;
            const QSize size = png ? QSize(1600, 1000) : QSize(3000, 2000);
            QImage image(size, QImage::Format_RGB32);
            QPainter painter(&image);
            QLinearGradient gradient(0, 0, size.width(), size.height());
            gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 120, 220));
            gradient.setColorAt(1, QColor::fromHsv((i * 37 + 140) % 360, 200, 90));
            painter.fillRect(image.rect(), gradient);
            // Edges and small shapes so the encoders meet detail, as in photos and screenshots.
            for (int s = 0; s < 400; ++s) {
                painter.setBrush(QColor::fromHsv((s * 53 + i) % 360, 160, 120 + s % 120));
                painter.drawEllipse(QPoint((s * 7919) % size.width(), (s * 104729) % size.height()), 20 + s % 60,
                                    15 + s % 40);
            }
            painter.end();
            const QString path = folder.filePath(QStringLiteral("picture-%1.%2").arg(i).arg(png ? "png" : "jpg"));
            image.save(path, png ? "PNG" : "JPEG", png ? -1 : 88);
            made.append(path);
        }
        return made;
    }();
    return files;
}

QImage decodeBenchFile(const QByteArray&, const std::optional<QString>& path, int maxPixelSize)
{
    QFile file(path.value_or(QString()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return NoteImageDecoding::makeThumbnail(file.readAll(), maxPixelSize);
}

void BM_NoteThumbnails1000At440Cold(benchmark::State& state)
{
    const QStringList& files = thumbnailBenchFiles();
    QList<NoteAttachment> attachments;
    for (int i = 0; i < kThumbnailBenchPictures; ++i) {
        NoteAttachment attachment;
        attachment.id = QUuid::createUuid();
        attachment.storagePath = files[i % files.size()];
        attachments.append(attachment);
    }
    for (auto _ : state) {
        NoteImageDecodeLimiter limiter;
        NoteThumbnailProvider provider(&decodeBenchFile, limiter);
        int ready = 0;
        QEventLoop loop;
        QObject::connect(&provider, &NoteThumbnailProvider::thumbnailReady, &loop, [&] {
            if (++ready == kThumbnailBenchPictures)
                loop.quit();
        });
        for (const NoteAttachment& attachment : attachments)
            provider.request(attachment, kThumbnailBenchPixels);
        loop.exec();
        benchmark::DoNotOptimize(ready);
    }
}
BENCHMARK(BM_NoteThumbnails1000At440Cold)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_NoteThumbnailCachedLookup(benchmark::State& state)
{
    NoteImageDecodeLimiter limiter;
    NoteThumbnailProvider provider(
        [](const QByteArray&, const std::optional<QString>&, int) {
            QImage image(440, 293, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            return image;
        },
        limiter);
    NoteAttachment attachment;
    attachment.id = QUuid::createUuid();
    QEventLoop loop;
    QObject::connect(&provider, &NoteThumbnailProvider::thumbnailReady, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    provider.request(attachment, kThumbnailBenchPixels);
    loop.exec();
    if (provider.cachedCount() != 1)
        state.SkipWithError("the picture was not cached");
    // A painter builds the key and asks the cache, as the grid does for every visible card.
    for (auto _ : state) {
        QPixmap hit = provider.cached(NoteThumbnailProvider::key(attachment.id, kThumbnailBenchPixels));
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_NoteThumbnailCachedLookup)->Unit(benchmark::kMicrosecond);

} // namespace
