/*
 * Serves the user's nickname and avatar from files on disk and keeps them in step with a sync
 * controller. Construction loads the files, builds the controller around them, connects its
 * callbacks and then shows the loaded profile. Edits travel one way: they go to the controller,
 * and the shown values change only when its profile callback reaches `applyProfile`. Signals are
 * sent only for real changes.
 */
#include "ui/design/PersistentProfileAvatarStore.h"

#include "app/profile/ProfileAvatarImage.h"
#include "cloud/CloudKitNoteSyncService.h"
#include "platform/AppLanguage.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "storage/DataDirectory.h"

#include <QtCore/QPointer>

namespace pinwharf {

namespace {

QString saveFailureText()
{
    return L(QStringLiteral("无法保存个人资料。"));
}

} // namespace

ProfileAvatarStore& ProfileAvatarStore::shared()
{
    // Created on first use and never deleted, so the reference stays valid until the process ends
    // and no destructor runs during static teardown.
    static auto* store = new PersistentProfileAvatarStore();
    return *store;
}

PersistentProfileAvatarStore::PersistentProfileAvatarStore() : PersistentProfileAvatarStore(Environment{}) {}

PersistentProfileAvatarStore::PersistentProfileAvatarStore(Environment environment, QObject* parent)
    : ProfileAvatarStore(parent)
    , m_decodeImage(environment.decodeImage ? std::move(environment.decodeImage)
                                            : [](const QByteArray& bytes) { return QImage::fromData(bytes); })
{
    const QString folder = environment.folder.isEmpty() ? legacyDataDirectoryURL() : environment.folder;
    m_files = ProfileFileLocations::inFolder(folder, ProfileFileLocations::processRecoveryID());
    ProfileFileWriter write = environment.write ? std::move(environment.write) : ProfileFileWriter(&writeProfileFile);
    UserDefaults& defaults = environment.defaults ? *environment.defaults : UserDefaults::standard();
    const QString legacyNickname = defaults.stringValue(QString::fromLatin1(kLegacyNicknameKey)).value_or(QString());

    // Loading needs `write` as well, so it is moved into the persistence object only after this
    // call.
    LoadedProfile loaded = loadProfileFiles(m_files, legacyNickname, write);
    // Copied before `loaded.profile` is moved into the controller, because the last line of the
    // constructor still has to show it.
    AccountProfileState profile = loaded.profile;
    std::shared_ptr<ProfileCloudSyncing> cloud = std::move(environment.cloud);
    bool cloudEnabled = environment.cloudEnabled;
    if (!cloud) {
        std::shared_ptr<CloudKitNoteSyncService> service = CloudKitNoteSyncService::makeForApp();
        // For the store's own service this replaces `environment.cloudEnabled`, which counts only
        // together with a given `cloud`. It is read before `service` is moved away.
        cloudEnabled = service->isConfigured();
        cloud = std::move(service);
    }
    m_controller = std::make_unique<AccountProfileSyncController>(AccountProfileSyncController::Configuration{
        .profile = std::move(loaded.profile),
        .clock = environment.clock,
        .persistProfile = ProfilePersistence(m_files, std::move(loaded.bytesToRescue), std::move(write)),
        .cloud = std::move(cloud),
        .cloudEnabled = cloudEnabled,
    });

    // The callbacks hold a guarded pointer, which turns null when the store is destroyed, so a
    // late call does nothing.
    QPointer<PersistentProfileAvatarStore> self(this);
    m_controller->onProfileChange = [self](const AccountProfileState& changed) {
        if (self)
            self->applyProfile(changed);
    };
    m_controller->onSyncStateChange = [self](ProfileSyncState state) {
        if (self)
            self->setSyncState(state);
    };
    m_controller->onSyncError = [self](const ProfileSyncError& error) {
        if (self)
            qCWarning(lcProfileSync).noquote() << "event=profile_sync_failure error=" + describeForLog(error);
    };
    // Assigned directly, since a starting state is not a change and needs no signal.
    m_syncState = m_controller->syncState();
    applyProfile(profile);
}

PersistentProfileAvatarStore::~PersistentProfileAvatarStore() = default;

void PersistentProfileAvatarStore::setSyncState(ProfileSyncState state)
{
    if (state == m_syncState)
        return;
    m_syncState = state;
    Q_EMIT syncStateChanged();
}

void PersistentProfileAvatarStore::applyProfile(const AccountProfileState& profile)
{
    // A missing field and a field without a value both count as an empty nickname.
    const auto& nicknameField = profile.values.nickname;
    const QString nickname = nicknameField && nicknameField->value ? *nicknameField->value : QString();
    if (nickname != m_nickname) {
        m_nickname = nickname;
        Q_EMIT nicknameChanged();
    }
    const auto& avatarField = profile.values.avatar;
    // An absent field and a removed avatar both become nullopt. That is also the starting value of
    // `m_lastAvatarData`, so a first profile without an avatar sends no signal.
    std::optional<QByteArray> avatar = avatarField ? avatarField->value : std::nullopt;
    if (avatar == m_lastAvatarData)
        return;
    // Remembered before decoding, so bytes that fail to decode are not tried again on every later
    // profile change.
    m_lastAvatarData = std::move(avatar);
    m_image.reset();
    if (m_lastAvatarData) {
        QImage decoded = m_decodeImage(*m_lastAvatarData);
        if (!decoded.isNull())
            m_image = std::move(decoded);
    }
    Q_EMIT imageChanged();
}

void PersistentProfileAvatarStore::updateNickname(const QString& nickname)
{
    // Nothing is assigned to `m_nickname` here: on failure the old name stays shown and only the
    // sync state tells of it.
    if (FileResult<> saved = m_controller->updateNickname(nickname); !saved) {
        setSyncState(ProfileSyncState::failed);
        qCWarning(lcProfileSync).noquote() << "event=nickname_save_failure error=" + describeForLog(saved.error());
    }
}

std::expected<void, QString> PersistentProfileAvatarStore::updateAvatar(const QByteArray& imageFileBytes)
{
    // The controller is given only the converted JPEG, so the bytes of the chosen file are neither
    // saved nor synced as they are.
    std::expected<QByteArray, ProfileAvatarError> jpeg = prepareAvatarJPEG(imageFileBytes);
    if (!jpeg)
        return std::unexpected(describe(jpeg.error()));
    if (!m_controller->updateAvatar(*jpeg))
        return std::unexpected(saveFailureText());
    return {};
}

std::expected<void, QString> PersistentProfileAvatarStore::removeAvatar()
{
    // nullopt stands for no avatar; the shown image is cleared once the changed profile comes back
    // through `applyProfile`.
    if (!m_controller->updateAvatar(std::nullopt))
        return std::unexpected(saveFailureText());
    return {};
}

QCoro::Task<void> PersistentProfileAvatarStore::syncNow()
{
    // Hands on the controller's own task instead of awaiting it in a second coroutine.
    return m_controller->syncNow();
}

void PersistentProfileAvatarStore::setSyncForegroundActive(bool active)
{
    m_controller->setForegroundActive(active);
}

} // namespace pinwharf
