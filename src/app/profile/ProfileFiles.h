#pragma once

#include "app/profile/AccountProfileState.h"
#include "platform/FileError.h"

#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace pinwharf {

/// Writes bytes to a path, replacing it atomically (`writeFileAtomically` unless a test swaps it).
using ProfileFileWriter = std::function<FileResult<>(const QString& path, const QByteArray& bytes)>;

/// The profile's files, all in one folder (the per-user application-data folder, not the app-group one).
struct ProfileFileLocations {
    QString folder;
    /// "account-profile.json"
    QString profile;
    /// "profile-avatar.jpg": the older avatar, only read.
    QString legacyAvatar;
    /// "account-profile-recovery-<UUID>.json": where a profile file that does not decode is copied.
    QString recovery;

    /// The file locations in `folder`; the recovery name carries `recoveryID` in upper case.
    [[nodiscard]] static ProfileFileLocations inFolder(const QString& folder, const QUuid& recoveryID);
    /// The recovery id of this process, drawn once.
    [[nodiscard]] static const QUuid& processRecoveryID();
};

/// The profile read at start-up, with the bytes of a profile file that did not decode (kept until a copy of
/// them exists).
struct LoadedProfile {
    AccountProfileState profile;
    std::optional<QByteArray> bytesToRescue;
};

/// Builds the start-up profile:
/// - the fallback: the older nickname (when not empty) and the older avatar file (when its bytes decode as an
///   image), each in a field dated `kDistantPast`, so any real edit here or elsewhere wins over them;
/// - "account-profile.json" missing or unreadable → the fallback, nothing written;
/// - present but not a profile → its bytes copied to the recovery file (a failure ignored: the bytes stay to
///   rescue) and the fallback used;
/// - a profile → that profile.
[[nodiscard]] LoadedProfile loadProfileFiles(const ProfileFileLocations& files, const QString& legacyNickname,
                                             const ProfileFileWriter& write);

/// Saves a profile: creates the folder (0700); while there are bytes to rescue and no recovery file exists,
/// writes that copy first, so a broken profile file is never replaced before its copy exists; then writes the
/// profile. Every failure is returned and stops the save.
class ProfilePersistence {
public:
    ProfilePersistence(ProfileFileLocations files, std::optional<QByteArray> bytesToRescue, ProfileFileWriter write);

    [[nodiscard]] FileResult<> operator()(const AccountProfileState& profile) const;

private:
    ProfileFileLocations m_files;
    std::optional<QByteArray> m_bytesToRescue;
    ProfileFileWriter m_write;
};

/// The writer every profile file goes through by default.
[[nodiscard]] FileResult<> writeProfileFile(const QString& path, const QByteArray& bytes);

} // namespace pinwharf
