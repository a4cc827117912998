/*
 * Tests what becomes of the open note when a writer other than the editor changes it in the store.
 * The tests open a page, may type into it, let the outside change land, and then bring on a save,
 * mostly by advancing the clock or switching notes. A clean editor takes over the new text. With
 * unsaved edits the outcome depends on where the two sides changed the text they both began from:
 * separate paragraphs are joined, while changes in the same place leave the edit in the note and
 * put the outside text in a copy.
 */
#include "NotesPageFixture.h"

#include "agent/AgentNoteInboxProcessor.h"
#include "platform/Timing.h"
#include "storage/WebArticleImportTask.h"
#include "support/AgentInboxRequests.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

namespace pinwharf::test {
namespace {

// Serves as title, body and source of the shared note, which therefore starts as a single
// paragraph.
const QString kLink = QStringLiteral("https://example.com/a");

/// Answers every load with `article`, once the test opens the gate.
class GatedParser : public WebArticleParser {
public:
    ParsedWebArticle article;
    // Stays closed until finishImport(), which holds the import in its parsing state while a test
    // types.
    AsyncEvent gate;

    QCoro::Task<std::expected<ParsedWebArticle, WebArticleParserError>> parseArticle(QUrl) override
    {
        co_await gate;
        // A copy: QCoro's co_return moves from an lvalue of another type.
        ParsedWebArticle answer = article;
        co_return answer;
    }
    // No images come back, so an import completes on the text alone.
    QCoro::Task<QList<DownloadedWebArticleImage>> downloadImages(QList<QUrl>, QUrl) override { co_return {}; }
};

/// The open note changed by the writers that are not the editor: the web-article import and the agent
/// write inbox, each through its real entry point.
class OutsideChangeTest : public NotesPageFixture {
protected:
    OutsideChangeTest()
    {
        parser->article.title = QStringLiteral("文章标题");
        // Two paragraphs, so that finding the second one shows the article survived beyond its
        // first line.
        parser->article.body = QStringLiteral("文章正文第一段\n文章正文第二段");
        parser->article.canonicalURL = QUrl(kLink);
    }

    /// A shared link selected in the editor while its article loads.
    NotesViewModel& openSharedLink()
    {
        NoteRecord link = note(kLink, kLink, 2000);
        NoteArticleImport articleImport;
        articleImport.sourceURL = QUrl(kLink);
        articleImport.status = NoteArticleImportStatus::queued;
        link.articleImport = articleImport;
        // The import changes the title, so the tests find the note by this id.
        linkID = link.id;
        writeNotesFile({link, note(QStringLiteral("Other"), QStringLiteral("other body"), 1000)});
        NoteStoreNeighbours neighbours;
        // The task has to be in place before the store opens: the queued note is picked up from
        // there, and by the end of this helper its status is parsing.
        neighbours.articleImports = importTask;
        openWrittenStore(std::move(neighbours));
        NotesViewModel& m = makeModel();
        m.pageAppeared();
        settle();
        // EXPECT and not ASSERT, because the fatal macros need a function that returns void.
        EXPECT_EQ(m.loadedDesktopNoteID(), linkID);
        EXPECT_EQ(store->noteByID(linkID)->articleImport->status, NoteArticleImportStatus::parsing);
        return m;
    }
    void finishImport()
    {
        // Opening the gate resumes the waiting parse, and settle() lets its result reach the store
        // and the page. A failed ASSERT below leaves this helper but not the test that called it.
        parser->gate.set();
        settle();
        ASSERT_EQ(store->noteByID(linkID)->articleImport->status, NoteArticleImportStatus::completed);
    }
    [[nodiscard]] QString articleText() const { return articleNoteText(parser->article); }

