/*
 * Checks how notification requests are timed, stored and shown on the desktop. Two plain tests
 * cover pure functions, the next fire date of a trigger and the choice of a settings program; the
 * rest drive a LocalNotificationCenter, mostly against a small notification server on the session
 * bus. The clock is moved by hand, but messages on the bus arrive in real time, so results from
 * the server are waited for. Pending requests live in a folder shared by all centers of a test, so
 * a second center over it plays a restart. The last test puts an AlarmNotifier on top of the real
 * center.
 */
#include "notifications/NotificationServer.h"
#include "platform/FakeEventStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "reminders/AlarmNotifier.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <qcorotask.h>

namespace pinwharf {
namespace {

using test::waitUntil;

Date shanghai(int y, int m, int d, int h, int min, int s = 0)
{
    return Date::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone("Asia/Shanghai")));
}

// Blocks until the coroutine is done and hands back its result, so a test can read as plain steps.
template <typename T>
T runNotificationTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

TEST(NotificationFireDate, FollowsTriggersInTheZone)
{
    const ZonedCalendar china("Asia/Shanghai");
    const ZonedCalendar newYork("America/New_York");
    // A Wednesday, which is why the weekly case below lands four days later.
    const Date created = shanghai(2025, 3, 5, 10, 0);
    struct Case {
        const char* name;
        NotificationTrigger trigger;
        Date after;
        // A reference, so the calendars must outlive the table; both are locals declared before
        // it.
        const ZonedCalendar& calendar;
        std::optional<Date> expected;
    };
    const auto nyDate = [](int d, int h, int min) {
        return Date::fromDateTime(QDateTime(QDate(2025, 3, d), QTime(h, min), QTimeZone("America/New_York")));
    };
    // In the calendar triggers the fourth value is the weekday, with 1 for Sunday, then come hour
    // and minute. An empty field matches anything, and the last value says whether the trigger
    // repeats. A fire date is later than the given moment: asking at exactly 20:00 gives 20:00 the
    // next day. Intervals count from creation, so 3 hours and 10 seconds in, an hourly one fires
    // at 4 hours. In New York 02:30 does not exist on 9 March 2025, so it becomes 03:00.
    const Case cases[] = {
        {"weekly on Sunday", NotificationTrigger::calendar({}, {}, {}, 1, 20, 0, true), created, china,
         shanghai(2025, 3, 9, 20, 0)},
        {"daily after today's time", NotificationTrigger::calendar({}, {}, {}, {}, 20, 0, true),
         shanghai(2025, 3, 5, 20, 0), china, shanghai(2025, 3, 6, 20, 0)},
        {"interval keeps its phase", NotificationTrigger::timeInterval(3600, true), created + 3 * 3600 + 10, china,
         created + 4 * 3600},
        {"first interval", NotificationTrigger::timeInterval(2, false), created, china, created + 2},
        {"spent one-shot interval", NotificationTrigger::timeInterval(2, false), created + 5, china, std::nullopt},
        {"a date of a past year", NotificationTrigger::calendar(2024, 5, 30, {}, 20, 0, false), created, china,
         std::nullopt},
        {"a date next year", NotificationTrigger::calendar(2026, 2, 27, {}, 20, 0, false), created, china,
         shanghai(2026, 2, 27, 20, 0)},
        {"a skipped time moves to the next valid one", NotificationTrigger::calendar({}, {}, {}, {}, 2, 30, true),
         nyDate(8, 12, 0), newYork, nyDate(9, 3, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextNotificationFireDate(c.trigger, created, c.after, c.calendar), c.expected) << c.name;
}

NotificationRequest notificationRequest(const QString& id, NotificationTrigger trigger, QString body = QStringLiteral("抬头看看"),
                                        QJsonObject userInfo = {})
{
    return NotificationRequest{id, QStringLiteral("休息一下"), std::move(body), true, std::move(userInfo), trigger};
}

// Gives each test a fresh folder and a clock at 10:00 in Shanghai. Centers and servers are made in
// the tests themselves, since when they come and go is what is being tested.
class NotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without a bus.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test needs a private session bus";
        clock.setNow(shanghai(2025, 3, 5, 10, 0));
    }
    // Every center made here uses the same folder. Destroy the old one before making the next, or
    // two would work on the same stored requests.
    std::unique_ptr<LocalNotificationCenter> makeCenter()
    {
        return std::make_unique<LocalNotificationCenter>(
            LocalNotificationCenter::Options{folder.path(), QStringLiteral("pinwharf"), {}}, clock);
    }
    void add(LocalNotificationCenter& center, NotificationRequest request)
    {
        ASSERT_TRUE(runNotificationTask(center.add(std::move(request))).has_value());
    }
    // The order is kept as the center reports it, and some tests depend on it.
    static QStringList pendingIds(LocalNotificationCenter& center)
    {
        QStringList ids;
        for (const NotificationRequest& r : runNotificationTask(center.pendingRequests()))
            ids.append(r.identifier);
        return ids;
    }

    QTemporaryDir folder;
    ManualClock clock;
};

