#include "ui/design/ProfileServices.h"

#include "platform/AppLanguage.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

namespace pinwharf {

std::expected<QByteArray, QString> prepareAvatarImage(const QByteArray& imageFileBytes)
{
    const QString invalid = L(QStringLiteral("无法读取这张图片。"));
    QImage image = QImage::fromData(imageFileBytes);
    if (image.isNull())
        return std::unexpected(invalid);
    if (image.width() > 512 || image.height() > 512)
        image = image.scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85) || QImage::fromData(jpeg).isNull())
        return std::unexpected(invalid);
    return jpeg;
}

void InMemoryProfileAvatarStore::updateNickname(const QString& nickname)
{
    ++m_nicknameUpdates;
    if (nickname == m_nickname)
        return;
    m_nickname = nickname;
    Q_EMIT nicknameChanged();
}

std::expected<void, QString> InMemoryProfileAvatarStore::updateAvatar(const QByteArray& imageFileBytes)
{
    auto jpeg = prepareAvatarImage(imageFileBytes);
    if (!jpeg)
        return std::unexpected(jpeg.error());
    m_image = QImage::fromData(*jpeg);
    Q_EMIT imageChanged();
    return {};
}

std::expected<void, QString> InMemoryProfileAvatarStore::removeAvatar()
{
    m_image.reset();
    Q_EMIT imageChanged();
    return {};
}

} // namespace pinwharf
