/*
 * Checks the profile store against real files: what it starts from, what it writes, and what a
 * second store reads back. An edit is saved to the profile file and then shown through the store's
 * own nickname and image. The tests compare three places, the store, its controller's profile and
 * the bytes on disk, and use the fixture's list of written file names to prove that a save
 * happened, did not happen, or came in the right order. A restart is played by destroying one
 * store and making another over the same files.
 */
#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"
#include "profile/ProfileTestSupport.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

using test::ProfileFixture;

// GoogleTest builds a new fixture object for each test, so the clock, the write list and the
// failure switches start afresh.
class ProfileStore : public ::testing::Test, public ProfileFixture {
protected:
    // Reads the file and not the store's memory, so it shows what was really saved. A file that
    // cannot be decoded fails the test and yields an empty state; ASSERT_TRUE cannot be used here
    // because the method returns a value.
    [[nodiscard]] AccountProfileState savedProfile() const
    {
        auto decoded = decodeJson<AccountProfileState>(test::readFile(files().profile));
        EXPECT_TRUE(decoded.has_value()) << qPrintable(decoded ? QString() : decoded.error().describe());
        return decoded.value_or(AccountProfileState());
    }
};

TEST_F(ProfileStore, StartsFromTheOlderNicknameAndAvatarWithoutWriting)
{
    struct Case {
        std::optional<QString> olderNickname;
        std::optional<QByteArray> olderAvatar;
        QString nickname;
        std::optional<QSize> image;
    };
    const QByteArray jpeg = test::pictureBytes({64, 48}, Qt::green, "JPEG");
    const Case cases[] = {
        {QStringLiteral("小林"), std::nullopt, QStringLiteral("小林"), std::nullopt},
        {std::nullopt, std::nullopt, QString(), std::nullopt},
        {QString(), jpeg, QString(), QSize(64, 48)},
        {QStringLiteral("Ann"), QByteArrayLiteral("not a picture"), QStringLiteral("Ann"), std::nullopt},
    };
    for (const Case& c : cases) {
        // The home lives for one pass of the loop, so settings and files of one case do not reach
        // the next. The write list belongs to the fixture and has to be cleared by hand.
        test::IsolatedHome caseHome;
        written.clear();
        if (c.olderNickname)
            UserDefaults::standard().setValue(QStringLiteral("Pinwharf.profile.nickname"), *c.olderNickname);
        if (c.olderAvatar) {
            ASSERT_TRUE(makePrivateDirectories(files().folder));
            test::writeFile(files().legacyAvatar, *c.olderAvatar);
        }
        auto store = makeStore();
        SCOPED_TRACE(qPrintable(c.nickname));
        EXPECT_EQ(store->nickname(), c.nickname);
        // An older avatar that cannot be decoded gives no image but does not cost the user the
        // older nickname.
        EXPECT_EQ(store->image() ? std::optional(store->image()->size()) : std::nullopt, c.image);
        const auto& field = store->controller().profile().values.nickname;
        // An empty older nickname counts as none: the profile gets no field for it, not a field
        // with empty text.
        EXPECT_EQ(field.has_value(), !c.nickname.isEmpty());
        if (field) {
            // Values taken over from the older storage are dated in the far past, so an edit dated
            // by the clock is newer.
            EXPECT_EQ(field->updatedAt, Date(-63114076800.0));
        }
        if (c.image) {
            EXPECT_EQ(store->controller().profile().values.avatar->updatedAt, kDistantPast);
        }
        EXPECT_TRUE(written.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(files().profile));
        EXPECT_EQ(store->syncState(), ProfileSyncState::localOnly);
        EXPECT_EQ(store->syncStatusText(), QStringLiteral("当前环境使用本地个人资料"));
    }
}

