/*
 * Times the JSON reading and writing of a whole note list, and two tag routines on short fixed
 * texts. The two JSON benches share one sample builder and take the number of notes from their
 * benchmark argument. Inputs are prepared before each loop, so only the conversion or the tag work
 * is counted.
 */
#include "model/NoteRecord.h"
#include "model/Tags.h"

#include <benchmark/benchmark.h>

using namespace pinwharf;

namespace {

QList<NoteRecord> sampleNotes(int count)
{
    QList<NoteRecord> notes;
    notes.reserve(count);
    for (int i = 0; i < count; ++i) {
        NoteRecord n;
        n.title = QStringLiteral("第 %1 条随手记").arg(i);
        // A fixed 600 bytes per note, so 10,000 notes carry 6,000,000 body bytes before encoding.
        n.richTextData = QByteArray(600, 'x');
        n.tags = {QStringLiteral("工作"), QStringLiteral("复盘")};
        n.automaticallyGeneratedTags = {QStringLiteral("复盘")};
        n.automaticTagContentSignature = QString(64, QLatin1Char('a'));
        notes.append(n);
    }
    return notes;
}

void BM_DecodeNotesFile(benchmark::State& state)
{
    const QByteArray bytes = encodeJson(sampleNotes(int(state.range(0))));
    for (auto _ : state) {
        auto notes = decodeJson<QList<NoteRecord>>(bytes);
        benchmark::DoNotOptimize(notes);
    }
    // Total bytes over all rounds, from which the library reports a throughput; the widening comes
    // before the product so it is done in 64 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DecodeNotesFile)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EncodeNotesFile(benchmark::State& state)
{
    const QList<NoteRecord> notes = sampleNotes(int(state.range(0)));
    for (auto _ : state) {
        QByteArray bytes = encodeJson(notes);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeNotesFile)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_NormalizeTags(benchmark::State& state)
{
    // The inputs differ in form: a leading hash sign, outer and inner spaces, and a full-width
    // exclamation mark.
    const QStringList tags{QStringLiteral("#职场"), QStringLiteral(" Deep Work "), QStringLiteral("读书"),
                           QStringLiteral("生活"), QStringLiteral("旅游！")};
    for (auto _ : state)
        benchmark::DoNotOptimize(normalizeTags(tags));
}
BENCHMARK(BM_NormalizeTags);

void BM_ExtractHashtags(benchmark::State& state)
{
    QString text;
    // Two hashtags per sentence, so 40 in the whole text.
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("今天开会讨论了产品方案 #工作 然后去跑步 #运动 ");
    for (auto _ : state)
        benchmark::DoNotOptimize(extractHashtags(text));
}
BENCHMARK(BM_ExtractHashtags);

} // namespace
