/*
 * Exercises the import that moves notes from a JSON inbox file in the data folder into the notes
 * archive, against real files and real locks. A test lays out the archive, inbox and rejected
 * files, then either calls importPendingNotes directly or opens a NoteStore, whose load runs the
 * same import. It then compares what is on disk, often byte for byte. The outcome follows one
 * pattern: decodable notes are merged, undecodable elements go to a rejected file, and the inbox
 * becomes "[]"; a failure leaves the inbox as it was. The last tests start the inbox tool as a
 * separate process, which meets the store only through the files, their locks and a shared flag.
 */
#include "StoreServicesFixture.h"

#include "platform/AppGroup.h"
#include "platform/FileCoordinator.h"
#include "storage/AgentWriteContract.h"
#include "storage/DataDirectory.h"
#include "storage/ShareInbox.h"

#include <QtCore/QProcess>

#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf::test {
namespace {

using namespace SharedNoteInbox;
using Kind = WeChatArticleKey::Kind;

// The path helpers only build names, so a test can put a file, a folder, a link or nothing at each
// of them. The static helpers build elements as exact bytes, which lets a test compare the files
// without going through the decoder.
class ShareInboxTest : public StoreServicesFixture {
protected:
    QString inboxPath() const { return dataFolder() + QStringLiteral("/share-inbox.json"); }
    QString rejectedPath() const { return dataFolder() + QStringLiteral("/share-inbox-rejected.json"); }
    // Shaped like the temporary file of an unfinished archive write, which an import is expected
    // to sweep away.
    QString temporaryNotesFile() const { return dataFolder() + QStringLiteral("/.notes.json.Ab12Cd.tmp"); }

    /// A note that decodes but for its "richTextData", laid out unlike the encoder would, so that only a
    /// byte-for-byte copy matches it.
    static QByteArray badElement(const QString& title)
    {
        QJsonObject object = makeNote(title, 5).toJson().toObject();
        object.insert(QStringLiteral("richTextData"), QStringLiteral("not*base64"));
        // The outer braces are cut off and put back with extra white space, so {"a":1} would
        // become "{ \n  "a":1 }". Decoding and encoding again would lose that spacing and fail the
        // byte comparisons.
        const QByteArray compact = toCompactJson(object);
        return "{ \n  " + compact.mid(1, compact.size() - 2) + " }";
    }
    // Separates the elements with a comma and a line break, while the rejected file is expected to
    // use a bare comma. That shows the import copies the elements and not the text between them.
    static QByteArray inboxOf(const QList<QByteArray>& elements) { return "[\n" + elements.join(",\n") + "\n]"; }
    static QByteArray encoded(const NoteRecord& note) { return toCompactJson(note.toJson()); }

    // A failed ASSERT returns from this helper only, not from the test that called it, and it
    // needs a void return type.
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
        // On a timeout the QProcess destructor kills the tool, so a hung run does not outlive the
        // test. The errors argument is then left untouched.
        if (!tool.waitForFinished(20000))
            return -1;
        if (errors)
            *errors = tool.readAllStandardError();
        // A crash also gives -1, so it can't be mistaken for one of the tool's own exit codes.
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    // Empty when there are no shared group defaults. Tests therefore ask whether the flag differs
    // from true, which holds for both an absent and a false value.
    static std::optional<bool> dirtyFlag()
    {
        UserDefaults* defaults = sharedGroupDefaults();
        return defaults ? defaults->boolValue(QStringLiteral("Pinwharf.shareInboxDirty")) : std::nullopt;
    }

