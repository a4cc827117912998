/*
 * Covers reading images from a clipboard owned by another program, both directly and through the
 * editor's paste command. A forked xclip offers one chosen format at a time, and the board must
 * notice the change before anything is read. Raw image data comes back as a PNG attachment, while
 * a list of copied files yields just the images among them.
 */
#include "capture/CaptureTestData.h"
#include "capture/Pasteboard.h"
#include "capture/PasteboardReading.h"
#include "editor/EditorTestSupport.h"
#include "support/TestSupport.h"
#include "ui/editor/StationPasteboardImages.h"

#include <QtCore/QProcess>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

/// Another program owns the clipboard, as when the user copied elsewhere.
class ForeignClipboardTest : public ::testing::Test {
protected:
    IsolatedHome home;
    Pasteboard& board = Pasteboard::general();

    // Offers the bytes under a single target type and returns once the board's change count has
    // moved. Reading earlier could still see the previous contents.
    void offer(const QString& type, const QByteArray& bytes)
    {
        const qint64 before = board.changeCount();
        QProcess xclip;
        // The forked xclip inherits standard output and lives on to serve the selection; the null
        // device keeps it from holding a pipe to this process open.
        xclip.setStandardOutputFile(QProcess::nullDevice());
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), type,
                     QStringLiteral("-i")});
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(bytes);
        // xclip reads its input to the end before it takes the selection, so without this close
        // the wait below would time out.
        xclip.closeWriteChannel();
        // xclip forks to serve the selection; the parent ends once it owns it.
        ASSERT_TRUE(waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return board.changeCount() != before; }, 5000));
    }
    QString fileWith(const QString& name, const QByteArray& bytes)
    {
        const QString path = home.root() + u'/' + name;
        writeFile(path, bytes);
        return path;
    }
};

TEST_F(ForeignClipboardTest, AnImageBecomesOnePNGAttachment)
{
    offer(QStringLiteral("image/jpeg"), encodedImage("JPEG", {6, 5}));
    const QList<NoteAttachment> pasted = readPasteboardImages(board, 9);
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted[0].filename, QStringLiteral("剪贴板图片.png"));
    EXPECT_EQ(pasted[0].contentType, QStringLiteral("image/png"));
    // The JPEG offered was 6 by 5, so decoding the result strictly as PNG with that size shows it
    // was converted, not just relabelled.
    EXPECT_EQ(QImage::fromData(pasted[0].data, "PNG").size(), QSize(6, 5));
    // The second argument caps the number of images, and a cap of 0 gives an empty list even with
    // an image on offer.
    EXPECT_TRUE(readPasteboardImages(board, 0).isEmpty());
}

TEST_F(ForeignClipboardTest, CopiedFilesGiveOnlyTheirImages)
{
    const QByteArray png = encodedImage("PNG");
    const QString shot = fileWith(QStringLiteral("shot 1.png"), png);
    const QString a = fileWith(QStringLiteral("a.pdf"), "%PDF");
    const QString b = fileWith(QStringLiteral("b.pdf"), "%PDF");

    offer(QStringLiteral("text/uri-list"), uriList({QUrl::fromLocalFile(shot), QUrl::fromLocalFile(a)}));
    const QList<NoteAttachment> pasted = readPasteboardImages(board, 9);
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted[0].filename, QStringLiteral("shot 1.png"));
    EXPECT_EQ(pasted[0].contentType, QStringLiteral("image/png"));
    // Unlike raw clipboard data, a copied PNG file keeps its own name and exact bytes.
    EXPECT_EQ(pasted[0].data, png);
    EXPECT_EQ(readPasteboardImagePNG(board), png);
    EXPECT_TRUE(readPasteboardImages(board, 0).isEmpty());

    offer(QStringLiteral("text/uri-list"), uriList({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
    EXPECT_TRUE(readPasteboardImages(board, 9).isEmpty());
}

TEST_F(ForeignClipboardTest, TheEditorsPasteHandsTheImageOver)
{
    // The source is global to the process, so it is reset straight after the paste and before the
    // assertions, where an early return would leave it installed for later tests.
    setPasteboardImageSource(std::make_shared<StationPasteboardImages>());
    EditorHost host;
    auto editor = makeEditor(host, AttributedText(QStringLiteral("ab")));
    QList<NoteAttachment> pasted;
    auto state = host.state();
    state.onPasteImages = [&](const QList<NoteAttachment>& images) { pasted += images; };
    editor->update(state);

    offer(QStringLiteral("image/png"), encodedImage("PNG"));
    editor->textView()->paste();
    setPasteboardImageSource(nullptr);
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted[0].contentType, QStringLiteral("image/png"));
    // The image goes to the onPasteImages callback alone; the editor's text stays as it was.
    EXPECT_EQ(host.text().string(), QStringLiteral("ab"));
}

} // namespace
