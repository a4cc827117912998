/*
 * Renders the preview sheet in the light and dark schemes, saves each picture and checks a few
 * areas of it by colour. The photos are painted in known flat colours, so sky, grass and
 * background can still be told apart after scaling and JPEG loss. For each scheme the palette is
 * set first, then a sheet is brought into the shown, busy or failed state, and only then is it
 * grabbed.
 */
#include "support/PictureProbe.h"
#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"
#include "ui/images/AttachmentImagePreview.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QSemaphore>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// The preview sheet in both schemes with a picture and its pager, while decoding, and after a failure. The
// pictures land in the build folder for people to look at.

QByteArray photoBytes(QColor sky)
{
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(sky);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 520, 1200, 280), QColor(60, 110, 60));
    painter.setBrush(QColor(250, 220, 80));
    painter.drawEllipse(QPoint(900, 200), 90, 90);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

NoteAttachment pictureAttachment(int n, QByteArray data)
{
    NoteAttachment attachment;
    attachment.id = numberedID(n);
    attachment.filename = QStringLiteral("照片 %1.jpg").arg(n);
    attachment.contentType = QStringLiteral("image/jpeg");
    attachment.data = std::move(data);
    return attachment;
}

QString previewPicturesDir()
{
    // The environment variable overrides the folder set at build time. mkpath also creates missing
    // parents and accepts a folder that already exists.
    const QString dir = qEnvironmentVariable("PINWHARF_IMAGES_PICTURES", QStringLiteral(PINWHARF_IMAGES_PICTURES));
    QDir().mkpath(dir);
    return dir;
}

QImage pictureOf(AttachmentImagePreview& sheet, const QString& name)
{
    // The fixed 32-bit format without alpha lets the colour checks read plain RGB values. A failed
    // save is reported, but the picture is still returned for the checks.
    const QImage image = sheet.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(image.save(previewPicturesDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
    return image;
}

// Sets the application palette for one scope. The old palette is copied in the initializer list,
// before the body replaces it, and comes back even when an ASSERT leaves the test early.
struct SchemeScope {
    explicit SchemeScope(ColorScheme scheme) : saved(QApplication::palette())
    {
        QApplication::setPalette(designPalette(scheme));
    }
    ~SchemeScope() { QApplication::setPalette(saved); }
    QPalette saved;
};

} // namespace

TEST(PreviewPictures, ImageWithPagerBusyAndFailedInBothSchemes)
{
    // Only the sky colour differs, so it tells which photo is on screen. The middle one is shown
    // later, with a neighbour on either side.
    const QList<NoteAttachment> list{pictureAttachment(1, photoBytes(QColor(120, 170, 230))),
                                     pictureAttachment(2, photoBytes(QColor(230, 150, 120))),
                                     pictureAttachment(3, photoBytes(QColor(150, 200, 160)))};
    for (const auto& [name, scheme] : {std::pair{"light", ColorScheme::light}, std::pair{"dark", ColorScheme::dark}}) {
        SCOPED_TRACE(name);
        // Declared before the sheets, so it is destroyed after them and the palette does not
        // change back while they exist.
        SchemeScope scope(scheme);
        const QColor background = schemeColors(scheme).windowBackground;

        AttachmentImagePreview shown(list[1], list);
        shown.show();
        ASSERT_TRUE(waitUntil([&] { return !shown.shownImage().isNull(); }));
        QCoreApplication::processEvents();
        const QImage withImage = pictureOf(shown, QStringLiteral("image-preview-%1").arg(QLatin1String(name)));
        // The photo fills the height (1200 × 800 into 720 × 520 is 720 × 480 centred), its sky at the top
        // left; the sheet's own background shows above and below it.
        EXPECT_TRUE(colorNear(withImage.pixelColor(60, 40), QColor(230, 150, 120), 12));
        // The photo is 480 px high in 520, which leaves a strip of 20 px above it; y = 5 lies
        // inside that strip.
        EXPECT_TRUE(colorNear(withImage.pixelColor(360, 5), background, 3));
        // The pager sits on its capsule 14 px above the bottom edge, over the photo's grass.
        const QRect pagerBand(260, 520 - 14 - 38, 200, 38);
        // The grass starts at 520 × 0.6 + 20 = 332 and ends at 500, while the band covers y 468 to
        // 505. Without the capsule about 6400 of its 7600 pixels would be grass; with it, fewer
        // than 3800 may be.
        EXPECT_LT(countNear(withImage, pagerBand, QColor(60, 110, 60), 20), pagerBand.width() * pagerBand.height() / 2);

        // The semaphore starts empty, so the decode blocks and the sheet stays busy for as long as
        // the grab needs.
        auto gate = std::make_shared<QSemaphore>();
        AttachmentImagePreview busy(list[0], list, nullptr,
                                    [gate](const NoteAttachment& a, const CancellationToken& token) {
                                        gate->acquire();
                                        return AttachmentImagePreview::loadPreviewImage(a, token);
                                    });
        busy.show();
        QCoreApplication::processEvents();
        const QImage loading = pictureOf(busy, QStringLiteral("image-preview-busy-%1").arg(QLatin1String(name)));
        // Only the small indicator in the middle, nothing of the photo.
        EXPECT_FALSE(inkBounds(loading, QRect(330, 230, 60, 60), background, 30).isEmpty());
        EXPECT_EQ(countNear(loading, loading.rect(), QColor(120, 170, 230), 12), 0);
        // Frees the one blocked decode; without this its worker thread would wait for good.
        gate->release(1);

        const NoteAttachment junk = pictureAttachment(4, "not a picture");
        AttachmentImagePreview failed(junk, {junk});
        failed.show();
        ASSERT_TRUE(waitUntil([&] { return failed.hasFailed(); }));
        QCoreApplication::processEvents();
        const QImage failure = pictureOf(failed, QStringLiteral("image-preview-failed-%1").arg(QLatin1String(name)));
        // The searched area is centred on x = 360, the middle of the 720 px sheet, so the ink
        // found there must be centred on it as well.
        const QRect ink = inkBounds(failure, QRect(200, 150, 320, 220), background, 40);
        EXPECT_GT(ink.height(), 50); // the symbol above the title
        EXPECT_LT(std::abs(ink.center().x() - 360), 6);
    }
}