    // Fills 36 places with the digit and puts hyphens at 8, 13, 18 and 23, so '6' gives
    // 66666666-6666-6666-6666-666666666666. The result is dereferenced unchecked, so the character
    // must be a hexadecimal digit.
    static QUuid uuid(char digit) { return *parseUuid(QString(36, QChar::fromLatin1(digit)).replace(8, 1, u'-').replace(13, 1, u'-').replace(18, 1, u'-').replace(23, 1, u'-')); }
};

TEST_F(ShareInboxTest, LinkKeys)
{
    struct Case {
        const char* url;
        QList<WeChatArticleKey> keys;
    };
    // The keys come in a fixed order, the short link before the message, and the comparison
    // depends on it. Query values are percent-decoded, so B%3D%3D becomes "B==". A path of two
    // segments with an empty idx fits neither form and falls back to the whole URL as its key.
    // Another host, or a scheme that is not a web one, gives no key at all.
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
    // The scheme is lower-cased and the fragment dropped, but the query stays, since it can tell
    // two articles apart.
    EXPECT_EQ(normalizedWebURL(QUrl(QStringLiteral("HTTPS://a.com/p?q=1#f"))), QUrl(QStringLiteral("https://a.com/p?q=1")));
    EXPECT_EQ(normalizedWebURL(QUrl(QStringLiteral("mailto:a@b.c"))), std::nullopt);
}

// The archive holds notes 1, 2 and 3, and the inbox brings seven elements. Only 6, 8 and 9 are new
// to the result, so the other four must add nothing.
TEST_F(ShareInboxTest, ImportSkipsRepeatsSortsByDisplayDateAndEmptiesTheInbox)
{
    placeFixtures();
    auto imported = importPendingNotes(dataFolder());
    ASSERT_TRUE(imported) << imported.error().message().toStdString();
    // The first value says whether notes were merged into the archive, the second how many
    // elements were put aside as undecodable.
    EXPECT_EQ(*imported, (ImportOutcome{true, 0}));
    EXPECT_EQ(readWholeFile(inboxPath()).value_or(QByteArray()), QByteArray("[]"));

    const QList<NoteRecord> notes = notesOnDisk();
    // Newest display date first, the pinned note included (no pinned-first here).
    EXPECT_EQ(idsOf(notes), (QList<QUuid>{uuid('6'), uuid('3'), uuid('1'), uuid('9'), uuid('8'), uuid('2')}));
    EXPECT_EQ(notes.at(2).title, QStringLiteral("已有公众号短链")) << "the archive's copy wins on an equal id";
    // Index 3 is note 9, which came from the inbox. Its attachments carry storage paths chosen by
    // the sender; a path is kept only if it names the attachment's own file inside the attachments
    // folder, and otherwise it is cleared while the attachment itself stays.
    const QList<NoteAttachment>& attachments = notes.at(3).attachments;
    ASSERT_EQ(attachments.size(), 3);
    EXPECT_EQ(attachments.at(0).storagePath, std::nullopt) << "leaves the attachments folder";
    EXPECT_EQ(attachments.at(1).storagePath, std::nullopt) << "names another attachment's file";
    EXPECT_EQ(attachments.at(2).storagePath, QStringLiteral("attachments/DDDDDDDD-DDDD-DDDD-DDDD-DDDDDDDDDDDD.png"));

    // Taken after the first import, so that the second one, which finds "[]", can be shown to
    // leave the archive file alone and not rewrite it with equal content.
    const auto notesState = fileIdentity(notesPath());
    EXPECT_EQ(importPendingNotes(dataFolder()), FileResult<ImportOutcome>(ImportOutcome{})) << "an empty inbox";
    EXPECT_EQ(fileIdentity(notesPath()), notesState);
}

TEST_F(ShareInboxTest, NoInboxImportsNothingAndWritesNothing)
{
    writeNotesFile({makeNote(QStringLiteral("a"), 1)});
    // Comparing the file's identity, not its content, also catches a rewrite that would produce
    // the same bytes.
    const auto before = fileIdentity(notesPath());
    EXPECT_EQ(importPendingNotes(dataFolder()), FileResult<ImportOutcome>(ImportOutcome{}));
    EXPECT_EQ(fileIdentity(notesPath()), before);
    // Looking for an inbox must not create one.
    EXPECT_FALSE(QFile::exists(inboxPath()));
}

// Covers one import with good and bad elements together, then a second with only a bad one, to
// show that the rejected file grows and is never started afresh.
TEST_F(ShareInboxTest, UndecodableElementsGoAsideByteForByteAndTheRestIsImported)
{
    const NoteRecord existing = makeNote(QStringLiteral("已有"), 1);
    writeNotesFile({existing});
    // Left by an import killed mid-write.
    writeFile(temporaryNotesFile(), "[{\"half");
    const NoteRecord first = makeNote(QStringLiteral("first"), 10);
    const NoteRecord second = makeNote(QStringLiteral("second"), 20);
    const QByteArray bad = badElement(QStringLiteral("bad"));
    // The bad element stands between the good ones, so an import that stopped at the first failure
    // would lose "second".
    writeFile(inboxPath(), inboxOf({encoded(first), bad, encoded(second)}));

    EXPECT_EQ(importPendingNotes(dataFolder()), FileResult<ImportOutcome>(ImportOutcome{true, 1}));
    EXPECT_EQ(readFile(inboxPath()), QByteArray("[]"));
    // The element's odd inner spacing survives, while the line breaks around it in the inbox do
    // not.
    EXPECT_EQ(readFile(rejectedPath()), "[" + bad + "]");
    // The array put together from raw bytes must still be valid JSON with the same value.
    EXPECT_EQ(parseJson(readFile(rejectedPath())).value().toArray().at(0), parseJson(bad).value());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(rejectedPath()).constData(), &info), 0);
    // Rejected elements hold the contents of notes, so only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const QList<NoteRecord> notes = notesOnDisk();
    // The dates 20, 10 and 1 give this order, although the inbox listed "first" ahead of "second".
    EXPECT_EQ(idsOf(notes), (QList<QUuid>{second.id, first.id, existing.id}));
    EXPECT_EQ(notes.at(0), second);
    EXPECT_FALSE(QFile::exists(temporaryNotesFile()));

    // A later import appends, keeping the earlier element as it was; only undecodable notes merge nothing.
    const QByteArray later = badElement(QStringLiteral("later"));
    writeFile(inboxPath(), inboxOf({later}));
    // Read before the second import, which has nothing to merge and must leave these bytes as they
    // are.
    const QByteArray archive = readFile(notesPath());
    EXPECT_EQ(importPendingNotes(dataFolder()), FileResult<ImportOutcome>(ImportOutcome{false, 1}));
    EXPECT_EQ(readFile(inboxPath()), QByteArray("[]"));
    EXPECT_EQ(readFile(rejectedPath()), "[" + bad + "," + later + "]");
    EXPECT_EQ(readFile(notesPath()), archive);
}

