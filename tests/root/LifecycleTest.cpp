/*
 * Moves the root view between its active and inactive phases and checks what that sets off: the
 * delayed update check and its alert, the pending tab from the group defaults, the activation
 * refresh and the foreground services. It also covers the review notification and the copying of
 * the language. Time is a fixture clock that the tests advance by hand, so the one-second wait
 * takes no real time. The fake update service answers with whatever offer() stored, which must
 * happen before the clock reaches the check.
 */
#include "RootTestSupport.h"

#include "app/SettingKey.h"
#include "platform/AppGroup.h"
#include "platform/FakeNotificationCenter.h"
#include "reminders/NotificationService.h"
#include "ui/design/ExternalUrl.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

class Lifecycle : public ::testing::Test {
protected:
    RootFixture f;
    const AppUpdate important{QStringLiteral("3.1"), QStringLiteral("31"), std::nullopt,
                              QUrl(QStringLiteral("https://example.com/download")), true};

    // Only sets the answer to the next check; no prompt appears until the view has run one.
    void offer(const AppUpdate& update)
    {
        f.updates->result = {AppUpdateService::CheckResultKind::available, update};
    }
};

TEST_F(Lifecycle, UpdateCheckRunsOneSecondAfterActivation)
{
    auto view = f.makeView();
    view->show();
    offer(important);
    view->setScenePhaseActive(true);
    // 0.99 seconds must not be enough; the further 0.01 completes the second.
    f.clock.advance(0.99);
    EXPECT_TRUE(f.updates->checks.isEmpty());
    f.clock.advance(0.01);
    EXPECT_EQ(f.updates->checks, QList<bool>{false});
    EXPECT_EQ(f.updates->prompt(), important);
    ASSERT_TRUE(view->updateAlert());
}

TEST_F(Lifecycle, QuickActiveInactiveActiveRestartsTheWait)
{
    auto view = f.makeView();
    view->show();
    offer(important);
    view->setScenePhaseActive(true);
    f.clock.advance(0.6);
    view->setScenePhaseActive(false);
    // Active for 0.6 and inactive for 0.6 makes 1.2 seconds, so a wait that ran on while inactive
    // would have checked by now.
    f.clock.advance(0.6);
    EXPECT_TRUE(f.updates->checks.isEmpty());
    view->setScenePhaseActive(true);
    // Had the first 0.6 seconds been kept, the check would come after another 0.4. It must take
    // the full second again: 0.9 is too early, 0.1 more is due.
    f.clock.advance(0.9);
    EXPECT_TRUE(f.updates->checks.isEmpty());
    f.clock.advance(0.1);
    EXPECT_EQ(f.updates->checks.size(), 1);
}

TEST_F(Lifecycle, OnlyAnImportantUnremindedUpdatePrompts)
{
    auto view = f.makeView();
    view->show();
    AppUpdate minor = important;
    minor.important = false;
    offer(minor);
    view->setScenePhaseActive(true);
    f.clock.advance(1);
    EXPECT_EQ(f.updates->checks.size(), 1);
    EXPECT_FALSE(f.updates->prompt());

    // This time the update is important but its version is already marked, so the check runs and
    // still gives no prompt.
    f.updates->markReminded(important);
    offer(important);
    // Leaving the active phase and coming back starts a new wait, which brings the number of
    // checks to 2.
    view->setScenePhaseActive(false);
    view->setScenePhaseActive(true);
    f.clock.advance(1);
    EXPECT_EQ(f.updates->checks.size(), 2);
    EXPECT_FALSE(f.updates->prompt());
}

TEST_F(Lifecycle, EveryWayOfClosingTheAlertMarksTheUpdateReminded)
{
    // The opener is replaced so that the update button starts no browser. The replacement holds
    // for the whole process and is taken back after the loop.
    setExternalUrlOpenerForTesting([](const QUrl&) { return true; });
    for (const char* how : {"later", "now", "escape"}) {
        SCOPED_TRACE(how);
        // Each way of closing gets a fresh fixture, because a version marked as reminded in one
        // round would hide the prompt in the next.
        RootFixture fx;
        auto view = fx.makeView();
        view->show();
        fx.updates->setPrompt(important);
        QMessageBox* alert = view->updateAlert();
        ASSERT_TRUE(alert);
        const QString label = QString::fromUtf8(how) == QLatin1String("now") ? QStringLiteral("立即更新")
                                                                             : QStringLiteral("稍后");
        if (QString::fromUtf8(how) == QLatin1String("escape")) {
            // QDialog answers the Escape key with reject(), so this takes the same path without a
            // key event. The label chosen above is not used in this case.
            alert->reject();
        } else {
            for (QAbstractButton* button : alert->buttons())
                if (button->text() == label)
                    button->click();
        }
        // Lets work queued by the closing alert run before the prompt is read.
        QCoreApplication::processEvents();
        EXPECT_FALSE(fx.updates->prompt());
        EXPECT_TRUE(fx.updates->hasRemindedVersion(important));

        // Reactivating offers it no more.
        fx.updates->result = {AppUpdateService::CheckResultKind::available, important};
        view->setScenePhaseActive(true);
        fx.clock.advance(1);
        EXPECT_FALSE(fx.updates->prompt());
    }
    setExternalUrlOpenerForTesting({});
}

