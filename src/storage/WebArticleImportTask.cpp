/*
 * Imports web articles into waiting notes through one coroutine that loops until no note waits,
 * the store is gone or a stop is requested. Each round picks a note, marks it as parsing, awaits
 * the article and then its images, and reports success or failure to the store. The store can
 * vanish and a stop can arrive during either wait, so both are checked again after each one. The
 * running flag keeps a second loop from starting alongside.
 */
#include "storage/WebArticleImportTask.h"

#include "platform/Timing.h"
#include "storage/NotePersistenceLog.h"
#include "storage/NoteStore.h"

namespace pinwharf {

namespace {

std::optional<std::pair<QUuid, QUrl>> firstWaitingImport(const NoteStore& store)
{
    for (const NoteRecord& note : store.notes()) {
        // `parsing` counts as waiting too, so the note being loaded right now also matches; only
        // `m_running` keeps a second run from loading it again.
        if (note.articleImport
            && (note.articleImport->status == NoteArticleImportStatus::queued
                || note.articleImport->status == NoteArticleImportStatus::parsing))
            return std::pair{note.id, note.articleImport->sourceURL};
    }
    return std::nullopt;
}

} // namespace

QString articlePlatformLabel(NoteArticlePlatform platform)
{
    switch (platform) {
    case NoteArticlePlatform::weChat:
        return QStringLiteral("公众号文章");
    case NoteArticlePlatform::jianshu:
        return QStringLiteral("简书文章");
    case NoteArticlePlatform::douban:
        return QStringLiteral("豆瓣内容");
    case NoteArticlePlatform::bilibili:
        return QStringLiteral("B站内容");
    case NoteArticlePlatform::sspai:
        return QStringLiteral("少数派文章");
    case NoteArticlePlatform::csdn:
        return QStringLiteral("CSDN 文章");
    case NoteArticlePlatform::xiaohongshu:
        return QStringLiteral("小红书图文");
    case NoteArticlePlatform::webpage:
        // Leaves the switch for the shared return, which also gives a value outside the listed
        // ones a label.
        break;
    }
    return QStringLiteral("网页内容");
}

QString articleNoteText(const ParsedWebArticle& article)
{
    QStringList header{QStringLiteral("来源：") + articlePlatformLabel(article.platform)};
    if (article.author)
        header.push_back(QStringLiteral("作者：") + *article.author);
    if (article.publishedText)
        header.push_back(QStringLiteral("发布于：") + *article.publishedText);
    return header.join(u'\n') + QStringLiteral("\n\n") + article.body + QStringLiteral("\n\n原文链接：")
        + article.canonicalURL.toString(QUrl::FullyEncoded);
}

void WebArticleImportTask::resumeArticleImports(NoteStore& store)
{
    // Nothing clears `m_stopRequested`, so a task once stopped never starts another run.
    if (m_running || m_stopRequested || !m_parser || !firstWaitingImport(store))
        return;
    // Set before the coroutine starts, because it runs at once up to its first real wait and may
    // even finish and clear the flag before this function returns.
    m_running = true;
    // The shared pointer keeps the task alive across the waits, so the task must itself be owned
    // by a `shared_ptr`. The `QPointer` leaves the store free to be destroyed meanwhile.
    detach(runArticleImports(shared_from_this(), QPointer<NoteStore>(&store)));
}

QCoro::Task<void> WebArticleImportTask::runArticleImports(std::shared_ptr<WebArticleImportTask> self,
                                                          QPointer<NoteStore> store)
{
    while (store && !self->m_stopRequested) {
        // Searched afresh each round and returned as copies, so nothing refers into the store's
        // note list during a wait.
        const auto waiting = firstWaitingImport(*store);
        if (!waiting)
            break;
        const auto [id, url] = *waiting;
        // A refused marking (recovery mode) would leave the note waiting and load the same link forever.
        const std::optional<NoteContentBase> started = store->markArticleImportParsing(id);
        if (!started) {
            qCWarning(lcNotePersistence) << "event=article_import_paused note=" << id;
            break;
        }
        auto article = co_await self->m_parser->parseArticle(url);
        // A load cut short by quitting is no failure of the link.
        if (!store || self->m_stopRequested)
            break;
        if (article) {
            auto images = co_await self->m_parser->downloadImages(article->imageURLs, article->canonicalURL);
            if (!store || self->m_stopRequested)
                break;
            // One of these two calls has to take the note out of `queued` and `parsing`, or the
            // next round would pick it again. `started` is what the marking returned before the
            // load.
            store->completeArticleImport(id, *article, images, *started);
        } else {
            store->failArticleImport(id, article.error().localizedDescription);
        }
    }
    // Each `break` above ends here, so a later resume can start a new run.
    self->m_running = false;
}

} // namespace pinwharf
