// The notification page, the permission switch and the two summaries of the settings list, over the real
// notification service on a fake notification layer.

#include "GeneralSettingsTestSupport.h"

#include "capture/QuickCaptureShortcut.h"
#include "platform/GlobalKeyMonitor.h"
#include "ui/settings/NotificationSettingsPage.h"
#include "ui/settings/SettingsGeneralRows.h"
#include "ui/settings/SettingsNavigationRow.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsSecondaryText.h"
#include "ui/settings/SettingsSummaries.h"
#include "ui/settings/SettingsSwitch.h"

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Checks what the notification page, its permission switch and the summary rows show as
// permission, reminders and language change. A click runs an operation of the app model, which
// goes through the real notification service to a fake notification layer; the result comes back
// as model state, and the widgets show that state. The fake's fields choose the permission, the
// answer to a request and the errors, and its counters tell what was asked of it. The model has to
// exist before the view, because the view takes its pointer when it is made. Much of the work is
// asynchronous, so tests run the event loop or wait for a condition before they look.
const QString kGeneralLanguageKey = QStringLiteral("Pinwharf.appLanguage");

// Finds the row by its object name, "settingsRow." plus the detail's identifier. A missing row
// gives an empty string, so the caller's comparison fails instead of the test crashing. The cast
// is unchecked: use it only for details whose row carries a summary.
QString summaryOf(SettingsView& view, SettingsDetail detail)
{
    auto* row = view.findChild<SettingsNavigationRow*>(QStringLiteral("settingsRow.") + identifier(detail));
    return row ? static_cast<SettingsSummaryRowContent*>(row->content())->summaryLabel()->text() : QString();
}

// Clicks the toggle itself, so the whole path from mouse event to model operation runs.
void click(SettingsSwitchRow* row) { QTest::mouseClick(row->toggle(), Qt::LeftButton); }

// Holds one notification page over the view of the base fixture.
class NotificationPageTest : public GeneralSettingsTest {
protected:
    // Call makeModel() first, or set the model by hand: the view made here keeps whatever model
    // pointer it is given. Showing the page starts a permission read, and settle() runs the events
    // queued so far. A test that depends on the result still waits for it.
    NotificationSettingsPage& openPage()
    {
        SettingsView& v = makeView();
        page = std::make_unique<NotificationSettingsPage>(v);
        page->show();
        settle();
        return *page;
    }
    ~NotificationPageTest() override { page.reset(); }
    std::unique_ptr<NotificationSettingsPage> page;
};

// The three messages are tried in the order review, rest, daily. Routine confirmations are
// skipped, and nullopt means there is nothing worth a status line.
TEST(NotificationStatusMessage, TheFirstMessageThatIsNotARoutineConfirmation)
{
    const QString weeklyError = QStringLiteral("无法安排本周回顾");
    const QString restError = QStringLiteral("通知权限未开启");
    struct Case {
        std::optional<QString> review;
        QString rest;
        QString daily;
        std::optional<QString> expected;
    };
    // In the first row two errors compete and the earlier one wins. In the second the review text
    // is routine, so the rest error is taken. The fourth shows that confirmations carrying an
    // interval or a time, such as 1 小时 or 20:00, count as routine too.
    const QList<Case> cases{
        {weeklyError, restError, QStringLiteral("已关闭"), weeklyError},
        {QStringLiteral("本周回顾已开启"), restError, QStringLiteral("已关闭"), restError},
        {std::nullopt, QStringLiteral("已关闭"), restError, restError},
        {QStringLiteral("本月回顾已开启"), QStringLiteral("已开启，每隔 1 小时提醒一次"),
         QStringLiteral("已开启，每天 20:00 提醒"), std::nullopt},
        // Compared whole: a routine text with more around it is no routine text.
        {std::nullopt, QStringLiteral("已关闭。"), QStringLiteral("已关闭"), QStringLiteral("已关闭。")},
        {std::nullopt, QStringLiteral("测试提醒将在 2 秒后出现"), QStringLiteral("已关闭"),
         QStringLiteral("测试提醒将在 2 秒后出现")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest.toStdString());
        EXPECT_EQ(notificationStatusMessage(c.review, c.rest, c.daily), c.expected);
    }
}

