/*
 * Turns stored settings and the model's state into the short texts beside the settings rows, and
 * picks the one notification message worth showing. The functions change nothing and look texts up
 * at each call, so a caller gets the current language by asking again.
 */
#include "ui/settings/SettingsSummaries.h"

#include "app/AppModel.h"
#include "app/SettingKey.h"
#include "capture/QuickCaptureShortcut.h"
#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"
#include "reminders/NotificationService.h"
#include "ui/design/DesignSystem.h"

#include <array>

namespace pinwharf {

// The switch is checked first: while it is off, the stored shortcut is not even parsed.
QString quickCaptureShortcutSummary(const UserDefaults& defaults)
{
    if (!readBoolSetting(defaults, QString::fromLatin1(SettingKeys::quickCaptureShortcutEnabled)))
        return L(QStringLiteral("已关闭"));
    return QuickCaptureShortcut::parse(readTextSetting(defaults, QString::fromLatin1(SettingKeys::quickCaptureShortcut)))
        .displayText();
}

// Permission decides first, then whether anything can display, then the count. Allowed with a
// working display gives "已允许" for 0 reminders and fills the placeholder with 3 for three, written
// in the app language's number format.
QString notificationSummary(NotificationPermissionState state, int enabledReminders, bool canDisplay)
{
    switch (state) {
    case NotificationPermissionState::unknown:
        return L(QStringLiteral("检查中"));
    case NotificationPermissionState::notDetermined:
        return L(QStringLiteral("未设置"));
    case NotificationPermissionState::denied:
        return L(QStringLiteral("未允许"));
    case NotificationPermissionState::allowed:
        break;
    }
    // Allowed means nothing while no server shows them.
    if (!canDisplay)
        return L(QStringLiteral("未找到通知服务"));
    if (enabledReminders == 0)
        return L(QStringLiteral("已允许"));
    return fillPlaceholders(L(QStringLiteral("已开启 %lld 项")),
                            {AppLanguage::current().locale().toString(qint64(enabledReminders))});
}

// Without a model the permission is unknown, so the text is "检查中" and the count of 0 plays no
// part.
QString notificationSummary(const AppModel* model)
{
    if (!model)
        return notificationSummary(NotificationPermissionState::unknown, 0);
    // Each switch adds 0 or 1, so the count runs from 0 to 4; daily review and rest reminders
    // alone give 2.
    const int count = int(model->dailyReviewReminderEnabled()) + int(model->weeklyReviewReminderEnabled())
                      + int(model->monthlyReviewReminderEnabled()) + int(model->restRemindersEnabled());
    const NotificationService* service = model->services().notifications->service();
    // A missing service counts as able to display, so the text does not report a missing server on
    // that ground.
    return notificationSummary(model->restNotificationPermissionState(), count,
                               !service || service->couldDisplayNotifications());
}

std::optional<QString> notificationStatusMessage(const std::optional<QString>& reviewMessage,
                                                 const QString& restMessage, const QString& dailyMessage)
{
    // Holds keys rather than translations: the static array is built once, while the lookup at
    // each comparison follows the language.
    static const std::array<QString, 5> kRoutine{
        QStringLiteral("已关闭"), QStringLiteral("已开启，每隔 1 小时提醒一次"), QStringLiteral("已开启，每天 20:00 提醒"),
        QStringLiteral("本周回顾已开启"), QStringLiteral("本月回顾已开启")};
    const auto isRoutine = [](const QString& text) {
        for (const QString& key : kRoutine)
            if (text == L(key))
                return true;
        return false;
    };
    // The order is the priority: review, then rest, then daily. With no review message, "已关闭" for
    // rest and an error for daily, the first two are passed over and the error is returned.
    for (const std::optional<QString>& candidate :
         {reviewMessage, std::optional<QString>(restMessage), std::optional<QString>(dailyMessage)}) {
        if (candidate && !isRoutine(*candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace pinwharf
