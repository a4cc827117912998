/*
 * Drives the clipboard archive through its changes and compares the list in memory with the index
 * and payload files on disk. A change goes through apply, which loads the index if that hasn't
 * happened yet, drops expired items, moves inline bytes into a folder per item and writes the
 * index when something changed. The result carries a success flag and the list, newest first.
 * Several tests open a second archive on the same station to see what a restart finds, and replace
 * the writers to make a single step fail.
 */
#include "capture/ClipboardItemFiles.h"
#include "capture/CaptureFixture.h"
#include "platform/FileSystem.h"

#include <QtCore/QDirIterator>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

using Change = ClipboardHistoryArchive::Change;
using Code = ClipboardArchiveError::Code;

QStringList texts(const QList<ClipboardHistoryItem>& items)
{
    QStringList out;
    for (const auto& item : items)
        out << item.text.value_or(QStringLiteral("<none>"));
    return out;
}

// Matches the copies by their name pattern, whatever stands between the prefix and ".json".
QStringList corruptedCopies(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("clipboard-history-corrupted-*.json")}, QDir::Files);
}

class ArchiveTest : public CaptureFixture {};

TEST_F(ArchiveTest, TextInsertsDeduplicateAgainstTheLastInsertOnly)
{
    auto a = archive();
    for (const char* t : {"A", "B", "A"})
        ASSERT_TRUE(a.apply(Change::insert(text(QString::fromUtf8(t)))).succeeded);
    // The second "A" stays because the item before it is "B". Only the newest entry is compared,
    // not the whole list.
    EXPECT_EQ(texts(a.items()), (QStringList{"A", "B", "A"}));

    // A repeat (NFC-equal) answers true and writes nothing.
    const auto before = fileIdentity(index);
    const auto repeat = a.apply(Change::insert(text(QStringLiteral("A"))));
    EXPECT_TRUE(repeat.succeeded);
    EXPECT_EQ(repeat.items.size(), 3);
    // An unchanged identity shows that the index wasn't even replaced by a file with the same
    // content.
    EXPECT_EQ(fileIdentity(index), before);

    // "e" with a combining accent and the single character "é" are equal once normalised to NFC,
    // so the two inserts add one item: 3 + 1 = 4.
    ASSERT_TRUE(a.apply(Change::insert(text(QStringLiteral("e\u0301")))).succeeded);
    ASSERT_TRUE(a.apply(Change::insert(text(QStringLiteral("\u00e9")))).succeeded);
    EXPECT_EQ(a.items().size(), 4);
}