    /// The page over `notes` with the real agent write inbox.
    NotesViewModel& openWithAgentInbox(const QList<NoteRecord>& notes)
    {
        writeNotesFile(notes);
        NoteStoreNeighbours neighbours;
        neighbours.agentWriteInbox = inbox;
        openWrittenStore(std::move(neighbours));
        NotesViewModel& m = makeModel();
        m.pageAppeared();
        settle();
        return m;
    }
    /// A local agent tool asks to append `text` to the note, and the inbox is applied.
    void agentAppends(const QUuid& noteID, const QString& text)
    {
        // A fresh id per call makes two appends in one test separate requests. The authorization
        // is made from the same id, so the two must stay in step.
        const QString requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Title and plainText stay empty in this update; the text to add travels in contentPatch.
        const QJsonObject request{{u"requestID"_qs, requestID},
                                  {u"operation"_qs, u"update"_qs},
                                  {u"noteID"_qs, noteID.toString(QUuid::WithoutBraces)},
                                  {u"title"_qs, QString()},
                                  {u"plainText"_qs, QString()},
                                  {u"agentName"_qs, u"Claude"_qs},
                                  {u"sessionID"_qs, u"s1"_qs},
                                  {u"createdAt"_qs, 700000000.0},
                                  {u"contentPatch"_qs, QJsonObject{{u"kind"_qs, u"appendPlainText"_qs}, {u"text"_qs, text}}},
                                  {u"authorization"_qs, acceptedAgentAuthorization(requestID)}};
        // Replaces the whole inbox file with a list of one request, so an earlier request must be
        // finished before the next call.
        ASSERT_TRUE(writeFileAtomically(dataFolder() + u"/agent-note-write-inbox.json"_qs,
                                        toCompactJson(QJsonArray{request})));
        // Kept for comparison, so that a request which was not applied fails here rather than
        // later as a puzzling merge result.
        const QString before = bodyOf(noteID);
        inbox->processAgentWriteInbox(*store);
        settle();
        ASSERT_NE(bodyOf(noteID), before) << "the agent's write was applied";
        // Written, so that the inbox takes the next request.
        advance(0.3);
    }

    /// Every note's title and text, to find both sides in.
    [[nodiscard]] QStringList allContents()
    {
        QStringList out;
        for (const NoteRecord& n : store->notes())
            out << n.title + u'\n' + store->plainText(n);
        return out;
    }
    [[nodiscard]] bool someNoteHolds(const QString& text)
    {
        // Matches any part of a title or body, so pass a text that just the wanted side contains.
        const QStringList contents = allContents();
        return std::any_of(contents.begin(), contents.end(), [&](const QString& c) { return c.contains(text); });
    }

