// The profile row of the settings: the avatar through the store and the nickname saved as in the sidebar.

#include "GeneralSettingsTestSupport.h"

#include "profile/ProfileTestSupport.h"
#include "ui/design/ProfileAvatarView.h"
#include "ui/settings/SettingsProfileRow.h"
#include "ui/settings/SettingsSecondaryText.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

/// A profile store whose avatar operations fail as the test says, keeping the image as it was.
class FailingAvatarStore final : public ProfileAvatarStore {
public:
    // Empty means that there is no avatar, and image() reports it just so.
    std::optional<QImage> picture;
    // While this is set each removal fails with its text; resetting it lets the next one through.
    std::optional<QString> removalError;
    QString nickname() const override { return {}; }
    std::optional<QImage> image() const override { return picture; }
    ProfileSyncState syncState() const override { return ProfileSyncState::localOnly; }
    void updateNickname(const QString&) override {}
    // Decodes before touching the picture, so bytes that are no image leave the old avatar in
    // place and send no signal.
    std::expected<void, QString> updateAvatar(const QByteArray& bytes) override
    {
        const QImage decoded = QImage::fromData(bytes);
        if (decoded.isNull())
            return std::unexpected(QStringLiteral("无法读取这张图片。"));
        picture = decoded;
        Q_EMIT imageChanged();
        return {};
    }
    // Tests for the planned failure before the reset, so a refused removal keeps the picture and
    // sends no signal.
    std::expected<void, QString> removeAvatar() override
    {
        if (removalError)
            return std::unexpected(*removalError);
        picture.reset();
        Q_EMIT imageChanged();
        return {};
    }
};

// Each step builds on the state left by the one before: two failed picks while there is no avatar,
// a good pick, a refused removal and then a real one.
TEST_F(GeneralSettingsTest, ProfileRowReplacesAndRemovesTheAvatarThroughTheStore)
{
    FailingAvatarStore profile;
    // The chooser captures this by reference, so whatever it holds at the time decides what the
    // next click receives: a list of paths or an error text.
    std::expected<QStringList, QString> chosen = QStringList{};
    int choices = 0;
    SettingsView& v = makeView({.profile = &profile,
                                .chooseAvatarFile = [&](QWidget*, auto done) {
                                    ++choices;
                                    // Answers before returning, so the result of a click can be
                                    // checked right after it.
                                    done(chosen);
                                }});
    auto* row = v.findChild<SettingsProfileRow*>();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->avatarButton()->toolTip(), plainTextToolTip(QStringLiteral("更换头像")));
    std::unique_ptr<QMenu> menu(row->makeAvatarMenu(nullptr));
    EXPECT_TRUE(menu->isEmpty()) << "no avatar, no item";

    const QString textFile = home.root() + QStringLiteral("/note.txt");
    writeFile(textFile, "not a picture");
    chosen = QStringList{textFile};
    row->avatarButton()->click();
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("头像更新失败：无法读取这张图片。"));
    EXPECT_FALSE(profile.image());
    // An error from the chooser itself must reach the toast with the same prefix as one from the
    // store.
    chosen = std::unexpected(QStringLiteral("没有权限"));
    row->avatarButton()->click();
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("头像更新失败：没有权限"));

    const QString pictureFile = home.root() + QStringLiteral("/face.png");
    writeFile(pictureFile, pictureBytes(QSize(8, 8)));
    chosen = QStringList{pictureFile};
    row->avatarButton()->click();
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("头像已更新。"));
    ASSERT_TRUE(profile.image());

    // The first menu was made without an avatar and is empty, so a new one is needed now that
    // there is a picture to remove.
    menu.reset(row->makeAvatarMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("移除头像"));
    profile.removalError = QStringLiteral("磁盘已满");
    menu->actions().at(0)->trigger();
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("头像移除失败：磁盘已满"));
    EXPECT_TRUE(profile.image());
    // The same action is triggered a second time, so a refused removal must leave it usable.
    profile.removalError.reset();
    menu->actions().at(0)->trigger();
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("头像已移除。"));
    EXPECT_FALSE(profile.image());
}

// Pairs the persistent store with a clock moved by hand and a writer that can be made to fail, so
// both the save delay and a failed write happen on demand.
TEST_F(GeneralSettingsTest, ProfileRowSavesTheNicknameLikeTheSidebarAndShowsTheSyncState)
{
    bool failWrites = false;
    PersistentProfileAvatarStore::Environment env;
    env.clock = &clock;
    // Holds the flag by reference, so flipping it later makes the following writes fail even
    // though the store already owns this function.
    env.write = [&failWrites](const QString& path, const QByteArray& bytes) -> FileResult<> {
        if (failWrites)
            return fileFailure(FileError::make(FileError::Code::io, path, QStringLiteral("refused by the test")));
        return writeProfileFile(path, bytes);
    };
    PersistentProfileAvatarStore profile(std::move(env));
    SettingsView& v = makeView({.profile = &profile});
    auto* row = v.findChild<SettingsProfileRow*>();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->nicknameField()->placeholderText(), QStringLiteral("填写昵称"));
    EXPECT_EQ(row->syncLine()->text(), profile.syncStatusText());

    QTest::keyClicks(row->nicknameField(), QStringLiteral("Lin"));
    // The initial follows the field at once, before the store has the name.
    EXPECT_EQ(row->avatarView()->initial(), QStringLiteral("L"));
    // At 0.4 after the last key nothing may be stored yet; the further 0.1 completes the delay of
    // 0.5 and the name is saved.
    clock.advance(0.4);
    EXPECT_EQ(profile.nickname(), QString()) << "still typing";
    clock.advance(0.1);
    EXPECT_EQ(profile.nickname(), QStringLiteral("Lin"));
    QTest::keyClicks(row->nicknameField(), QStringLiteral("a"));
    // The clock is not moved between this key and the check, so the delay cannot be what saved the
    // letter.
    QTest::keyClick(row->nicknameField(), Qt::Key_Return);
    EXPECT_EQ(profile.nickname(), QStringLiteral("Lina")) << "Return saves at once";

    failWrites = true;
    QTest::keyClicks(row->nicknameField(), QStringLiteral("!"));
    // Runs out the whole delay so that the write is tried and refused, after which the row must
    // show the failure.
    clock.advance(0.5);
    EXPECT_EQ(profile.syncState(), ProfileSyncState::failed);
    EXPECT_EQ(row->syncLine()->text(), QStringLiteral("个人资料暂未同步，稍后会重试"));
}

} // namespace
