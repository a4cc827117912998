#pragma once

#include "cloud/CloudKitNoteSyncError.h"
#include "cloud/ProfileCloudArchive.h"
#include "platform/Clock.h"
#include "platform/FileError.h"

#include <qcorotask.h>

#include <expected>
#include <optional>
#include <variant>

namespace pinwharf {

/// The server has no usable account for this connection (a refused login, no rights). No text of its own: the
/// profile shows a line per sync state.
enum class ProfileCloudSyncError { accountUnavailable };

/// The sync's task was cancelled (the window left the foreground while its sync ran).
struct ProfileSyncCancelled {};

/// Why a profile sync ended early: cancelled, no account, the cloud's error, or the profile file's.
using ProfileSyncError = std::variant<ProfileSyncCancelled, ProfileCloudSyncError, CloudKitNoteSyncError, FileError>;

/// Safe to log: kinds and codes, never values.
[[nodiscard]] QString describeForLog(const ProfileSyncError& error);

/// What the cloud holds after an exchange, and the account it belongs to (its user record name).
struct ProfileCloudExchange {
    ProfileCloudArchive archive;
    QString accountID;
};

using ProfileCloudResult = std::expected<ProfileCloudExchange, ProfileSyncError>;

/// The cloud side of the profile sync.
class ProfileCloudSyncing {
public:
    virtual ~ProfileCloudSyncing() = default;
    /// Merges `local` (the values last synced with `knownAccount`) into the account's profile record and returns
    /// what the record holds afterwards. A cancelled `cancel` ends it before its next request.
    [[nodiscard]] virtual QCoro::Task<ProfileCloudResult>
    syncAccountProfile(ProfileCloudArchive local, std::optional<QString> knownAccount, CancellationToken cancel) = 0;
};

} // namespace pinwharf
