/*
 * Runs the import task inside a note store built on a real notes file, with a fake parser in place
 * of the network. A test queues notes, writes the file and opens the store, which starts the run.
 * Where no gate is set, the run is over when the open call returns. A gate holds the run in a page
 * load or an image download, so a test can edit a note, damage the file or stop the task there and
 * then let it go on. The parser, the task and the store are linked, so looping tests drop the
 * store first, then replace the parser, then build the task around it.
 */
#include "StoreServicesFixture.h"

#include "platform/Timing.h"
#include "storage/NoteBodyText.h"
#include "storage/WebArticleImportTask.h"

namespace pinwharf::test {
namespace {

// Attempts are expected to be stamped with exactly this time, and the notes are dated a few
// seconds before it.
constexpr double kNow = 700000000;

using ParseResult = std::expected<ParsedWebArticle, WebArticleParserError>;

/// Answers from tables; with a gate, every load waits until the gate is set.
class FakeParser : public WebArticleParser {
public:
    // Looked up by the exact link stored in the note, query included. A link with no entry is
    // answered with unsupportedURL.
    QHash<QUrl, ParseResult> results;
    // Keyed by the page address the task passes as referer. That is the article's canonical
    // address, not the link the note began with.
    QHash<QUrl, QList<DownloadedWebArticleImage>> imagesByReferer;
    // One entry for each page load that began, in order. A load still held at the gate is already
    // in it.
    QList<QUrl> loads;
    QList<QUrl> referers;
    // Null means that page loads answer without waiting.
    std::shared_ptr<AsyncEvent> gate;
    /// The same for the image downloads.
    std::shared_ptr<AsyncEvent> imageGate;

    // The address is taken by value because the coroutine still needs it after a wait, when the
    // caller's own object may be gone.
    QCoro::Task<ParseResult> parseArticle(QUrl url) override
    {
        // Noted before the wait, so a test can see that a load has begun while the gate still
        // holds it.
        loads.push_back(url);
        // The local copy keeps the event alive through the wait, even if the test puts another one
        // in the member meanwhile.
        if (auto waitFor = gate)
            co_await *waitFor;
        co_return results.value(url, std::unexpected(WebArticleParserError::unsupportedURL()));
    }
    // The list of image addresses is ignored. The pictures depend on the referer alone, so an
    // article made with an empty list can still receive some.
    QCoro::Task<QList<DownloadedWebArticleImage>> downloadImages(QList<QUrl>, QUrl referer) override
    {
        referers.push_back(referer);
        if (auto waitFor = imageGate)
            co_await *waitFor;
        co_return imagesByReferer.value(referer);
    }
};

// Owns the parser and the task that the store will use. Tests reach the parser directly to set its
// answers and to count the calls made.
class ArticleImportTest : public StoreServicesFixture {
protected:
    // Passes whatever task the member holds now, so a replacement task must be in place before
    // this call.
    NoteStore& openWithImports() { return openStore(task); }

    // Builds a note that waits for import. The status and attempt count can be given to imitate a
    // note that an earlier run left half done.
    static NoteRecord queuedNote(const QString& title, const QString& url, double updatedAt,
                                 NoteArticleImportStatus status = NoteArticleImportStatus::queued, qint64 attempts = 0)
    {
        NoteRecord note = makeNote(title, updatedAt);
        NoteArticleImport articleImport;
        articleImport.sourceURL = QUrl(url);
        articleImport.status = status;
        articleImport.attemptCount = attempts;
        note.articleImport = articleImport;
        return note;
    }

