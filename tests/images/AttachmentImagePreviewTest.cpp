/*
 * Checks the attachment preview sheet: which attachments it lists, how paging stops at both ends,
 * which decode's result it shows and how it reports a picture it cannot open. The helpers build
 * attachments from in-memory PNG bytes and find the sheet's buttons and page counter by their
 * accessible names. Decoding ends asynchronously, so a test waits with waitUntil before it relies
 * on shownImage or hasFailed.
 */
#include "support/TestSupport.h"
#include "ui/images/AttachmentImagePreview.h"
#include "ui/images/ImagePreviewCanvas.h"

#include <QtCore/QBuffer>
#include <QtCore/QSemaphore>
#include <QtGui/QAction>
#include <QtGui/QShortcut>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <atomic>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

NoteAttachment attachmentOf(int n, const QString& type, QByteArray data)
{
    NoteAttachment attachment;
    attachment.id = numberedID(n);
    attachment.filename = QStringLiteral("file-%1").arg(n);
    attachment.contentType = type;
    attachment.data = std::move(data);
    return attachment;
}

// Image i is 10·i × 10 px, so the size of a decoded picture tells which attachment it came from:
// 40 × 10 can only be the fourth. The third has its content type in upper case.
QList<NoteAttachment> fourImages()
{
    QList<NoteAttachment> list;
    for (int i = 1; i <= 4; ++i)
        list << attachmentOf(i, i == 3 ? QStringLiteral("IMAGE/PNG") : QStringLiteral("image/png"), pngOf({10 * i, 10}));
    return list;
}

// The name must match exactly. Null means the sheet has no such button, which is how the tests see
// that there is no pager.
QToolButton* buttonNamed(const AttachmentImagePreview& sheet, const QString& name)
{
    for (QToolButton* button : sheet.findChildren<QToolButton*>()) {
        if (button->accessibleName() == name)
            return button;
    }
    return nullptr;
}

// Matches the start of the accessible name, as in "第 3 张，共 4 张", because the visible text is only
// "3 / 4".
QLabel* counter(const AttachmentImagePreview& sheet)
{
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        if (label->accessibleName().startsWith(QStringLiteral("第 ")))
            return label;
    }
    return nullptr;
}

} // namespace

TEST(AttachmentImagePreviewTest, ListsTheNotesImagesOrTheChosenOneAlone)
{
    const NoteAttachment audio = attachmentOf(9, QStringLiteral("audio/mpeg"), "ID3 not a picture");
    QList<NoteAttachment> list = fourImages();
    // The list is now image 1, audio, image 2, image 3, image 4. So list[3] is the third image,
    // and its index among the images alone is 2.
    list.insert(1, audio);

    // A chosen attachment that is no image is listed alone, although the list holds four images;
    // its bytes do not decode, so the sheet ends as failed.
    AttachmentImagePreview lone(audio, list);
    EXPECT_EQ(lone.attachments().size(), 1);
    EXPECT_EQ(buttonNamed(lone, QStringLiteral("下一张")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return lone.hasFailed(); }));
    EXPECT_TRUE(lone.shownImage().isNull());

    // With the audio left out one picture remains, so there is nothing to page to: neither
    // shortcuts nor buttons exist.
    AttachmentImagePreview one(list[0], {list[0], audio});
    EXPECT_EQ(one.attachments().size(), 1);
    EXPECT_TRUE(one.findChildren<QShortcut*>().isEmpty());
    EXPECT_EQ(buttonNamed(one, QStringLiteral("上一张")), nullptr);

    // The upper-case type counts as an image; the chosen one is shown first.
    AttachmentImagePreview sheet(list[3], list);
    EXPECT_EQ(sheet.attachments().size(), 4);
    EXPECT_EQ(sheet.index(), 2);
    EXPECT_EQ(counter(sheet)->text(), QStringLiteral("3 / 4"));
    EXPECT_EQ(counter(sheet)->accessibleName(), QStringLiteral("第 3 张，共 4 张"));
    EXPECT_EQ(sheet.minimumSize(), QSize(600, 420));
    EXPECT_EQ(sheet.size(), QSize(720, 520));
    EXPECT_NE(buttonNamed(sheet, QStringLiteral("关闭图片预览")), nullptr);
}