    // Members are initialised in declaration order, and importTask below is built from this
    // parser.
    std::shared_ptr<GatedParser> parser = std::make_shared<GatedParser>();
    std::shared_ptr<WebArticleImportTask> importTask = std::make_shared<WebArticleImportTask>(parser);
    NoteRelationshipArchive archive;
    // The lambda returns the archive member by reference, so the processor sees its current state
    // whenever it asks.
    std::shared_ptr<AgentNoteInboxProcessor> inbox = std::make_shared<AgentNoteInboxProcessor>(
        [this]() -> const NoteRelationshipArchive& { return archive; });
    QUuid linkID;
};

TEST_F(OutsideChangeTest, AnArticleThatArrivesForACleanEditorIsShownAndNothingIsSavedForIt)
{
    NotesViewModel& m = openSharedLink();
    ASSERT_EQ(m.draftText().string(), kLink);
    finishImport();
    // Read after the import, so that the import's own writes do not count as a save by the editor.
    const qint64 revision = store->localRevision();

    EXPECT_EQ(m.draftText().string(), articleText());
    EXPECT_EQ(m.draftTitle(), QStringLiteral("文章标题"));
    EXPECT_FALSE(m.desktopDraft().needsSave);
    EXPECT_FALSE(m.editorNotice());
    // Well past the 1.3 seconds after which the other tests find typed text saved, so a mistaken
    // autosave would have run by now.
    advance(3);
    EXPECT_EQ(store->localRevision(), revision) << "the reload saved nothing";

    // Typing now edits the article, and the save keeps it.
    type(articleText() + QStringLiteral("\n读后感"));
    advance(1.3);
    EXPECT_EQ(bodyOf(linkID), articleText() + QStringLiteral("\n读后感"));
    EXPECT_EQ(store->notes().size(), 2);
}

TEST_F(OutsideChangeTest, AnArticleThatArrivesUnderTypingOnANewLineIsJoinedWithIt)
{
    NotesViewModel& m = openSharedLink();
    // The link line is left untouched and a second line is added. The article replaces the first
    // line, so the two changes do not overlap and the result is the article's two paragraphs
    // followed by the typed one.
    const QString typed = kLink + QStringLiteral("\n读后感：值得一看");
    type(typed);
    finishImport();
    EXPECT_EQ(m.liveDraftString(), typed) << "the edits stay in the editor";
    EXPECT_TRUE(m.desktopDraft().needsSave);

    advance(1.3);
    const QString joined = articleText() + QStringLiteral("\n读后感：值得一看");
    EXPECT_EQ(bodyOf(linkID), joined);
    EXPECT_EQ(titleOf(linkID), QStringLiteral("文章标题")) << "the title typing did not touch is the article's";
    EXPECT_EQ(m.draftText().string(), joined);
    EXPECT_EQ(store->notes().size(), 2);
    EXPECT_TRUE(m.editorNotice());
}

TEST_F(OutsideChangeTest, AnArticleThatArrivesUnderAnEditOfTheLinkIsKeptBesideIt)
{
    NotesViewModel& m = openSharedLink();
    // Typed on the link's own line, the one paragraph that the article replaces as well. Both
    // sides changed the same place, so they cannot be joined.
    const QString typed = kLink + QStringLiteral(" 值得一看");
    type(typed);
    finishImport();
    EXPECT_EQ(m.liveDraftString(), typed);

    advance(1.3);
    EXPECT_FALSE(m.desktopDraft().needsSave);
    EXPECT_EQ(bodyOf(linkID), typed);
    EXPECT_EQ(titleOf(linkID), typed) << "beside the copy the note is the edit's, title and all";
    EXPECT_EQ(m.loadedDesktopNoteID(), linkID);
    EXPECT_EQ(store->selectedNoteID(), linkID);
    // The link note, Other and the copy.
    ASSERT_EQ(store->notes().size(), 3);
    std::optional<NoteRecord> copy;
    for (const NoteRecord& n : store->notes())
        if (n.id != linkID && n.title != QStringLiteral("Other"))
            copy = n;
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title, QStringLiteral("文章标题（冲突副本）"));
    EXPECT_EQ(store->plainText(copy), articleText());
    EXPECT_FALSE(copy->isPinned);
    ASSERT_TRUE(m.editorNotice());
    EXPECT_TRUE(m.editorNotice()->contains(QStringLiteral("文章标题（冲突副本）"))) << m.editorNotice()->toStdString();

