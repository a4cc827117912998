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
    const double ms = std::floor(unixSeconds() * 1000.0 + 0.5);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), zone);
}

QString Date::iso8601() const
{
    // Whole seconds of the stored value: adding the offset first could round x.9999999 up to the next second.
    const qint64 secs = static_cast<qint64>(std::floor(referenceSeconds())) + static_cast<qint64>(kUnixOffset);
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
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
    return fromUnixSeconds(static_cast<double>(utc.toSecsSinceEpoch() - offset));
}

size_t hashDouble(double v, size_t seed)
{
    if (v == 0.0)
        v = 0.0;
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return ::qHash(bits, seed);
}

} // namespace pinwharf
