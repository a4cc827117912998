#pragma once

#include "platform/Date.h"
#include "platform/Json.h"

#include <cmath>
#include <limits>

namespace pinwharf {

/// A double or a `Date` that is always finite: JSON has no NaN or infinity, so one such value in a record
/// would make its file unwritable. Assigning NaN stores zero; an infinity stores the largest finite value of
/// its sign (so "never" stays later than any real date). Converts implicitly to the plain value.
///
///     Finite<double> d = std::nan("");   // d == 0.0
///     Finite<Date> t = Date(INFINITY);   // t == Date(DBL_MAX)
template <class T>
class Finite {
public:
    constexpr Finite() = default;
    Finite(T value) : m_value(sanitized(value)) {} // NOLINT: implicit by design

    [[nodiscard]] operator T() const { return m_value; } // NOLINT
    [[nodiscard]] T value() const { return m_value; }
    [[nodiscard]] const T* operator->() const { return &m_value; }
    [[nodiscard]] const T& operator*() const { return m_value; }

    [[nodiscard]] static Decoded<Finite> fromJson(const QJsonValue& v, const QString& path)
    {
        auto decoded = JsonCodec<T>::decode(v, path);
        if (!decoded)
            return std::unexpected(decoded.error());
        return Finite(*decoded);
    }
    [[nodiscard]] QJsonValue toJson() const { return JsonCodec<T>::encode(m_value); }
    void writeJson(JsonText& out) const { writeJsonValue(out, m_value); }

private:
    static double sanitizedDouble(double d)
    {
        if (std::isnan(d))
            return 0.0;
        if (std::isinf(d))
            return d > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
        return d;
    }
    static T sanitized(T v)
    {
        if constexpr (std::is_same_v<T, Date>)
            return Date(sanitizedDouble(v.referenceSeconds()));
        else
            return sanitizedDouble(v);
    }

    T m_value{};
};

using FiniteDouble = Finite<double>;
using FiniteDate = Finite<Date>;

template <class T>
inline size_t qHash(const Finite<T>& v, size_t seed = 0)
{
    if constexpr (std::is_same_v<T, Date>)
        return hashDouble(v->referenceSeconds(), seed);
    else
        return hashDouble(v.value(), seed);
}

} // namespace pinwharf