// Each case makes a different step of the import fail and expects the same result: an error, with
// the inbox, the archive and the rejected file exactly as before. The notes are then still there
// for a later attempt.
TEST_F(ShareInboxTest, AFailedImportChangesNothing)
{
    // One good and one bad element, so that the import has to deal with both the rejected file and
    // the archive before it may empty the inbox.
    const QByteArray mixed = inboxOf({encoded(makeNote(QStringLiteral("good"), 3)), badElement(QStringLiteral("bad"))});
    struct Case {
        const char* name;
        QByteArray inbox;
        // Runs after the fixtures and the inbox are in place, so it can overwrite either. An empty
        // function means that the inbox alone causes the failure.
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"an inbox that is an object", "{}", {}},
        {"an inbox that is not JSON", "not json", {}},
        {"a rejected file that cannot be written", mixed, [&] { ASSERT_TRUE(QDir().mkpath(rejectedPath())); }},
        {"a rejected file that is not an array", mixed, [&] { writeFile(rejectedPath(), "{\"kept\": 1}"); }},
        // The rejected file was written before the merge failed: it is put back as it was.
        {"an undecodable archive, no rejected file yet", mixed, [&] { writeFile(notesPath(), R"([{"title": 5}])"); }},
        {"an undecodable archive and a rejected file", mixed, [&] {
             // The title is a number where text is expected, so the archive parses as JSON but
             // does not decode as notes.
             writeFile(notesPath(), R"([{"title": 5}])");
             // The spaces inside the brackets matter: restoring the file by encoding it again
             // would give "[1]" and fail the comparison.
             writeFile(rejectedPath(), "[ 1 ]");
         }},
        // Their copy fails: the archive keeps its only copy of the duplicates, so nothing is written over it.
        {"an archive with duplicates that cannot be kept aside", mixed, [&] {
             const NoteRecord kept = makeNote(QStringLiteral("kept"), 9);
             // A copy keeps the id, so the archive holds two versions of one note that differ in
             // syncUpdatedAt.
             NoteRecord older = kept;
             older.syncUpdatedAt = Date(8);
             writeFile(notesPath(), encodeJson(QList<NoteRecord>{older, kept}));
             // An empty regular file takes the name, so no folder can be created there to hold the
             // copy.
             writeFile(dataFolder() + QStringLiteral("/Recovery"), QByteArray());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from nothing keeps one case's leftovers, such as the folder in the rejected
        // file's place, from causing the next case's failure.
        ASSERT_TRUE(QDir(dataFolder()).removeRecursively());
        placeFixtures();
        writeFile(inboxPath(), c.inbox);
        if (c.arrange)
            c.arrange();
        // Read only after the arrangement, since some cases replace the archive.
        const QByteArray archive = readFile(notesPath());
        // A folder at this path counts as no file, so the folder case is later checked only for
        // not having turned into a regular file.
        const std::optional<QByteArray> rejected =
            QFileInfo(rejectedPath()).isFile() ? std::optional(readFile(rejectedPath())) : std::nullopt;

        EXPECT_FALSE(importPendingNotes(dataFolder()));
        EXPECT_EQ(readFile(inboxPath()), c.inbox);
        EXPECT_EQ(readFile(notesPath()), archive);
        if (rejected)
            EXPECT_EQ(readFile(rejectedPath()), *rejected);
        else
            EXPECT_FALSE(QFileInfo(rejectedPath()).isFile());
    }
}

// A shared note may carry the id of an attachment that already exists. These checks show that
// different bytes arrive under a new id, equal bytes keep the id, and trashed notes count as
// owners as well as live ones.
TEST_F(ShareInboxTest, ASharedAttachmentNeverTakesOverTheFileOfAStoredOne)
{
    ASSERT_TRUE(makePrivateDirectories(attachmentsFolder()));
    // Writes the file at the path derived from the attachment's id and extension, so that record
    // and disk agree. The attachments folder must already exist.
    const auto stored = [&](const QByteArray& bytes, const QString& extension = QStringLiteral("png")) {
        NoteAttachment attachment;
        attachment.filename = QStringLiteral("a.") + extension;
        attachment.contentType = QStringLiteral("image/") + extension;
        attachment.storagePath = attachmentRelativePath(attachment.id, extension);
        writeFile(dataFolder() + u'/' + *attachment.storagePath, bytes);
        return attachment;
    };
    // The crafted share names stored attachments' ids, with its own bytes inline.
    const auto reusing = [](NoteAttachment attachment, const QByteArray& bytes) {
        attachment.filename = QStringLiteral("b.png");
        attachment.contentType = QStringLiteral("image/png");
        attachment.data = bytes;
        attachment.storagePath.reset();
        return attachment;
    };
    NoteRecord kept = makeNote(QStringLiteral("已有图片"), 10);
    kept.attachments = {stored("OLD"), stored("SAME")};
    NoteTrashItem trashed{makeNote(QStringLiteral("回收站里的图片"), 11), Date(699990000)};
    // Under another extension than the share's: the file its bytes would go to is not the trashed one's.
    trashed.note.attachments = {stored("TRASHED", QStringLiteral("jpeg"))};
    writeNotesFile({kept});
    writeFile(trashPath(), encodeJson(QList<NoteTrashItem>{trashed}));
    NoteRecord shared = makeNote(QStringLiteral("分享"), 20);
    // Three situations in a row: a live id with other bytes, a live id with equal bytes, and a
    // trashed id with other bytes.
    shared.attachments = {reusing(kept.attachments[0], "NEW"), reusing(kept.attachments[1], "SAME"),
                          reusing(trashed.note.attachments[0], "NEW TOO")};
    writeFile(inboxPath(), inboxOf({encoded(shared)}));

    NoteStore& s = openStore();
    // The load's save moves the inline bytes into attachment files.
    advance(1);
    ASSERT_EQ(readFile(inboxPath()), QByteArray("[]"));
    // The stored files come first: whatever happens to the shared note, they must keep their bytes
    // and the old note its attachments.
    EXPECT_EQ(readFile(dataFolder() + u'/' + *kept.attachments[0].storagePath), QByteArray("OLD"));
    EXPECT_EQ(readFile(dataFolder() + u'/' + *kept.attachments[1].storagePath), QByteArray("SAME"));
    EXPECT_EQ(readFile(dataFolder() + u'/' + *trashed.note.attachments[0].storagePath), QByteArray("TRASHED"));
    EXPECT_EQ(s.noteByID(kept.id)->attachments, kept.attachments);

    const auto arrived = s.noteByID(shared.id);
    ASSERT_TRUE(arrived);
    ASSERT_EQ(arrived->attachments.size(), 3);
    // Passes both the inline data and the path, so the check works whichever of them holds the
    // bytes.
    const auto bytesOf = [](const NoteAttachment& a) { return readAttachmentBytes(a.data, a.storagePath); };
    EXPECT_NE(arrived->attachments[0].id, kept.attachments[0].id);
    EXPECT_EQ(bytesOf(arrived->attachments[0]), QByteArray("NEW"));
    EXPECT_EQ(arrived->attachments[1].id, kept.attachments[1].id) << "the same bytes under the same id stay";
    // The trashed file ends in jpeg and the shared one would end in png, so their paths never
    // collide. A new id here proves that ids are compared, not just file names.
    EXPECT_NE(arrived->attachments[2].id, trashed.note.attachments[0].id);
    EXPECT_EQ(bytesOf(arrived->attachments[2]), QByteArray("NEW TOO"));
}

// The inbox and the rejected file are used only if each is a regular file in its own place and the
// inbox is within its size bound. Otherwise the notes still load, the file's name is reported once
// the store is asked, and nothing is changed.
TEST_F(ShareInboxTest, AnInboxFileThatIsNoRegularFileOfItsOwnIsLeftAsItIsAndTold)
{
    const NoteRecord existing = makeNote(QStringLiteral("已有"), 1);
    const NoteRecord outsider = makeNote(QStringLiteral("数据文件夹以外"), 2);
    // Both targets lie outside the data folder and hold valid content, so following a link would
    // show up as an imported note or a changed file.
    const QString outsideInbox = home.root() + QStringLiteral("/elsewhere.json");
    const QString outsideRejected = home.root() + QStringLiteral("/elsewhere-rejected.json");
    const QByteArray bad = badElement(QStringLiteral("bad"));
    // Opening a FIFO for reading blocks until a writer appears, and none does here, so a plain
    // open would hang the load.
    const auto fifo = [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); };
    const auto link = [](const QString& target, const QString& path) { ASSERT_TRUE(QFile::link(target, path)); };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString refused;
    };
    const QString inboxName = QStringLiteral("share-inbox.json");
    const QString rejectedName = QStringLiteral("share-inbox-rejected.json");
    const Case cases[] = {
        {"a FIFO as the inbox", [&] { fifo(inboxPath()); }, inboxName},
        {"the inbox a link to a file outside the data folder", [&] { link(outsideInbox, inboxPath()); }, inboxName},
        {"an inbox over the size bound", [&] {
             QFile large(inboxPath());
             ASSERT_TRUE(large.open(QIODevice::WriteOnly));
             // Growing the file by resizing avoids building the content in memory; one byte over
             // the limit is enough to be refused.
             ASSERT_TRUE(large.resize(maximumShareInboxBytes + 1));
         }, inboxName},
        {"a FIFO as the rejected file", [&] {
             writeFile(inboxPath(), inboxOf({bad}));
             fifo(rejectedPath());
         }, rejectedName},
        {"the rejected file a link to a file outside the data folder", [&] {
             writeFile(inboxPath(), inboxOf({bad}));
             link(outsideRejected, rejectedPath());
         }, rejectedName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's store has to go before its data folder is deleted from under it.
        store.reset();
        ASSERT_TRUE(QDir(dataFolder()).removeRecursively());
        writeNotesFile({existing});
        writeFile(outsideInbox, inboxOf({encoded(outsider)}));
        writeFile(outsideRejected, "[1]");
        c.arrange();
        struct stat inboxBefore {};
        // lstat looks at the link or FIFO itself. With stat, a link that had been replaced by a
        // regular file could not be told from an untouched one as reliably.
        ASSERT_EQ(::lstat(QFile::encodeName(inboxPath()).constData(), &inboxBefore), 0);
        const QByteArray archive = readFile(notesPath());

        NoteStore& s = openStore();
        EXPECT_EQ(idsOf(s.notes()), QList<QUuid>{existing.id});
        EXPECT_EQ(s.takeUnreportedRefusedShareFile(), c.refused);
        // The count stays zero even when the inbox holds a bad element, because nothing was put
        // aside.
        EXPECT_EQ(s.takeUnreportedRejectedSharedNotes(), 0);
        EXPECT_EQ(readFile(notesPath()), archive);
        struct stat inboxAfter {};
        ASSERT_EQ(::lstat(QFile::encodeName(inboxPath()).constData(), &inboxAfter), 0);
        EXPECT_EQ(inboxAfter.st_ino, inboxBefore.st_ino) << "kept for a later load";
        EXPECT_EQ(inboxAfter.st_size, inboxBefore.st_size);
        EXPECT_EQ(readFile(outsideInbox), inboxOf({encoded(outsider)}));
        EXPECT_EQ(readFile(outsideRejected), QByteArray("[1]"));
        // With the rejected file refused, the bad element has nowhere to go, so it must stay in
        // the inbox. With the inbox refused, no rejected file may appear.
        if (c.refused == rejectedName)
            EXPECT_EQ(readFile(inboxPath()), inboxOf({bad}));
        else
            EXPECT_FALSE(QFileInfo(rejectedPath()).exists());
    }
}