// The limit is inclusive: at an age of exactly retentionSeconds an item stays, and one a
// millisecond older goes.
TEST_F(ArchiveTest, RetentionKeepsExactlySevenDaysAndDeletesTheRest)
{
    auto a = archive();
    ASSERT_TRUE(a.apply(Change::insert(image("old", kStart - 0.001))).succeeded);
    ASSERT_TRUE(a.apply(Change::insert(image("edge", kStart))).succeeded);
    // The newest item comes first, so "old" is at 1 and "edge" at 0. The paths are copied now
    // because the items are gone from the list after the purge.
    const QString oldPath = *a.items().at(1).filePath;
    const QString edgePath = *a.items().at(0).filePath;
    ASSERT_TRUE(exists(oldPath));

    clock.setNow(Date(kStart + ClipboardHistoryArchive::retentionSeconds));
    const auto purged = a.apply(Change::purgeExpired());
    ASSERT_TRUE(purged.succeeded);
    ASSERT_EQ(purged.items.size(), 1);
    EXPECT_EQ(purged.items.front().filePath, edgePath);
    EXPECT_FALSE(exists(oldPath));
    // The item's folder goes with its file, or empty folders would pile up.
    EXPECT_FALSE(exists(QFileInfo(oldPath).path()));
    EXPECT_TRUE(exists(edgePath));

    // Any update drops what expired, not only the purge.
    clock.setNow(Date(kStart + ClipboardHistoryArchive::retentionSeconds + 1));
    // One second later "edge" is past the limit too, and inserting an unrelated text removes both
    // its entry and its file.
    ASSERT_TRUE(a.apply(Change::insert(text(QStringLiteral("new"), kStart + 700'000))).succeeded);
    EXPECT_EQ(texts(a.items()), QStringList{"new"});
    EXPECT_FALSE(exists(edgePath));
}

TEST_F(ArchiveTest, InlinePayloadsMoveToTheirOwnFolder)
{
    {
        auto a = archive();
        // A load of a station without an index writes none.
        ASSERT_TRUE(a.apply(Change::purgeExpired()).succeeded);
        // A missing index counts as a successful load of an empty list, unlike one that can't be
        // decoded.
        EXPECT_TRUE(a.hasLoaded());
        EXPECT_FALSE(exists(index));
    }
    auto a = archive();
    const auto item = image("PNGBYTES");
    ASSERT_TRUE(a.apply(Change::insert(item)).succeeded);
    const ClipboardHistoryItem stored = a.items().front();
    // The path is the files folder, then the item's id, then the stored name. The name used here
    // is the fallback for an image without one.
    EXPECT_EQ(stored.filePath, files + u'/' + uuidString(item.id) + QStringLiteral("/图片.png"));
    EXPECT_EQ(stored.fileName, QStringLiteral("图片.png"));
    // Once the bytes are on disk the item refers to them by path only, which keeps them out of
    // memory and out of the index.
    EXPECT_FALSE(stored.imageData);
    EXPECT_EQ(readFile(*stored.filePath), "PNGBYTES");
    const QByteArray bytes = readFile(index);
    EXPECT_FALSE(bytes.contains("imageData"));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(*stored.filePath).path()).constData(), &st), 0);
    // Only the owner may enter the folder or read the payload and the index, since clipboard
    // content can be private.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(*stored.filePath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(index).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ArchiveTest, FirstLoadMigratesInlineDataOfAnOldIndex)
{
    QDir().mkpath(station);
    // The first entry carries its bytes inline as Base64 and a name with a folder in it. The
    // second is ten million seconds older, about 115 days, so it expires in the same load.
    writeFile(index, R"([{"createdAt":800000000,"fileName":"a\/b.pdf","fileData":"UERGREFUQQ==","id":"00000001-0000-4000-8000-000000000000","kind":"file"},)"
                     R"({"createdAt":790000000,"id":"00000002-0000-4000-8000-000000000000","kind":"text","text":"expired"}])");
    auto a = archive();
    // Even a purge as the first change triggers the migration, as the load comes before the change
    // itself.
    ASSERT_TRUE(a.apply(Change::purgeExpired()).succeeded);
    ASSERT_EQ(a.items().size(), 1);
    const QString expected = files + QStringLiteral("/00000001-0000-4000-8000-000000000000/b.pdf");
    EXPECT_EQ(a.items().front().filePath, expected);
    EXPECT_EQ(readFile(expected), "PDFDATA");
    // Read from disk again: the rewritten index has lost both the inline bytes and the expired
    // text, so the next start has nothing left to migrate.
    const QByteArray bytes = readFile(index);
    EXPECT_FALSE(bytes.contains("fileData"));
    EXPECT_FALSE(bytes.contains("expired"));
}

// A stored name is the last path component of the given one. A missing or empty name, "." and ".."
// fall back to a default that depends on the kind.
TEST_F(ArchiveTest, StoredNamesFallBackAndLoseTheirFolders)
{
    struct Case {
        ClipboardPayloadKind kind;
        std::optional<QString> name;
        QString stored;
    };
    const Case cases[] = {
        {ClipboardPayloadKind::image, std::nullopt, QStringLiteral("图片.png")},
        {ClipboardPayloadKind::file, std::nullopt, QStringLiteral("文件")},
        {ClipboardPayloadKind::file, QString(), QStringLiteral("文件")},
        {ClipboardPayloadKind::image, QStringLiteral("."), QStringLiteral("图片.png")},
        {ClipboardPayloadKind::file, QStringLiteral(".."), QStringLiteral("文件")},
        {ClipboardPayloadKind::file, QStringLiteral("a/b.pdf"), QStringLiteral("b.pdf")},
        {ClipboardPayloadKind::file, QStringLiteral("../../escape"), QStringLiteral("escape")},
    };
    auto a = archive();
    for (const Case& c : cases) {
        auto item = image("x");
        // The kind is switched after image() has set the bytes, so the file rows store the same
        // payload and differ only in their names.
        item.kind = c.kind;
        item.fileName = c.name;
        const auto stored = a.storePayload(item);
        ASSERT_TRUE(stored) << c.name.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(stored->fileName, c.stored);
        // The file lies directly in the item's folder: "a/b.pdf" creates no folder "a", and
        // "../../escape" doesn't climb out.
        EXPECT_EQ(QFileInfo(*stored->filePath).dir().path(), files + u'/' + uuidString(item.id));
        EXPECT_TRUE(exists(*stored->filePath));
    }
}

TEST_F(ArchiveTest, RemovalDeletesOnlyInsideItemFolders)
{
    auto a = archive();
    ASSERT_TRUE(a.apply(Change::insert(image("one"))).succeeded);
    // A copy, since the removal takes the item and its path out of the list.
    const auto one = a.items().front();
    ASSERT_TRUE(a.apply(Change::remove({one.id})).succeeded);
    EXPECT_TRUE(a.items().isEmpty());
    EXPECT_FALSE(exists(*one.filePath));
    EXPECT_FALSE(exists(QFileInfo(*one.filePath).path()));

    // Outside the files folder, directly in it, or through a linked item folder: nothing goes.
    const QString outside = home.root() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    writeFile(outside + QStringLiteral("/keep.txt"), "keep");
    writeFile(files + QStringLiteral("/direct.txt"), "keep");
    // The link is named like an item folder, so checking the shape of the path isn't enough to
    // refuse it. The folder itself must be looked at.
    symlinkTo(outside, files + QStringLiteral("/00000009-0000-4000-8000-000000000000"));
    a.removeStoredFile(outside + QStringLiteral("/keep.txt"));
    a.removeStoredFile(files + QStringLiteral("/direct.txt"));
    a.removeStoredFile(files + QStringLiteral("/00000009-0000-4000-8000-000000000000/keep.txt"));
    // This path begins with the files folder as text but leaves it through "..", so a plain prefix
    // comparison would accept it.
    a.removeStoredFile(files + QStringLiteral("/x/../../../outside/keep.txt"));
    EXPECT_TRUE(exists(outside + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(exists(files + QStringLiteral("/direct.txt")));

    // A payload that is a link loses the link, never its target.
    const QString folder = files + QStringLiteral("/0000000A-0000-4000-8000-000000000000");
    QDir().mkpath(folder);
    symlinkTo(outside + QStringLiteral("/keep.txt"), folder + QStringLiteral("/link.txt"));
    a.removeStoredFile(folder + QStringLiteral("/link.txt"));
    EXPECT_FALSE(exists(folder + QStringLiteral("/link.txt")));
    // Here the item folder is a real one, and it goes too once its last entry is removed.
    EXPECT_FALSE(exists(folder));
    EXPECT_EQ(readFile(outside + QStringLiteral("/keep.txt")), "keep");
}

TEST_F(ArchiveTest, RemovingUnknownIdsWritesNothing)
{
    auto a = archive();
    ASSERT_TRUE(a.apply(Change::insert(text(QStringLiteral("A")))).succeeded);
    const auto before = fileIdentity(index);
    // Without an index both identities would be empty and the comparison below would pass without
    // proving anything.
    ASSERT_TRUE(before);
    // An unknown id is not an error: the list already is what was asked for.
    EXPECT_TRUE(a.apply(Change::remove({numberedID(77)})).succeeded);
    EXPECT_EQ(fileIdentity(index), before);
}

TEST_F(ArchiveTest, PayloadErrors)
{
    auto a = archive();
    const QString source = home.root() + QStringLiteral("/drop.pdf");
    writeFile(source, "");
    // A source of zero bytes is refused with its own code, separate from a source that is missing.
    const auto empty = a.storePayload(fileAt(source));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, Code::emptyPayload);

    QFile::remove(source);
    const auto vanished = a.apply(Change::insert(fileAt(source)));
    EXPECT_FALSE(vanished.succeeded);
    EXPECT_EQ(a.storePayload(fileAt(source)).error().code, Code::noSuchFile);
    // Neither failure got as far as the index, so the station still has none.
    EXPECT_FALSE(exists(index));

    // A dropped file is copied in; its source stays where it was.
    writeFile(source, "PDF");
    ASSERT_TRUE(a.apply(Change::insert(fileAt(source))).succeeded);
    EXPECT_EQ(readFile(*a.items().front().filePath), "PDF");
    EXPECT_EQ(readFile(source), "PDF");
}

TEST_F(ArchiveTest, AFailedIndexWriteDuringAnInsertRemovesTheNewPayload)
{
    auto a = archive();
    ASSERT_TRUE(a.apply(Change::insert(image("first"))).succeeded);
    const QByteArray indexBefore = readFile(index);
    // Set only after the first insert, so a good index is on disk before writing starts to fail.
    a.setIndexWriter([](const QString& path, const QByteArray&) -> FileResult<> {
        return fileFailure(FileError::make(FileError::Code::io, path));
    });
    const auto item = image("second");
    const auto failed = a.apply(Change::insert(item));
    EXPECT_FALSE(failed.succeeded);
    EXPECT_EQ(failed.items.size(), 1);
    // The payload is stored before the index is written. When that write fails it has to be taken
    // back, or a folder would remain that no entry refers to.
    EXPECT_FALSE(exists(files + u'/' + uuidString(item.id)));
    // The rollback touches only the new item: the list, the first payload and the old index stay
    // as they were.
    EXPECT_TRUE(exists(*a.items().front().filePath));
    EXPECT_EQ(readFile(index), indexBefore);
}

TEST_F(ArchiveTest, ACorruptIndexIsKeptAsACopyAndTheStationWorksAgain)
{
    // The first is no JSON at all. The second parses, but its kind is not one the archive knows,
    // and that counts as corrupt just the same.
    const QByteArray cases[] = {
        "not json",
        R"([{"createdAt":800000000,"id":"00000001-0000-4000-8000-000000000000","kind":"link","text":"x"}])",
    };
    for (const QByteArray& corrupt : cases) {
        // Starts each case from an empty station, so a copy made for the previous case can't be
        // counted.
        QDir(station).removeRecursively();
        QDir().mkpath(station);
        writeFile(index, corrupt);
        // The second start meets what the first one left. If the corrupt index were still in
        // place, it would be copied again and the count below would be 2.
        for (int start = 0; start < 2; ++start) {
            auto a = archive();
            ASSERT_TRUE(a.apply(Change::purgeExpired()).succeeded);
            EXPECT_TRUE(a.hasLoaded());
            EXPECT_TRUE(a.items().isEmpty());
        }
        const QStringList copies = corruptedCopies(station);
        ASSERT_EQ(copies.size(), 1) << corrupt.toStdString();
        EXPECT_EQ(readFile(station + u'/' + copies.front()), corrupt);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(station + u'/' + copies.front()).constData(), &st), 0);
        // The copy holds the same clipboard content as the index, so it needs the same owner-only
        // mode.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        auto a = archive();
        ASSERT_TRUE(a.apply(Change::insert(text(QStringLiteral("again")))).succeeded);
        EXPECT_EQ(texts(*ClipboardHistoryArchive::decodeIndex(readFile(index))), QStringList{"again"});
    }
}

TEST_F(ArchiveTest, ACorruptIndexWhoseCopyFailsIsNeverOverwritten)
{
    QDir().mkpath(station);
    writeFile(index, "not json");
    auto a = archive();
    // Fails only the backup of the corrupt file. The index writer still works, so an archive that
    // went on regardless could overwrite the index.
    a.setCorruptCopyWriter([](const QString& path, const QByteArray&) -> FileResult<> {
        return fileFailure(FileError::make(FileError::Code::io, path));
    });
    EXPECT_FALSE(a.apply(Change::purgeExpired()).succeeded);
    EXPECT_FALSE(a.apply(Change::insert(text(QStringLiteral("A")))).succeeded);
    // Even clearing is refused: the unreadable file is the only copy of the user's history. The
    // archive stays unloaded, so later changes fail as well.
    EXPECT_FALSE(a.apply(Change::clear()).succeeded);
    EXPECT_FALSE(a.hasLoaded());
    EXPECT_EQ(readFile(index), "not json");
    EXPECT_TRUE(corruptedCopies(station).isEmpty());
}

// The encoder's bytes are fixed, not just their meaning. Decoding is more lenient about slashes
// but needs createdAt, id and kind, and the loop at the end leaves out one of them at a time.
TEST_F(ArchiveTest, TheIndexFormatRoundTrips)
{
    // Written exactly as encodeIndex does it: keys in alphabetical order, no spaces, "/" escaped
    // as "\/", unset fields left out and fractions of a second kept.
    const QByteArray fixture =
        R"([{"createdAt":800000000.125,"fileContentType":"image\/png","fileName":"shot.png",)"
        R"("filePath":"\/data\/Pinwharf\/clipboard-files\/00000001-0000-4000-8000-000000000000\/shot.png",)"
        R"("id":"00000001-0000-4000-8000-000000000000","kind":"image"},)"
        R"({"createdAt":799999999.5,"fileData":"P\/8=","id":"00000002-0000-4000-8000-000000000000","kind":"file"},)"
        R"({"createdAt":799999000,"id":"00000003-0000-4000-8000-000000000000","kind":"text","text":"a\/b"}])";
    const auto decoded = ClipboardHistoryArchive::decodeIndex(fixture);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 3);
    EXPECT_EQ(decoded->at(0).filePath,
              QStringLiteral("/data/Pinwharf/clipboard-files/00000001-0000-4000-8000-000000000000/shot.png"));
    // The slash belongs to the Base64 alphabet, so the JSON escape must go first: "P\/8=" becomes
    // "P/8=", which is the bytes 3F FF.
    EXPECT_EQ(decoded->at(1).fileData, QByteArray("\x3f\xff", 2));
    EXPECT_EQ(ClipboardHistoryArchive::encodeIndex(*decoded), fixture);

    QByteArray plain = fixture;
    // Removes the backslashes, giving JSON with the same meaning in other bytes. It has to decode
    // to an equal list.
    plain.replace("\\/", "/");
    EXPECT_EQ(ClipboardHistoryArchive::decodeIndex(plain), decoded);

    // One undecodable element fails the whole file.
    for (const char* bad : {R"([{"id":"00000001-0000-4000-8000-000000000000","kind":"text"}])",
                            R"([{"createdAt":1,"kind":"text"}])",
                            R"([{"createdAt":1,"id":"00000001-0000-4000-8000-000000000000"}])"})
        EXPECT_FALSE(ClipboardHistoryArchive::decodeIndex(QByteArray(bad))) << bad;
}

} // namespace
