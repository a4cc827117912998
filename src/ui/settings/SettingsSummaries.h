#pragma once

#include "model/NotificationPermissionState.h"

#include <QtCore/QString>

#include <optional>

namespace pinwharf {

class AppModel;
class UserDefaults;

/// The quick-capture row's trailing text: "已关闭" (looked up) while the shortcut is off, else the stored
/// shortcut's display text ("右 Ctrl × 2" in every language, "Ctrl+Shift+K").
[[nodiscard]] QString quickCaptureShortcutSummary(const UserDefaults& defaults);

/// The notifications row's trailing text, looked up: "检查中", "未设置", "未允许"; while allowed "已允许" with no
/// reminder on, else "已开启 %lld 项" with the count in the app language's digits; "未找到通知服务" while allowed
/// but no notification server could show one.
[[nodiscard]] QString notificationSummary(NotificationPermissionState state, int enabledReminders,
                                          bool canDisplay = true);
/// The same over the app model's published state; "检查中" without a model.
[[nodiscard]] QString notificationSummary(const AppModel* model);

/// The notification page's status line: the first of the three messages, in this order, that is not one of the
/// switches' routine confirmations (compared whole, after the lookup); none when all are routine.
///   ("本周回顾已开启", "boom", "已关闭") → "boom"     (none, "已关闭", "已开启，每天 20:00 提醒") → none
[[nodiscard]] std::optional<QString> notificationStatusMessage(const std::optional<QString>& reviewMessage,
                                                               const QString& restMessage,
                                                               const QString& dailyMessage);

} // namespace pinwharf
