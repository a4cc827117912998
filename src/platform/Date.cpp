/*
 * Converts Date to and from QDateTime and ISO-8601 text, and hashes doubles for it. Conversions go
 * through Unix seconds, with Date shifting to and from its 2001 origin. Writing drops fractions of
 * a second by flooring; parsing turns any accepted offset into UTC, so the offset itself is not
 * kept.
 */
#include "platform/Date.h"

#include <QtCore/QRegularExpression>

#include <cstring>

namespace pinwharf {

Date Date::fromDateTime(const QDateTime& dt)
{
    return fromUnixSeconds(static_cast<double>(dt.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Date::toDateTime(const QTimeZone& zone) const
{
    // Rounds to the nearest millisecond, with halves going up for times before 1970 too; a plain
    // cast would cut towards zero.
    const double ms = std::floor(unixSeconds() * 1000.0 + 0.5);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), zone);
}

QString Date::iso8601() const
{
    // Whole seconds of the stored value: adding the offset first could round x.9999999 up to the next second.
    const double whole = std::floor(referenceSeconds());
    const qint64 secs = static_cast<qint64>(whole) + static_cast<qint64>(kUnixOffset);
    // Exports write one date per field of every note: years 1…9999 (all a reader accepts) are formatted by hand,
    // Qt's pattern formatter costs a microsecond each.
    constexpr qint64 kFirst = -62135596800; // 0001-01-01T00:00:00Z
    constexpr qint64 kLast = 253402300799;  // 9999-12-31T23:59:59Z
    if (!(whole >= double(kFirst - kUnixOffset) && whole <= double(kLast - kUnixOffset)))
        return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    // Division truncates towards zero, so times before 1970 need a borrow: -1 gives day 0, rest
    // -1, corrected to day -1, rest 86399, which is 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian, eras of 400 years).
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char16_t text[20];
    const auto put = [&text](int at, qint64 value, int digits) {
        // Fills from the right, so short values get leading zeros: 3 in two digits is "03".
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, year, 4);
    text[4] = u'-';
    put(5, month, 2);
    text[7] = u'-';
    put(8, day, 2);
    text[10] = u'T';
    put(11, rest / 3600, 2);
    text[13] = u':';
    put(14, rest / 60 % 60, 2);
    text[16] = u':';
    put(17, rest % 60, 2);
    text[19] = u'Z';
    return QString::fromUtf16(text, 20);
}

std::optional<Date> Date::parseISO8601(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(Z|[+-][0-9]{2}:[0-9]{2})$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks only digits; this turns away values such as February 30 or hour 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    const QString zone = m.captured(7);
    if (zone != QLatin1String("Z")) {
        const int hh = zone.mid(1, 2).toInt();
        const int mm = zone.mid(4, 2).toInt();
        if (hh > 23 || mm > 59)
            return std::nullopt;
        offset = (hh * 3600 + mm * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime utc(date, time, QTimeZone::utc());
    // Local time minus its offset is UTC: 12:00:00+02:00 has offset 7200 and becomes 10:00:00Z.
    return fromUnixSeconds(static_cast<double>(utc.toSecsSinceEpoch() - offset));
}

size_t hashDouble(double v, size_t seed)
{
    // -0.0 compares equal to 0.0 but differs in its sign bit, so both need one bit pattern before
    // the bits are hashed.
    if (v == 0.0)
        v = 0.0;
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return ::qHash(bits, seed);
}

} // namespace pinwharf
