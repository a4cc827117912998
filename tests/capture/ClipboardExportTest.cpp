/*
 * Exercises writing a clipboard item out as a real file in a private cache folder and sweeping
 * such exports once they are old. The tests work on real folders, links and modes below the
 * fixture's home. They build a tree, backdate parts of it with setAge, run the export or sweep,
 * then look at what is left on disk.
 */
#include "capture/CaptureFixture.h"
#include "capture/ClipboardItemFiles.h"
#include "platform/FileSystem.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDirIterator>

#include <fcntl.h>
#include <sys/stat.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class ExportTest : public CaptureFixture {
protected:
    // Sets access and modification time to now minus ageSeconds. Call it after the tree is
    // complete, because creating an entry in a folder renews that folder's modification time.
    static void setAge(const QString& path, double ageSeconds)
    {
        const double when = double(::time(nullptr)) - ageSeconds;
        const struct timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
        // AT_SYMLINK_NOFOLLOW stamps the link itself. Without it, ageing LINK would change its
        // target and leave the link young.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    // Hidden and System are included so that a leftover temporary file or a dangling link would
    // show up in the list too.
    static QStringList filesUnder(const QString& folder)
    {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }
};

TEST_F(ExportTest, ExportsGoToAPrivateFolderAndReplaceTheirFile)
{
    EXPECT_EQ(clipboardExportsFolder(), home.cacheHome() + QStringLiteral("/pinwharf/Pinwharf-Exports"));
    // An item with only text has no bytes to export, so the answer is empty.
    EXPECT_FALSE(writeExportFile(text(QStringLiteral("no bytes"))));

    auto item = image("IMG", kStart, QStringLiteral("dir/shot.png"));
    const auto first = writeExportFile(item);
    ASSERT_TRUE(first);
    // The item's id names the folder and only the last part of "dir/shot.png" is kept, so equal
    // file names of two items can't collide.
    EXPECT_EQ(*first, clipboardExportsFolder() + u'/' + uuidString(item.id) + QStringLiteral("/shot.png"));
    for (const QString& folder : QStringList{privateCacheDirectory(), clipboardExportsFolder(), QFileInfo(*first).path()}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder.toStdString();
    }

    // Twice, also on two threads at once: one file at one path.
    item.imageData = QByteArray(1 << 20, 'x');
    // Both tasks capture item by reference, so result() has to wait for them before the round
    // ends. The 1 MiB payload makes it likelier that the two writes overlap.
    for (int round = 0; round < 5; ++round) {
        auto a = QtConcurrent::run([&] { return writeExportFile(item); });
        auto b = QtConcurrent::run([&] { return writeExportFile(item); });
        EXPECT_EQ(a.result(), first);
        EXPECT_EQ(b.result(), first);
    }
    // Exact equality also rules out a temporary file left behind by the writer that finished
    // first.
    EXPECT_EQ(filesUnder(clipboardExportsFolder()), QStringList{*first});
    EXPECT_EQ(readFile(*first), item.imageData);
}

TEST_F(ExportTest, ALinkedFolderIsRefused)
{
    const QString elsewhere = home.root() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    const auto item = image("IMG");
    ASSERT_TRUE(preparePrivateFolder(clipboardExportsFolder()));
    // The link takes the very place where the item's own folder would be made.
    symlinkTo(elsewhere, clipboardExportsFolder() + u'/' + uuidString(item.id));
    EXPECT_FALSE(writeExportFile(item));

    // The base itself linked elsewhere: nothing is made through it.
    QDir(privateCacheDirectory()).removeRecursively();
    symlinkTo(elsewhere, privateCacheDirectory());
    EXPECT_FALSE(writeExportFile(item));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(ExportTest, TheSweepRemovesOnlyOldExports)
{
    const QString exports = clipboardExportsFolder();
    const QString base = privateCacheDirectory();
    const QString target = home.root() + QStringLiteral("/target");
    QDir().mkpath(target + QStringLiteral("/inner"));
    writeFile(target + QStringLiteral("/inner/keep"), "keep");
    writeFile(exports + QStringLiteral("/OLD/a.png"), "a");
    QDir().mkpath(exports + QStringLiteral("/OLD/sub"));
    symlinkTo(target, exports + QStringLiteral("/OLD/sub/link"));
    writeFile(exports + QStringLiteral("/YOUNG/b.png"), "b");
    symlinkTo(target, exports + QStringLiteral("/LINK"));
    writeFile(base + QStringLiteral("/Kelvo-Exports/backup.zip"), "zip");
    writeFile(base + QStringLiteral("/recording.m4a"), "m4a");
    // 7 × 24 × 3600 seconds. The ages lie a minute to either side, so the run time of the test
    // can't tip a case over.
    const double week = 604'800;
    for (const QString& old : QStringList{exports + QStringLiteral("/OLD"), exports + QStringLiteral("/LINK"),
                               base + QStringLiteral("/Kelvo-Exports"), base + QStringLiteral("/recording.m4a")})
        setAge(old, week + 60);
    setAge(exports + QStringLiteral("/YOUNG"), week - 60);

    // The two are OLD and LINK. The backdated entries beside the exports folder are neither
    // counted nor touched.
    EXPECT_EQ(sweepExpiredExports(exports, Date::fromUnixSeconds(double(::time(nullptr)))), 2);
    EXPECT_FALSE(exists(exports + QStringLiteral("/OLD")));
    EXPECT_FALSE(exists(exports + QStringLiteral("/LINK")));
    EXPECT_TRUE(exists(exports + QStringLiteral("/YOUNG/b.png")));
    EXPECT_TRUE(exists(base + QStringLiteral("/Kelvo-Exports/backup.zip")));
    EXPECT_TRUE(exists(base + QStringLiteral("/recording.m4a")));
    // The target was linked from inside OLD and as LINK itself. Removing both must unlink them
    // without descending.
    EXPECT_EQ(readFile(target + QStringLiteral("/inner/keep")), "keep");

    // A linked exports folder is not entered.
    QDir(exports).removeRecursively();
    symlinkTo(target, exports);
    // Old enough to be swept if the link were followed, so a count of 0 shows that it wasn't.
    setAge(target + QStringLiteral("/inner"), week + 60);
    EXPECT_EQ(sweepExpiredExports(exports, Date::fromUnixSeconds(double(::time(nullptr)))), 0);
    EXPECT_TRUE(exists(target + QStringLiteral("/inner/keep")));
}

} // namespace
