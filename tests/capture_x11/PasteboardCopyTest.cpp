/*
 * Exercises the service that puts a history item back on the X11 clipboard, with xclip acting as
 * the other program that pastes or takes ownership. The cases cover text, a file that still
 * exists, an image whose file is gone and is exported again, and an item with nothing to offer.
 * The last one holds an export halfway to show that a newer foreign copy is not overwritten.
 * Copies finish through a callback, so the tests wait for it before they read the clipboard.
 */
#include "capture/ClipboardHistoryService.h"
#include "capture/ClipboardItemFiles.h"
#include "capture/Pasteboard.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QSemaphore>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PasteboardCopyTest : public ::testing::Test {
protected:
    IsolatedHome home;
    Pasteboard& board = Pasteboard::general();

    // Waits for the completion callback, so the clipboard can be inspected as soon as this
    // returns. A failed ASSERT here leaves only this helper; the calling test carries on.
    void copy(const ClipboardHistoryItem& item, ClipboardHistoryService::Exporter exporter = {})
    {
        bool done = false;
        ClipboardHistoryService::copyToPasteboard(item, &board, std::move(exporter), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
    }
    // The path does not exist, so the copy cannot hand out the stored file and depends on the
    // bytes. Passing nullopt removes those too and leaves nothing to write.
    static ClipboardHistoryItem imageItem(std::optional<QByteArray> bytes)
    {
        ClipboardHistoryItem item;
        item.kind = ClipboardPayloadKind::image;
        item.imageData = std::move(bytes);
        item.filePath = QStringLiteral("/nonexistent/station/shot.png");
        item.fileName = QStringLiteral("shot.png");
        return item;
    }
    // Makes xclip the owner and waits until the board's change count moves, so the test goes on
    // only after the board has noticed the foreign copy. The count is read before xclip runs; read
    // afterwards, it could already include the change and the wait would time out.
    void holdClipboard(const QByteArray& text)
    {
        const qint64 before = board.changeCount();
        xclip({QStringLiteral("-i")}, text);
        ASSERT_TRUE(waitUntil([&] { return board.changeCount() != before; }, 5000));
    }
};

TEST_F(PasteboardCopyTest, TextAndStoredFiles)
{
    ClipboardHistoryItem text;
    text.text = QStringLiteral("站台 text");
    copy(text);
    EXPECT_EQ(QString::fromUtf8(xclip({QStringLiteral("-o")})), QStringLiteral("站台 text"));

    const QString path = home.root() + QStringLiteral("/stored file.pdf");
    writeFile(path, "PDF");
    ClipboardHistoryItem file;
    file.kind = ClipboardPayloadKind::file;
    file.filePath = path;
    copy(file);
    const QByteArray uris = xclip({QStringLiteral("-t"), QStringLiteral("text/uri-list"), QStringLiteral("-o")});
    // A URI list ends its lines with a line break, hence the trim. The space in the file name
    // travels as %20, so parsed URLs are compared instead of raw text.
    EXPECT_EQ(QUrl::fromEncoded(uris.trimmed()), QUrl::fromLocalFile(path));
    const QByteArray gnome =
        xclip({QStringLiteral("-t"), QStringLiteral("x-special/gnome-copied-files"), QStringLiteral("-o")});
    // Compared byte for byte: the word copy, a newline, then the encoded URL, with no line break
    // at the end.
    EXPECT_EQ(gnome, QByteArrayLiteral("copy\n") + QUrl::fromLocalFile(path).toEncoded());
}

TEST_F(PasteboardCopyTest, AMissingFileIsExportedPrivately)
{
    const auto item = imageItem(pngBytes());
    copy(item);
    const QString folder = clipboardExportsFolder() + u'/' + uuidString(item.id);
    const QByteArray uris = xclip({QStringLiteral("-t"), QStringLiteral("text/uri-list"), QStringLiteral("-o")});
    EXPECT_EQ(QUrl::fromEncoded(uris.trimmed()), QUrl::fromLocalFile(folder + QStringLiteral("/shot.png")));
    struct stat st {};
    // lstat does not follow links, so the mode checked next belongs to the folder itself. The
    // 07777 mask drops the file type bits and keeps the permission and special bits, and 0700
    // means access for the owner alone.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A link planted where the folder goes is refused; the image itself goes on the clipboard.
    QDir(folder).removeRecursively();
    const QString elsewhere = home.root() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    // The folder from the first copy had to be removed first, since symlink fails when the name is
    // taken. The same item is copied again, so its id leads to the same folder name, now a link.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(folder).constData()), 0);
    copy(item);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    const QStringList targets = QString::fromUtf8(xclip({QStringLiteral("-t"), QStringLiteral("TARGETS"),
                                                          QStringLiteral("-o")})).split(u'\n');
    EXPECT_TRUE(targets.contains(QStringLiteral("image/png")));
    EXPECT_FALSE(targets.contains(QStringLiteral("text/uri-list")));
    const QImage pasted = QImage::fromData(
        xclip({QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-o")}), "PNG");
    EXPECT_EQ(pasted.size(), QSize(4, 3));
}

TEST_F(PasteboardCopyTest, NothingToWriteLeavesTheClipboard)
{
    holdClipboard("before");
    copy(imageItem(std::nullopt));
    EXPECT_EQ(xclip({QStringLiteral("-o")}), "before");
}

TEST_F(PasteboardCopyTest, ACopyMadeDuringTheExportWins)
{
    // The exporter signals entered and then blocks on release, which keeps the copy unfinished
    // while the clipboard changes hands. This needs the exporter to run on another thread: on this
    // one, its acquire would wait forever for the release further down.
    QSemaphore entered;
    QSemaphore release;
    const auto item = imageItem(pngBytes());
    bool done = false;
    ClipboardHistoryService::copyToPasteboard(
        item, &board,
        [&](const ClipboardHistoryItem& i) {
            entered.release();
            release.acquire();
            return writeExportFile(i);
        },
        [&] { done = true; });
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    // Must come after entered is acquired and before release is signalled, so that the foreign
    // copy falls inside the export.
    holdClipboard("theirs");
    release.release();
    ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
    EXPECT_EQ(xclip({QStringLiteral("-o")}), "theirs");
}

} // namespace
