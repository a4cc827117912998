#include "notes/onboarding/OnboardingNotes.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QImage>

namespace pinwharf {
namespace {

/// Within 2 of the expected 8-bit components.
::testing::AssertionResult near(const QImage& image, QPoint at, QColor expected)
{
    const QColor actual = image.pixelColor(at);
    const bool close = std::abs(actual.red() - expected.red()) <= 2 && std::abs(actual.green() - expected.green()) <= 2
        && std::abs(actual.blue() - expected.blue()) <= 2 && actual.alpha() == 255;
    if (close)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << at.x() << ", " << at.y() << "): " << actual.name().toStdString()
                                         << " alpha " << actual.alpha() << ", expected "
                                         << expected.name().toStdString();
}

QColor over(QColor top, double alpha, QColor bottom)
{
    return QColor::fromRgbF(float(top.redF() * alpha + bottom.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
}

TEST(SampleImageTest, ThreeBandedPicturesDrawnFromTheBottomUp)
{
    const QColor paper = QColor::fromRgbF(0.97f, 0.95f, 0.90f);
    const QColor ink = QColor::fromRgbF(0.12f, 0.13f, 0.14f);
    const QColor bands[] = {QColor::fromRgbF(0.96f, 0.63f, 0.32f), QColor::fromRgbF(0.31f, 0.62f, 0.74f),
                            QColor::fromRgbF(0.57f, 0.43f, 0.74f)};
    const QString pictures = QStringLiteral(PINWHARF_PICTURE_DIR);
    QDir().mkpath(pictures);

    for (int index = 1; index <= 3; ++index) {
        SCOPED_TRACE(index);
        const QByteArray png = makeOnboardingSampleImage(index);
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage image = QImage::fromData(png, "PNG");
        ASSERT_EQ(image.size(), QSize(900, 1200));
        image.save(pictures + QStringLiteral("/sample-%1.png").arg(index));
        const QColor band = bands[index - 1];

        // The page at the top, the band over the lowest 430 rows (a row above it is still paper).
        EXPECT_TRUE(near(image, {450, 5}, paper));
        EXPECT_TRUE(near(image, {5, 1195}, band));
        EXPECT_TRUE(near(image, {895, 771}, band));
        EXPECT_TRUE(near(image, {450, 768}, paper));
        // The dots: the lower row's centres lie 585 above the bottom, the upper row's 755.
        EXPECT_TRUE(near(image, {145, 1200 - 585}, over(Qt::white, 0.8, paper)));
        EXPECT_TRUE(near(image, {300, 1200 - 755}, over(Qt::white, 0.8, paper)));
        EXPECT_TRUE(near(image, {145, 1200 - 755}, paper));
        // The lines, longest lowest: 830 above the bottom to x = 780, 1016 above it to x = 570, ends cut square.
        EXPECT_TRUE(near(image, {400, 1200 - 830}, over(ink, 0.22, paper)));
        EXPECT_TRUE(near(image, {775, 1200 - 830}, over(ink, 0.22, paper)));
        EXPECT_TRUE(near(image, {786, 1200 - 830}, paper));
        EXPECT_TRUE(near(image, {84, 1200 - 830}, paper));
        EXPECT_TRUE(near(image, {560, 1200 - 1016}, over(ink, 0.22, paper)));
        EXPECT_TRUE(near(image, {600, 1200 - 1016}, paper));
        EXPECT_TRUE(near(image, {400, 1200 - 830 - 12}, paper));
    }

    // The palette repeats; no picture for an index below 1.
    EXPECT_EQ(onboardingSampleBandColor(4), onboardingSampleBandColor(1));
    EXPECT_TRUE(makeOnboardingSampleImage(0).isEmpty());
}

} // namespace
} // namespace pinwharf