TEST_F(GeneralSettingsTest, SummariesFollowTheSettingsAndTheModelInEveryLanguage)
{
    // The count is passed as 3 and still doesn't show: an unknown permission comes before any
    // number of reminders.
    EXPECT_EQ(notificationSummary(NotificationPermissionState::unknown, 3), QStringLiteral("检查中"));
    EXPECT_EQ(notificationSummary(NotificationPermissionState::notDetermined, 0), QStringLiteral("未设置"));

    // Stored switches do not count while the permission is refused.
    for (const QString& key : {NotificationService::kHourlyKey, NotificationService::kWeeklyKey})
        defaults.setValue(key, true);
    center.status = NotificationAuthorizationStatus::denied;
    AppModel& m = makeModel();
    SettingsView& v = makeView();
    // Nothing has read the permission yet, so the model is still at unknown although the fake
    // already says denied.
    EXPECT_EQ(summaryOf(v, SettingsDetail::notifications), QStringLiteral("检查中"));
    readPermission();
    // Two switches are stored as on, yet the row names the refusal and not a count of 2.
    EXPECT_EQ(summaryOf(v, SettingsDetail::notifications), QStringLiteral("未允许"));

    center.status = NotificationAuthorizationStatus::authorized;
    // There is no readPermission() after the change to authorized. The operations themselves have
    // to bring the model's permission up to date, or the row would still read 未允许.
    QCoro::waitFor(m.setRestRemindersEnabled(false));
    QCoro::waitFor(m.setWeeklyReviewReminderEnabled(false));
    EXPECT_EQ(summaryOf(v, SettingsDetail::notifications), QStringLiteral("已允许"));
    // Weekly and monthly are on and rest is off, which gives the 2 in the summary. With none on,
    // the row only said that notifications are allowed.
    QCoro::waitFor(m.setWeeklyReviewReminderEnabled(true));
    QCoro::waitFor(m.setMonthlyReviewReminderEnabled(true));
    EXPECT_EQ(summaryOf(v, SettingsDetail::notifications), QStringLiteral("已开启 2 项"));

    EXPECT_EQ(summaryOf(v, SettingsDetail::quickCapture), QStringLiteral("右 Ctrl × 2"));
    // A recorded combination is shown as its key names. The row that is already there has to pick
    // up the write.
    defaults.setValue(QStringLiteral("Pinwharf.quickCaptureShortcut"),
                      QuickCaptureShortcut::keyCombination(45, KeyModifierFlags::ctrl | KeyModifierFlags::shift, QStringLiteral("K")).storageValue());
    EXPECT_EQ(summaryOf(v, SettingsDetail::quickCapture), QStringLiteral("Ctrl+Shift+K"));
    // Off hides the shortcut's name, though the recorded combination stays stored.
    defaults.setValue(QStringLiteral("Pinwharf.quickCaptureShortcutEnabled"), false);
    EXPECT_EQ(summaryOf(v, SettingsDetail::quickCapture), QStringLiteral("已关闭"));

    // Only the language changes here. The same state, two reminders on and the shortcut off, must
    // come out in English in rows that already exist.
    defaults.setValue(kGeneralLanguageKey, QStringLiteral("en"));
    EXPECT_EQ(summaryOf(v, SettingsDetail::notifications), QStringLiteral("2 On"));
    EXPECT_EQ(summaryOf(v, SettingsDetail::quickCapture), QStringLiteral("Off"));
    // Without a stored shortcut the row falls back to the default, this time with its English
    // name.
    defaults.removeValue(QStringLiteral("Pinwharf.quickCaptureShortcut"));
    defaults.setValue(QStringLiteral("Pinwharf.quickCaptureShortcutEnabled"), true);
    EXPECT_EQ(summaryOf(v, SettingsDetail::quickCapture), QStringLiteral("Right Ctrl × 2"));
    defaults.removeValue(kGeneralLanguageKey);
}

TEST_F(GeneralSettingsTest, ShowingTheRootPageReadsThePermission)
{
    AppModel& m = makeModel();
    SettingsView& v = makeView();
    // Making the view must not read the permission. Checked first, so that the change below can
    // only come from show().
    ASSERT_EQ(m.restNotificationPermissionState(), NotificationPermissionState::unknown);
    v.show();
    // The read is asynchronous, so the state arrives some events after show().
    EXPECT_TRUE(waitUntil([&] { return m.restNotificationPermissionState() == NotificationPermissionState::allowed; }));
    EXPECT_EQ(summaryOf(v, SettingsDetail::notifications), QStringLiteral("已允许"));
}

