/*
 * Shows the notification permission, the four reminder switches, a test button and a status line,
 * all taken from the application model. Control runs one way: a click first puts the switch back
 * to the model's value, then starts an operation, and the model's stateChanged signal brings the
 * result in through refresh(). Operations are detached coroutines, so the page doesn't wait for
 * them. The permission switch either asks for permission or leads to the system's settings,
 * depending on the current state.
 */
#include "ui/settings/NotificationSettingsPage.h"

#include "app/AppModel.h"
#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "reminders/NotificationService.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsGeneralRows.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsSecondaryText.h"
#include "ui/settings/SettingsSummaries.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

// Returns the source text without looking up a translation. A missing display service matters only
// once permission is granted: allowed without display gives the "not found" text, while denied
// without display still gives the denied one.
QString notificationPermissionSubtitle(NotificationPermissionState state, bool canDisplay)
{
    if (state == NotificationPermissionState::allowed && !canDisplay)
        return QStringLiteral("未找到桌面通知服务，通知不会显示");
    switch (state) {
    case NotificationPermissionState::unknown: return QStringLiteral("正在检查通知权限");
    case NotificationPermissionState::notDetermined: return QStringLiteral("开启后可选择回顾时间");
    case NotificationPermissionState::denied: return QStringLiteral("请在系统设置中允许");
    case NotificationPermissionState::allowed: return QStringLiteral("已允许发送回顾通知");
    }
    return {};
}

// Asks for permission, then has the model read the state again. The pointers are passed by value
// as QPointers because model and toasts may both be destroyed while the coroutine waits. Without a
// service the question is skipped, but the state is still read.
QCoro::Task<void> requestNotificationPermission(QPointer<AppModel> model, QPointer<StatusToastCenter> toasts)
{
    if (!model)
        co_return;
    if (NotificationService* service = model->services().notifications->service()) {
        QCoro::Task<std::expected<bool, NotificationCenterError>> asking = service->center().requestAuthorization();
        const std::expected<bool, NotificationCenterError> answer = co_await asking;
        // Whether it was granted shows in the state read below.
        if (!answer && toasts)
            toasts->show(answer.error().message);
    }
    // Checked a second time because the wait for the user's answer may have outlasted the model.
    if (!model)
        co_return;
    QCoro::Task<void> reading = model->refreshNotificationPermission();
    co_await reading;
}

// Turning on while unknown or undecided asks the user; turning on while denied, or off while
// allowed, opens the system's settings. The other pairs, such as on while already allowed, need no
// action.
void changeNotificationPermission(AppModel& model, StatusToastCenter& toasts, bool on)
{
    const NotificationPermissionState state = model.restNotificationPermissionState();
    NotificationService* service = model.services().notifications->service();
    if (on && (state == NotificationPermissionState::unknown || state == NotificationPermissionState::notDetermined)) {
        detach(requestNotificationPermission(&model, &toasts));
    } else if ((on && state == NotificationPermissionState::denied)
               || (!on && state == NotificationPermissionState::allowed)) {
        // The app cannot withdraw a granted permission itself.
        if (service && !service->openNotificationSettings())
            toasts.show(L(QStringLiteral("消息通知由桌面环境管理，请在桌面的设置中调整。")));
    }
}

