/*
 * Checks copying from an image preview against the real X11 clipboard: a decodable picture must
 * arrive at its full pixel size, and a preview that failed to load must leave the earlier
 * clipboard contents alone. The picture is read back by a separate xclip process, so it crosses an
 * actual selection transfer before its size is compared.
 */
#include "capture/Pasteboard.h"
#include "support/TestSupport.h"
#include "ui/images/AttachmentImagePreview.h"

#include <QtCore/QBuffer>
#include <QtCore/QProcess>
#include <QtGui/QAction>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Uses EXPECT because ASSERT cannot return from a function that yields a value. If xclip fails,
// the caller still gets whatever was output, and empty bytes decode to a null image that fails the
// size check.
QByteArray previewClipboardPNG()
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                            QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-o")});
    EXPECT_TRUE(process.waitForStarted(5000));
    // The app owns the clipboard and must answer xclip's request, so events keep running while waiting.
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000));
    return process.readAllStandardOutput();
}

} // namespace

TEST(ImagePreviewCopyTest, CopiesTheShownImageAtFullSizeAndLeavesTheClipboardForNonImages)
{
    QImage source(700, 300, QImage::Format_RGB32);
    source.fill(Qt::darkBlue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    source.save(&buffer, "PNG");
    NoteAttachment image;
    image.contentType = QStringLiteral("image/png");
    image.data = png;

    AttachmentImagePreview sheet(image, {image});
    ASSERT_TRUE(waitUntil([&] { return sheet.copyAction()->isEnabled(); }));
    sheet.copyAction()->trigger();
    const QImage copied = QImage::fromData(previewClipboardPNG(), "PNG");
    EXPECT_EQ(copied.size(), QSize(700, 300));

    Pasteboard::general().writeString(QStringLiteral("kept"));
    NoteAttachment junk = image;
    junk.id = QUuid::createUuid();
    junk.data = "no picture here";
    AttachmentImagePreview failing(junk, {junk});
    ASSERT_TRUE(waitUntil([&] { return failing.hasFailed(); }));
    EXPECT_FALSE(failing.copyAction()->isEnabled());
    // Called directly because triggering a disabled action does nothing, which would leave
    // copyImage() itself untested.
    failing.copyImage();
    EXPECT_EQ(Pasteboard::general().string(), QStringLiteral("kept"));
}
