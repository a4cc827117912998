/*
 * Loads and changes the notification settings held by the model: the rest, daily, weekly and
 * monthly reminders, a test notification and the reminder sync switch. Each reminder setter asks
 * the notification service, copies the outcome into a flag and a status text, calls announce and
 * then reads the desktop's permission again. refreshNotificationSettings fills the same fields
 * from the service's restore calls. Methods that touch the model after a wait hold a QPointer to
 * it and leave once it is null. Without a notification service the reminder setters only refresh
 * the permission.
 */
#include "app/AppModel.h"

#include "app/services/AppModelServices.h"
#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"
#include "reminders/AlarmNotifier.h"
#include "reminders/NotificationService.h"
#include "reminders/ReminderServiceContext.h"

namespace pinwharf {

namespace {

// The hour here and the 20:00 in dailyOnLine are literal text, not values read from the service. A
// change to either schedule has to be made in these lines too, or the status names the wrong time.
LocalizedText restOnLine() { return LocalizedText(QStringLiteral("已开启，每隔 1 小时提醒一次")); }
LocalizedText dailyOnLine() { return LocalizedText(QStringLiteral("已开启，每天 20:00 提醒")); }
LocalizedText reminderOffLine() { return LocalizedText(QStringLiteral("已关闭")); }
/// A failure's description, already in the language of its moment (outside texts stay as they are).
LocalizedText failureLine(const QString& description) { return LocalizedText(description); }

} // namespace

QCoro::Task<void> AppModel::refreshNotificationPermission()
{
    // The desktop's answer may come after the model is gone (a window closed while it asked).
    QPointer<AppModel> self(this);
    QCoro::Task<NotificationPermissionState> reading = m_services.notifications->permissionState();
    const NotificationPermissionState state = co_await reading;
    if (!self)
        co_return;
    setRestNotificationPermissionState(state);
}

// The restores run one after another, each with its own announce, so a slow later answer does not
// hold back flags already known. The permission is read last, and also when there is no service.
QCoro::Task<void> AppModel::refreshNotificationSettings()
{
    // The alarms of reminders and events alert whatever the app's own notification switches say.
    if (AlarmNotifier* alarms = m_services.notifications->alarms())
        alarms->start();
    QPointer<AppModel> self(this);
    if (NotificationService* service = m_services.notifications->service()) {
        QCoro::Task<NotificationServiceResult<bool>> restoringRest = service->restoreHourlyRestReminder();
        const NotificationServiceResult<bool> rest = co_await restoringRest;
        if (!self)
            co_return;
        // A failed restore falls back to the stored switch, and to off when nothing is stored.
        // With a stored true and an error, the flag is on while the message gives the error's
        // description.
        m_restRemindersEnabled = rest ? *rest : m_defaults->boolValue(NotificationService::kHourlyKey).value_or(false);
        m_restReminderMessage = rest ? (*rest ? restOnLine() : reminderOffLine()) : failureLine(rest.error().description);
        announce();

        QCoro::Task<NotificationServiceResult<bool>> restoringDaily = service->restoreDailyReviewReminder();
        const NotificationServiceResult<bool> daily = co_await restoringDaily;
        if (!self)
            co_return;
        m_dailyReviewReminderEnabled =
            daily ? *daily : m_defaults->boolValue(NotificationService::kDailyKey).value_or(false);
        m_dailyReviewReminderMessage = daily ? (*daily ? dailyOnLine() : reminderOffLine()) : failureLine(daily.error().description);
        announce();

        QCoro::Task<NotificationServiceResult<bool>> restoringWeekly = service->restoreWeeklyReviewReminder();
        const NotificationServiceResult<bool> weekly = co_await restoringWeekly;
        if (!self)
            co_return;
        // Unlike rest and daily, a failure here leaves the flag as it was and changes only the
        // message; success leaves the message alone. Weekly and monthly share
        // m_reviewReminderMessage, so when both fail the monthly text, written later, remains.
        if (weekly)
            m_weeklyReviewReminderEnabled = *weekly;
        else
            m_reviewReminderMessage = failureLine(weekly.error().description);
        announce();

        QCoro::Task<NotificationServiceResult<bool>> restoringMonthly = service->restoreMonthlyReviewReminders();
        const NotificationServiceResult<bool> monthly = co_await restoringMonthly;
        if (!self)
            co_return;
        if (monthly)
            m_monthlyReviewReminderEnabled = *monthly;
        else
            m_reviewReminderMessage = failureLine(monthly.error().description);
        announce();
    }
    co_await refreshNotificationPermission();
}

QCoro::Task<void> AppModel::setRestRemindersEnabled(bool on)
{
    QPointer<AppModel> self(this);
    if (NotificationService* service = m_services.notifications->service()) {
        if (on) {
            QCoro::Task<NotificationServiceResult<>> enabling = service->enableHourlyRestReminder();
            const NotificationServiceResult<> result = co_await enabling;
            if (!self)
                co_return;
            // The flag follows the service's answer, not the request: asking for on with a failed
            // enable ends as off plus the error text.
            m_restRemindersEnabled = result.has_value();
            m_restReminderMessage = result ? restOnLine() : failureLine(result.error().description);
            // Stores off after a failed enable. Otherwise the fallback in
            // refreshNotificationSettings could read an old true and show the reminder as on.
            if (!result)
                m_defaults->setValue(NotificationService::kHourlyKey, false);
        } else {
            service->disableHourlyRestReminder();
            m_restRemindersEnabled = false;
            m_restReminderMessage = reminderOffLine();
        }
        announce();
    }
    co_await refreshNotificationPermission();
}

QCoro::Task<void> AppModel::setDailyReviewReminderEnabled(bool on)
{
    QPointer<AppModel> self(this);
    if (NotificationService* service = m_services.notifications->service()) {
        if (on) {
            QCoro::Task<NotificationServiceResult<>> enabling = service->enableDailyReviewReminder();
            const NotificationServiceResult<> result = co_await enabling;
            if (!self)
                co_return;
            m_dailyReviewReminderEnabled = result.has_value();
            m_dailyReviewReminderMessage = result ? dailyOnLine() : failureLine(result.error().description);
            if (!result)
                m_defaults->setValue(NotificationService::kDailyKey, false);
        } else {
            service->disableDailyReviewReminder();
            m_dailyReviewReminderEnabled = false;
            m_dailyReviewReminderMessage = reminderOffLine();
        }
        announce();
    }
    co_await refreshNotificationPermission();
}

QCoro::Task<void> AppModel::setWeeklyReviewReminderEnabled(bool on)
{
    QPointer<AppModel> self(this);
    if (NotificationService* service = m_services.notifications->service()) {
        if (on) {
            QCoro::Task<NotificationServiceResult<>> enabling = service->enableWeeklyReviewReminder();
            const NotificationServiceResult<> result = co_await enabling;
            if (!self)
                co_return;
            m_weeklyReviewReminderEnabled = result.has_value();
            // The weekly and monthly setters write the same message field, so the latest change of
            // either decides the text. Turning either one off clears it, even if the other one
            // wrote it.
            m_reviewReminderMessage = result ? LocalizedText(QStringLiteral("本周回顾已开启")) : failureLine(result.error().description);
            if (!result)
                m_defaults->setValue(NotificationService::kWeeklyKey, false);
        } else {
            service->disableWeeklyReviewReminder();
            m_weeklyReviewReminderEnabled = false;
            m_reviewReminderMessage.reset();
        }
        announce();
    }
    co_await refreshNotificationPermission();
}

QCoro::Task<void> AppModel::setMonthlyReviewReminderEnabled(bool on)
{
    QPointer<AppModel> self(this);
    if (NotificationService* service = m_services.notifications->service()) {
        if (on) {
            QCoro::Task<NotificationServiceResult<>> enabling = service->enableMonthlyReviewReminders();
            const NotificationServiceResult<> result = co_await enabling;
            if (!self)
                co_return;
            m_monthlyReviewReminderEnabled = result.has_value();
            m_reviewReminderMessage = result ? LocalizedText(QStringLiteral("本月回顾已开启")) : failureLine(result.error().description);
            if (!result)
                m_defaults->setValue(NotificationService::kMonthlyKey, false);
        } else {
            // Disabling the monthly reminders is awaited, unlike the other three, so the model may
            // be gone afterwards and self is tested in this branch too.
            QCoro::Task<void> disabling = service->disableMonthlyReviewReminders();
            co_await disabling;
            if (!self)
                co_return;
            m_monthlyReviewReminderEnabled = false;
            m_reviewReminderMessage.reset();
        }
        announce();
    }
    co_await refreshNotificationPermission();
}

QCoro::Task<void> AppModel::sendTestNotification()
{
    QPointer<AppModel> self(this);
    if (NotificationService* service = m_services.notifications->service()) {
        QCoro::Task<NotificationServiceResult<>> scheduling = service->scheduleTestReminder();
        const NotificationServiceResult<> result = co_await scheduling;
        if (!self)
            co_return;
        // The test borrows the rest reminder's message field, so its text replaces the on or off
        // line until that field is next written. The rest flag is untouched.
        m_restReminderMessage = result ? LocalizedText(QStringLiteral("测试提醒将在 2 秒后出现")) : failureLine(result.error().description);
        announce();
    }
    co_await refreshNotificationPermission();
}

QCoro::Task<void> AppModel::setReminderSyncEnabled(bool on)
{
    // The switch is stored first because refreshReminders reads it through isReminderSyncEnabled.
    // With an old false still in place, the forced refresh below would clear the lists and return
    // without fetching.
    m_defaults->setValue(ReminderServiceContext::reminderSyncKey, on);
    if (AlarmNotifier* alarms = m_services.notifications->alarms(); alarms && alarms->isStarted())
        alarms->reload();
    if (on) {
        QCoro::Task<void> refreshing = refreshReminders(true);
        co_await refreshing;
    } else {
        clearReminders();
    }
}

} // namespace pinwharf
