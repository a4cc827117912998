/*
 * Turns a sync error into a short log text by testing the variant's alternatives in turn.
 */
#include "cloud/ProfileCloudSyncing.h"

namespace pinwharf {

QString describeForLog(const ProfileSyncError& error)
{
    if (std::holds_alternative<ProfileSyncCancelled>(error))
        return QStringLiteral("cancelled");
    if (std::holds_alternative<ProfileCloudSyncError>(error))
        return QStringLiteral("accountUnavailable");
    if (const auto* cloud = std::get_if<CloudKitNoteSyncError>(&error))
        return cloud->describeForLog();
    // The three other alternatives have returned above; a fifth one without its own branch would
    // make this `std::get` throw.
    const auto& file = std::get<FileError>(error);
    return QStringLiteral("file=%1 errno=%2").arg(QLatin1String(FileError::codeName(file.code))).arg(file.osError);
}

} // namespace pinwharf