TEST_F(ProfileStore, BrokenProfileFileIsCopiedOnceAndSurvivesTheNextSave)
{
    // JSON cut off in the middle of a string, as an interrupted write could leave it.
    const QByteArray broken = QByteArrayLiteral("{\"values\": {\"nickname\": {\"value\": \"半");
    writeProfileFileBytes(broken);
    // The older nickname is what the store falls back to when the profile file cannot be read.
    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.profile.nickname"), QStringLiteral("旧名"));

    auto store = makeStore();
    EXPECT_EQ(store->nickname(), QStringLiteral("旧名"));
    ASSERT_EQ(recoveryFiles().size(), 1);
    EXPECT_EQ(files().recovery, files().folder + u'/' + recoveryFiles().first());
    EXPECT_EQ(test::readFile(files().recovery), broken);
    // Starting up only copies: the broken file itself stays in place until the first save replaces
    // it.
    EXPECT_EQ(test::readFile(files().profile), broken);

    store->updateNickname(QStringLiteral("新名"));
    EXPECT_EQ(store->nickname(), QStringLiteral("新名"));
    EXPECT_EQ(savedProfile().values.nickname->value, QStringLiteral("新名"));
    EXPECT_EQ(recoveryFiles().size(), 1);
    EXPECT_EQ(test::readFile(files().recovery), broken);

    store.reset();
    auto restarted = makeStore();
    EXPECT_EQ(restarted->nickname(), QStringLiteral("新名"));
    // The restarted store reads the good file, so it has no reason to make a second copy.
    EXPECT_EQ(recoveryFiles().size(), 1);
}

TEST_F(ProfileStore, NoSaveReplacesABrokenFileBeforeItsCopyExists)
{
    const QByteArray broken = QByteArrayLiteral("[1, 2");
    writeProfileFileBytes(broken);
    // Makes writing the recovery copy fail. The store still starts, but from then on every save
    // has to be refused, or the only copy of the user's data would be lost.
    failRecoveryWrites = true;
    auto store = makeStore();
    EXPECT_TRUE(recoveryFiles().isEmpty());

    QSignalSpy states(store.get(), &ProfileAvatarStore::syncStateChanged);
    store->updateNickname(QStringLiteral("Lin"));
    EXPECT_EQ(store->syncState(), ProfileSyncState::failed);
    EXPECT_EQ(states.size(), 1);
    // A refused edit leaves no trace in memory either, so the store does not show a name that is
    // not on disk.
    EXPECT_EQ(store->nickname(), QString());
    EXPECT_FALSE(store->controller().profile().values.nickname.has_value());
    EXPECT_EQ(test::readFile(files().profile), broken);
    EXPECT_EQ(store->updateAvatar(test::pictureBytes({20, 20})),
              std::unexpected(QStringLiteral("无法保存个人资料。")));
    EXPECT_EQ(test::readFile(files().profile), broken);

    failRecoveryWrites = false;
    written.clear();
    store->updateNickname(QStringLiteral("Lin"));
    const QString copy = QFileInfo(files().recovery).fileName();
    // The next edit tries the copy again, and the order matters: the copy has to be written before
    // the profile file is replaced.
    EXPECT_EQ(written, QStringList({copy, QStringLiteral("account-profile.json")}));
    EXPECT_EQ(test::readFile(files().recovery), broken);
    EXPECT_EQ(savedProfile().values.nickname->value, QStringLiteral("Lin"));
    EXPECT_EQ(store->nickname(), QStringLiteral("Lin"));

    written.clear();
    store->updateNickname(QStringLiteral("Lina"));
    EXPECT_EQ(written, QStringList({QStringLiteral("account-profile.json")})); // the copy is made once
}

