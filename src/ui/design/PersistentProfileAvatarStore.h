#pragma once

#include "app/profile/AccountProfileSyncController.h"
#include "app/profile/ProfileFiles.h"
#include "ui/design/ProfileServices.h"

#include <functional>
#include <memory>

namespace pinwharf {

class Clock;
class UserDefaults;

/// The profile kept in "account-profile.json" of the per-user application-data folder. At start it takes over
/// the older nickname ("Pinwharf.profile.nickname" in the standard defaults) and avatar file
/// ("profile-avatar.jpg") unless a profile file exists, and copies a profile file that does not decode to
/// "account-profile-recovery-<UUID>.json" before anything can replace it. Every edit goes through the sync
/// controller, which saves it before it is shown and syncs it with the account's cloud record; `image` and
/// `nickname` follow the controller's profile.
class PersistentProfileAvatarStore final : public ProfileAvatarStore {
    Q_OBJECT
public:
    struct Environment {
        /// Default `legacyDataDirectoryURL()`.
        QString folder;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Where the older nickname is read. Default `UserDefaults::standard()`.
        UserDefaults* defaults = nullptr;
        /// Default `writeProfileFile`.
        ProfileFileWriter write;
        /// Turns avatar bytes into the shown image. Default `QImage::fromData`.
        std::function<QImage(const QByteArray&)> decodeImage;
        /// The cloud side. Default: a cloud sync service of the store's own, enabled when a server is configured.
        std::shared_ptr<ProfileCloudSyncing> cloud;
        /// With `cloud`: whether it syncs at all.
        bool cloudEnabled = true;
    };

    /// "Pinwharf.profile.nickname"
    static constexpr const char* kLegacyNicknameKey = "Pinwharf.profile.nickname";

    /// Over the application-data folder, the shared clock and the standard defaults.
    PersistentProfileAvatarStore();
    explicit PersistentProfileAvatarStore(Environment environment, QObject* parent = nullptr);
    ~PersistentProfileAvatarStore() override;

    [[nodiscard]] QString nickname() const override { return m_nickname; }
    [[nodiscard]] std::optional<QImage> image() const override { return m_image; }
    [[nodiscard]] ProfileSyncState syncState() const override { return m_syncState; }
    /// A failed save sets `syncState` to `failed` and is logged (its kind only).
    void updateNickname(const QString& nickname) override;
    /// Refused with "无法读取这张图片。" unless the bytes decode and convert to an avatar JPEG that decodes
    /// again; a failed save is refused with "无法保存个人资料。". The image arrives through the new profile.
    std::expected<void, QString> updateAvatar(const QByteArray& imageFileBytes) override;
    std::expected<void, QString> removeAvatar() override;
    QCoro::Task<void> syncNow() override;
    void setSyncForegroundActive(bool active) override;

    [[nodiscard]] AccountProfileSyncController& controller() { return *m_controller; }
    [[nodiscard]] const ProfileFileLocations& files() const { return m_files; }

    /// Shows a profile: the nickname when it changed; the avatar decoded only when its bytes differ from the
    /// last ones shown (no bytes, or bytes that do not decode, show no image).
    void applyProfile(const AccountProfileState& profile);

private:
    void setSyncState(ProfileSyncState state);

    std::function<QImage(const QByteArray&)> m_decodeImage;
    ProfileFileLocations m_files;
    std::unique_ptr<AccountProfileSyncController> m_controller;
    QString m_nickname;
    std::optional<QImage> m_image;
    ProfileSyncState m_syncState = ProfileSyncState::localOnly;
    std::optional<QByteArray> m_lastAvatarData;
};

} // namespace pinwharf