    // Both survive a restart.
    settle();
    // Gives the pending write time to reach the notes file, the one thing the reopened store
    // reads.
    advance(0.3);
    // Model and keeper hold pointers into the store, so they go first.
    model.reset();
    keeper.reset();
    store.reset();
    // openStore() would write the file anew and defeat the check; this opens it as it was left.
    openWrittenStore();
    EXPECT_TRUE(someNoteHolds(typed));
    EXPECT_TRUE(someNoteHolds(QStringLiteral("文章正文第二段")));
}

TEST_F(OutsideChangeTest, TheNoticeStaysWithItsNoteUntilClosedOrLeft)
{
    NotesViewModel& m = openSharedLink();
    type(kLink + QStringLiteral("！"));
    finishImport();
    advance(1.3);
    ASSERT_TRUE(m.editorNotice());

    // A page built anew (a tab or language switch) shows it again.
    m.pageDisappeared();
    // Replaces the fixture's model, so m must not be used from here on. The keeper and the store
    // are the same ones as before.
    NotesViewModel& rebuilt = makeModel();
    rebuilt.pageAppeared();
    settle();
    ASSERT_TRUE(rebuilt.editorNotice());

    const QUuid other = store->notes().last().id;
    store->setSelectedNoteID(other);
    settle();
    EXPECT_FALSE(rebuilt.editorNotice());
    store->setSelectedNoteID(linkID);
    settle();
    EXPECT_FALSE(rebuilt.editorNotice()) << "leaving the note closed it";
}

TEST_F(OutsideChangeTest, ANoticeFromASaveOnTheWayToAnotherNoteWaitsForTheNote)
{
    NotesViewModel& m = openSharedLink();
    type(kLink + QStringLiteral("！"));
    finishImport();
    // Read before the switch, because the save on the way adds a third note to the list.
    const QUuid other = store->notes().last().id;
    store->setSelectedNoteID(other); // the save on the way makes the copy
    settle();
    ASSERT_EQ(store->notes().size(), 3);
    // Another note is on show now, so the notice must not appear over it.
    EXPECT_FALSE(m.editorNotice());

    store->setSelectedNoteID(linkID);
    settle();
    ASSERT_TRUE(m.editorNotice());
    // The notice has been seen once; leaving the note now closes it, so the second return finds
    // none.
    store->setSelectedNoteID(other);
    settle();
    store->setSelectedNoteID(linkID);
    settle();
    EXPECT_FALSE(m.editorNotice());
}

TEST_F(OutsideChangeTest, AnAgentAppendIsShownInACleanEditor)
{
    const NoteRecord n = note(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"), 2000);
    NotesViewModel& m = openWithAgentInbox({n});
    agentAppends(n.id, QStringLiteral("补充一条"));
    const qint64 revision = store->localRevision();

    EXPECT_EQ(m.draftText().string(), QStringLiteral("第一段\n第二段\n补充一条"));
    EXPECT_FALSE(m.desktopDraft().needsSave);
    advance(3);
    EXPECT_EQ(store->localRevision(), revision);
    // The append remains the last content edit. A save by the editor would have made this user, as
    // it does after a join.
    EXPECT_EQ(store->noteByID(n.id)->lastContentEditor.kind, NoteContentEditorKind::mcp);
}

TEST_F(OutsideChangeTest, AnAgentAppendAndUnsavedEditsOfAnotherParagraphAreJoined)
{
    const NoteRecord n = note(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"), 2000);
    NotesViewModel& m = openWithAgentInbox({n});
    // The edit touches the first paragraph and the append adds a third, so both fit into one text
    // of three paragraphs.
    type(QStringLiteral("第一段（已改）\n第二段"));
    agentAppends(n.id, QStringLiteral("补充一条"));
    EXPECT_EQ(m.liveDraftString(), QStringLiteral("第一段（已改）\n第二段"));

    advance(1.3);
    const QString joined = QStringLiteral("第一段（已改）\n第二段\n补充一条");
    EXPECT_EQ(bodyOf(n.id), joined);
    EXPECT_EQ(store->notes().size(), 1) << "no copy";
    EXPECT_EQ(m.draftText().string(), joined) << "the editor shows what was stored";
    // The editor now holds the joined text as its unedited starting point, with nothing left to
    // save.
    EXPECT_FALSE(m.desktopDraft().editedStorage);
    EXPECT_FALSE(m.desktopDraft().needsSave);
    EXPECT_EQ(store->noteByID(n.id)->lastContentEditor.kind, NoteContentEditorKind::user);
    ASSERT_TRUE(m.editorNotice());
    // Tagging has to see the joined text, not just what was typed.
    ASSERT_FALSE(services->taggings.empty());
    EXPECT_EQ(services->taggings.back().text, joined);

    // The next edit starts from the joined text: saving it loses nothing.
    type(joined + QStringLiteral("！"));
    advance(1.3);
    EXPECT_EQ(bodyOf(n.id), joined + QStringLiteral("！"));
    EXPECT_EQ(store->notes().size(), 1);
}

TEST_F(OutsideChangeTest, AnAgentAppendAndANewLastParagraphTypedMeanwhileAreKeptApart)
{
    const NoteRecord n = note(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"), 2000);
    openWithAgentInbox({n});
    // Both add a paragraph at the end: there is no telling which comes first.
    type(QStringLiteral("第一段\n第二段\n我的补充"));
    agentAppends(n.id, QStringLiteral("补充一条"));
    store->setSelectedNoteID(std::nullopt); // a switch saves too
    settle();

    EXPECT_EQ(bodyOf(n.id), QStringLiteral("第一段\n第二段\n我的补充"));
    // The typed text keeps the note, and the agent's version with its own last paragraph goes into
    // the copy.
    ASSERT_EQ(store->notes().size(), 2);
    EXPECT_TRUE(someNoteHolds(QStringLiteral("第二段\n补充一条")));
}

TEST_F(OutsideChangeTest, ACompositionHoldsTheReloadUntilItEnds)
{
    const NoteRecord n = note(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"), 2000);
    NotesViewModel& m = openWithAgentInbox({n});

    // Cancelled: nothing was typed, so the change loads once the composition is over.
    m.setEditorComposing(true);
    agentAppends(n.id, QStringLiteral("补充一"));
    EXPECT_EQ(m.draftText().string(), QStringLiteral("第一段\n第二段"));
    // Ending the composition without an edit is enough to load the held change; no time has to
    // pass.
    m.setEditorComposing(false);
    EXPECT_EQ(m.draftText().string(), QStringLiteral("第一段\n第二段\n补充一"));

    // Committed: the commit edits the text the editor still showed, and its save keeps the change.
    m.setEditorComposing(true);
    agentAppends(n.id, QStringLiteral("补充二"));
    // type() reports the text as no longer composing, which is the commit. The text lacks the
    // second append, since the editor was not shown it; the save still keeps that paragraph
    // because just the first one was edited.
    type(QStringLiteral("第一段是\n第二段\n补充一"));
    advance(1.3);
    EXPECT_EQ(bodyOf(n.id), QStringLiteral("第一段是\n第二段\n补充一\n补充二"));
}

TEST_F(OutsideChangeTest, EditsKeptWhileTheStoreRefusedAreNotSavedOverALaterChange)
{
    const NoteRecord n = note(QStringLiteral("会议"), QStringLiteral("第一段\n第二段"), 2000);
    NotesViewModel& m = openPage({n});
    enterRecoveryMode();
    type(QStringLiteral("第一段（离线改）\n第二段"));
    m.pageDisappeared(); // refused: the keeper holds the edits
    ASSERT_TRUE(keeper->contains(n.id));

    // Another program repairs the notes file with a newer second paragraph; the keeper saves after the load.
    QList<NoteRecord> repaired = store->notes();
    // The notes in memory still have the old text, as the edit was refused. Just the second
    // paragraph changes here, while the held edit changed the first.
    repaired[0].richTextData = notebody::richTextData(AttributedText(QStringLiteral("第一段\n第二段（别处改）")));
    ASSERT_TRUE(writeFileAtomically(notesPath(), encodeJson(repaired)));
    store->reloadIfNotesFileChanged();
    ASSERT_TRUE(waitUntil([&] { return !store->isDiskLoadRunning(); }));
    settle();

    EXPECT_FALSE(keeper->contains(n.id));
    // Saving the held text as it stood would have brought back the old second paragraph.
    EXPECT_EQ(bodyOf(n.id), QStringLiteral("第一段（离线改）\n第二段（别处改）"));
}

} // namespace
} // namespace pinwharf::test
