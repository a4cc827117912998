/*
 * Checks how NotificationService schedules, restores and cancels reminders, and what it stores
 * about them. One test runs the whole way: the service hands requests to a
 * LocalNotificationCenter, and what falls due by the manual clock arrives over the session bus at
 * a test server. The others use a fake center, whose lists, status and errors they set and read
 * directly. The fixture supplies the clock, the fake and two settings stores; loops over cases
 * reuse these and so reset what the last pass left.
 */
#include "notifications/NotificationServer.h"
#include "platform/FakeNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "reminders/NotificationService.h"
#include "support/TestSupport.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

using test::waitUntil;

Date shanghaiMoment(int y, int m, int d, int h, int min)
{
    return Date::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone("Asia/Shanghai")));
}

// Spins an event loop until the coroutine ends, so a test can use its result in a plain statement.
template <typename T>
T runServiceTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

class NotificationServiceTest : public ::testing::Test {
protected:
    // A Wednesday morning: the daily reminder at 20:00 is still ahead that day, and the weekly one
    // falls on the coming Sunday.
    void SetUp() override { clock.setNow(shanghaiMoment(2025, 3, 5, 10, 0)); }

    // Constructed straight in the caller's variable, without a copy or move. The lambda holds the
    // fixture's address, so the service must not outlive the test.
    NotificationService makeService(NotificationCenter& center)
    {
        return NotificationService(center, defaults, clock, [this] { return &group; });
    }
    std::unique_ptr<LocalNotificationCenter> makeLocalCenter()
    {
        return std::make_unique<LocalNotificationCenter>(LocalNotificationCenter::Options{home.path()}, clock);
    }

    // Must stay ahead of the two stores: members are initialised in this order, and the stores'
    // paths come from it.
    QTemporaryDir home;
    UserDefaults& defaults = UserDefaults::forFile(home.filePath(QStringLiteral("standard.json")));
    UserDefaults& group = UserDefaults::forFile(home.filePath(QStringLiteral("group.json")));
    ManualClock clock;
    FakeNotificationCenter fake;
};

TEST_F(NotificationServiceTest, EnabledRemindersArriveOnTheDesktopAtTheirTimes)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    using Enable = QCoro::Task<NotificationServiceResult<>> (NotificationService::*)();
    struct Case {
        const char* name;
        Enable enable;
        QString key;
        Date firstFire;
        Date secondFire;
        QString title;
    };
    const Date start = shanghaiMoment(2025, 3, 5, 10, 0);
    const Case cases[] = {
        {"weekly", &NotificationService::enableWeeklyReviewReminder, NotificationService::kWeeklyKey,
         shanghaiMoment(2025, 3, 9, 20, 0), shanghaiMoment(2025, 3, 16, 20, 0), QStringLiteral("本周回顾")},
        {"daily", &NotificationService::enableDailyReviewReminder, NotificationService::kDailyKey,
         shanghaiMoment(2025, 3, 5, 20, 0), shanghaiMoment(2025, 3, 6, 20, 0), QStringLiteral("每日回顾")},
        {"hourly", &NotificationService::enableHourlyRestReminder, NotificationService::kHourlyKey, start + 3600,
         start + 7200, QStringLiteral("休息一下")},
        {"test", &NotificationService::scheduleTestReminder, QString(), start + 2, Date(0), QStringLiteral("休息一下")},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        // The clock is the fixture's and still stands where the previous case left it.
        clock.setNow(start);
        test::NotificationServer server;
        LocalNotificationCenter center(LocalNotificationCenter::Options{folder.path()}, clock);
        NotificationService service = makeService(center);
        ASSERT_TRUE(runServiceTask((service.*c.enable)()).has_value()) << c.name;
        if (!c.key.isEmpty()) {
            EXPECT_EQ(defaults.boolValue(c.key), true) << c.name;
        }
        // To one second before the due time: the hourly case moves 3599 s, from 10:00:00 to
        // 10:59:59. That nothing comes too early can only be shown by waiting a little.
        clock.advance(c.firstFire - clock.now() - 1);
        EXPECT_FALSE(waitUntil([&] { return !server.notifies().isEmpty(); }, 50)) << c.name;
        // The due second itself. Delivery crosses the bus to another thread, hence the wait for
        // the count.
        clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return server.notifies().size() == 1; })) << c.name;
        EXPECT_EQ(server.notifies().first().summary, c.title);
        // The test reminder's Date(0) lies before the start and skips this step. For the others a
        // second arrival shows that the reminder repeats.
        if (c.secondFire > start) {
            clock.advance(c.secondFire - clock.now());
            EXPECT_TRUE(waitUntil([&] { return server.notifies().size() == 2; })) << c.name;
        }
        service.disableHourlyRestReminder();
        service.disableDailyReviewReminder();
        service.disableWeeklyReviewReminder();
    }
}

