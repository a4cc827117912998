#pragma once

#include "model/Finite.h"
#include "model/RawEnum.h"
#include "platform/Date.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <optional>

namespace pinwharf {

template <class T>
[[nodiscard]] size_t recordHash(const T& value);

/// Combines field hashes in order, the way every record hashes itself: an optional adds a presence marker
/// before its value, a list its count before its elements, a map its entries independently of their order,
/// an enumeration its raw value, a double with -0.0 as +0.0.
class RecordHasher {
public:
    explicit RecordHasher(size_t seed = 0) : m_hash(seed) {}

    template <class... Ts>
    RecordHasher& add(const Ts&... values)
    {
        (mix(recordHash(values)), ...);
        return *this;
    }

    [[nodiscard]] size_t result() const { return m_hash; }

private:
    void mix(size_t h) { m_hash ^= h + 0x9e3779b97f4a7c15ULL + (m_hash << 6) + (m_hash >> 2); }
    size_t m_hash;
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<QList<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<QMap<QString, T>> : std::true_type {};
} // namespace detail

/// The hash of an optional value, given as a pointer to it or null: a presence marker before the value.
template <class T>
size_t optionalRecordHash(const T* value)
{
    if (!value)
        return 0x7f4a7c15u;
    return RecordHasher(1).add(*value).result();
}

template <class T>
size_t recordHash(const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        return value ? 0x51ed27u : 0x2b4c1au;
    } else if constexpr (TabledEnum<T>) {
        return qHash(rawView(value));
    } else if constexpr (std::is_same_v<T, double>) {
        return hashDouble(value);
    } else if constexpr (std::is_same_v<T, Date>) {
        return hashDouble(value.referenceSeconds());
    } else if constexpr (detail::IsOptional<T>::value) {
        return optionalRecordHash(value ? &*value : nullptr);
    } else if constexpr (detail::IsList<T>::value) {
        RecordHasher h(size_t(value.size()));
        for (const auto& item : value)
            h.add(item);
        return h.result();
    } else if constexpr (detail::IsTextMap<T>::value) {
        // Sum of entry hashes: independent of iteration order.
        size_t sum = size_t(value.size());
        for (auto it = value.constBegin(); it != value.constEnd(); ++it)
            sum += RecordHasher().add(it.key(), it.value()).result();
        return sum;
    } else {
        using ::qHash;
        return qHash(value);
    }
}

} // namespace pinwharf