TEST(NotificationSettingsCommand, TheDesktopsOwnSettingsProgramWhenItIsInstalled)
{
    const QString gnome = QStringLiteral("gnome-control-center");
    const QString plasma = QStringLiteral("systemsettings");
    const QString plasma5 = QStringLiteral("systemsettings5");
    struct Case {
        QStringList desktops;
        QStringList installed;
        // Empty when the desktop has no known settings program or that program is not installed.
        std::optional<DesktopCommand> expected;
    };
    const auto command = [](const QString& program, const QString& argument) {
        return std::optional<DesktopCommand>(DesktopCommand{QStringLiteral("/usr/bin/") + program, {argument}});
    };
    // The desktop list may hold several names, and a known one is found even when it is not first.
    // For KDE the newer program wins when both are installed.
    const Case cases[] = {
        {{QStringLiteral("GNOME")}, {gnome, plasma}, command(gnome, QStringLiteral("notifications"))},
        {{QStringLiteral("ubuntu"), QStringLiteral("GNOME")}, {gnome}, command(gnome, QStringLiteral("notifications"))},
        {{QStringLiteral("Unity")}, {gnome}, command(gnome, QStringLiteral("notifications"))},
        {{QStringLiteral("KDE")}, {gnome, plasma, plasma5}, command(plasma, QStringLiteral("kcm_notifications"))},
        {{QStringLiteral("KDE")}, {plasma5}, command(plasma5, QStringLiteral("kcm_notifications"))},
        // Another desktop's settings program would refuse to run or show the wrong settings.
        {{QStringLiteral("KDE")}, {gnome}, std::nullopt},
        {{QStringLiteral("XFCE")}, {gnome, plasma}, std::nullopt},
        {{QStringLiteral("GNOME")}, {}, std::nullopt},
        {{}, {gnome, plasma}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktops.join(u':').toStdString() + " / " + c.installed.join(u',').toStdString());
        // Stands in for the search of the system's programs: a path for an installed name, an
        // empty string otherwise.
        const ProgramFinder find = [&c](const QString& name) -> QString {
            return c.installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        };
        EXPECT_EQ(notificationSettingsCommand(c.desktops, find), c.expected);
    }
}

TEST_F(NotificationCenterTest, IsAlwaysAuthorizedWithoutAsking)
{
    auto center = makeCenter();
    EXPECT_EQ(runNotificationTask(center->authorizationStatus()), NotificationAuthorizationStatus::authorized);
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ(runNotificationTask(center->requestAuthorization()), (std::expected<bool, NotificationCenterError>(true)));
}

