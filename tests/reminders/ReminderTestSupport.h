#pragma once

#include "platform/Date.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

namespace pinwharf::test {

inline const QByteArray kShanghai = QByteArrayLiteral("Asia/Shanghai");
inline const QByteArray kNewYork = QByteArrayLiteral("America/New_York");

/// A wall-clock time in a zone, computed through Qt's own zone data (not through the code under test).
inline Date wallTime(const char* isoDay, int hour, int minute, const QByteArray& zone = kShanghai)
{
    const QDateTime dt(QDate::fromString(QString::fromLatin1(isoDay), Qt::ISODate), QTime(hour, minute),
                       QTimeZone(zone));
    return Date::fromDateTime(dt);
}

/// Wednesday 2025-03-05 10:00 in Shanghai, the reference moment of most tables.
inline Date wednesdayMorning() { return wallTime("2025-03-05", 10, 0); }

} // namespace pinwharf::test
