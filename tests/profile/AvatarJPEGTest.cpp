/*
 * Checks how a picture becomes avatar JPEG bytes: shrunk to fit 512 × 512, encoded at one fixed
 * quality and turned upright. The first two tests hand makeAvatarJPEG a decoded QImage; the other
 * two hand prepareAvatarJPEG the bytes of a file, so failures to read them are covered too.
 * Results are judged from the returned bytes alone, by decoding them again or by reading their
 * JPEG markers.
 */
#include "app/profile/ProfileAvatarImage.h"
#include "profile/ProfileTestSupport.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageWriter>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

TEST(AvatarJPEG, FitsIntoTheSquareWithoutEnlarging)
{
    struct Case {
        QSize in, out;
    };
    // The longer side comes down to 512 and the other follows: 700 × 300 gives 300 * 512 / 700 =
    // 219.4, so 219. A side that would shrink to 0, as in 3000 × 1, stays 1 pixel.
    for (const Case& c : {Case{{1024, 512}, {512, 256}}, Case{{300, 200}, {300, 200}}, Case{{2000, 2000}, {512, 512}},
                          Case{{3000, 1}, {512, 1}}, Case{{1, 3000}, {1, 512}}, Case{{700, 300}, {512, 219}}}) {
        QImage image(c.in, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const std::optional<QByteArray> jpeg = makeAvatarJPEG(image);
        ASSERT_TRUE(jpeg.has_value()) << c.in.width() << "x" << c.in.height();
        ASSERT_TRUE(jpeg->startsWith("\xFF\xD8")) << "not a JPEG";
        EXPECT_EQ(QImage::fromData(*jpeg).size(), c.out) << c.in.width() << "x" << c.in.height();
    }
    EXPECT_FALSE(makeAvatarJPEG(QImage()).has_value());
}

// libjpeg scales its tables by quality: the second luminance entry (11 at quality 50) is 4 at 84 and 3 at 85.
TEST(AvatarJPEG, EncodesAtQuality84)
{
    const std::optional<QByteArray> jpeg = makeAvatarJPEG(QImage::fromData(test::pictureBytes({40, 40})));
    ASSERT_TRUE(jpeg.has_value());
    const qsizetype dqt = jpeg->indexOf("\xFF\xDB");
    ASSERT_GE(dqt, 0);
    // marker, length (2), precision and table id (1), then the table in zigzag order
    EXPECT_EQ(quint8(jpeg->at(dqt + 5)), 5);
    // This entry tells 84 from 85: the scale is 200 - 2 * 84 = 32 percent, so (11 * 32 + 50) / 100
    // = 4, while the first entry, 16 at quality 50, is 5 at both.
    EXPECT_EQ(quint8(jpeg->at(dqt + 6)), 4);
}

TEST(AvatarJPEG, RefusesWhatIsNoImage)
{
    for (const QByteArray& bytes : {QByteArray(), QByteArrayLiteral("just some text"),
                                    test::pictureBytes({80, 80}).left(30)}) {
        const auto prepared = prepareAvatarJPEG(bytes);
        ASSERT_FALSE(prepared.has_value());
        EXPECT_EQ(describe(prepared.error()), QStringLiteral("无法读取这张图片。"));
    }
    const auto prepared = prepareAvatarJPEG(test::pictureBytes({900, 600}, Qt::blue, "BMP"));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(QImage::fromData(*prepared).size(), QSize(512, 341));
}

TEST(AvatarJPEG, TurnsAPhotoUprightByItsOrientationTag)
{
    // Stored 40 × 20 with the tag "turn a quarter clockwise": seen as 20 × 40, the left (red) half on top.
    QImage stored(40, 20, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            stored.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(stored));

    const auto prepared = prepareAvatarJPEG(bytes);
    ASSERT_TRUE(prepared.has_value());
    // QImage::fromData does not apply an orientation tag, so a size of 20 × 40 means the pixels
    // themselves were turned.
    const QImage avatar = QImage::fromData(*prepared);
    ASSERT_EQ(avatar.size(), QSize(20, 40));
    EXPECT_GT(qRed(avatar.pixel(10, 5)), 200);
    EXPECT_GT(qBlue(avatar.pixel(10, 35)), 200);
}

} // namespace
} // namespace pinwharf
