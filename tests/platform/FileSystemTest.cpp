/*
 * Checks file helpers against a real temporary folder: atomic replacement, private folder
 * creation, whole-file reading and mapping, and file identity. Tests set up content and modes
 * first, call one helper, then look at the disk again through stat, a folder listing or a fresh
 * read. Failure cases also check that nothing was left behind or that the error has the right
 * code.
 */
#include "platform/FileSystem.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

using namespace pinwharf;
using pinwharf::test::readFile;
using pinwharf::test::writeFile;

namespace {

// Permission and special bits only. A failed stat gives 0, which cannot pass for the 0600, 0700 or
// 0755 the tests expect.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Hidden entries are included because a leftover temporary file may have a name starting with a
// dot. Sorting by name keeps the comparison independent of folder order.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class FileSystemTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
};

TEST_F(FileSystemTest, AtomicWriteReplacesContentPrivatelyAndLeavesNoTemporaryFile)
{
    for (WriteDurability durability : {WriteDurability::atomic, WriteDurability::crashSafe}) {
        const QString target = path(QStringLiteral("notes.json"));
        // The old text is longer than "[1]", so a write in place without truncation would leave a
        // visible tail. The 0644 set next shows that the final 0600 is not inherited from the old
        // file.
        writeFile(target, "old content that is longer");
        ::chmod(QFile::encodeName(target).constData(), 0644);

        ASSERT_TRUE(writeFileAtomically(target, "[1]", durability));

        EXPECT_EQ(readFile(target), "[1]");
        EXPECT_EQ(modeOf(target), 0600u);
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("notes.json")});
    }
}

TEST_F(FileSystemTest, AtomicWriteOfEmptyBytesCreatesAnEmptyFile)
{
    const QString target = path(QStringLiteral(".marker"));
    ASSERT_TRUE(writeFileAtomically(target, QByteArray()));
    EXPECT_TRUE(QFileInfo(target).isFile());
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

TEST_F(FileSystemTest, FailedRenameRemovesTheTemporaryFileAndKeepsTheTarget)
{
    // A non-empty folder cannot be replaced by a file.
    const QString target = path(QStringLiteral("occupied"));
    writeFile(target + QStringLiteral("/inside.txt"), "keep");

    const auto result = writeFileAtomically(target, "new", WriteDurability::crashSafe);

    ASSERT_FALSE(result);
    // The error names the path the caller asked for, not that of the temporary file.
    EXPECT_EQ(result.error().path, target);
    EXPECT_EQ(readFile(target + QStringLiteral("/inside.txt")), "keep");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("occupied")});
}

TEST_F(FileSystemTest, AtomicWriteIntoAMissingFolderFailsAsNotFound)
{
    const auto result = writeFileAtomically(path(QStringLiteral("missing/notes.json")), "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, FileError::Code::notFound);
}

TEST_F(FileSystemTest, MakePrivateDirectoriesCreatesEachMissingLevel0700AndLeavesExistingOnesAlone)
{
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // Three levels are missing below a folder set to 0755, a mode different from 0700, so any
    // change to the existing folder would show.
    const QString deep = path(QStringLiteral("a/b/c"));

    ASSERT_TRUE(makePrivateDirectories(deep));
    ASSERT_TRUE(makePrivateDirectories(deep)); // already there: fine

    EXPECT_EQ(modeOf(path(QStringLiteral("a"))), 0700u);
    EXPECT_EQ(modeOf(path(QStringLiteral("a/b"))), 0700u);
    EXPECT_EQ(modeOf(deep), 0700u);
    EXPECT_EQ(modeOf(dir.path()), 0755u);
}

TEST_F(FileSystemTest, MakePrivateDirectoriesFailsWhenAFileIsInTheWay)
{
    writeFile(path(QStringLiteral("file")), "x");
    EXPECT_FALSE(makePrivateDirectories(path(QStringLiteral("file/sub"))));
}

TEST_F(FileSystemTest, ReadWholeFileDistinguishesMissingFilesAndFolders)
{
    // The explicit length keeps the NUL and the byte after it; without it the literal would end at
    // "a".
    writeFile(path(QStringLiteral("data.bin")), QByteArray("a\0b", 3));
    EXPECT_EQ(readWholeFile(path(QStringLiteral("data.bin"))).value(), QByteArray("a\0b", 3));

    const auto missing = readWholeFile(path(QStringLiteral("nothing")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, FileError::Code::notFound);

    EXPECT_FALSE(readWholeFile(dir.path()));
}

TEST_F(FileSystemTest, WholeFileReadersRefuseAFifoWithoutWaitingForAWriter)
{
    const QString fifo = path(QStringLiteral("displayname"));
    // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here, so
    // a reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto read = readWholeFile(fifo);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, FileError::Code::pathRefused);
    const auto mapped = mapWholeFile(fifo);
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error().code, FileError::Code::pathRefused);
}

TEST_F(FileSystemTest, MappedFilesReadLikeWholeFilesAndStayReadableAfterARelease)
{
    // With 4096-byte pages this spans 74 pages. As 4096 % 26 is 14, the second page starts with
    // 'o' rather than 'a', so a page read from the wrong place would differ.
    QByteArray content;
    for (int i = 0; i < 300000; ++i)
        content.append(char('a' + i % 26));
    writeFile(path(QStringLiteral("big.json")), content);
    writeFile(path(QStringLiteral("empty.json")), QByteArray());

    auto mapped = mapWholeFile(path(QStringLiteral("big.json")));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->bytes(), content);
    mapped->release(0, content.size());
    // Deliberately off page boundaries: the range runs from 4097 to 13097, starting one byte into
    // a page and ending inside another.
    mapped->release(4097, 9000);
    EXPECT_EQ(mapped->bytes(), content);
    // Replacing the file by rename leaves the mapped content as it was.
    ASSERT_TRUE(writeFileAtomically(path(QStringLiteral("big.json")), "other", WriteDurability::crashSafe));
    // Pages dropped now have to come back from the old file, which the mapping keeps alive after
    // the rename, and not from "other".
    mapped->release(0, content.size());
    EXPECT_EQ(mapped->bytes(), content);
    MappedFile moved = std::move(*mapped);
    EXPECT_EQ(moved.bytes(), content);

    // mmap refuses a length of zero, so an empty file needs its own path to succeed.
    auto empty = mapWholeFile(path(QStringLiteral("empty.json")));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->bytes().isEmpty());
    const auto missing = mapWholeFile(path(QStringLiteral("nothing")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, FileError::Code::notFound);
    EXPECT_FALSE(mapWholeFile(dir.path()));
}

TEST_F(FileSystemTest, FileIdentityChangesWhenAFileIsReplacedWithSameSizedContent)
{
    const QString target = path(QStringLiteral("same.json"));
    EXPECT_FALSE(fileIdentity(target));
    // Both contents are four bytes long, so size alone cannot tell the two files apart.
    ASSERT_TRUE(writeFileAtomically(target, "aaaa"));
    const auto first = fileIdentity(target);
    ASSERT_TRUE(writeFileAtomically(target, "bbbb"));
    const auto second = fileIdentity(target);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(second, fileIdentity(target));
}

} // namespace
