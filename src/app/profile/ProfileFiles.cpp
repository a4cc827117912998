/*
 * Loads the account profile at start-up and saves it later without losing a profile file that does
 * not decode. The load hands such bytes back beside a fallback profile, and the save object built
 * with them puts a recovery copy on disk before it replaces the profile. Both must get the same
 * file locations, because the save looks for the recovery file by its path.
 */
#include "app/profile/ProfileFiles.h"

#include "platform/FileSystem.h"

#include <QtCore/QFileInfo>
#include <QtGui/QImage>

namespace pinwharf {

ProfileFileLocations ProfileFileLocations::inFolder(const QString& folder, const QUuid& recoveryID)
{
    return ProfileFileLocations{
        .folder = folder,
        .profile = folder + QStringLiteral("/account-profile.json"),
        .legacyAvatar = folder + QStringLiteral("/profile-avatar.jpg"),
        .recovery = folder + QStringLiteral("/account-profile-recovery-") + uuidString(recoveryID)
                    + QStringLiteral(".json"),
    };
}

const QUuid& ProfileFileLocations::processRecoveryID()
{
    // Initialised on the first call and kept until exit, so a load and a later save in one run
    // name the same recovery file.
    static const QUuid id = QUuid::createUuid();
    return id;
}

FileResult<> writeProfileFile(const QString& path, const QByteArray& bytes)
{
    return writeFileAtomically(path, bytes);
}

LoadedProfile loadProfileFiles(const ProfileFileLocations& files, const QString& legacyNickname,
                               const ProfileFileWriter& write)
{
    AccountProfileState fallback;
    if (!legacyNickname.isEmpty())
        fallback.values.nickname = ProfileCloudArchive::Field<QString>{legacyNickname, kDistantPast};
    if (auto avatar = readWholeFile(files.legacyAvatar); avatar && !QImage::fromData(*avatar).isNull())
        fallback.values.avatar = ProfileCloudArchive::Field<QByteArray>{std::move(*avatar), kDistantPast};

    FileResult<QByteArray> bytes = readWholeFile(files.profile);
    if (!bytes)
        return LoadedProfile{std::move(fallback), std::nullopt};
    if (Decoded<AccountProfileState> decoded = decodeJson<AccountProfileState>(*bytes))
        return LoadedProfile{std::move(*decoded), std::nullopt};
    // A failed copy is retried by the next save, which refuses to go on without it.
    (void)write(files.recovery, *bytes);
    // The bytes are moved out only here, after the writer above has read them.
    return LoadedProfile{std::move(fallback), std::move(*bytes)};
}

ProfilePersistence::ProfilePersistence(ProfileFileLocations files, std::optional<QByteArray> bytesToRescue,
                                       ProfileFileWriter write)
    : m_files(std::move(files)), m_bytesToRescue(std::move(bytesToRescue)), m_write(std::move(write))
{
}

FileResult<> ProfilePersistence::operator()(const AccountProfileState& profile) const
{
    if (FileResult<> folder = makePrivateDirectories(m_files.folder); !folder)
        return folder;
    // The rescued bytes are never cleared, so the file on disk decides: once a copy exists, later
    // saves skip this step, and if it is deleted the next save writes it again.
    if (m_bytesToRescue && !QFileInfo::exists(m_files.recovery)) {
        if (FileResult<> copied = m_write(m_files.recovery, *m_bytesToRescue); !copied)
            return copied;
    }
    return m_write(m_files.profile, encodeJson(profile));
}

} // namespace pinwharf
