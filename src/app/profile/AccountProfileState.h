#pragma once

#include "platform/Json.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// Where the profile sync stands, in this order.
enum class ProfileSyncState { localOnly, pending, syncing, synced, accountRequired, failed };

/// The status line shown for a sync state, localised ("当前环境使用本地个人资料" for `localOnly`).
[[nodiscard]] QString profileSyncStatusText(ProfileSyncState state);

/// The profile values that travel to the cloud: the nickname and the avatar (JPEG bytes), each with the time
/// it last changed on any device. An absent field was never set on any device; a field without value was
/// cleared.
///
/// JSON: {"nickname": {"value": "Lin", "updatedAt": 787000000.5}, "avatar": {"updatedAt": 787000001}} — a field
/// without value has no "value" key, an absent field no key at all.
struct ProfileCloudArchive {
    template <class T>
    struct Field {
        std::optional<T> value;
        Date updatedAt;

        [[nodiscard]] static Decoded<Field> fromJson(const QJsonValue& json, const QString& path)
        {
            auto r = JsonReader::open(json, path);
            if (!r)
                return std::unexpected(r.error());
            Field field;
            r->optional(u"value", field.value);
            r->required(u"updatedAt", field.updatedAt);
            return r->finish(std::move(field));
        }
        [[nodiscard]] QJsonValue toJson() const
        {
            return JsonWriter()
                .put(QStringLiteral("value"), value)
                .put(QStringLiteral("updatedAt"), updatedAt)
                .object();
        }
        friend bool operator==(const Field&, const Field&) = default;
    };

    std::optional<Field<QString>> nickname;
    std::optional<Field<QByteArray>> avatar;

    [[nodiscard]] static Decoded<ProfileCloudArchive> fromJson(const QJsonValue& json, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const ProfileCloudArchive&, const ProfileCloudArchive&) = default;
};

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
