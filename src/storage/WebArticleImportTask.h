#pragma once

#include "storage/NoteStoreNeighbours.h"
#include "storage/WebArticleParser.h"

#include <QtCore/QPointer>

#include <memory>

namespace pinwharf {

class NoteStore;

/// The fixed label of a platform in imported notes ("公众号文章", "CSDN 文章", …); not localised.
[[nodiscard]] QString articlePlatformLabel(NoteArticlePlatform platform);

/// The plain body of an imported note: a header ("来源：" label, then "作者：" and "发布于：" lines when
/// known), the article body and "原文链接：" with the canonical link, the three blocks joined by an empty line.
[[nodiscard]] QString articleNoteText(const ParsedWebArticle& article);

/// Fills notes whose article import waits (`queued`, or `parsing` left over from an earlier run) from the
/// parser, one article at a time and first note first. Notes queued while it runs are found by the same run.
/// The app makes one per store and hands it in as the store's `articleImports` neighbour.
class WebArticleImportTask : public ArticleImportResumer, public std::enable_shared_from_this<WebArticleImportTask> {
public:
    explicit WebArticleImportTask(std::shared_ptr<WebArticleParser> parser) : m_parser(std::move(parser)) {}

    /// Starts the run unless one is under way, no note waits or a stop was requested.
    void resumeArticleImports(NoteStore& store) override;
    /// For quitting: the run starts no further load and drops the answer of the load under way, recording
    /// neither article nor failure; that note stays `parsing` and is loaded again at the next start.
    void stopArticleImports() override { m_stopRequested = true; }
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] bool isStopRequested() const { return m_stopRequested; }

private:
    static QCoro::Task<void> runArticleImports(std::shared_ptr<WebArticleImportTask> self, QPointer<NoteStore> store);

    std::shared_ptr<WebArticleParser> m_parser;
    bool m_running = false;
    bool m_stopRequested = false;
};

} // namespace pinwharf
