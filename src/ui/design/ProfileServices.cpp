/*
 * Supplies the default sync that finishes at once, an adapter that lets a sync caller reach a
 * store without owning it, and a store that keeps the profile in memory. That store changes its
 * fields first and then emits, so listeners read the new value.
 */
#include "ui/design/ProfileServices.h"

#include "app/profile/ProfileAvatarImage.h"
#include "app/services/NeighbourServices.h"

#include <QtCore/QPointer>

namespace pinwharf {

QCoro::Task<void> ProfileAvatarStore::syncNow()
{
    co_return;
}

std::shared_ptr<ProfileSyncAccess> makeProfileSyncAccess(ProfileAvatarStore& store)
{
    class StoreSync final : public ProfileSyncAccess {
    public:
        explicit StoreSync(ProfileAvatarStore& store) : m_store(&store) {}
        QCoro::Task<void> syncNow() override
        {
            // The pointer turns null when the store is destroyed, so a sync asked for after that
            // ends without doing anything.
            QPointer<ProfileAvatarStore> store = m_store;
            if (!store)
                co_return;
            QCoro::Task<void> syncing = store->syncNow();
            co_await std::move(syncing);
        }

    private:
        QPointer<ProfileAvatarStore> m_store;
    };
    return std::make_shared<StoreSync>(store);
}

void InMemoryProfileAvatarStore::updateNickname(const QString& nickname)
{
    // Counted before the comparison: saving the same nickname twice counts 2 but emits once.
    ++m_nicknameUpdates;
    if (nickname == m_nickname)
        return;
    m_nickname = nickname;
    Q_EMIT nicknameChanged();
}

std::expected<void, QString> InMemoryProfileAvatarStore::updateAvatar(const QByteArray& imageFileBytes)
{
    auto jpeg = prepareAvatarJPEG(imageFileBytes);
    // Returns before the image is touched, so a refused file keeps the old avatar and emits
    // nothing.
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
