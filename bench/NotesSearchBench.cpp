// The notes page's keyword search over 10,000 notes, as it runs off the GUI thread on each new key.
#include "platform/richtext/RtfWriter.h"
#include "storage/NoteBodyText.h"
#include "ui/notes/NotesSearch.h"

#include <benchmark/benchmark.h>

using namespace pinwharf;

namespace {

constexpr int kSearchNotes = 10000;

struct SearchCorpus {
    QList<NoteRecord> notes;
    QHash<QUuid, PackedBytes> snapshotData;
    QHash<QUuid, QString> snapshotText;
};

/// Titles of about 20 characters, bodies of about 160 characters, three tags; the review snapshot holds
/// every body, as it does once the store has built it.
const SearchCorpus& corpus()
{
    static const SearchCorpus c = [] {
        SearchCorpus out;
        out.notes.reserve(kSearchNotes);
        for (int i = 0; i < kSearchNotes; ++i) {
            NoteRecord n;
            n.title = QStringLiteral("随手记标题 %1 今天的会议纪要").arg(i);
            QString body;
            for (int k = 0; k < 6; ++k)
                body += QStringLiteral("今天和团队讨论了第%1个方案，记下要点。 ").arg(k);
            body += QStringLiteral("Reference https://example.com/page/%1").arg(i);
            n.richTextData = writeRtf(AttributedText(body));
            n.tags = {QStringLiteral("工作"), QStringLiteral("会议"), QStringLiteral("项目")};
            out.snapshotData.insert(n.id, n.richTextData);
            out.snapshotText.insert(n.id, notebody::plainText(n.richTextData));
            out.notes.push_back(std::move(n));
        }
        return out;
    }();
    return c;
}

/// A query that no field holds: every note is tested on title, tags and body (the longest walk).
void BM_KeywordSearchMiss(benchmark::State& state)
{
    const SearchCorpus& c = corpus();
    const DesktopSearchKey key{QStringLiteral("不存在的词"), std::nullopt, 1};
    for (auto _ : state) {
        QList<QUuid> ids = matchingNoteIDs(c.notes, key, c.snapshotData, c.snapshotText);
        benchmark::DoNotOptimize(ids);
    }
}
BENCHMARK(BM_KeywordSearchMiss)->Unit(benchmark::kMillisecond);

/// A latin query in another case than the text, matching one body.
void BM_KeywordSearchCaseInsensitiveBody(benchmark::State& state)
{
    const SearchCorpus& c = corpus();
    const DesktopSearchKey key{QStringLiteral("EXAMPLE.COM/PAGE/9999"), std::nullopt, 1};
    for (auto _ : state) {
        QList<QUuid> ids = matchingNoteIDs(c.notes, key, c.snapshotData, c.snapshotText);
        benchmark::DoNotOptimize(ids);
    }
}
BENCHMARK(BM_KeywordSearchCaseInsensitiveBody)->Unit(benchmark::kMillisecond);

/// Before the review snapshot exists every body is decoded from RTF.
void BM_KeywordSearchWithoutSnapshot(benchmark::State& state)
{
    const SearchCorpus& c = corpus();
    const DesktopSearchKey key{QStringLiteral("不存在的词"), std::nullopt, 1};
    for (auto _ : state) {
        QList<QUuid> ids = matchingNoteIDs(c.notes, key, {}, {});
        benchmark::DoNotOptimize(ids);
    }
}
BENCHMARK(BM_KeywordSearchWithoutSnapshot)->Unit(benchmark::kMillisecond);

} // namespace
