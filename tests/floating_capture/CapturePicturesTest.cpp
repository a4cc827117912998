/*
 * Puts one capture view through three states (a memo with two images, a station with three items,
 * a memo under the drop highlight) and saves a PNG of each. The states follow one another in a
 * single test, so the language, draft and station items set for one picture carry over to the
 * next. The checks only cover that a picture exists, has the panel's size and could be saved.
 */
#include "floating_capture/FloatingCaptureFixture.h"

#include "platform/UserDefaults.h"
#include "ui/capture/AttachmentThumbnailProvider.h"
#include "ui/capture/FloatingAttachmentPreview.h"
#include "ui/capture/FloatingClipboardListView.h"

#include <QtWidgets/QListView>

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// The capture view at the floating panel's size in its three looks, written to the build folder for people
// to judge beside the design.

class CapturePicturesTest : public FloatingCaptureFixture {
protected:
    // A failed ASSERT in here returns from this helper only; the test body goes on to the next
    // picture.
    void grab(UnifiedCaptureView& view, const QString& name)
    {
        settle();
        const QString dir = QStringLiteral(PINWHARF_CAPTURE_SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(dir));
        const QImage picture = view.grab().toImage();
        ASSERT_FALSE(picture.isNull());
        // The grabbed image counts device pixels, so 688 x 384 at a ratio of 2 also passes as 344
        // x 192.
        EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(344, 192));
        ASSERT_TRUE(picture.save(dir + u'/' + name + QStringLiteral(".png")));
    }
};

TEST_F(CapturePicturesTest, MemoStationAndDropHighlight)
{
    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans"));
    UnifiedCaptureView& view = makeView([](bool) {});
    capture.setText(QStringLiteral("周五前把季度回顾发给团队 #工作"));
    view.addImageAttachment(pngOfSize(160, 90, QColor(0x4a, 0x90, 0xd9)), QStringLiteral("clipboard-image.png"),
                            QStringLiteral("image/png"));
    view.addImageAttachment(pngOfSize(90, 120, QColor(0xe0, 0x8a, 0x3c)), QStringLiteral("clipboard-image.png"),
                            QStringLiteral("image/png"));
    advance(1.4);
    // Previews stay hidden until their thumbnails are decoded; an earlier grab could miss them.
    ASSERT_TRUE(waitUntil([&] {
        const QList<FloatingAttachmentPreview*> previews = view.attachmentPreviews();
        return previews.size() == 2 && std::ranges::all_of(previews, &QWidget::isVisible);
    }));
    grab(view, QStringLiteral("capture-memo"));

    for (const char* text : {"会议室改到 3 楼", "https://example.com/report"})
        ASSERT_TRUE(QCoro::waitFor(station->addText(QString::fromUtf8(text))));
    ASSERT_TRUE(QCoro::waitFor(station->addFile(pngOfSize(40, 40, Qt::darkCyan), QStringLiteral("截图.png"))));
    view.setMode(UnifiedCaptureView::Mode::clipboard);
    advance(90);
    // Paints at once instead of leaving it to a later paint event, before the wait for row 0's
    // thumbnail.
    view.stationList()->list()->viewport()->repaint();
    ASSERT_TRUE(waitUntil([&] {
        return !view.stationList()->model()->thumbnail(0, AttachmentThumbnailProvider::pixelSize(34, view.devicePixelRatioF())).isNull();
    }));
    grab(view, QStringLiteral("capture-station"));

    view.setMode(UnifiedCaptureView::Mode::memo);
    view.setDropTargeted(true);
    grab(view, QStringLiteral("capture-drop-highlight"));
}

} // namespace