NotificationSettingsPage::NotificationSettingsPage(SettingsView& view, QWidget* parent)
    : QWidget(parent), m_view(view), m_model(view.environment().appModel)
{
    setObjectName(QStringLiteral("notificationSettingsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);
    SettingsFormSection* section =
        m_form->addSection(std::nullopt, QStringLiteral("回顾通知只在设备本地安排；点击通知会直接打开时间回顾。"));

    m_permission = new SettingsSwitchRow(new SettingsRowLabel(QString(), QStringLiteral("允许消息通知"),
                                                              notificationPermissionSubtitle(NotificationPermissionState::unknown)));
    m_permission->setObjectName(QStringLiteral("notificationPermissionRow"));
    section->addRow(m_permission);
    // Qt has already flipped the switch when `clicked` arrives, so refresh() must come first to
    // undo that. It uses setChecked(), which emits no `clicked`, so this handler isn't entered
    // again.
    connect(m_permission->toggle(), &QAbstractButton::clicked, this, [this](bool on) {
        // The switch shows the state, never the click.
        refresh();
        if (m_model)
            changeNotificationPermission(*m_model, *m_view.environment().toasts, on);
    });

    m_rest = addReminderRow(QStringLiteral("每小时休息提醒"), QStringLiteral("每隔 1 小时提醒你起来活动"),
                            &AppModel::setRestRemindersEnabled);
    m_daily = addReminderRow(QStringLiteral("本日回顾"), QStringLiteral("每天 20:00"),
                             &AppModel::setDailyReviewReminderEnabled);
    m_weekly = addReminderRow(QStringLiteral("本周回顾"), QStringLiteral("每周日 20:00"),
                              &AppModel::setWeeklyReviewReminderEnabled);
    m_monthly = addReminderRow(QStringLiteral("本月回顾"), QStringLiteral("每月最后一个工作日 20:00"),
                               &AppModel::setMonthlyReviewReminderEnabled);
    // addReminderRow() only creates and connects a row; its place in the section is set here.
    for (SettingsSwitchRow* row : {m_rest, m_daily, m_weekly, m_monthly})
        section->addRow(row);

    // A wrapper lets refresh() hide the test button together with its row.
    m_testRow = new QWidget;
    auto* testLayout = new QHBoxLayout(m_testRow);
    testLayout->setContentsMargins(0, 0, 0, 0);
    m_test = new QPushButton(m_testRow);
    m_test->setObjectName(QStringLiteral("testNotificationButton"));
    m_test->setCursor(Qt::PointingHandCursor);
    testLayout->addWidget(m_test);
    testLayout->addStretch(1);
    section->addRow(m_testRow);
    connect(m_test, &QPushButton::clicked, this, [this] {
        if (m_model)
            detach(m_model->sendTestNotification());
    });

    m_status = new SettingsSecondaryText(TextStyle::footnote);
    m_status->setObjectName(QStringLiteral("notificationStatusLine"));
    m_status->setWordWrap(true);
    // Lets the user select a message with the mouse, for instance to copy an error.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    section->addRow(m_status);

    // Brings finished operations back to the page. Without a model the permission stays unknown,
    // so the reminder and test rows remain hidden.
    if (m_model)
        connect(m_model, &AppModel::stateChanged, this, &NotificationSettingsPage::refresh);
    retranslate();
    refresh();
}

// The setter is passed as a member function pointer, so the four reminders share one handler.
// Clicking a switch that is off turns it on, refresh() turns it off again, and it goes on for good
// once the model holds the new value and emits stateChanged.
SettingsSwitchRow* NotificationSettingsPage::addReminderRow(const QString& titleKey, const QString& subtitleKey,
                                                            QCoro::Task<void> (AppModel::*operation)(bool))
{
    auto* row = new SettingsSwitchRow(new SettingsRowLabel(QString(), titleKey, subtitleKey));
    connect(row->toggle(), &QAbstractButton::clicked, this, [this, operation](bool on) {
        refresh();
        // Runs to its end: a later click starts its own run and cancels nothing.
        if (m_model)
            detach(((*m_model).*operation)(on));
    });
    return row;
}

// Copies the model's state into the widgets and never writes back. The click handlers listen to
// `clicked`, which setChecked() doesn't emit, so no operation is started from here.
void NotificationSettingsPage::refresh()
{
    const AppModel* model = m_model.data();
    const NotificationPermissionState state =
        model ? model->restNotificationPermissionState() : NotificationPermissionState::unknown;
    const bool allowed = state == NotificationPermissionState::allowed;
    m_permission->toggle()->setChecked(allowed);
    const NotificationService* service = model ? model->services().notifications->service() : nullptr;
    // A missing service counts as able to display, so the "not found" text appears only when an
    // existing service reports that it can't.
    m_permission->label()->setSubtitle(notificationPermissionSubtitle(state, !service || service->couldDisplayNotifications()));
    if (model) {
        m_rest->toggle()->setChecked(model->restRemindersEnabled());
        m_daily->toggle()->setChecked(model->dailyReviewReminderEnabled());
        m_weekly->toggle()->setChecked(model->weeklyReviewReminderEnabled());
        m_monthly->toggle()->setChecked(model->monthlyReviewReminderEnabled());
    }
    // Only visibility changes: a reminder that is on stays on in the model while its row is
    // hidden.
    for (QWidget* row : {static_cast<QWidget*>(m_rest), static_cast<QWidget*>(m_daily),
                         static_cast<QWidget*>(m_weekly), static_cast<QWidget*>(m_monthly), m_testRow})
        row->setVisible(allowed);

    // The model's three messages are reduced to one optional text; without one, the line is
    // emptied and hidden.
    const std::optional<QString> message =
        model ? notificationStatusMessage(model->reviewReminderMessage(), model->restReminderMessage(),
                                          model->dailyReviewReminderMessage())
              : std::nullopt;
    m_status->setText(message.value_or(QString()));
    m_status->setVisible(message.has_value());
}

void NotificationSettingsPage::retranslate()
{
    m_test->setText(L(QStringLiteral("测试提醒")));
    m_test->setToolTip(plainTextToolTip(L(QStringLiteral("2 秒后发一条测试通知"))));
    // The icon is made in the scheme's primary colour and doesn't follow the palette by itself,
    // which is why changeEvent() also comes here on a palette change.
    m_test->setIcon(symbolIcon(QStringLiteral("bell.and.waves.left.and.right"),
                               schemeColors(colorSchemeOf(window())).primary));
    // The routine texts are compared after the lookup.
    refresh();
}

void NotificationSettingsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
}

void NotificationSettingsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Permission can be changed outside the application, so it is checked again each time the
    // application shows the page. Shows caused by the window system, such as restoring a minimized
    // window, are left out.
    if (!event->spontaneous())
        refreshNotificationPermission(m_view);
}

} // namespace pinwharf
