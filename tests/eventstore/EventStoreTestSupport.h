#pragma once

#include "platform/Clock.h"
#include "platform/VdirEventStore.h"
#include "support/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>
#include <qcorotask.h>

#include <memory>

namespace pinwharf::test {

template <class T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

/// A vdir store on a fresh temporary root ("<tmp>/calendars", not created), on a manual clock, reading
/// floating times in `zone`.
class VdirStoreFixture : public ::testing::Test {
protected:
    explicit VdirStoreFixture(const QByteArray& zone = "America/New_York") : calendar(zone) {}

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + QStringLiteral("/calendars");
    }

    VdirEventStore& makeStore()
    {
        store = std::make_unique<VdirEventStore>(root, calendar, clock);
        return *store;
    }

    /// Creates a collection folder by hand, as another tool would.
    QString addCollection(const QString& name, const QByteArray& displayName = {})
    {
        const QString path = root + u'/' + name;
        QDir().mkpath(path);
        if (!displayName.isEmpty())
            writeFile(path + QStringLiteral("/displayname"), displayName);
        return path;
    }

    [[nodiscard]] QStringList filesIn(const QString& collection) const
    {
        return QDir(root + u'/' + collection).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    static void letQueuedEventsRun()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    /// The folder watcher hears of a write a little later on a loaded machine: its echo of an own write has
    /// no other sign to wait for, so give it a bounded moment of real time.
    static void letWatcherCatchUp()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 150)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QTemporaryDir tmp;
    QString root;
    ZonedCalendar calendar;
    ManualClock clock{Date(790000000)};
    std::unique_ptr<VdirEventStore> store;
};

/// A VCALENDAR around `body`, as another tool writes one.
inline QByteArray calendarFile(const QByteArray& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another Tool//EN\r\n" + body + "END:VCALENDAR\r\n";
}

inline Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return Date::fromUnixSeconds(static_cast<double>(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()).toSecsSinceEpoch()));
}

/// The lines of an iCalendar file with folded lines joined again.
inline QStringList icsLines(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n "), QString());
    return text.split(u'\n', Qt::SkipEmptyParts);
}

inline QStringList linesStartingWith(const QByteArray& bytes, const QString& prefix)
{
    QStringList found;
    for (const QString& line : icsLines(bytes))
        if (line.startsWith(prefix))
            found.append(line);
    return found;
}

} // namespace pinwharf::test