TEST_F(NotificationServiceTest, MonthEndReviewsFallOnTheLastWeekdayAfterNow)
{
    const ZonedCalendar china("Asia/Shanghai");
    // This calendar's numbering makes 1 and 7 the weekend. By QDate's, where Monday is 1, Saturday
    // would be 6 and 31 May would count as a working day.
    const QSet<int> weekend{1, 7};
    struct Case {
        QDate month;
        Date expected;
    };
    // Counted back from the month's end: Sunday 31 August and Saturday the 30th are passed over,
    // which leaves Friday the 29th.
    const Case cases[] = {
        {QDate(2025, 5, 1), shanghaiMoment(2025, 5, 30, 20, 0)},  // the 31st a Saturday
        {QDate(2025, 8, 1), shanghaiMoment(2025, 8, 29, 20, 0)},  // the 31st a Sunday
        {QDate(2025, 7, 1), shanghaiMoment(2025, 7, 31, 20, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotificationService::monthlyReviewDate(c.month, china, weekend), c.expected) << qPrintable(c.month.toString());

    // An hour past May's review, so the twelve months start with June 2025 and end with May 2026.
    clock.setNow(shanghaiMoment(2025, 5, 30, 21, 0));
    NotificationService service = makeService(fake);
    // The hourly request must survive. The leftover for May must go: it would make thirteen
    // monthly entries and come first.
    fake.pending.append(NotificationRequest{NotificationService::kHourlyReminderIdentifier});
    fake.pending.append(NotificationRequest{NotificationService::kMonthlyReviewIdentifierPrefix + QStringLiteral("2025-5")});
    ASSERT_TRUE(runServiceTask(service.enableMonthlyReviewReminders()).has_value());
    EXPECT_EQ(defaults.boolValue(NotificationService::kMonthlyKey), true);
    QStringList monthly = fake.pendingIdentifiers();
    monthly.removeOne(NotificationService::kHourlyReminderIdentifier);
    ASSERT_EQ(monthly.size(), 12);
    EXPECT_EQ(monthly.first(), QStringLiteral("Pinwharf.monthlyReviewReminder.2025-6"));
    EXPECT_EQ(monthly.last(), QStringLiteral("Pinwharf.monthlyReviewReminder.2026-5"));
    const NotificationRequest august = *std::ranges::find(fake.pending, QStringLiteral("Pinwharf.monthlyReviewReminder.2025-8"),
                                                          &NotificationRequest::identifier);
    EXPECT_EQ(august.trigger, NotificationTrigger::calendar(2025, 8, 29, {}, 20, 0, false));
    EXPECT_EQ(august.title, QStringLiteral("本月回顾"));
    EXPECT_EQ(august.userInfo.value(NotificationService::kReviewRouteKey).toString(), QStringLiteral("memoryReview"));

    runServiceTask(service.disableMonthlyReviewReminders());
    EXPECT_EQ(fake.pendingIdentifiers(), QStringList{NotificationService::kHourlyReminderIdentifier});
    EXPECT_EQ(defaults.boolValue(NotificationService::kMonthlyKey), false);
}

// Three additions succeed and the next fails: the error comes back with the center's message, the
// three stay pending, and the setting is left unset rather than on.
TEST_F(NotificationServiceTest, AFailedMonthEndAdditionKeepsThoseAlreadyAdded)
{
    NotificationService service = makeService(fake);
    fake.addError = NotificationCenterError{QStringLiteral("full")};
    fake.addsBeforeError = 3;
    const NotificationServiceResult<> result = runServiceTask(service.enableMonthlyReviewReminders());
    EXPECT_EQ(result, std::unexpected(NotificationServiceError{QStringLiteral("full")}));
    EXPECT_EQ(fake.pending.size(), 3);
    EXPECT_FALSE(defaults.boolValue(NotificationService::kMonthlyKey).has_value());
}

// Restoring returns whether the reminder is wanted, not whether anything was added: false with no
// setting stored, true even if the request was already pending. Missing permission is an error,
// although the setting is on and the request pending.
TEST_F(NotificationServiceTest, RestoringAddsOnlyWhatIsMissing)
{
    NotificationService service = makeService(fake);
    EXPECT_EQ(runServiceTask(service.restoreDailyReviewReminder()), NotificationServiceResult<bool>(false));
    EXPECT_TRUE(fake.added.isEmpty());

    defaults.setValue(NotificationService::kDailyKey, true);
    ASSERT_TRUE(runServiceTask(service.enableDailyReviewReminder()).has_value());
    fake.added.clear();
    EXPECT_EQ(runServiceTask(service.restoreDailyReviewReminder()), NotificationServiceResult<bool>(true));
    EXPECT_TRUE(fake.added.isEmpty());

    // The setting is still on but the request is gone, the one state here in which restoring adds.
    fake.pending.clear();
    EXPECT_EQ(runServiceTask(service.restoreDailyReviewReminder()), NotificationServiceResult<bool>(true));
    EXPECT_EQ(fake.pendingIdentifiers(), QStringList{NotificationService::kDailyReviewIdentifier});

    fake.status = NotificationAuthorizationStatus::denied;
    EXPECT_EQ(runServiceTask(service.restoreDailyReviewReminder()),
              std::unexpected(NotificationServiceError::authorizationDenied()));
}

TEST_F(NotificationServiceTest, EnablingNeedsPermission)
{
    const NotificationCenterError broken{QStringLiteral("the request failed")};
    struct Case {
        const char* name;
        NotificationAuthorizationStatus status;
        std::expected<bool, NotificationCenterError> answer;
        NotificationServiceResult<> expected;
    };
    // The denied case is given a granting answer, which must not help: an earlier denial stands.
    // Only an undetermined status lets the answer decide.
    const Case cases[] = {
        {"denied", NotificationAuthorizationStatus::denied, true,
         std::unexpected(NotificationServiceError::authorizationDenied())},
        {"refused", NotificationAuthorizationStatus::notDetermined, false,
         std::unexpected(NotificationServiceError::authorizationDenied())},
        {"request failing", NotificationAuthorizationStatus::notDetermined, std::unexpected(broken),
         std::unexpected(NotificationServiceError{broken.message})},
        {"granted", NotificationAuthorizationStatus::notDetermined, true, {}},
    };
    EXPECT_EQ(NotificationServiceError::authorizationDenied().description,
              QStringLiteral("通知权限未开启，请在系统设置中允许文珞发送通知。"));
    for (const Case& c : cases) {
        // Cleared so that a case does not depend on what the one before it stored or left pending.
        defaults.removeValue(NotificationService::kWeeklyKey);
        fake.pending.clear();
        fake.status = c.status;
        fake.requestAnswer = c.answer;
        NotificationService service = makeService(fake);
        EXPECT_EQ(runServiceTask(service.enableWeeklyReviewReminder()), c.expected) << c.name;
        EXPECT_EQ(defaults.boolValue(NotificationService::kWeeklyKey).value_or(false), c.expected.has_value()) << c.name;
        EXPECT_EQ(fake.pending.isEmpty(), !c.expected.has_value()) << c.name;
    }
}

TEST_F(NotificationServiceTest, TappingAReviewStoresTheFlagsAndAsksForTheMemoryReview)
{
    NotificationService service = makeService(fake);
    QSignalSpy navigation(&service, &NotificationService::memoryReviewNavigationRequested);
    Q_EMIT fake.tapped(QJsonObject{});  // the daily review carries no route
    // Gives a queued notice the chance to arrive, so that its absence means something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("Pinwharf.pendingMemoryReviewNavigation")).has_value());
    EXPECT_FALSE(group.stringValue(QStringLiteral("Pinwharf.pendingTab")).has_value());
    EXPECT_TRUE(navigation.isEmpty());

    Q_EMIT fake.tapped(QJsonObject{{NotificationService::kReviewRouteKey, NotificationService::kMemoryReviewRoute}});
    // Read with no event processing in between: the flags are stored while the tap is handled,
    // before the queued notice, so whoever receives that finds them set.
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Pinwharf.pendingMemoryReviewNavigation")), true);
    EXPECT_EQ(group.stringValue(QStringLiteral("Pinwharf.pendingTab")), QStringLiteral("today"));
    EXPECT_TRUE(navigation.isEmpty()) << "the notice is queued";
    ASSERT_TRUE(waitUntil([&] { return navigation.size() == 1; }));
    // Another round, to catch a notice sent twice.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigation.size(), 1);
}

TEST_F(NotificationServiceTest, DisablingRemovesPendingAndDeliveredAndStoresOff)
{
    NotificationService service = makeService(fake);
    ASSERT_TRUE(runServiceTask(service.enableHourlyRestReminder()).has_value());
    ASSERT_TRUE(runServiceTask(service.enableDailyReviewReminder()).has_value());
    service.disableHourlyRestReminder();
    EXPECT_EQ(fake.pendingIdentifiers(), QStringList{NotificationService::kDailyReviewIdentifier});
    EXPECT_EQ(fake.removedDelivered, QStringList{NotificationService::kHourlyReminderIdentifier});
    // Stored as false, not removed: an unset value would compare unequal.
    EXPECT_EQ(defaults.boolValue(NotificationService::kHourlyKey), false);
    EXPECT_EQ(defaults.boolValue(NotificationService::kDailyKey), true);
}

} // namespace
} // namespace pinwharf
