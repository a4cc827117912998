#include "app/profile/ProfileAvatarImage.h"

#include "platform/AppLanguage.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

#include <algorithm>
#include <cmath>

namespace pinwharf {

QString describe(ProfileAvatarError error)
{
    switch (error) {
    case ProfileAvatarError::invalidImage:
        break;
    }
    return L(QStringLiteral("无法读取这张图片。"));
}

std::optional<QByteArray> makeAvatarJPEG(const QImage& image)
{
    const double w = image.width();
    const double h = image.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const double scale = std::min(kAvatarMaxPixels / w, kAvatarMaxPixels / h);
    QSize target{int(w), int(h)};
    if (scale <= 1)
        target = QSize(int(std::lround(std::max(w * scale, 1.0))), int(std::lround(std::max(h * scale, 1.0))));

    // Area-averaged scaling: a painter's smooth transform is bilinear and aliases large reductions.
    // Premultiplied, as a drawing context holds it: transparent pixels carry no hidden colour into the JPEG.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage drawn =
        target == source.size() ? source : source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (drawn.isNull())
        return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !drawn.save(&buffer, "JPEG", kAvatarJPEGQuality))
        return std::nullopt;
    return jpeg;
}

std::expected<QByteArray, ProfileAvatarError> prepareAvatarJPEG(const QByteArray& imageFileBytes)
{
    QBuffer source;
    source.setData(imageFileBytes);
    if (!source.open(QIODevice::ReadOnly))
        return std::unexpected(ProfileAvatarError::invalidImage);
    // A phone photo is stored sideways with an orientation tag: the avatar is the picture as it is seen.
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return std::unexpected(ProfileAvatarError::invalidImage);
    std::optional<QByteArray> jpeg = makeAvatarJPEG(image);
    if (!jpeg || QImage::fromData(*jpeg).isNull())
        return std::unexpected(ProfileAvatarError::invalidImage);
    return std::move(*jpeg);
}

} // namespace pinwharf
