#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <array>
#include <optional>
#include <string_view>

namespace pinwharf {

/// One case of a string-coded enumeration and its raw value.
template <class E>
struct RawCase {
    E value;
    std::u16string_view raw;
};

/// Specialised next to each string-coded enumeration: `static constexpr std::array<RawCase<E>, N> cases`,
/// in declaration order.
template <class E>
struct RawEnumTable;

template <class E>
concept TabledEnum = std::is_enum_v<E> && requires { RawEnumTable<E>::cases; };

/// The raw value of a case, without allocating.
template <TabledEnum E>
[[nodiscard]] QStringView rawView(E e)
{
    for (const auto& c : RawEnumTable<E>::cases)
        if (c.value == e)
            return QStringView(c.raw.data(), qsizetype(c.raw.size()));
    return {};
}

template <TabledEnum E>
[[nodiscard]] QString enumToRaw(E e)
{
    return rawView(e).toString();
}

/// Exact, case-sensitive match against the raw values.
template <TabledEnum E>
[[nodiscard]] std::optional<E> enumFromRawValue(QStringView raw)
{
    for (const auto& c : RawEnumTable<E>::cases)
        if (QStringView(c.raw.data(), qsizetype(c.raw.size())) == raw)
            return c.value;
    return std::nullopt;
}

template <TabledEnum E>
bool enumFromRaw(const QString& raw, E& out)
{
    if (auto e = enumFromRawValue<E>(raw)) {
        out = *e;
        return true;
    }
    return false;
}

/// Every case in declaration order.
template <TabledEnum E>
[[nodiscard]] constexpr auto allCases()
{
    constexpr auto& table = RawEnumTable<E>::cases;
    std::array<E, table.size()> out{};
    for (size_t i = 0; i < table.size(); ++i)
        out[i] = table[i].value;
    return out;
}

} // namespace pinwharf