TEST_F(NotificationCenterTest, ShowsDueRequestsAndKeepsThePhaseAcrossARestart)
{
    test::NotificationServer server;
    ASSERT_TRUE(server.registered());
    auto center = makeCenter();
    add(*center, notificationRequest(QStringLiteral("rest"), NotificationTrigger::timeInterval(3600, true)));
    // One second short of the hour: nothing may be shown yet.
    clock.advance(3599);
    EXPECT_TRUE(server.notifies().isEmpty());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 1; }));
    const test::ReceivedNotify first = server.notifies().first();
    EXPECT_EQ(first.appName, QStringLiteral("文珞"));
    EXPECT_EQ(first.summary, QStringLiteral("休息一下"));
    // Actions go over the bus as a flat list of key and label in turn; "default" is the key for a
    // click on the bubble itself.
    EXPECT_EQ(first.actions, (QStringList{QStringLiteral("default"), QStringLiteral("打开")}));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("pinwharf"));
    EXPECT_EQ(first.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));

    // A new layer over the same folder finds the request pending on its original phase.
    center.reset();
    clock.advance(1800);
    center = makeCenter();
    EXPECT_EQ(pendingIds(*center), QStringList{QStringLiteral("rest")});
    // Created at 10:00 and shown at 11:00, it is now 11:30. The next fire is 12:00; counting
    // afresh from the restart would give 12:30.
    EXPECT_EQ(center->nextFireDate(QStringLiteral("rest")), shanghai(2025, 3, 5, 12, 0));
    clock.advance(1800);
    ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 2; }));
}

TEST_F(NotificationCenterTest, OpensTheDesktopsSettingsProgramAsItsOwnProcess)
{
    QList<DesktopCommand> started;
    bool starts = true;
    LocalNotificationCenter::Options options{folder.path()};
    options.desktops = QStringList{QStringLiteral("GNOME")};
    options.findProgram = [](const QString& name) -> QString { return QStringLiteral("/opt/bin/") + name; };
    // Records the command instead of running it, and reports the current value of starts, which
    // the test changes further down.
    options.startProgram = [&](const DesktopCommand& command) {
        started.append(command);
        return starts;
    };
    LocalNotificationCenter gnome(options, clock);
    EXPECT_TRUE(gnome.openNotificationSettings());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0], (DesktopCommand{QStringLiteral("/opt/bin/gnome-control-center"), {QStringLiteral("notifications")}}));

    starts = false;
    EXPECT_FALSE(gnome.openNotificationSettings()) << "a program that does not start opened nothing";

    options.desktops = QStringList{QStringLiteral("XFCE")};
    LocalNotificationCenter xfce(options, clock);
    EXPECT_FALSE(xfce.openNotificationSettings());
    // The two are both from GNOME, as the failed attempt was recorded too.
    EXPECT_EQ(started.size(), 2) << "nothing is started for a desktop without known settings";
}

TEST_F(NotificationCenterTest, CanDisplayOnlyWhileANotificationServerIsOnTheBus)
{
    auto center = makeCenter();
    // No server has been started in this test yet, so a private bus is needed for this to hold.
    EXPECT_FALSE(runNotificationTask(center->canDisplayNotifications()));
    {
        // Lives only in this block; at its end the server leaves the bus.
        test::NotificationServer server;
        ASSERT_TRUE(server.registered());
        EXPECT_TRUE(runNotificationTask(center->canDisplayNotifications()));
    }
    // News of the server's leaving comes over the bus, so the answer may lag a little and is asked
    // for repeatedly.
    EXPECT_TRUE(waitUntil([&] { return !runNotificationTask(center->canDisplayNotifications()); }));
}

TEST_F(NotificationCenterTest, AddingReplacesAndRemovingLeavesOthers)
{
    auto center = makeCenter();
    add(*center, notificationRequest(QStringLiteral("a"), NotificationTrigger::timeInterval(60, false)));
    add(*center, notificationRequest(QStringLiteral("b"), NotificationTrigger::timeInterval(60, false)));
    add(*center, notificationRequest(QStringLiteral("a"), NotificationTrigger::timeInterval(120, false)));
    // The second "a" takes the place of the first but goes to the end of the list, behind "b".
    EXPECT_EQ(pendingIds(*center), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    center->removePendingRequests({QStringLiteral("b")});
    EXPECT_EQ(pendingIds(*center), QStringList{QStringLiteral("a")});
}

TEST_F(NotificationCenterTest, EscapesTheBodyOnlyForAServerShowingMarkup)
{
    struct Case {
        QStringList capabilities;
        QString expected;
    };
    const Case cases[] = {
        {{QStringLiteral("body"), QStringLiteral("body-markup")}, QStringLiteral("a &lt; b &amp; c")},
        {{QStringLiteral("body")}, QStringLiteral("a < b & c")},
    };
    for (const Case& c : cases) {
        // Server and center are made anew for each case, so the capabilities of one cannot carry
        // over to the next. The center is destroyed first, being declared last.
        test::NotificationServer server(c.capabilities);
        auto center = makeCenter();
        add(*center, notificationRequest(QStringLiteral("t"), NotificationTrigger::timeInterval(2, false),
                                         QStringLiteral("a < b & c")));
        // The request is a one-shot, so it is spent here and the next case's server gets one
        // notification, not two.
        clock.advance(2);
        ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 1; }));
        EXPECT_EQ(server.notifies().first().body, c.expected);
    }
}