    // Must stay declared above the task, whose initialiser uses it.
    std::shared_ptr<FakeParser> parser = std::make_shared<FakeParser>();
    std::shared_ptr<WebArticleImportTask> task = std::make_shared<WebArticleImportTask>(parser);
};

// The file lists the WeChat note first, but the CSDN note is the newer one (kNow - 10 against kNow
// - 20) and is loaded first. The order therefore does not come from the position in the file.
TEST_F(ArticleImportTest, QueuedNotesAreImportedInOneRunFirstNoteFirst)
{
    NoteRecord csdn = queuedNote(QStringLiteral("csdn"), QStringLiteral("https://blog.csdn.net/x/article/details/1?utm=a"), kNow - 10);
    // An attachment the note had before the import. It must survive and stay ahead of the
    // downloaded images.
    NoteAttachment existing;
    existing.filename = QStringLiteral("old.txt");
    existing.contentType = QStringLiteral("text/plain");
    existing.data = "old";
    csdn.attachments = {existing};
    const NoteRecord weChat = queuedNote(QStringLiteral("wechat"), QStringLiteral("https://mp.weixin.qq.com/s/Short"), kNow - 20);
    writeNotesFile({weChat, csdn});

    const QUrl csdnCanonical(QStringLiteral("https://blog.csdn.net/x/article/details/1"));
    // Stored under the shared link with its "utm=a" query, while the article carries the address
    // without it. The note must end up with the latter.
    parser->results.insert(csdn.articleImport->sourceURL,
                           ParsedWebArticle{NoteArticlePlatform::csdn, QStringLiteral("标题"), QStringLiteral("张三"),
                                            std::nullopt, QStringLiteral("正文"), csdnCanonical, {}});
    parser->imagesByReferer.insert(csdnCanonical, {{"1", QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
                                                   {"2", QStringLiteral("image/png"), QStringLiteral("png")},
                                                   {"3", QStringLiteral("image/jpeg"), QStringLiteral("jpg")}});
    const QUrl weChatCanonical(QStringLiteral("https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=1"));
    // Longer than the title limit: of these 200 characters the first 120 are kept.
    const QString longTitle = QString(200, u'长');
    parser->results.insert(weChat.articleImport->sourceURL,
                           ParsedWebArticle{NoteArticlePlatform::weChat, longTitle, std::nullopt, QStringLiteral("昨天"),
                                            QStringLiteral("内容"), weChatCanonical, {}});

    NoteStore& s = openWithImports();
    EXPECT_EQ(parser->loads, (QList<QUrl>{csdn.articleImport->sourceURL, weChat.articleImport->sourceURL}));
    // With no gate set, both notes are finished before the open call returns, so no waiting is
    // needed.
    EXPECT_FALSE(task->isRunning());

    const NoteRecord doneCSDN = *s.noteByID(csdn.id);
    const NoteArticleImport& a = *doneCSDN.articleImport;
    EXPECT_EQ(a.status, NoteArticleImportStatus::completed);
    EXPECT_EQ(a.sourceURL, csdnCanonical);
    EXPECT_EQ(a.originalSourceURL, std::nullopt) << "only WeChat keeps the shared link";
    EXPECT_EQ(a.needsAIOrganization, std::nullopt);
    // The note was queued with 0 attempts, and its single load counts as one.
    EXPECT_EQ(a.attemptCount, 1);
    EXPECT_EQ(a.lastAttemptAt, std::optional<FiniteDate>(Date(kNow)));
    EXPECT_EQ(doneCSDN.title, QStringLiteral("标题"));
    EXPECT_EQ(s.plainText(doneCSDN),
              QStringLiteral("来源：CSDN 文章\n作者：张三\n\n正文\n\n原文链接：https://blog.csdn.net/x/article/details/1"));
    QStringList names;
    for (const NoteAttachment& attachment : doneCSDN.attachments)
        names.push_back(attachment.filename);
    // Image numbers start at 1 and do not count "old.txt". Each name takes the extension of its
    // own image, hence ".png" in the middle.
    EXPECT_EQ(names, (QStringList{QStringLiteral("old.txt"), QStringLiteral("CSDN-文章-1.jpg"),
                                  QStringLiteral("CSDN-文章-2.png"), QStringLiteral("CSDN-文章-3.jpg")}));
    EXPECT_EQ(doneCSDN.attachments.at(2).contentType, QStringLiteral("image/png"));
    EXPECT_EQ(doneCSDN.personalInferenceScope, NotePersonalInferenceScope::referenceMaterial);

    const NoteRecord doneWeChat = *s.noteByID(weChat.id);
    // The WeChat note keeps both addresses: the short link as the original one, the canonical one
    // as its source.
    EXPECT_EQ(doneWeChat.articleImport->originalSourceURL, weChat.articleImport->sourceURL);
    EXPECT_EQ(doneWeChat.articleImport->sourceURL, weChatCanonical);
    EXPECT_EQ(doneWeChat.articleImport->needsAIOrganization, true);
    EXPECT_EQ(doneWeChat.title, longTitle.left(120));
    EXPECT_TRUE(s.plainText(doneWeChat).startsWith(QStringLiteral("来源：公众号文章\n发布于：昨天\n\n内容")));
    EXPECT_EQ(parser->referers, (QList<QUrl>{csdnCanonical, weChatCanonical}));

    // The file is read after the clock has moved on. It must still hold two notes, as an import
    // changes a note in place and adds none here.
    advance(1);
    EXPECT_EQ(notesOnDisk().size(), 2);
}

// Each parser error becomes a reason in words on the note, and a failed note is not picked up by a
// later start.
TEST_F(ArticleImportTest, FailuresAreRecordedAndNotRetried)
{
    struct Case {
        const char* name;
        WebArticleParserError error;
        QString reason;
    };
    const Case cases[] = {
        {"no message", WebArticleParserError{}, QStringLiteral("未知错误，请稍后重试。")},
        {"busy", WebArticleParserError::busy(), QStringLiteral("另一条网页内容正在整理，请稍后重试。")},
        {"gone", WebArticleParserError::httpStatus(410), QStringLiteral("链接已经失效，或内容已被删除。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new parser for each case starts with an empty load list. With the old one, the check
        // for a single load would fail from the second case on.
        store.reset();
        parser = std::make_shared<FakeParser>();
        task = std::make_shared<WebArticleImportTask>(parser);
        const NoteRecord note = queuedNote(QStringLiteral("n"), QStringLiteral("https://example.com/a"), kNow - 10);
        writeNotesFile({note});
        parser->results.insert(note.articleImport->sourceURL, std::unexpected(c.error));

        NoteStore& s = openWithImports();
        const NoteArticleImport failed = *s.noteByID(note.id)->articleImport;
        EXPECT_EQ(failed.status, NoteArticleImportStatus::failed);
        EXPECT_EQ(failed.failureReason, c.reason);
        // The link is kept, so the failed note still shows what it was meant to import.
        EXPECT_EQ(failed.sourceURL, note.articleImport->sourceURL);

        // Starts the task again by hand. The count stays at 1 because the note is now failed,
        // neither queued nor parsing.
        task->resumeArticleImports(s);
        EXPECT_EQ(parser->loads.size(), 1);
    }
}

TEST_F(ArticleImportTest, AnImportLeftLoadingIsLoadedAgainAndCountsTheAttempt)
{
    // The state a process leaves when it ends during a load: marked as parsing, with one attempt
    // already counted.
    NoteRecord note = queuedNote(QStringLiteral("n"), QStringLiteral("https://mp.weixin.qq.com/s/Short"), kNow - 10,
                                 NoteArticleImportStatus::parsing, 1);
    // Differs from the current source on purpose. The import must keep "First" as the original
    // link and not replace it with "Short".
    note.articleImport->originalSourceURL = QUrl(QStringLiteral("https://mp.weixin.qq.com/s/First"));
    writeNotesFile({note});
    const QUrl canonical(QStringLiteral("https://mp.weixin.qq.com/s?__biz=B&mid=2&idx=1"));
    parser->results.insert(note.articleImport->sourceURL,
                           ParsedWebArticle{NoteArticlePlatform::weChat, QString(), std::nullopt, std::nullopt,
                                            QStringLiteral("b"), canonical, {}});

    NoteStore& s = openWithImports();
    const NoteRecord done = *s.noteByID(note.id);
    // One attempt from the interrupted load plus one from this run.
    EXPECT_EQ(done.articleImport->attemptCount, 2);
    EXPECT_EQ(done.articleImport->status, NoteArticleImportStatus::completed);
    EXPECT_EQ(done.articleImport->originalSourceURL, QUrl(QStringLiteral("https://mp.weixin.qq.com/s/First")));
    EXPECT_EQ(done.title, QStringLiteral("n")) << "an empty article title leaves the title";
    EXPECT_TRUE(done.attachments.isEmpty());
}

// A user's own edit during the load ends the import. The article arrives later and must be thrown
// away, even though its page loaded well.
TEST_F(ArticleImportTest, AnEditDuringTheLoadDropsTheImportAndTheArticleChangesNothing)
{
    const NoteRecord note = queuedNote(QStringLiteral("n"), QStringLiteral("https://example.com/a"), kNow - 10);
    writeNotesFile({note});
    parser->gate = std::make_shared<AsyncEvent>();
    parser->results.insert(note.articleImport->sourceURL,
                           ParsedWebArticle{NoteArticlePlatform::webpage, QStringLiteral("网页"), std::nullopt,
                                            std::nullopt, QStringLiteral("b"), QUrl(QStringLiteral("https://example.com/a")), {}});

    NoteStore& s = openWithImports();
    // Proves that the run is inside the page load before the edit is made; otherwise the edit
    // would not test the overlap.
    ASSERT_EQ(parser->loads.size(), 1);
    EXPECT_EQ(s.noteByID(note.id)->articleImport->status, NoteArticleImportStatus::parsing);
    ASSERT_TRUE(s.updateNoteContent(note.id, QStringLiteral("mine"), AttributedText(QStringLiteral("my words")),
                                    NoteContentEditor::makeUserEditor(Date(kNow))));
    // Taken after the edit and before the gate opens, so that the whole note can be compared once
    // the article has arrived.
    const NoteRecord edited = *s.noteByID(note.id);
    EXPECT_EQ(edited.articleImport, std::nullopt);

    parser->gate->set();
    EXPECT_TRUE(waitUntil([&] { return !task->isRunning(); }));
    EXPECT_EQ(*s.noteByID(note.id), edited);
    EXPECT_EQ(parser->loads.size(), 1);
}

// An agent's edit, unlike a user's, leaves the import alive, so its text and the article must be
// brought together. Changes in different places are merged; where both changed the same paragraph
// or the title, the agent's version stays and the article goes into a second note.
TEST_F(ArticleImportTest, AnArticleMeetsAnotherWritersChangeMadeWhileItLoadedAsAnEditorsSaveDoes)
{
    const QUrl url(QStringLiteral("https://example.com/a"));
    const ParsedWebArticle article{NoteArticlePlatform::webpage, QStringLiteral("网页"), std::nullopt, std::nullopt,
                                   QStringLiteral("文章正文"), url, {}};
    // The body the import makes from the article: a source line, the text and the link. It takes
    // the place of the paragraph that held only the link.
    const QString articleText = QStringLiteral("来源：网页内容\n\n文章正文\n\n原文链接：https://example.com/a");
    struct Case {
        const char* what;
        /// What an agent writes while the page loads.
        QString agentTitle;
        QString agentBody;
        /// The note afterwards; with `copied` the article is a copy beside it.
        QString title;
        QString body;
        bool copied;
    };
    const QString link = url.toString();
    // In the first case the agent kept the link and the title "n", so the article replaces both
    // and the added paragraph follows it. In the second the link's paragraph differs on both
    // sides, in the third the title does, so each of those yields a copy.
    const Case cases[] = {
        {"an appended paragraph", QStringLiteral("n"), link + QStringLiteral("\n代理追加的一段"), QStringLiteral("网页"),
         articleText + QStringLiteral("\n代理追加的一段"), false},
        {"the link's paragraph changed", QStringLiteral("n"), QStringLiteral("代理改写了链接"), QStringLiteral("n"),
         QStringLiteral("代理改写了链接"), true},
        {"a new title", QStringLiteral("代理的标题"), link, QStringLiteral("代理的标题"), link, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.reset();
        parser = std::make_shared<FakeParser>();
        task = std::make_shared<WebArticleImportTask>(parser);
        NoteRecord note = queuedNote(QStringLiteral("n"), link, kNow - 10);
        // The body is the link alone. Both the agent's text and the article are changes against
        // this starting text.
        note.richTextData = notebody::richTextData(AttributedText(link));
        writeNotesFile({note});
        parser->gate = std::make_shared<AsyncEvent>();
        parser->results.insert(url, article);
        // One image, so the attachment count shows which of the two notes received the article.
        parser->imagesByReferer.insert(url, {{"img", QStringLiteral("image/png"), QStringLiteral("png")}});

        NoteStore& s = openWithImports();
        ASSERT_EQ(parser->loads.size(), 1);
        NoteContentEditor agent;
        agent.kind = NoteContentEditorKind::mcp;
        agent.editedAt = Date(kNow);
        ASSERT_TRUE(s.updateNoteContent(note.id, c.agentTitle, AttributedText(c.agentBody), agent));
        ASSERT_TRUE(s.noteByID(note.id)->articleImport) << "an agent's edit leaves the import";

        parser->gate->set();
        EXPECT_TRUE(waitUntil([&] { return !task->isRunning(); }));
        const NoteRecord done = *s.noteByID(note.id);
        EXPECT_EQ(done.title, c.title);
        EXPECT_EQ(s.plainText(done), c.body);
        ASSERT_EQ(s.notes().size(), c.copied ? 2 : 1);
        // The position of the copy is not assumed: if the note at index 0 is the one we queued,
        // the copy is at 1, otherwise at 0.
        const NoteRecord& imported = c.copied ? s.notes().at(s.notes().at(0).id == note.id ? 1 : 0) : done;
        ASSERT_TRUE(imported.articleImport);
        EXPECT_EQ(imported.articleImport->status, NoteArticleImportStatus::completed);
        EXPECT_EQ(imported.attachments.size(), 1);
        if (c.copied) {
            EXPECT_EQ(imported.title, QStringLiteral("网页（冲突副本）"));
            EXPECT_EQ(s.plainText(imported), articleText);
            EXPECT_TRUE(done.attachments.isEmpty());
            EXPECT_EQ(done.articleImport, std::nullopt) << "the other version is no article to organise";
        }
    }
}

// After a refused step the run must end. Going on would find the same note still unfinished and
// load its page over and over.
TEST_F(ArticleImportTest, TheRunStopsWhenTheStoreRefusesToMarkANote)
{
    const NoteRecord first = queuedNote(QStringLiteral("first"), QStringLiteral("https://example.com/1"), kNow - 10);
    const NoteRecord second = queuedNote(QStringLiteral("second"), QStringLiteral("https://example.com/2"), kNow - 20);
    writeNotesFile({first, second});
    parser->gate = std::make_shared<AsyncEvent>();

    NoteStore& s = openWithImports();
    ASSERT_EQ(parser->loads.size(), 1);
    // Recovery mode arrives while the first page loads: every later step is refused.
    writeFile(notesPath(), "not json");
    // The reload works in the background, so the health state is checked only once the disk load
    // has ended.
    s.reloadIfNotesFileChanged(true);
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
    ASSERT_EQ(s.dataHealthState(), DataHealthState::archiveCorrupted);

    parser->gate->set();
    EXPECT_TRUE(waitUntil([&] { return !task->isRunning(); }));
    EXPECT_EQ(parser->loads.size(), 1) << "the same link must not be loaded again and again";
}

// Quitting during a load must leave the note as it stood, marked as parsing, so that the next
// start takes it up again. Both places where a run can wait are tried.
TEST_F(ArticleImportTest, AStopWhileALoadRunsRecordsNothingAndTheNextStartLoadsTheNoteAgain)
{
    const NoteRecord first = queuedNote(QStringLiteral("first"), QStringLiteral("https://example.com/1"), kNow - 10);
    const NoteRecord second = queuedNote(QStringLiteral("second"), QStringLiteral("https://example.com/2"), kNow - 20);
    const QUrl firstURL = first.articleImport->sourceURL;
    const QUrl secondURL = second.articleImport->sourceURL;
    const auto article = [](const QUrl& url) {
        return ParsedWebArticle{NoteArticlePlatform::webpage, QStringLiteral("网页"), std::nullopt, std::nullopt,
                                QStringLiteral("正文"), url, {}};
    };
    struct Case {
        const char* name;
        /// Held in the image download of a loaded page, else in a page load that fails.
        bool holdImages;
    };
    for (const Case c : {Case{"a failing page load", false}, Case{"a loaded page's image download", true}}) {
        SCOPED_TRACE(c.name);
        store.reset();
        parser = std::make_shared<FakeParser>();
        task = std::make_shared<WebArticleImportTask>(parser);
        writeNotesFile({first, second});
        auto held = std::make_shared<AsyncEvent>();
        (c.holdImages ? parser->imageGate : parser->gate) = held;
        // Once released, the page load fails in one case and has succeeded in the other. Neither
        // result may reach the note after the stop.
        parser->results.insert(firstURL, c.holdImages ? ParseResult(article(firstURL))
                                                      : ParseResult(std::unexpected(WebArticleParserError::timedOut())));

        NoteStore& s = openWithImports();
        ASSERT_EQ(parser->loads, QList<QUrl>{firstURL});
        // With only the image gate set, the page load has passed and the download has begun. With
        // the page gate set, no download is reached.
        ASSERT_EQ(parser->referers.size(), c.holdImages ? 1 : 0);
        const NoteRecord loading = *s.noteByID(first.id);
        ASSERT_EQ(loading.articleImport->status, NoteArticleImportStatus::parsing);

        // The stop must come before the event is set; the other way round the result could be
        // recorded first.
        task->stopArticleImports(); // the app quits
        held->set();
        EXPECT_TRUE(waitUntil([&] { return !task->isRunning(); }));
        EXPECT_EQ(*s.noteByID(first.id), loading) << "neither a failure nor the article is recorded";
        EXPECT_EQ(s.noteByID(second.id)->articleImport->status, NoteArticleImportStatus::queued);
        // A stopped task stays stopped: asking it to resume does not load the first note again or
        // start the second.
        task->resumeArticleImports(s);
        EXPECT_EQ(parser->loads, QList<QUrl>{firstURL}) << "no further page load starts";

        // The next start: a new task over the same store.
        auto nextParser = std::make_shared<FakeParser>();
        nextParser->results.insert(firstURL, article(firstURL));
        nextParser->results.insert(secondURL, article(secondURL));
        auto next = std::make_shared<WebArticleImportTask>(nextParser);
        next->resumeArticleImports(s);
        EXPECT_TRUE(waitUntil([&] { return !next->isRunning(); }));
        EXPECT_EQ(nextParser->loads, (QList<QUrl>{firstURL, secondURL}));
        const NoteArticleImport resumed = *s.noteByID(first.id)->articleImport;
        EXPECT_EQ(resumed.status, NoteArticleImportStatus::completed);
        // The count went from 0 to 1 when the held load was marked, and to 2 with this one. The
        // stop did not take the first attempt back.
        EXPECT_EQ(resumed.attemptCount, 2);
    }
}

} // namespace
} // namespace pinwharf::test