// The switch shows the state and never the click; its change asks, opens the settings or does nothing.
TEST_F(NotificationPageTest, PermissionSwitchAsksOpensTheSettingsOrDoesNothing)
{
    AppModel& m = makeModel();
    // status and answer set up the fake; requests and settingsOpened are the calls one click may
    // cause; after is the state the model must end in, and toast the message on screen, if any.
    struct Case {
        const char* name;
        NotificationAuthorizationStatus status;
        std::expected<bool, NotificationCenterError> answer;
        int requests;
        int settingsOpened;
        NotificationPermissionState after;
        std::optional<QString> toast;
    };
    // The last two rows carry an answer that must go unused: once the user has decided, a click
    // opens the system settings and asks for nothing, hence 0 requests and 1 opening.
    const QList<Case> cases{
        {"not determined, granted", NotificationAuthorizationStatus::notDetermined, true, 1, 0,
         NotificationPermissionState::allowed, std::nullopt},
        {"not determined, refused", NotificationAuthorizationStatus::notDetermined, false, 1, 0,
         NotificationPermissionState::notDetermined, std::nullopt},
        {"request fails", NotificationAuthorizationStatus::notDetermined,
         std::unexpected(NotificationCenterError{QStringLiteral("通知服务不可用")}), 1, 0,
         NotificationPermissionState::notDetermined, QStringLiteral("通知服务不可用")},
        {"denied", NotificationAuthorizationStatus::denied, true, 0, 1, NotificationPermissionState::denied,
         std::nullopt},
        {"allowed, switched off", NotificationAuthorizationStatus::authorized, true, 0, 1,
         NotificationPermissionState::allowed, std::nullopt},
    };
    // One page serves all cases, so each round has to undo what the last one left behind: the
    // counters, the toast and the permission the model knows.
    NotificationSettingsPage& p = openPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        center.status = c.status;
        center.requestAnswer = c.answer;
        center.authorizationRequests = 0;
        center.settingsOpened = 0;
        toasts.show(std::nullopt);
        // Setting the fake's status tells the model nothing. Without this read the click would act
        // on the state of the previous case.
        readPermission();
        // Taken before the click, to show that the switch starts from the permission: on for
        // authorized, off for both other states.
        const bool wasOn = p.permissionRow()->toggle()->isChecked();
        EXPECT_EQ(wasOn, c.status == NotificationAuthorizationStatus::authorized);
        click(p.permissionRow());
        settle();
        EXPECT_EQ(center.authorizationRequests, c.requests);
        EXPECT_EQ(center.settingsOpened, c.settingsOpened);
        EXPECT_EQ(m.restNotificationPermissionState(), c.after);
        // Only the state moves it: denied stays off, a refused request too, allowed stays on.
        EXPECT_EQ(p.permissionRow()->toggle()->isChecked(), c.after == NotificationPermissionState::allowed);
        EXPECT_EQ(toasts.currentMessage(), c.toast);
    }
}

TEST_F(NotificationPageTest, DeniedHidesTheRemindersButKeepsAnOldError)
{
    AppModel& m = makeModel();
    center.addError = NotificationCenterError{QStringLiteral("通知队列已满")};
    // The failure has to happen before the permission is denied, so that a genuine scheduling
    // error is already in the model when the page opens.
    QCoro::waitFor(m.setWeeklyReviewReminderEnabled(true));
    center.status = NotificationAuthorizationStatus::denied;
    NotificationSettingsPage& p = openPage();
    // Showing the page read the permission.
    ASSERT_TRUE(waitUntil([&] { return m.restNotificationPermissionState() == NotificationPermissionState::denied; }));
    EXPECT_FALSE(p.permissionRow()->toggle()->isChecked());
    EXPECT_EQ(p.permissionRow()->label()->subtitleLabel()->text(), QStringLiteral("请在系统设置中允许"));
    // Visibility is asked relative to the page, so a row counts as hidden only when it, or
    // something between it and the page, is hidden.
    for (SettingsSwitchRow* row : {p.restRow(), p.dailyRow(), p.weeklyRow(), p.monthlyRow()})
        EXPECT_FALSE(row->isVisibleTo(&p));
    EXPECT_FALSE(p.testButton()->isVisibleTo(&p));
    EXPECT_TRUE(p.statusLine()->isVisibleTo(&p));
    EXPECT_EQ(p.statusLine()->text(), QStringLiteral("通知队列已满"));
}