TEST_F(ProfileStore, EditsChangeOneFieldWithAGrowingDate)
{
    auto store = makeStore();
    AccountProfileSyncController& controller = store->controller();
    int changes = 0;
    // Assigning a new callback replaces the one already set, so that one is kept and called after
    // counting. Without it the store would miss the changes.
    const auto forward = controller.onProfileChange;
    controller.onProfileChange = [&](const AccountProfileState& p) {
        ++changes;
        forward(p);
    };

    store->updateNickname(QString()); // equal to no nickname
    EXPECT_TRUE(written.isEmpty());

    store->updateNickname(QStringLiteral("Cafe\u0301"));
    EXPECT_EQ(savedProfile().values.nickname,
              (ProfileCloudArchive::Field<QString>{QStringLiteral("Cafe\u0301"), clock.now()}));
    store->updateNickname(QStringLiteral("Caf\u00e9")); // canonically the same text
    // The one write is the first spelling; the second differs in its code units but is not saved.
    EXPECT_EQ(written.size(), 1);
    EXPECT_EQ(changes, 1);

    const Date first = clock.now();
    clock.setNow(first.addingSeconds(-3600)); // the clock runs behind the field's date
    store->updateNickname(QString());
    // Clearing keeps the field with a date and no value. The date has to grow even when the clock
    // is an hour behind, so it is the old date plus 0.001 seconds and not the clock's time.
    EXPECT_EQ(savedProfile().values.nickname, (ProfileCloudArchive::Field<QString>{std::nullopt, first + 0.001}));
    EXPECT_EQ(store->nickname(), QString());

    clock.setNow(first + 60);
    ASSERT_TRUE(store->removeAvatar()); // no avatar field yet: a valueless one is written
    EXPECT_EQ(savedProfile().values.avatar, (ProfileCloudArchive::Field<QByteArray>{std::nullopt, first + 60}));
    ASSERT_TRUE(store->removeAvatar());
    // The three writes are the first nickname, its clearing and the first avatar removal. Removing
    // an avatar that is already marked as removed does nothing.
    EXPECT_EQ(written.size(), 3);
    EXPECT_EQ(changes, 3);

    const QString python = test::python3Executable();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not available";
    // A foreign JSON parser shows the file's real shape, which the project's own decoder could
    // hide: a field without a value has no "value" key at all, and without an account there is no
    // "accountID" key.
    QProcess reader;
    reader.start(python, {QStringLiteral("-c"), QStringLiteral(R"(
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
print(sorted(d), sorted(d["values"]), d["previousAccounts"], sorted(d["values"]["nickname"]), sorted(d["values"]["avatar"]))
)"),
                          files().profile});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.readAllStandardOutput().trimmed(),
              QByteArrayLiteral("['previousAccounts', 'values'] ['avatar', 'nickname'] {} ['updatedAt'] ['updatedAt']"));
}

TEST_F(ProfileStore, KeepsTheAccountAndPreviousAccountsItRead)
{
    writeProfileFileBytes(QByteArrayLiteral(R"({"values": {"nickname": {"value": "Ann", "updatedAt": 790000000.25}},
        "accountID": "_a1b2", "previousAccounts": {"_old": {"avatar": {"updatedAt": 780000000}}}})"));
    auto store = makeStore();
    EXPECT_EQ(store->nickname(), QStringLiteral("Ann"));
    // The edit replaces the nickname field alone; the rest of what was read has to be written
    // back. Its date equals the clock's only while the fixture's clock is later than the
    // 790000000.25 in the file.
    store->updateNickname(QStringLiteral("Anna"));
    const AccountProfileState saved = savedProfile();
    EXPECT_EQ(saved.values.nickname, (ProfileCloudArchive::Field<QString>{QStringLiteral("Anna"), clock.now()}));
    EXPECT_EQ(saved.accountID, QStringLiteral("_a1b2"));
    ProfileCloudArchive old;
    // The avatar of the previous account has a date and no value in the file, and has to come back
    // in just that form.
    old.avatar = ProfileCloudArchive::Field<QByteArray>{std::nullopt, Date(780000000)};
    EXPECT_EQ(saved.previousAccounts, (QMap<QString, ProfileCloudArchive>{{QStringLiteral("_old"), old}}));
}

TEST_F(ProfileStore, AppliesAvatarBytesOnceAndClearsWithoutThem)
{
    auto store = makeStore();
    QSignalSpy images(store.get(), &ProfileAvatarStore::imageChanged);
    QSignalSpy names(store.get(), &ProfileAvatarStore::nicknameChanged);
    AccountProfileState profile;
    profile.values.nickname = ProfileCloudArchive::Field<QString>{QStringLiteral("Lin"), Date(1)};
    profile.values.avatar = ProfileCloudArchive::Field<QByteArray>{test::pictureBytes({30, 20}), Date(1)};

    store->applyProfile(profile);
    // The same profile again changes nothing: the avatar bytes are compared first, so they are
    // neither decoded nor announced a second time.
    store->applyProfile(profile);
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(images.size(), 1);
    EXPECT_EQ(names.size(), 1);
    ASSERT_TRUE(store->image().has_value());
    EXPECT_EQ(store->image()->size(), QSize(30, 20));

    profile.values.avatar->value = QByteArrayLiteral("broken bytes");
    store->applyProfile(profile);
    EXPECT_FALSE(store->image().has_value());
    profile.values.avatar.reset();
    store->applyProfile(profile);
    // The signal follows the bytes, not the visible image: one for the picture, one for the broken
    // bytes, and one for dropping the field although no image was left to clear.
    EXPECT_EQ(images.size(), 3);
    EXPECT_FALSE(store->image().has_value());
    EXPECT_EQ(names.size(), 1);
}

