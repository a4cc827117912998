// The app model's notification switches over the real notification service and a fake notification layer.

#include "app/AppModelFixture.h"

#include "platform/FakeNotificationCenter.h"
#include "reminders/NotificationService.h"

namespace pinwharf::test {
namespace {

const QString kDeniedLine = QStringLiteral("通知权限未开启，请在系统设置中允许文珞发送通知。");

// Puts the real service between the model and a fake centre, so the stored flags, the pending
// requests and the published lines can be checked together.
class NotificationModelTest : public AppModelFixture {
protected:
    // Must set realNotifications before makeModel, so that the model is built on this service. The
    // service works on the fixture's own centre, which is why a test can change the status or the
    // add error afterwards.
    AppModel& open()
    {
        service = std::make_shared<NotificationService>(center, defaults, clock, [this] { return &groupDefaults; });
        realNotifications = makeNotificationAccess(service);
        return makeModel();
    }
    // Blocks until the task has finished while events keep running, so the expectations that
    // follow can read the model directly.
    void run(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

    FakeNotificationCenter center;
    std::shared_ptr<NotificationService> service;
};

TEST_F(NotificationModelTest, RestoringAtStartUpKeepsStoredTogglesWhenTheLayerRefuses)
{
    // Stored before the model exists, as if left by an earlier run.
    defaults.setValue(NotificationService::kHourlyKey, true);
    center.status = NotificationAuthorizationStatus::denied;
    AppModel& m = open();
    run(m.refreshNotificationSettings());
    // Refused permission changes the message and the permission state but not the user's choice.
    // Turning the switch on while denied, in a later test, does store off.
    EXPECT_TRUE(m.restRemindersEnabled());
    EXPECT_EQ(m.restReminderMessage(), kDeniedLine);
    EXPECT_FALSE(m.dailyReviewReminderEnabled());
    EXPECT_EQ(m.dailyReviewReminderMessage(), QStringLiteral("已关闭"));
    EXPECT_EQ(m.restNotificationPermissionState(), NotificationPermissionState::denied);
}

TEST_F(NotificationModelTest, AFailedWeeklyRestoreKeepsItsFlagAndTheSharedLine)
{
    defaults.setValue(NotificationService::kWeeklyKey, true);
    defaults.setValue(NotificationService::kDailyKey, true);
    AppModel& m = open();
    // The daily request is already pending, so restoring it succeeds although every add fails. The
    // weekly one has no pending request and runs into the error.
    center.pending.append(NotificationRequest{NotificationService::kDailyReviewIdentifier});
    center.addError = NotificationCenterError{QStringLiteral("layer full")};
    run(m.refreshNotificationSettings());
    EXPECT_TRUE(m.dailyReviewReminderEnabled());
    EXPECT_EQ(m.dailyReviewReminderMessage(), QStringLiteral("已开启，每天 20:00 提醒"));
    EXPECT_TRUE(m.weeklyReviewReminderEnabled());
    // The monthly reminder is off and shares this line, so handling it must not wipe the weekly
    // error.
    EXPECT_EQ(m.reviewReminderMessage(), QStringLiteral("layer full"));
    EXPECT_FALSE(m.monthlyReviewReminderEnabled());
    // A failed add is not a refusal: the permission still reads as allowed.
    EXPECT_EQ(m.restNotificationPermissionState(), NotificationPermissionState::allowed);
}

TEST_F(NotificationModelTest, SwitchesPublishTheirOutcome)
{
    AppModel& m = open();
    center.status = NotificationAuthorizationStatus::denied;
    run(m.setRestRemindersEnabled(true));
    EXPECT_FALSE(m.restRemindersEnabled());
    EXPECT_EQ(m.restReminderMessage(), kDeniedLine);
    // The refused switch is written back as off, so the next start won't try to restore it.
    EXPECT_EQ(defaults.boolValue(NotificationService::kHourlyKey), false);
    EXPECT_EQ(m.restNotificationPermissionState(), NotificationPermissionState::denied);

    // The same model succeeds once permission is given, so the earlier refusal is not remembered.
    center.status = NotificationAuthorizationStatus::authorized;
    run(m.setRestRemindersEnabled(true));
    EXPECT_TRUE(m.restRemindersEnabled());
    EXPECT_EQ(m.restReminderMessage(), QStringLiteral("已开启，每隔 1 小时提醒一次"));
    EXPECT_EQ(m.restNotificationPermissionState(), NotificationPermissionState::allowed);
    run(m.setDailyReviewReminderEnabled(true));
    EXPECT_EQ(m.dailyReviewReminderMessage(), QStringLiteral("已开启，每天 20:00 提醒"));
    run(m.setDailyReviewReminderEnabled(false));
    EXPECT_FALSE(m.dailyReviewReminderEnabled());
    EXPECT_EQ(m.dailyReviewReminderMessage(), QStringLiteral("已关闭"));

    // The weekly and monthly reviews share one line; turning either off empties it.
    run(m.setWeeklyReviewReminderEnabled(true));
    EXPECT_EQ(m.reviewReminderMessage(), QStringLiteral("本周回顾已开启"));
    run(m.setMonthlyReviewReminderEnabled(true));
    EXPECT_TRUE(m.monthlyReviewReminderEnabled());
    EXPECT_EQ(m.reviewReminderMessage(), QStringLiteral("本月回顾已开启"));
    // Monthly is still on at this point, yet its message goes too, because the line holds only the
    // latest outcome.
    run(m.setWeeklyReviewReminderEnabled(false));
    EXPECT_FALSE(m.weeklyReviewReminderEnabled());
    EXPECT_EQ(m.reviewReminderMessage(), std::nullopt);
    run(m.setMonthlyReviewReminderEnabled(false));
    EXPECT_FALSE(m.monthlyReviewReminderEnabled());
    EXPECT_EQ(defaults.boolValue(NotificationService::kMonthlyKey), false);

    // The test button overwrites the rest line even with the rest reminder off.
    run(m.setRestRemindersEnabled(false));
    run(m.sendTestNotification());
    EXPECT_EQ(m.restReminderMessage(), QStringLiteral("测试提醒将在 2 秒后出现"));
    EXPECT_TRUE(center.pendingIdentifiers().contains(NotificationService::kTestReminderIdentifier));
    // The test reminder has its own identifier, so sending it must not bring the hourly one back.
    EXPECT_FALSE(center.pendingIdentifiers().contains(NotificationService::kHourlyReminderIdentifier));
}

// Unlike the failed weekly restore above, which keeps its flag, a failed turn-on leaves the switch
// off both in the model and in the stored defaults, with the layer's error as the shared line.
TEST_F(NotificationModelTest, AFailedMonthlyTurnOnStoresOff)
{
    AppModel& m = open();
    center.addError = NotificationCenterError{QStringLiteral("layer full")};
    run(m.setMonthlyReviewReminderEnabled(true));
    EXPECT_FALSE(m.monthlyReviewReminderEnabled());
    EXPECT_EQ(m.reviewReminderMessage(), QStringLiteral("layer full"));
    EXPECT_EQ(defaults.boolValue(NotificationService::kMonthlyKey), false);
}

} // namespace
} // namespace pinwharf::test