TEST_F(NotificationPageTest, SwitchesAndTheTestButtonShowTheOutcomeOfTheRealOperations)
{
    AppModel& m = makeModel();
    NotificationSettingsPage& p = openPage();
    // The reminder rows appear only once the permission read started by show() has come back as
    // allowed.
    ASSERT_TRUE(waitUntil([&] { return p.weeklyRow()->isVisibleTo(&p); }));
    EXPECT_EQ(p.permissionRow()->label()->subtitleLabel()->text(), QStringLiteral("已允许发送回顾通知"));
    EXPECT_FALSE(p.statusLine()->isVisibleTo(&p)) << "routine texts only";

    // Scheduling fails: the switch goes back to off and the error is the status line.
    center.addError = NotificationCenterError{QStringLiteral("通知队列已满")};
    click(p.weeklyRow());
    settle();
    // Both the model's flag and the switch are checked: a switch left on would promise a reminder
    // that was never scheduled.
    EXPECT_FALSE(m.weeklyReviewReminderEnabled());
    EXPECT_FALSE(p.weeklyRow()->toggle()->isChecked());
    EXPECT_EQ(p.statusLine()->text(), QStringLiteral("通知队列已满"));

    // Turning the monthly review off clears the shared line, the old weekly error with it.
    center.addError.reset();
    // This click turns the monthly reminder on. Its success message replaces the weekly error,
    // because both share one message, and being routine it hides the line.
    click(p.monthlyRow());
    settle();
    ASSERT_TRUE(p.monthlyRow()->toggle()->isChecked());
    EXPECT_FALSE(p.statusLine()->isVisibleTo(&p));
    // Brings the weekly error back while monthly is on, so the next click on monthly is a
    // switch-off with an error on display.
    center.addError = NotificationCenterError{QStringLiteral("通知队列已满")};
    click(p.weeklyRow());
    settle();
    ASSERT_EQ(p.statusLine()->text(), QStringLiteral("通知队列已满"));
    click(p.monthlyRow());
    settle();
    EXPECT_FALSE(p.monthlyRow()->toggle()->isChecked());
    // The message is gone from the model itself, not just filtered out as routine. addError is
    // still set, so switching off must succeed even while adding fails.
    EXPECT_EQ(m.reviewReminderMessage(), std::nullopt);
    EXPECT_FALSE(p.statusLine()->isVisibleTo(&p));

    // The test confirmation shows whether the rest reminder is on or off, until the rest switch replaces it.
    center.addError.reset();
    // The confirmation isn't one of the routine texts, so it shows in the status line, and the
    // fake must hold the matching pending notification.
    QTest::mouseClick(p.testButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(center.pendingIdentifiers().contains(NotificationService::kTestReminderIdentifier));
    EXPECT_EQ(p.statusLine()->text(), QStringLiteral("测试提醒将在 2 秒后出现"));
    // Switching rest on overwrites the test confirmation with a routine text, which hides the line
    // again.
    click(p.restRow());
    settle();
    EXPECT_TRUE(p.restRow()->toggle()->isChecked());
    EXPECT_FALSE(p.statusLine()->isVisibleTo(&p));
    EXPECT_EQ(p.testButton()->toolTip(), plainTextToolTip(QStringLiteral("2 秒后发一条测试通知")));
}

// Allowed, but no notification server runs: both places that show the state say so, and the test says at once
// that nothing would appear instead of promising it in 2 seconds.
TEST_F(NotificationPageTest, WithoutANotificationServerTheStateAndTheTestSaySo)
{
    // Permission and display are separate: the fake still grants the first while nothing can be
    // shown.
    center.displayAvailable = false;
    makeModel();
    // The page makes the view the summary row lives in.
    NotificationSettingsPage& p = openPage();
    SettingsView& v = *view;
    readPermission();
    EXPECT_EQ(summaryOf(v, SettingsDetail::notifications), QStringLiteral("未找到通知服务"));
    ASSERT_TRUE(waitUntil([&] { return p.testButton()->isVisibleTo(&p); }));
    EXPECT_TRUE(p.permissionRow()->toggle()->isChecked()) << "the permission itself is granted";
    EXPECT_EQ(p.permissionRow()->label()->subtitleLabel()->text(), QStringLiteral("未找到桌面通知服务，通知不会显示"));
    QTest::mouseClick(p.testButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(waitUntil([&] { return p.statusLine()->isVisibleTo(&p); }));
    EXPECT_EQ(p.statusLine()->text(), QStringLiteral("未找到桌面通知服务，测试提醒无法显示。"));
    // The test is turned down before it is queued, so no notification is left pending that could
    // turn up later.
    EXPECT_FALSE(center.pendingIdentifiers().contains(NotificationService::kTestReminderIdentifier));

    // A server turns up: the next read of the state shows the plain permission again.
    center.displayAvailable = true;
    // The fake doesn't announce the change, so the texts stay as they were until the permission is
    // read again.
    readPermission();
    EXPECT_EQ(summaryOf(v, SettingsDetail::notifications), QStringLiteral("已允许"));
    EXPECT_EQ(p.permissionRow()->label()->subtitleLabel()->text(), QStringLiteral("已允许发送回顾通知"));
}

// Off while allowed on a desktop whose notification settings the app cannot open: a toast says where they are.
TEST_F(NotificationPageTest, WithoutDesktopSettingsToOpenAToastSaysTheDesktopManagesThem)
{
    makeModel();
    NotificationSettingsPage& p = openPage();
    // The switch must be on before the click. From off, the click would stand for another request
    // than switching off.
    ASSERT_TRUE(waitUntil([&] { return p.permissionRow()->toggle()->isChecked(); }));
    center.hasSettings = false;
    click(p.permissionRow());
    settle();
    // The fake counts the attempt even though there is nothing to open, so the second click below
    // brings the total to 2.
    EXPECT_EQ(center.settingsOpened, 1);
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("消息通知由桌面环境管理，请在桌面的设置中调整。"));
    EXPECT_TRUE(p.permissionRow()->toggle()->isChecked());

    center.hasSettings = true;
    // Clears the first toast, so that nullopt at the end proves the second click raised none.
    toasts.show(std::nullopt);
    click(p.permissionRow());
    settle();
    EXPECT_EQ(center.settingsOpened, 2);
    EXPECT_EQ(toasts.currentMessage(), std::nullopt) << "the desktop's settings opened";
}

TEST_F(NotificationPageTest, WithoutANotificationServiceASwitchShowsTheModelsFlag)
{
    // Allowed, but nothing can schedule: the click runs the operation, which leaves the flag off.
    struct AllowedAccess final : NotificationAccess {
        // Answers at once, without awaiting anything. Nothing else is overridden, so scheduling is
        // left to what NotificationAccess does by default.
        QCoro::Task<NotificationPermissionState> permissionState() override
        {
            co_return NotificationPermissionState::allowed;
        }
    };
    // Built by hand because makeModel() would connect the real service. The model goes into the
    // fixture's member, where openPage() finds it.
    AppModel::Environment allowedEnv;
    allowedEnv.clock = &clock;
    allowedEnv.noteStore = store.get();
    allowedEnv.defaults = &defaults;
    allowedEnv.toasts = &toasts;
    allowedEnv.services.notifications = std::make_shared<AllowedAccess>();
    model = std::make_unique<AppModel>(std::move(allowedEnv));
    NotificationSettingsPage& p = openPage();
    ASSERT_TRUE(waitUntil([&] { return p.dailyRow()->isVisibleTo(&p); }));
    click(p.dailyRow());
    // Looked at twice, right after the click and again after the events have run, so the switch
    // may neither stay on until the operation ends nor turn on afterwards.
    EXPECT_FALSE(p.dailyRow()->toggle()->isChecked());
    settle();
    EXPECT_FALSE(p.dailyRow()->toggle()->isChecked());
}

} // namespace