TEST_F(ProfileStore, ARestartShowsTheSavedNicknameAndAvatar)
{
    auto store = makeStore();
    QSignalSpy images(store.get(), &ProfileAvatarStore::imageChanged);
    EXPECT_EQ(store->updateAvatar(QByteArrayLiteral("no picture")),
              std::unexpected(QStringLiteral("无法读取这张图片。")));
    // A picture that cannot be read is refused before anything reaches the disk.
    EXPECT_TRUE(written.isEmpty());
    ASSERT_TRUE(store->updateAvatar(test::pictureBytes({1024, 512}, Qt::blue)));
    EXPECT_EQ(images.size(), 1);
    ASSERT_TRUE(store->image().has_value());
    EXPECT_EQ(store->image()->size(), QSize(512, 256));
    store->updateNickname(QStringLiteral("林小满"));
    // A copy, because the store it comes from is destroyed below. The restarted store has to hold
    // exactly these bytes, so loading must not encode the picture again.
    const QByteArray stored = *store->controller().profile().values.avatar->value;
    EXPECT_TRUE(stored.startsWith("\xFF\xD8"));

    // The profile is the user's alone.
    const auto shared = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(files().profile) & shared, QFileDevice::Permissions());
    EXPECT_EQ(QFile::permissions(files().folder) & shared, QFileDevice::Permissions());

    store.reset();
    auto restarted = makeStore();
    EXPECT_EQ(restarted->nickname(), QStringLiteral("林小满"));
    ASSERT_TRUE(restarted->image().has_value());
    EXPECT_EQ(restarted->image()->size(), QSize(512, 256));
    EXPECT_EQ(restarted->controller().profile().values.avatar->value, stored);

    ASSERT_TRUE(restarted->removeAvatar());
    EXPECT_FALSE(restarted->image().has_value());
    // A further store finds no image, so the removal was saved and not just applied in memory.
    EXPECT_FALSE(makeStore()->image().has_value());
}

TEST(ProfileSyncStatus, EveryStateHasItsLine)
{
    test::IsolatedHome home;
    struct Case {
        ProfileSyncState state;
        const char16_t* zh;
        const char16_t* en;
    };
    const Case cases[] = {
        {ProfileSyncState::localOnly, u"当前环境使用本地个人资料", u"This environment uses a local profile"},
        {ProfileSyncState::pending, u"个人资料等待同步", u"Profile waiting to sync"},
        {ProfileSyncState::syncing, u"正在同步头像与昵称…", u"Syncing avatar and nickname…"},
        {ProfileSyncState::synced, u"头像与昵称已同步到云端", u"Avatar and nickname are synced to the cloud"},
        {ProfileSyncState::accountRequired, u"登录同一云同步账户后同步头像与昵称",
         u"Sign in to the same Cloud Sync account to sync avatar and nickname"},
        {ProfileSyncState::failed, u"个人资料暂未同步，稍后会重试", u"Profile not synced yet; will retry later"},
    };
    // English comes last on purpose: the error text checked after the loop is expected in the
    // language the loop leaves set.
    for (const QString& language : {QStringLiteral("zh-Hans"), QStringLiteral("en")}) {
        AppLanguage::save(language);
        for (const Case& c : cases)
            EXPECT_EQ(profileSyncStatusText(c.state), QString::fromUtf16(language == u"en" ? c.en : c.zh));
    }
    EXPECT_EQ(describe(ProfileAvatarError::invalidImage), QStringLiteral("Couldn’t read this image."));
    // Other tests here compare Chinese texts, so the language is set back.
    AppLanguage::save(QStringLiteral("zh-Hans"));
}

} // namespace
} // namespace pinwharf
