/*
 * Joins, dates and codes the pair of profile values. `toJson` and `fromJson` agree on the same two
 * keys, while the bytes from `profileValueJsonText` feed `Field::merge`, which compares them to
 * settle two different values of equal date.
 */
#include "cloud/ProfileCloudArchive.h"

#include "platform/JsonText.h"

#include <algorithm>

namespace pinwharf {

QByteArray profileValueJsonText(const QString& value)
{
    JsonText out;
    out.writeString(value);
    return out.take();
}

QByteArray profileValueJsonText(const QByteArray& value)
{
    JsonText out;
    out.writeBase64(value);
    return out.take();
}

ProfileCloudArchive ProfileCloudArchive::merge(const ProfileCloudArchive& a, const ProfileCloudArchive& b)
{
    // The result can mix devices: a newer nickname from `a` beside a newer avatar from `b`.
    return {Field<QString>::merge(a.nickname, b.nickname), Field<QByteArray>::merge(a.avatar, b.avatar)};
}

Date ProfileCloudArchive::latestUpdateDate() const
{
    // A cleared field still counts with its date, since the test is on the field, not its value.
    return std::max(nickname ? nickname->updatedAt : kDistantPast, avatar ? avatar->updatedAt : kDistantPast);
}

Decoded<ProfileCloudArchive> ProfileCloudArchive::fromJson(const QJsonValue& json, const QString& path)
{
    auto r = JsonReader::open(json, path);
    if (!r)
        return std::unexpected(r.error());
    ProfileCloudArchive archive;
    r->optional(u"nickname", archive.nickname);
    r->optional(u"avatar", archive.avatar);
    return r->finish(std::move(archive));
}

QJsonValue ProfileCloudArchive::toJson() const
{
    return JsonWriter().put(QStringLiteral("nickname"), nickname).put(QStringLiteral("avatar"), avatar).object();
}

} // namespace pinwharf