TEST_F(NotificationCenterTest, TheOpenActionIsNamedInTheAppLanguage)
{
    test::IsolatedHome home;
    test::NotificationServer server;
    ASSERT_TRUE(server.registered());
    auto center = makeCenter();
    // Set after the center was made, so the label cannot be one chosen at construction.
    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("ja"));
    add(*center, notificationRequest(QStringLiteral("t"), NotificationTrigger::timeInterval(2, false)));
    clock.advance(2);
    ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 1; }));
    EXPECT_EQ(server.notifies().first().actions, (QStringList{QStringLiteral("default"), QStringLiteral("開く")}));
}

TEST_F(NotificationCenterTest, WithoutAServerADueRequestIsConsumedAndOthersStay)
{
    auto center = makeCenter();
    add(*center, notificationRequest(QStringLiteral("soon"), NotificationTrigger::timeInterval(2, false)));
    add(*center, notificationRequest(QStringLiteral("later"), NotificationTrigger::timeInterval(600, false)));
    add(*center, notificationRequest(QStringLiteral("rest"), NotificationTrigger::timeInterval(1, true)));
    // After 2 seconds the one-shot "soon" is due and used up even though nobody could show it.
    // "rest" is due as well, but repeats and so stays.
    clock.advance(2);
    EXPECT_EQ(pendingIds(*center), (QStringList{QStringLiteral("later"), QStringLiteral("rest")}));
    // "rest" fires every second from its creation, so the next is at 3 seconds, one from now.
    EXPECT_EQ(center->nextFireDate(QStringLiteral("rest")), clock.now() + 1);
}

TEST_F(NotificationCenterTest, LateFiresGiveAtMostOneCatchUp)
{
    test::NotificationServer server;
    auto center = makeCenter();
    const Date created = clock.now();
    add(*center, notificationRequest(QStringLiteral("rest"), NotificationTrigger::timeInterval(3600, true)));
    // Jumps to 3 hours and 10 minutes after creation, past the fires at 1, 2 and 3 hours; the step
    // of 60 seconds then lets the center notice.
    clock.setNow(created + 3 * 3600 + 600);
    clock.advance(60);
    ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 1; }));
    // The catch-up does not shift the phase: the next fire is at 4 hours, not an hour after the
    // late one.
    EXPECT_EQ(center->nextFireDate(QStringLiteral("rest")), created + 4 * 3600);
    // The clock stands 660 seconds past the third hour, so this lands exactly on the fourth.
    clock.advance(3600 - 660);
    ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 2; }));

    // A daily fire missed by 13 hours while the app was not running shows nothing.
    add(*center, notificationRequest(QStringLiteral("daily"), NotificationTrigger::calendar({}, {}, {}, {}, 20, 0, true)));
    // Removed so that its own missed hours cannot add a catch-up to the count checked below.
    center->removePendingRequests({QStringLiteral("rest")});
    const Date due = *center->nextFireDate(QStringLiteral("daily"));
    center.reset();
    // The daily fire was due at 20:00 on the 5th, and it is now 09:00 on the 6th: too late to be
    // worth showing.
    clock.setNow(due + 13 * 3600);
    center = makeCenter();
    QCoreApplication::processEvents();
    // Absence can only be shown by waiting: no third notification within 200 milliseconds.
    EXPECT_FALSE(waitUntil([&] { return server.notifies().size() > 2; }, 200));
    // Though nothing was shown, the request moves on to 20:00 on the 6th.
    EXPECT_EQ(center->nextFireDate(QStringLiteral("daily")), due + 24 * 3600);
}

