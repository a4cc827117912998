#pragma once

#include "cloud/ProfileCloudArchive.h"

#include <QtCore/QMap>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// Where the profile sync stands, in this order.
enum class ProfileSyncState { localOnly, pending, syncing, synced, accountRequired, failed };

/// The status line shown for a sync state, localised ("当前环境使用本地个人资料" for `localOnly`).
[[nodiscard]] QString profileSyncStatusText(ProfileSyncState state);

/// The persisted profile ("account-profile.json"): the values shown to the user, the account they were last
/// synced with, and the values kept for other accounts. "values" is required, "accountID" omitted when absent,
/// "previousAccounts" always written (missing reads as empty).
struct AccountProfileState {
    ProfileCloudArchive values;
    std::optional<QString> accountID;
    QMap<QString, ProfileCloudArchive> previousAccounts;

    [[nodiscard]] static Decoded<AccountProfileState> fromJson(const QJsonValue& json, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const AccountProfileState&, const AccountProfileState&) = default;
};

} // namespace pinwharf
