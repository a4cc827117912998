#include "StoreServicesFixture.h"

#include "platform/AppGroup.h"
#include "platform/FileCoordinator.h"
#include "storage/AgentWriteContract.h"
#include "storage/ShareInbox.h"

#include <QtCore/QProcess>

namespace pinwharf::test {
namespace {

using namespace SharedNoteInbox;
using Kind = WeChatArticleKey::Kind;

class ShareInboxTest : public StoreServicesFixture {
protected:
    QString inboxPath() const { return dataFolder() + QStringLiteral("/share-inbox.json"); }

    void placeFixtures()
    {
        ASSERT_TRUE(makePrivateDirectories(dataFolder()));
        writeFile(notesPath(), readFile(fixturePath(QStringLiteral("share-inbox/archive.json"))));
        writeFile(inboxPath(), readFile(fixturePath(QStringLiteral("share-inbox/inbox.json"))));
    }

    /// Runs the inbox tool as the outside process it is; its exit code, or -1 when it did not finish.
    static int runTool(const QStringList& arguments, QByteArray* errors = nullptr)
    {
        QProcess tool;
        tool.start(QStringLiteral(PINWHARF_INBOX_TOOL), arguments);
        if (!tool.waitForFinished(20000))
            return -1;
        if (errors)
            *errors = tool.readAllStandardError();
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    static std::optional<bool> dirtyFlag()
    {
        UserDefaults* defaults = sharedGroupDefaults();
        return defaults ? defaults->boolValue(QStringLiteral("Pinwharf.shareInboxDirty")) : std::nullopt;
    }

    static QUuid uuid(char digit) { return *parseUuid(QString(36, QChar::fromLatin1(digit)).replace(8, 1, u'-').replace(13, 1, u'-').replace(18, 1, u'-').replace(23, 1, u'-')); }
};

TEST_F(ShareInboxTest, LinkKeys)
{
    struct Case {
        const char* url;
        QList<WeChatArticleKey> keys;
    };
    const Case cases[] = {
        {"https://mp.weixin.qq.com/s/AbC", {{Kind::shortLink, {QStringLiteral("AbC")}}}},
        {"https://mp.weixin.qq.com/s/AbC#frag", {{Kind::shortLink, {QStringLiteral("AbC")}}}},
        {"https://mp.weixin.qq.com/s?__biz=B%3D%3D&mid=M&idx=1&sn=x",
         {{Kind::message, {QStringLiteral("B=="), QStringLiteral("M"), QStringLiteral("1")}}}},
        {"https://mp.weixin.qq.com/s/AbC?__biz=B&mid=M&idx=2",
         {{Kind::shortLink, {QStringLiteral("AbC")}},
          {Kind::message, {QStringLiteral("B"), QStringLiteral("M"), QStringLiteral("2")}}}},
        {"https://mp.weixin.qq.com/s/a/b?__biz=B&mid=M&idx=",
         {{Kind::url, {QStringLiteral("https://mp.weixin.qq.com/s/a/b?__biz=B&mid=M&idx=")}}}},
        {"https://example.com/s/AbC", {}},
        {"ftp://mp.weixin.qq.com/s/AbC", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(weChatArticleKeys(QUrl(QString::fromUtf8(c.url))), c.keys);
    }
    EXPECT_EQ(normalizedWebURL(QUrl(QStringLiteral("HTTPS://a.com/p?q=1#f"))), QUrl(QStringLiteral("https://a.com/p?q=1")));
    EXPECT_EQ(normalizedWebURL(QUrl(QStringLiteral("mailto:a@b.c"))), std::nullopt);
}

TEST_F(ShareInboxTest, ImportSkipsRepeatsSortsByDisplayDateAndEmptiesTheInbox)
{
    placeFixtures();
    auto imported = importPendingNotes(dataFolder());
    ASSERT_TRUE(imported) << imported.error().message().toStdString();
    EXPECT_TRUE(*imported);
    EXPECT_EQ(readWholeFile(inboxPath()).value_or(QByteArray()), QByteArray("[]"));

    const QList<NoteRecord> notes = notesOnDisk();
    // Newest display date first, the pinned note included (no pinned-first here).
    EXPECT_EQ(idsOf(notes), (QList<QUuid>{uuid('6'), uuid('3'), uuid('1'), uuid('9'), uuid('8'), uuid('2')}));
    EXPECT_EQ(notes.at(2).title, QStringLiteral("已有公众号短链")) << "the archive's copy wins on an equal id";
    const QList<NoteAttachment>& attachments = notes.at(3).attachments;
    ASSERT_EQ(attachments.size(), 3);
    EXPECT_EQ(attachments.at(0).storagePath, std::nullopt) << "leaves the attachments folder";
    EXPECT_EQ(attachments.at(1).storagePath, std::nullopt) << "names another attachment's file";
    EXPECT_EQ(attachments.at(2).storagePath, QStringLiteral("attachments/DDDDDDDD-DDDD-DDDD-DDDD-DDDDDDDDDDDD.png"));

    const auto notesState = fileIdentity(notesPath());
    EXPECT_EQ(importPendingNotes(dataFolder()), FileResult<bool>(false)) << "an empty inbox";
    EXPECT_EQ(fileIdentity(notesPath()), notesState);
}

TEST_F(ShareInboxTest, NoInboxImportsNothingAndWritesNothing)
{
    writeNotesFile({makeNote(QStringLiteral("a"), 1)});
    const auto before = fileIdentity(notesPath());
    EXPECT_EQ(importPendingNotes(dataFolder()), FileResult<bool>(false));
    EXPECT_EQ(fileIdentity(notesPath()), before);
    EXPECT_FALSE(QFile::exists(inboxPath()));
}

TEST_F(ShareInboxTest, AnUndecodableFileLeavesBothFilesUntouched)
{
    struct Case {
        const char* name;
        QString file;
    };
    for (const Case& c : {Case{"inbox", QStringLiteral("share-inbox.json")}, Case{"archive", QStringLiteral("notes.json")}}) {
        SCOPED_TRACE(c.name);
        placeFixtures();
        writeFile(dataFolder() + u'/' + c.file, R"([{"title": 5}])");
        const QByteArray inbox = readFile(inboxPath());
        const QByteArray archive = readFile(notesPath());
        EXPECT_FALSE(importPendingNotes(dataFolder()));
        EXPECT_EQ(readFile(inboxPath()), inbox);
        EXPECT_EQ(readFile(notesPath()), archive);
    }
}

TEST_F(ShareInboxTest, TheToolDeliversNotesRaisesTheFlagAndAForcedReloadImportsThem)
{
    writeNotesFile(decodeJson<QList<NoteRecord>>(readFile(fixturePath(QStringLiteral("share-inbox/archive.json")))).value());
    NoteStore& s = openStore();
    EXPECT_EQ(s.notes().size(), 3);
    ASSERT_NE(dirtyFlag(), std::optional<bool>(true));

    QByteArray errors;
    ASSERT_EQ(runTool({QStringLiteral("share"), QStringLiteral("--json"), fixturePath(QStringLiteral("share-inbox/inbox.json"))}, &errors), 0)
        << errors.toStdString();
    ASSERT_EQ(runTool({QStringLiteral("share"), QStringLiteral("--url"), QStringLiteral("https://mp.weixin.qq.com/s/FromTool")}, &errors), 0)
        << errors.toStdString();
    EXPECT_EQ(decodeJson<QList<NoteRecord>>(readFile(inboxPath())).value_or(QList<NoteRecord>{}).size(), 8);
    EXPECT_EQ(dirtyFlag(), std::optional<bool>(true));

    s.reloadIfNotesFileChanged(true);
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
    settle();
    EXPECT_EQ(readWholeFile(inboxPath()).value_or(QByteArray()), QByteArray("[]"));
    EXPECT_EQ(s.notes().size(), 7);
    for (char digit : {'6', '8', '9'})
        EXPECT_TRUE(s.noteByID(uuid(digit))) << digit;
    EXPECT_FALSE(s.noteByID(uuid('4')));
    const auto fromTool = std::find_if(s.notes().cbegin(), s.notes().cend(), [](const NoteRecord& n) {
        return n.articleImport && n.articleImport->sourceURL == QUrl(QStringLiteral("https://mp.weixin.qq.com/s/FromTool"));
    });
    ASSERT_NE(fromTool, s.notes().cend());
    EXPECT_EQ(fromTool->articleImport->status, NoteArticleImportStatus::queued);
    EXPECT_TRUE(s.takeUnreportedSharedNoteImport());
}

TEST_F(ShareInboxTest, TheToolWaitsForTheLockAndNeverOverwritesAnInboxItCannotRead)
{
    ASSERT_TRUE(makePrivateDirectories(dataFolder()));
    writeFile(inboxPath(), "{}");
    QByteArray errors;
    EXPECT_EQ(runTool({QStringLiteral("share"), QStringLiteral("--text"), QStringLiteral("hi")}, &errors), 1);
    EXPECT_EQ(readFile(inboxPath()), QByteArray("{}"));
    EXPECT_NE(dirtyFlag(), std::optional<bool>(true));

    writeFile(inboxPath(), "[]");
    QProcess tool;
    ASSERT_TRUE(FileCoordinator::coordinate(inboxPath(), FileCoordinator::Access::exclusive, [&] {
        tool.start(QStringLiteral(PINWHARF_INBOX_TOOL), {QStringLiteral("share"), QStringLiteral("--text"), QStringLiteral("hi")});
        EXPECT_FALSE(tool.waitForFinished(300)) << "the tool must wait while the app holds the inbox";
        EXPECT_EQ(readFile(inboxPath()), QByteArray("[]"));
    }));
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(decodeJson<QList<NoteRecord>>(readFile(inboxPath())).value_or(QList<NoteRecord>{}).size(), 1);
}

TEST_F(ShareInboxTest, TheToolAppendsAgentRequestsKeepingWhatIsThere)
{
    ASSERT_TRUE(makePrivateDirectories(dataFolder()));
    const QString inbox = dataFolder() + QStringLiteral("/agent-note-write-inbox.json");
    const QByteArray earlier = R"({"requestID": "not-a-uuid",  "kept": "as is"})";
    writeFile(inbox, "[" + earlier + "]");
    AgentNoteWriteRequest request;
    request.requestID = QUuid::createUuid();
    request.title = QStringLiteral("t");
    request.plainText = QStringLiteral("p");
    request.agentName = QStringLiteral("agent");
    request.createdAt = Date(5);
    const QString requestFile = home.root() + QStringLiteral("/request.json");
    writeFile(requestFile, toCompactJson(request.toJson()));
    const QString badFile = home.root() + QStringLiteral("/bad.json");
    writeFile(badFile, R"({"requestID": 1})");

    EXPECT_EQ(runTool({QStringLiteral("agent-note-write"), QStringLiteral("--json"), badFile}), 2);
    EXPECT_EQ(runTool({QStringLiteral("agent-note-write"), QStringLiteral("--json"), requestFile}), 0);
    const auto elements = decodeNoteWriteInbox(readFile(inbox));
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 2);
    EXPECT_EQ(elements->at(0).raw, earlier);
    ASSERT_TRUE(elements->at(1).request);
    EXPECT_EQ(*elements->at(1).request, request);
}

} // namespace
} // namespace pinwharf::test
