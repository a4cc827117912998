// The backup export of a large store: 10,000 notes with typical bodies, a few with inline pictures and a few
// with stored attachment files, written to a real archive (and fsynced) each iteration.
#include "notes/NoteArchiveExporter.h"
#include "platform/richtext/AttributedText.h"
#include "storage/RichTextSupport.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

QList<NoteRecord> sampleNotes(int count, const QString& storedName)
{
    QList<NoteRecord> notes;
    notes.reserve(count);
    const Date base = Date::fromUnixSeconds(1740789000);
    for (int i = 0; i < count; ++i) {
        NoteRecord n;
        n.title = QStringLiteral("周会纪要 %1").arg(i);
        // Creation goes back an hour per note and the last change half an hour: note 2 was created
        // two hours before the base and changed one hour before it.
        n.createdAt = base.addingSeconds(-i * 3600.0);
        n.syncUpdatedAt = base.addingSeconds(-i * 1800.0);
        n.tags = {QStringLiteral("工作"), QStringLiteral("会议")};
        // arg() fills both %1 markers with the same number, and the finished text is then repeated
        // three times.
        n.richTextData = richTextData(AttributedText(
            QStringLiteral("第 %1 条：今天讨论了季度目标、预算和招聘计划。参考 https://example.com/doc/%1\n"
                           "- 整理会议记录\n- 周五前提交方案\n")
                .arg(i)
                .repeated(3)));
        // With 10,000 notes this gives 200 inline pictures of 40 KiB, about 7.8 MiB before
        // compression. The fill byte is the low eight bits of i, so note 300 uses 44.
        if (i % 50 == 0) {
            NoteAttachment a;
            a.filename = QStringLiteral("photo.jpg");
            a.contentType = QStringLiteral("image/jpeg");
            a.data = QByteArray(40 * 1024, char(i));
            n.attachments.append(a);
        }
        // These notes also match the test above and so carry two attachments. This one has a path
        // and no data, which sends the export to the attachmentFile callback.
        if (i % 100 == 0) {
            NoteAttachment a;
            a.filename = QStringLiteral("scan.png");
            a.contentType = QStringLiteral("image/png");
            a.storagePath = storedName;
            n.attachments.append(a);
        }
        notes.append(n);
    }
    return notes;
}

void BM_ExportArchive(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString stored = dir.filePath(QStringLiteral("stored.png"));
    {
        // The scope closes the file, and so flushes it, before the first export reads it.
        QFile f(stored);
        if (!f.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot write the stored attachment");
        f.write(QByteArray(200 * 1024, 'p'));
    }
    NoteArchiveExportRequest request;
    request.notes = sampleNotes(static_cast<int>(state.range(0)), QStringLiteral("attachments/stored.png"));
    request.exportDate = Date::fromUnixSeconds(1740800000);
    request.exportFolder = dir.filePath(QStringLiteral("exports"));
    // The requested path is ignored: all stored attachments resolve to the same file on disk.
    request.attachmentFile = [stored](const QString&) { return std::optional(stored); };

    qint64 bytes = 0;
    for (auto _ : state) {
        const auto result = writeNoteArchive(request, {});
        if (!result) {
            state.SkipWithError("export failed");
            break;
        }
        // Measuring and deleting the archive is kept out of the timing, and the deletion stops
        // archives from piling up across iterations.
        state.PauseTiming();
        bytes = QFileInfo(*result).size();
        QFile::remove(*result);
        state.ResumeTiming();
    }
    state.counters["archive_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExportArchive)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
