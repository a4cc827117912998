#include "ui/design/ProfileServices.h"

#include "app/profile/ProfileAvatarImage.h"

namespace pinwharf {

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
    auto jpeg = prepareAvatarJPEG(imageFileBytes);
    if (!jpeg)
        return std::unexpected(describe(jpeg.error()));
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
