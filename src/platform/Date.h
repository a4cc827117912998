#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QTimeZone>

#include <cmath>
#include <compare>
#include <optional>

namespace pinwharf {

/// A point in time: seconds since 2001-01-01T00:00:00Z, kept as an exact double.
/// Stored dates never round-trip through QDateTime; convert only for display and calendar maths.
class Date {
public:
    /// Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double kUnixOffset = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSince2001) : m_seconds(secondsSince2001) {}

    [[nodiscard]] static constexpr Date fromReferenceSeconds(double s) { return Date(s); }
    [[nodiscard]] static constexpr Date fromUnixSeconds(double s) { return Date(s - kUnixOffset); }
    /// Millisecond precision: for display-side conversions and tests, never for stored values.
    [[nodiscard]] static Date fromDateTime(const QDateTime& dt);

    [[nodiscard]] constexpr double referenceSeconds() const { return m_seconds; }
    [[nodiscard]] constexpr double unixSeconds() const { return m_seconds + kUnixOffset; }
    [[nodiscard]] bool isFinite() const { return std::isfinite(m_seconds); }

    /// For display and calendar arithmetic only (millisecond precision).
    [[nodiscard]] QDateTime toDateTime(const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

    [[nodiscard]] constexpr Date addingSeconds(double s) const { return Date(m_seconds + s); }
    [[nodiscard]] constexpr double secondsSince(Date other) const { return m_seconds - other.m_seconds; }

    /// Strict ISO-8601 "yyyy-MM-ddTHH:mm:ssZ" (UTC, whole seconds).
    [[nodiscard]] QString iso8601() const;
    /// Parses exactly "yyyy-MM-ddTHH:mm:ssZ" or with a "+hh:mm"/"-hh:mm" offset; no fractions, no date-only.
    [[nodiscard]] static std::optional<Date> parseISO8601(const QString& text);

    // Numeric comparison: 0.0 == -0.0.
    friend constexpr bool operator==(Date a, Date b) { return a.m_seconds == b.m_seconds; }
    friend constexpr std::partial_ordering operator<=>(Date a, Date b) { return a.m_seconds <=> b.m_seconds; }

private:
    double m_seconds = 0.0;
};

/// The platform's earliest date (0001-01-01): earlier than any real date.
inline constexpr Date kDistantPast = Date(-63114076800.0);

[[nodiscard]] inline Date operator+(Date d, double seconds) { return d.addingSeconds(seconds); }
[[nodiscard]] inline double operator-(Date a, Date b) { return a.secondsSince(b); }

/// Hash of a double that agrees with numeric equality (-0.0 hashes as +0.0).
[[nodiscard]] size_t hashDouble(double v, size_t seed = 0);

inline size_t qHash(Date d, size_t seed = 0) { return hashDouble(d.referenceSeconds(), seed); }

} // namespace pinwharf

template <>
struct std::hash<pinwharf::Date> {
    size_t operator()(pinwharf::Date d) const noexcept { return pinwharf::hashDouble(d.referenceSeconds()); }
};
