#pragma once

#include "model/NotificationPermissionState.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcorotask.h>

class QPushButton;

namespace pinwharf {

class AppModel;
class SettingsForm;
class SettingsSecondaryText;
class SettingsSwitchRow;
class SettingsView;
class StatusToastCenter;

/// The permission row's subtitle, looked up: "正在检查通知权限", "开启后可选择回顾时间", "请在系统设置中允许",
/// "已允许发送回顾通知"; "未找到桌面通知服务，通知不会显示" while allowed without a notification server.
[[nodiscard]] QString notificationPermissionSubtitle(NotificationPermissionState state, bool canDisplay = true);

/// What flipping the "允许消息通知" switch to `on` does; the switch itself only ever shows the model's state.
/// On while `unknown` or `notDetermined`: asks for the permission (a failure's text in a toast), then reads
/// the state into the model in every case. On while `denied`, or off while `allowed`: opens the desktop's
/// notification settings, or says in a toast that the desktop manages them when it has none the app can open.
/// Anything else: nothing.
void changeNotificationPermission(AppModel& model, StatusToastCenter& toasts, bool on);
/// The request half, awaited whole (tests await it; the switch lets it run on).
QCoro::Task<void> requestNotificationPermission(QPointer<AppModel> model, QPointer<StatusToastCenter> toasts);

/// "消息通知": the permission switch; while allowed the four reminder switches and "测试提醒"; the status line.
/// Everything shown is the app model's; every switch runs the model's operation and shows its flag. The
/// permission is read again each time the page is shown.
class NotificationSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit NotificationSettingsPage(SettingsView& view, QWidget* parent = nullptr);

    [[nodiscard]] SettingsSwitchRow* permissionRow() const { return m_permission; }
    [[nodiscard]] SettingsSwitchRow* restRow() const { return m_rest; }
    [[nodiscard]] SettingsSwitchRow* dailyRow() const { return m_daily; }
    [[nodiscard]] SettingsSwitchRow* weeklyRow() const { return m_weekly; }
    [[nodiscard]] SettingsSwitchRow* monthlyRow() const { return m_monthly; }
    [[nodiscard]] QPushButton* testButton() const { return m_test; }
    [[nodiscard]] SettingsSecondaryText* statusLine() const { return m_status; }
    [[nodiscard]] SettingsForm* form() const { return m_form; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    SettingsSwitchRow* addReminderRow(const QString& titleKey, const QString& subtitleKey,
                                      QCoro::Task<void> (AppModel::*operation)(bool));
    void refresh();
    void retranslate();

    SettingsView& m_view;
    QPointer<AppModel> m_model;
    SettingsForm* m_form = nullptr;
    SettingsSwitchRow* m_permission = nullptr;
    SettingsSwitchRow* m_rest = nullptr;
    SettingsSwitchRow* m_daily = nullptr;
    SettingsSwitchRow* m_weekly = nullptr;
    SettingsSwitchRow* m_monthly = nullptr;
    QPushButton* m_test = nullptr;
    QWidget* m_testRow = nullptr;
    SettingsSecondaryText* m_status = nullptr;
};

} // namespace pinwharf
