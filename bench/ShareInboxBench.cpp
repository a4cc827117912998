// The share-inbox import into a notes file of 10,000 notes, each an imported WeChat article (every note
// contributes link keys).
#include "platform/FileSystem.h"
#include "platform/richtext/RtfWriter.h"
#include "storage/ShareInbox.h"

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

// The number goes into title, body, links and dates, so notes with different numbers share no
// link.
NoteRecord articleNote(int i)
{
    NoteRecord n;
    n.title = QStringLiteral("公众号文章 %1").arg(i);
    n.richTextData = writeRtf(AttributedText(QStringLiteral("来源：公众号文章\n\n正文第%1篇，记下要点。").arg(i)));
    NoteArticleImport articleImport;
    // One link names the article by query values, the other by a path code. arg replaces every %1,
    // so note 7 gets both MzA7 and mid=265007.
    articleImport.sourceURL = QUrl(QStringLiteral("https://mp.weixin.qq.com/s?__biz=MzA%1&mid=26500%1&idx=1&sn=x").arg(i));
    articleImport.originalSourceURL = QUrl(QStringLiteral("https://mp.weixin.qq.com/s/Code%1").arg(i));
    articleImport.status = NoteArticleImportStatus::completed;
    n.articleImport = articleImport;
    // Each note is a second older than the one before, so the archive runs from newest to oldest.
    n.syncUpdatedAt = Date(700000000 - i);
    n.createdAt = n.syncUpdatedAt;
    return n;
}

void BM_ShareInboxMergeInto10000Notes(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString notesPath = dir.filePath(QStringLiteral("notes.json"));
    QList<NoteRecord> archive;
    for (int i = 0; i < 10000; ++i)
        archive.push_back(articleNote(i));
    const QByteArray archiveBytes = encodeJson(archive);
    QList<NoteRecord> incoming;
    // Numbers from 20000 stay clear of the archive's 0 to 9999, so these five are new articles,
    // and older than all the archived ones.
    for (int i = 0; i < 5; ++i)
        incoming.push_back(articleNote(20000 + i));
    for (auto _ : state) {
        // Puts the original archive back untimed, so each merge starts from the same 10,000 notes
        // and not from the last result.
        state.PauseTiming();
        (void)writeFileAtomically(notesPath, archiveBytes);
        state.ResumeTiming();
        auto merged = SharedNoteInbox::mergeIncomingNotes(notesPath, incoming);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(BM_ShareInboxMergeInto10000Notes)->Unit(benchmark::kMillisecond);

void BM_WeChatArticleKeys(benchmark::State& state)
{
    // Carries both the path code and the query values, plus a fragment, in one link.
    const QUrl url(QStringLiteral("https://mp.weixin.qq.com/s/Code1?__biz=MzA1&mid=2650&idx=1&sn=x#rd"));
    for (auto _ : state)
        benchmark::DoNotOptimize(SharedNoteInbox::weChatArticleKeys(url));
}
BENCHMARK(BM_WeChatArticleKeys);

} // namespace
