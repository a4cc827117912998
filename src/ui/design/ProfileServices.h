#pragma once

#include "app/profile/AccountProfileState.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <qcorotask.h>

#include <expected>
#include <memory>
#include <optional>

namespace pinwharf {

class ProfileSyncAccess;

/// The user's profile as every place that shows the user reads it: nickname, avatar and the profile sync
/// state. `shared()` is the persistent store of the process; `InMemoryProfileAvatarStore` serves tests.
/// Failures come back as the error's user-facing description.
class ProfileAvatarStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The one persistent store of the process, made on first use (GUI thread) and kept until it ends.
    [[nodiscard]] static ProfileAvatarStore& shared();

    [[nodiscard]] virtual QString nickname() const = 0;
    /// Present while the user has an avatar.
    [[nodiscard]] virtual std::optional<QImage> image() const = 0;
    [[nodiscard]] virtual ProfileSyncState syncState() const = 0;
    /// The status line of `syncState()`.
    [[nodiscard]] QString syncStatusText() const { return profileSyncStatusText(syncState()); }
    /// Never fails towards the caller: the store records and logs its own failures.
    virtual void updateNickname(const QString& nickname) = 0;
    /// The bytes of an image file; refused with "无法读取这张图片。" when they are not an image.
    virtual std::expected<void, QString> updateAvatar(const QByteArray& imageFileBytes) = 0;
    /// Removes the avatar (the sync controller's update with no image data).
    virtual std::expected<void, QString> removeAvatar() = 0;
    /// One profile sync; done at once for a store without one.
    [[nodiscard]] virtual QCoro::Task<void> syncNow();
    /// The main window entered (true) or left the active phase: the foreground refresh follows it.
    virtual void setSyncForegroundActive(bool /*active*/) {}

Q_SIGNALS:
    void nicknameChanged();
    void imageChanged();
    void syncStateChanged();
};

/// The app model's profile sync over `store` (held weakly: nothing once it is gone).
[[nodiscard]] std::shared_ptr<ProfileSyncAccess> makeProfileSyncAccess(ProfileAvatarStore& store);

/// Keeps the profile for this run only (no storage, no sync); for tests.
class InMemoryProfileAvatarStore final : public ProfileAvatarStore {
    Q_OBJECT
public:
    using ProfileAvatarStore::ProfileAvatarStore;

    [[nodiscard]] QString nickname() const override { return m_nickname; }
    [[nodiscard]] std::optional<QImage> image() const override { return m_image; }
    [[nodiscard]] ProfileSyncState syncState() const override { return ProfileSyncState::localOnly; }
    void updateNickname(const QString& nickname) override;
    std::expected<void, QString> updateAvatar(const QByteArray& imageFileBytes) override;
    std::expected<void, QString> removeAvatar() override;

    [[nodiscard]] int nicknameUpdateCount() const { return m_nicknameUpdates; }

private:
    QString m_nickname;
    std::optional<QImage> m_image;
    int m_nicknameUpdates = 0;
};

} // namespace pinwharf
