/*
 * Gives the status line for a sync state and converts the persisted profile to and from JSON.
 * Reading opens the value, takes the fields and hands the filled state to the reader's `finish`;
 * writing puts the same three fields back.
 */
#include "app/profile/AccountProfileState.h"

#include "platform/AppLanguage.h"

namespace pinwharf {

QString profileSyncStatusText(ProfileSyncState state)
{
    switch (state) {
    case ProfileSyncState::localOnly: return L(QStringLiteral("当前环境使用本地个人资料"));
    case ProfileSyncState::pending: return L(QStringLiteral("个人资料等待同步"));
    case ProfileSyncState::syncing: return L(QStringLiteral("正在同步头像与昵称…"));
    case ProfileSyncState::synced: return L(QStringLiteral("头像与昵称已同步到云端"));
    case ProfileSyncState::accountRequired:
        return L(QStringLiteral("登录同一云同步账户后同步头像与昵称"));
    case ProfileSyncState::failed: return L(QStringLiteral("个人资料暂未同步，稍后会重试"));
    }
    // Reached only for a value outside the enumerators, since each of the six cases returns.
    return {};
}

Decoded<AccountProfileState> AccountProfileState::fromJson(const QJsonValue& json, const QString& path)
{
    auto r = JsonReader::open(json, path);
    if (!r)
        return std::unexpected(r.error());
    AccountProfileState state;
    // These names must match those in `toJson`, or a saved profile would not read back in full.
    r->required(u"values", state.values);
    r->optional(u"accountID", state.accountID);
    r->withDefault(u"previousAccounts", state.previousAccounts, QMap<QString, ProfileCloudArchive>());
    return r->finish(std::move(state));
}

QJsonValue AccountProfileState::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("values"), values)
        .put(QStringLiteral("accountID"), accountID)
        .put(QStringLiteral("previousAccounts"), previousAccounts)
        .object();
}

} // namespace pinwharf