TEST_F(ShareInboxTest, AnInboxLockedElsewhereWaitsForALaterPassWhileTheNotesShow)
{
    const NoteRecord existing = makeNote(QStringLiteral("已有"), 1);
    const NoteRecord shared = makeNote(QStringLiteral("分享"), 2);
    writeNotesFile({existing});
    writeFile(inboxPath(), inboxOf({encoded(shared)}));
    // Sets the wait to zero so the test does not sit out the usual one. The old value is read by
    // the member initializer before the constructor body changes it, and the destructor restores
    // it even if an ASSERT ends the test early.
    struct NoWait {
        std::chrono::milliseconds before = FileCoordinator::inboxLockWait();
        NoWait() { FileCoordinator::setInboxLockWait(std::chrono::milliseconds(0)); }
        ~NoWait() { FileCoordinator::setInboxLockWait(before); }
    } noWait;
    // As a tool that hung while holding the lock would leave it.
    const int holder = ::open(QFile::encodeName(FileCoordinator::lockFilePath(inboxPath())).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file description, so this descriptor blocks the store's own open
    // of the lock file although both are in one process.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    NoteStore& s = openStore();
    EXPECT_EQ(idsOf(s.notes()), QList<QUuid>{existing.id});
    // The load went ahead without the inbox, which must still hold the shared note for the next
    // pass.
    EXPECT_EQ(readFile(inboxPath()), inboxOf({encoded(shared)}));
    EXPECT_EQ(s.takeUnreportedRefusedShareFile(), std::nullopt) << "a held lock is nothing to tell";

    ::close(holder);
    // The next activation, although "notes.json" did not change.
    s.reloadIfNotesFileChanged(false);
    // The reload runs in the background, so the result is checked only once it has ended and
    // settled.
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
    settle();
    EXPECT_TRUE(s.noteByID(shared.id));
    EXPECT_EQ(readFile(inboxPath()), QByteArray("[]"));
}

// An unfinished temporary file may belong to a writer that is still at work, and holding the
// archive lock is what rules that out. The sweep may therefore happen only after the lock is
// obtained.
TEST_F(ShareInboxTest, ImportsSweepTemporaryArchiveFilesOnlyUnderTheArchiveLock)
{
    placeFixtures();
    // Declared outside the locked section because the import can't finish until that section ends;
    // calling get inside it would deadlock.
    std::future<FileResult<ImportOutcome>> import;
    ASSERT_TRUE(FileCoordinator::coordinate(notesPath(), FileCoordinator::Access::exclusive, [&] {
        // Another writer's file in progress.
        writeFile(temporaryNotesFile(), "[");
        import = std::async(std::launch::async, [&] { return importPendingNotes(dataFolder()); });
        // A timeout is the wanted result: the import is still waiting for the lock, so the
        // temporary file must be there.
        EXPECT_EQ(import.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        EXPECT_TRUE(QFile::exists(temporaryNotesFile()));
    }));
    // The writer died without finishing: its file is stale now.
    const auto imported = import.get();
    ASSERT_TRUE(imported);
    EXPECT_TRUE(imported->merged);
    EXPECT_FALSE(QFile::exists(temporaryNotesFile()));
}

// Follows a share all the way: the tool appends to the inbox and raises the flag, and a store that
// is already open imports the notes when told to reload.
TEST_F(ShareInboxTest, TheToolDeliversNotesRaisesTheFlagAndAForcedReloadImportsThem)
{
    writeNotesFile(decodeJson<QList<NoteRecord>>(readFile(fixturePath(QStringLiteral("share-inbox/archive.json")))).value());
    NoteStore& s = openStore();
    EXPECT_EQ(s.notes().size(), 3);
    ASSERT_NE(dirtyFlag(), std::optional<bool>(true));

    QByteArray errors;
    // The first run delivers the fixture's seven notes and the second adds one for the link, which
    // makes the eight counted below.
    ASSERT_EQ(runTool({QStringLiteral("share"), QStringLiteral("--json"), fixturePath(QStringLiteral("share-inbox/inbox.json"))}, &errors), 0)
        << errors.toStdString();
    ASSERT_EQ(runTool({QStringLiteral("share"), QStringLiteral("--url"), QStringLiteral("https://mp.weixin.qq.com/s/FromTool")}, &errors), 0)
        << errors.toStdString();
    EXPECT_EQ(decodeJson<QList<NoteRecord>>(readFile(inboxPath())).value_or(QList<NoteRecord>{}).size(), 8);
    EXPECT_EQ(dirtyFlag(), std::optional<bool>(true));

    // The argument forces the load. The archive file has not changed, so a check for changes alone
    // would not be a reason to run one.
    s.reloadIfNotesFileChanged(true);
    ASSERT_TRUE(waitUntil([&] { return !s.isDiskLoadRunning(); }));
    settle();
    EXPECT_EQ(readWholeFile(inboxPath()).value_or(QByteArray()), QByteArray("[]"));
    // Three notes from the archive, three new ones from the fixture and one from the link make
    // seven.
    EXPECT_EQ(s.notes().size(), 7);
    for (char digit : {'6', '8', '9'})
        EXPECT_TRUE(s.noteByID(uuid(digit))) << digit;
    EXPECT_FALSE(s.noteByID(uuid('4')));
    // Searched by its source address, because the test does not know which id the tool gave the
    // note.
    const auto fromTool = std::find_if(s.notes().cbegin(), s.notes().cend(), [](const NoteRecord& n) {
        return n.articleImport && n.articleImport->sourceURL == QUrl(QStringLiteral("https://mp.weixin.qq.com/s/FromTool"));
    });
    // Must stop the test here, since the next lines dereference the iterator.
    ASSERT_NE(fromTool, s.notes().cend());
    EXPECT_EQ(fromTool->articleImport->status, NoteArticleImportStatus::queued);
    EXPECT_TRUE(s.takeUnreportedSharedNoteImport());
}

// First the inbox is an object and not an array: the tool must fail, keep the bytes and leave the
// flag down. Then the inbox is valid but locked, and the tool must wait and deliver.
TEST_F(ShareInboxTest, TheToolWaitsForTheLockAndNeverOverwritesAnInboxItCannotRead)
{
    ASSERT_TRUE(makePrivateDirectories(dataFolder()));
    writeFile(inboxPath(), "{}");
    QByteArray errors;
    EXPECT_EQ(runTool({QStringLiteral("share"), QStringLiteral("--text"), QStringLiteral("hi")}, &errors), 1);
    EXPECT_EQ(readFile(inboxPath()), QByteArray("{}"));
    EXPECT_NE(dirtyFlag(), std::optional<bool>(true));

    writeFile(inboxPath(), "[]");
    // Lives outside the locked section, so the process goes on running and can finish once the
    // lock is released.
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
    // Valid JSON that is no proper request, with a double space that would be lost if the tool
    // decoded and encoded the whole inbox.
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

    // Exit code 2 marks a request that can't be decoded, apart from the 1 given for an unreadable
    // inbox. It must add nothing, which the count of two below confirms.
    EXPECT_EQ(runTool({QStringLiteral("agent-note-write"), QStringLiteral("--json"), badFile}), 2);
    EXPECT_EQ(runTool({QStringLiteral("agent-note-write"), QStringLiteral("--json"), requestFile}), 0);
    const auto elements = decodeNoteWriteInbox(readFile(inbox));
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 2);
    // The raw bytes of the older element are compared, so it was carried over as text and the new
    // request placed after it.
    EXPECT_EQ(elements->at(0).raw, earlier);
    ASSERT_TRUE(elements->at(1).request);
    EXPECT_EQ(*elements->at(1).request, request);
}

} // namespace
} // namespace pinwharf::test
