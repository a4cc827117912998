#pragma once

#include "platform/Json.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// The JSON text of one profile value alone, as the strict JSON writer gives it, in UTF-8: a string for the
/// nickname, Base64 text for the avatar. `"Lin"` → `"Lin"` (with the quotes); bytes FF 00 → `"/wA="`.
[[nodiscard]] QByteArray profileValueJsonText(const QString& value);
[[nodiscard]] QByteArray profileValueJsonText(const QByteArray& value);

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

        /// The field both devices keep, whichever merges first:
        /// - one absent → the other; different dates → the later one;
        /// - equal dates → a cleared value beats a set one; two set values → the one whose JSON text
        ///   (`profileValueJsonText`) is bytewise greater, a proper prefix being smaller: "Lin" vs "Lina" at the
        ///   same date keeps "Lina", since `"Lin"` < `"Lina"` at the closing quote (0x22 < 0x61).
        [[nodiscard]] static std::optional<Field> merge(const std::optional<Field>& a, const std::optional<Field>& b)
        {
            if (!a)
                return b;
            if (!b)
                return a;
            if (a->updatedAt != b->updatedAt)
                return a->updatedAt > b->updatedAt ? a : b;
            if (!a->value)
                return a;
            if (!b->value)
                return b;
            if (*a->value == *b->value)
                return a;
            const QByteArray left = profileValueJsonText(*a->value);
            const QByteArray right = profileValueJsonText(*b->value);
            // QByteArray compares bytes unsigned, a proper prefix first.
            return right > left ? b : a;
        }
    };

    std::optional<Field<QString>> nickname;
    std::optional<Field<QByteArray>> avatar;

    /// Field by field.
    [[nodiscard]] static ProfileCloudArchive merge(const ProfileCloudArchive& a, const ProfileCloudArchive& b);
    /// The later of the two fields' dates; an absent field counts as the distant past.
    [[nodiscard]] Date latestUpdateDate() const;

    [[nodiscard]] static Decoded<ProfileCloudArchive> fromJson(const QJsonValue& json, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const ProfileCloudArchive&, const ProfileCloudArchive&) = default;
};

} // namespace pinwharf