TEST_F(NotificationCenterTest, ReportsTapsAndClosesDeliveredBubbles)
{
    test::NotificationServer server;
    auto center = makeCenter();
    QSignalSpy taps(center.get(), &NotificationCenter::tapped);
    const QJsonObject route{{QStringLiteral("route"), QStringLiteral("memoryReview")}};
    add(*center, notificationRequest(QStringLiteral("weekly"), NotificationTrigger::timeInterval(1, false),
                                     QStringLiteral("w"), route));
    add(*center, notificationRequest(QStringLiteral("other"), NotificationTrigger::timeInterval(1, false),
                                     QStringLiteral("o")));
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 2; }));
    // Looks the bubble up by its body, because both are due in the same second and their order is
    // not relied on. Gives 0 when there is none.
    const auto idOf = [&](const QString& body) {
        for (const test::ReceivedNotify& n : server.notifies()) {
            if (n.body == body)
                return n.id;
        }
        return 0u;
    };
    const uint weeklyId = idOf(QStringLiteral("w"));

    // Sent before the real click: were other actions reported as taps, there would be two, and the
    // first of them would be this one.
    server.invokeAction(weeklyId, QStringLiteral("other-action"));
    server.invokeAction(weeklyId, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return taps.size() == 1; }));
    // The user info given with the request comes back unchanged with the tap.
    EXPECT_EQ(taps.first().first().toJsonObject(), route);

    center->removeDeliveredNotifications({QStringLiteral("weekly")});
    // Just the bubble of the named request is closed, by the id the server gave it.
    ASSERT_TRUE(waitUntil([&] { return server.closed() == QList<uint>{weeklyId}; }));

    // A bubble the server closed is forgotten: a later tap on its id reports nothing.
    const uint otherId = idOf(QStringLiteral("o"));
    server.closeBubble(otherId);
    QCoreApplication::processEvents();
    // The condition never holds, so this is a pause of 100 milliseconds in which the close signal
    // can reach the center before the action is sent.
    waitUntil([] { return false; }, 100);
    server.invokeAction(otherId, QStringLiteral("default"));
    EXPECT_FALSE(waitUntil([&] { return taps.size() > 1; }, 200));
}

// The app starts at login, often before the desktop's notification daemon: what fell due meanwhile waits for it.
TEST_F(NotificationCenterTest, AnAlarmDueBeforeTheServerCameIsShownOnceWhenItAppears)
{
    auto center = makeCenter();
    FakeEventStore store;
    EventCalendar list;
    list.id = QStringLiteral("list");
    store.addCalendar(list);
    ReminderItem item;
    item.calendarId = list.id;
    item.title = QStringLiteral("早会");
    // Due at 09:59, a minute before the clock's time, so the notifier wants to tell it as soon as
    // it starts.
    item.alarms = {ReminderAlarm::absolute(clock.now() + -60)};
    store.addReminder(item);
    // Attached before the start, since the first attempt may end while the notifier is still
    // settling.
    QSignalSpy finished(center.get(), &NotificationCenter::presentFinished);
    AlarmNotifier alarms(store, *center, clock, {});
    alarms.start();
    QCoro::waitFor(alarms.waitForIdle());
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    // The second argument says whether the alert was shown. With no server it was not, so the
    // alarm must not count as told.
    EXPECT_FALSE(finished.first().at(1).toBool());

    // The clock stays still from here to the check, so the server's coming alone has to bring the
    // alert.
    test::NotificationServer server;
    ASSERT_TRUE(server.registered());
    ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 1; }));
    EXPECT_EQ(server.notifies().first().summary, QStringLiteral("早会"));
    // Ten more minutes with the server present: once shown, the alarm is not tried again.
    clock.advance(600);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.notifies().size(), 1);
}

} // namespace
} // namespace pinwharf
