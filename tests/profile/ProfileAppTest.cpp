#include "profile/ProfileTestSupport.h"
#include "ui/design/SidebarProfileView.h"
#include "ui/root/MainWindow.h"
#include "ui/root/PinwharfApplication.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

// The application's one store is the sidebar's, and what the user types there is on disk after the save delay.
TEST(ProfileInTheApp, ANicknameTypedInTheSidebarIsSavedAndBackAfterARestart)
{
    test::IsolatedHome home;
    // The app's shared note store keeps the clock it started with for the rest of the process.
    static ManualClock clock(Date(800'000'000));
    Clock::setShared(&clock);
    {
        PinwharfApplication app({.tray = false});
        auto* entry = app.mainWindow()->findChild<SidebarProfileView*>();
        ASSERT_NE(entry, nullptr);
        entry->setShowingProfile(true);
        ASSERT_NE(entry->nicknameField(), nullptr);
        QTest::keyClicks(entry->nicknameField(), QStringLiteral("Lin"));
        clock.advance(SidebarProfileView::kNicknameSaveDelay);
        EXPECT_EQ(ProfileAvatarStore::shared().nickname(), QStringLiteral("Lin"));
        entry->setShowingProfile(false);
    }
    Clock::setShared(nullptr);

    const QString file = legacyDataDirectoryURL() + QStringLiteral("/account-profile.json");
    const auto saved = decodeJson<AccountProfileState>(test::readFile(file));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->values.nickname->value, QStringLiteral("Lin"));
    EXPECT_EQ(saved->values.nickname->updatedAt, Date(800'000'000.5));

    PersistentProfileAvatarStore restarted({.clock = &clock});
    ManualClock viewClock;
    StatusToastCenter toasts(viewClock);
    SidebarProfileView entry(restarted, toasts, viewClock);
    EXPECT_EQ(entry.displayName(), QStringLiteral("Lin"));
    EXPECT_EQ(entry.avatarView()->initial(), QStringLiteral("L"));
}

} // namespace
} // namespace pinwharf