TEST_F(Lifecycle, ActivationConsumesAKnownPendingTabAndStartsTheRefresh)
{
    auto view = f.makeView();
    view->show();
    const QString key = QString::fromLatin1(kPendingTabKey);
    // Tab names are matched exactly, so the capital letter makes this an unknown value: it is
    // neither followed nor removed.
    f.group.setValue(key, QStringLiteral("Today"));
    view->setScenePhaseActive(true);
    EXPECT_EQ(f.group.stringValue(key), QStringLiteral("Today")) << "an unknown value stays";
    EXPECT_EQ(view->currentTab(), AppTab::today);
    EXPECT_EQ(f.activationRefreshes, 1) << "started even while the notes are still loading";

    // A known value waits in the group defaults until the next activation, which follows it and
    // removes the key.
    f.group.setValue(key, QStringLiteral("memory"));
    view->setScenePhaseActive(false);
    EXPECT_EQ(view->currentTab(), AppTab::today) << "going inactive changes nothing";
    view->setScenePhaseActive(true);
    EXPECT_EQ(view->currentTab(), AppTab::memory);
    EXPECT_FALSE(f.group.contains(key));
    EXPECT_EQ(f.activationRefreshes, 2);
}

TEST_F(Lifecycle, ForegroundServicesFollowEveryPhaseChange)
{
    auto view = f.makeView();
    view->show();
    view->setScenePhaseActive(true);
    view->setScenePhaseActive(false);
    // The leading false comes from creating and showing the view, before the first activation; the
    // other two follow the calls above.
    EXPECT_EQ(f.foreground->agentCalls, (QList<bool>{false, true, false}));
    EXPECT_EQ(f.foreground->profileCalls, (QList<bool>{false, true, false}));
}

TEST_F(Lifecycle, ReviewSignalGoesToTodayThenToAPendingTab)
{
    auto view = f.makeView();
    view->selectTab(AppTab::notes);
    view->handleMemoryReviewNavigationRequested();
    EXPECT_EQ(view->currentTab(), AppTab::today);
    // Without a pending tab the signal leads to today; with one, the pending tab wins.
    f.group.setValue(QString::fromLatin1(kPendingTabKey), QStringLiteral("memory"));
    view->handleMemoryReviewNavigationRequested();
    EXPECT_EQ(view->currentTab(), AppTab::memory);
}

TEST_F(Lifecycle, TappedReviewNotificationBringsTheWindowToToday)
{
    FakeNotificationCenter center;
    // The service gets the same group defaults that the view reads its pending tab from, so the
    // two can pass a tab along through them.
    NotificationService service(center, f.defaults, f.clock, [this] { return &f.group; });
    auto view = f.makeView();
    view->selectTab(AppTab::notes);
    int broughtForward = 0;
    view->followReviewNotifications(service, [&] { ++broughtForward; });

    Q_EMIT center.tapped(QJsonObject{});  // a daily review carries no route
    QCoreApplication::processEvents();
    EXPECT_EQ(view->currentTab(), AppTab::notes);

    Q_EMIT center.tapped(
        QJsonObject{{NotificationService::kReviewRouteKey, NotificationService::kMemoryReviewRoute}});
    ASSERT_TRUE(waitUntil([&] { return broughtForward == 1; }));
    EXPECT_EQ(view->currentTab(), AppTab::today);
    EXPECT_FALSE(f.group.contains(QString::fromLatin1(kPendingTabKey))) << "the pending tab was taken";
}

TEST_F(Lifecycle, FirstShowCopiesTheLanguageIntoTheGroupDefaults)
{
    // Stored before the view exists, so that the first show has a value to copy.
    f.defaults.setValue(QString::fromLatin1(SettingKeys::appLanguage), QStringLiteral("ja"));
    auto view = f.makeView();
    view->show();
    UserDefaults* group = sharedGroupDefaults();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->stringValue(QString::fromLatin1(SettingKeys::appLanguage)), QStringLiteral("ja"));
    // A change made after the first show must reach the group defaults too, once the event loop
    // has turned.
    f.defaults.setValue(QString::fromLatin1(SettingKeys::appLanguage), QStringLiteral("ko"));
    QCoreApplication::processEvents();
    EXPECT_EQ(group->stringValue(QString::fromLatin1(SettingKeys::appLanguage)), QStringLiteral("ko"));
}

} // namespace
} // namespace pinwharf::test
