/*
 * Times RTF reading and writing over one shared set of 10,000 generated bodies. The first caller
 * builds the set and later ones reuse it, so each fetches it before its timed loop. Two cases read
 * the same bytes, as plain text and as styled text; a third only adds the bytes up, for
 * comparison; the last writes text that the reader produced. One iteration covers the whole set,
 * so a reported time is for 10,000 bodies.
 */
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

#include <benchmark/benchmark.h>

#include <QtCore/QList>

#include <random>

using namespace pinwharf;

namespace {

// 10,000 bodies like the app writes: a title, a few paragraphs of mixed Chinese and Latin text, some
// styling, a link now and then; about 1–2 KB of RTF each.
const QList<QByteArray>& typicalBodies()
{
    static const QList<QByteArray> bodies = [] {
        // The generator's sequence is fixed by the C++ standard, so the seed repeats the same
        // bodies. Adding, removing or reordering a draw below changes the bodies that follow, and
        // timings taken before and after no longer compare.
        std::mt19937 random(7);
        const QString words[] = {QStringLiteral("会议"), QStringLiteral("预算"), QStringLiteral("明天下午"),
                                 QStringLiteral("project"), QStringLiteral("review the draft"), QStringLiteral("记得带笔记本"),
                                 QStringLiteral("图书馆"), QStringLiteral("deadline"), QStringLiteral("，"), QStringLiteral("。")};
        QList<QByteArray> out;
        for (int n = 0; n < 10000; ++n) {
            TextAttributes title;
            title.pointSize = 22;
            title.bold = true;
            title.paragraph.paragraphSpacing = 8;
            AttributedText text(QStringLiteral("笔记 %1\n").arg(n), title);
            // Two to five paragraphs of 10 to 39 words each.
            const int paragraphs = 2 + int(random() % 4);
            for (int p = 0; p < paragraphs; ++p) {
                const int count = 10 + int(random() % 30);
                for (int w = 0; w < count; ++w) {
                    // Fresh attributes for each word keep bold, italic or a link from running on
                    // into the next one.
                    TextAttributes a;
                    a.bold = random() % 11 == 0;
                    a.italic = random() % 13 == 0;
                    if (random() % 40 == 0)
                        a.link = QStringLiteral("https://example.com/%1").arg(w);
                    text.append(words[random() % std::size(words)] + u' ', a);
                }
                text.append(QStringLiteral("\n"), {});
            }
            out.append(writeRtf(text));
        }
        return out;
    }();
    return bodies;
}

void BM_PlainTextOfTypicalBodies(benchmark::State& state)
{
    const auto& bodies = typicalBodies();
    // The total is taken outside the timing and turns the result into a throughput.
    qint64 bytes = 0;
    for (const QByteArray& b : bodies)
        bytes += b.size();
    for (auto _ : state) {
        for (const QByteArray& b : bodies)
            benchmark::DoNotOptimize(readRtfPlainText(b));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PlainTextOfTypicalBodies)->Unit(benchmark::kMillisecond);

void BM_RichReadOfTypicalBodies(benchmark::State& state)
{
    const auto& bodies = typicalBodies();
    for (auto _ : state) {
        for (const QByteArray& b : bodies)
            benchmark::DoNotOptimize(readRtf(b));
    }
}
BENCHMARK(BM_RichReadOfTypicalBodies)->Unit(benchmark::kMillisecond);

// The floor: touching every byte once.
void BM_ScanBytesOfTypicalBodies(benchmark::State& state)
{
    const auto& bodies = typicalBodies();
    for (auto _ : state) {
        unsigned sum = 0;
        for (const QByteArray& b : bodies)
            for (char c : b)
                sum += uchar(c);
        // Keeps the sum in use, as the compiler could otherwise drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ScanBytesOfTypicalBodies)->Unit(benchmark::kMillisecond);

void BM_WriteTypicalBodies(benchmark::State& state)
{
    // The texts are parsed before the timing starts, so the loop measures writing alone.
    QList<AttributedText> texts;
    for (const QByteArray& b : typicalBodies())
        texts.append(readRtf(b).value());
    for (auto _ : state) {
        for (const AttributedText& t : texts)
            benchmark::DoNotOptimize(writeRtf(t));
    }
}
BENCHMARK(BM_WriteTypicalBodies)->Unit(benchmark::kMillisecond);

} // namespace