TEST(AttachmentImagePreviewTest, PagesStopAtTheEnds)
{
    const QList<NoteAttachment> list = fourImages();
    AttachmentImagePreview sheet(list[0], list);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QToolButton* previous = buttonNamed(sheet, QStringLiteral("上一张"));
    QToolButton* next = buttonNamed(sheet, QStringLiteral("下一张"));
    ASSERT_TRUE(previous && next);
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    // Both the key and the direct call are ignored on the first page instead of wrapping round to
    // the last.
    QTest::keyClick(&sheet, Qt::Key_Left);
    sheet.turnPage(-1);
    EXPECT_EQ(sheet.index(), 0);

    QTest::keyClick(&sheet, Qt::Key_Right);
    EXPECT_EQ(sheet.index(), 1);
    // The button moves from 1 to 2 and the canvas callback from 2 to 3, so both end up in the same
    // paging as the keys.
    next->click();
    sheet.canvas()->onPage(1);
    EXPECT_EQ(sheet.index(), 3);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Right);
    sheet.turnPage(1);
    EXPECT_EQ(sheet.index(), 3);
    EXPECT_EQ(counter(sheet)->text(), QStringLiteral("4 / 4"));
    ASSERT_TRUE(waitUntil([&] { return !sheet.shownImage().isNull(); }));
    EXPECT_EQ(sheet.shownImage().size(), QSize(40, 10));
}

TEST(AttachmentImagePreviewTest, PagingQuicklyAppliesOnlyTheLastDecode)
{
    // The gate holds four decodes at once.
    const GlobalPoolRoom room(8);
    const QList<NoteAttachment> list = fourImages();
    // The loader captures both pointers by value, so every copy of it keeps the gate and the
    // counter alive, even in a decode that outlasts the sheet.
    auto gate = std::make_shared<QSemaphore>();
    auto decodes = std::make_shared<std::atomic<int>>(0);
    AttachmentImagePreview::Loader loader = [gate, decodes](const NoteAttachment& a, const CancellationToken& token) {
        ++*decodes;
        gate->acquire();
        return AttachmentImagePreview::loadPreviewImage(a, token);
    };
    AttachmentImagePreview sheet(list[0], list, nullptr, loader);
    EXPECT_FALSE(sheet.copyAction()->isEnabled());
    for (int i = 0; i < 3; ++i)
        sheet.turnPage(1);
    // One decode starts with the sheet and one with each of the three page turns. All four must be
    // waiting at the gate before it opens, or the outdated ones would not compete with the last.
    ASSERT_TRUE(waitUntil([&] { return decodes->load() == 4; }));
    gate->release(4);
    ASSERT_TRUE(waitUntil([&] { return !sheet.shownImage().isNull(); }));
    EXPECT_EQ(sheet.shownImage().size(), QSize(40, 10));
    EXPECT_EQ(sheet.canvas()->image().size(), QSize(40, 10));
    EXPECT_EQ(sheet.canvas()->imageID(), list[3].id);
    EXPECT_TRUE(sheet.copyAction()->isEnabled());
    // The earlier decodes finish too, but change nothing.
    QTest::qWait(50);
    EXPECT_EQ(sheet.shownImage().size(), QSize(40, 10));
}

TEST(AttachmentImagePreviewTest, UnreadableAttachmentsShowTheFailure)
{
    IsolatedHome home;
    NoteAttachment junk = attachmentOf(1, QStringLiteral("image/png"), "not an image at all");
    NoteAttachment outside = attachmentOf(2, QStringLiteral("image/png"), {});
    // There are no bytes here, only a stored path that climbs out of the attachments folder, so it
    // has to fail just like the junk bytes.
    outside.storagePath = QStringLiteral("attachments/../../outside.png");
    for (const NoteAttachment& attachment : {junk, outside}) {
        AttachmentImagePreview sheet(attachment, {attachment});
        sheet.show();
        ASSERT_TRUE(waitUntil([&] { return sheet.hasFailed(); }));
        bool shown = false;
        // isVisible is true only while the parents are visible too, which is why the sheet is
        // shown first.
        for (QLabel* label : sheet.findChildren<QLabel*>())
            shown = shown || (label->text() == QStringLiteral("无法打开图片") && label->isVisible());
        EXPECT_TRUE(shown);
        EXPECT_FALSE(sheet.copyAction()->isEnabled());
    }
}
