/*
 * Checks how two versions of a profile field merge, then when and how often the controller syncs.
 * A scripted cloud records each call and hands out prepared answers; once these are used up it
 * accepts the local values. Timers run on a manual clock, so a delayed sync happens inside
 * clock.advance() and no test waits in real time. The harness collects states, errors, changes and
 * saved profiles, and the last test repeats the path through a real store and its file.
 */
#include "app/services/NeighbourServices.h"
#include "profile_sync/ProfileSyncTestSupport.h"
#include "ui/design/PersistentProfileAvatarStore.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

using State = ProfileSyncState;
using TextField = std::optional<ProfileCloudArchive::Field<QString>>;
using BytesField = std::optional<ProfileCloudArchive::Field<QByteArray>>;

// Each pair is merged both ways round, because two computers see the same two values from opposite
// sides and have to settle on the same one.
TEST(ProfileFieldMerge, LaterDateWinsThenClearedThenGreaterJsonTextInEitherOrder)
{
    const auto text = [](std::optional<QString> value, double date) -> TextField { return nicknameField(value, date); };
    struct Case {
        const char* name;
        TextField a, b, expected;
    };
    // Ties are broken on the JSON text with its quotes. "Lin" and "Lina" first differ at the fifth
    // byte, closing quote 22 against 61, so the longer wins. For a and a", the third byte is 22
    // against the escaping backslash 5C, so the quoted one wins.
    const Case cases[] = {
        {"one absent", std::nullopt, text(u"Ann"_s, 1), text(u"Ann"_s, 1)},
        {"both absent", std::nullopt, std::nullopt, std::nullopt},
        {"later date", text(u"Lin"_s, 2), text(std::nullopt, 1), text(u"Lin"_s, 2)},
        {"cleared beats set", text(std::nullopt, 5), text(u"Ann"_s, 5), text(std::nullopt, 5)},
        {"proper prefix is smaller", text(u"Lin"_s, 5), text(u"Lina"_s, 5), text(u"Lina"_s, 5)},
        {"escaped quote is greater", text(u"a"_s, 5), text(u"a\""_s, 5), text(u"a\""_s, 5)},
        // UTF-8 bytes, not UTF-16 units: U+1F600 (F0 …) beats U+FF01 (EF …), though D83D < FF01.
        {"utf-8 order", text(u"\uFF01"_s, 5), text(u"\U0001F600"_s, 5), text(u"\U0001F600"_s, 5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileCloudArchive::Field<QString>::merge(c.a, c.b), c.expected) << c.name;
        EXPECT_EQ(ProfileCloudArchive::Field<QString>::merge(c.b, c.a), c.expected) << c.name;
    }

    // Pictures compare by their Base64 text: 00 ("AA==") beats FF ("/w==").
    const BytesField zero = ProfileCloudArchive::Field<QByteArray>{QByteArray(1, '\0'), Date(5)};
    // As raw bytes FF would be the greater. In Base64 it begins with a slash, 2F, which is below
    // the A, 41, that begins the text of 00.
    const BytesField ff = ProfileCloudArchive::Field<QByteArray>{QByteArray(1, '\xff'), Date(5)};
    EXPECT_EQ(ProfileCloudArchive::Field<QByteArray>::merge(zero, ff), zero);
    EXPECT_EQ(ProfileCloudArchive::Field<QByteArray>::merge(ff, zero), zero);
    // The length is passed because the data contains a zero byte. The slash has to stay unescaped,
    // or the order of the texts would change.
    EXPECT_EQ(profileValueJsonText(QByteArray("\xff\x00", 2)), QByteArray("\"/wA=\""));
}

class ProfileSyncController : public ::testing::Test, public ControllerHarness {
protected:
    // Shared with the controller; a test with several rounds puts a new one here, so that calls
    // and answers start empty.
    std::shared_ptr<ScriptedCloud> cloud = std::make_shared<ScriptedCloud>();
};

// The edits fall at 0, 0.5 and 1.0 seconds. The first one's delay would have run out before the
// last wait ends, so the absence of calls at 1.64 shows that each edit starts the delay again.
TEST_F(ProfileSyncController, ABurstOfEditsSyncsOnceAfterTheLast)
{
    make(cloud);
    EXPECT_EQ(controller->syncState(), State::pending);
    ASSERT_TRUE(controller->updateNickname(u"L"_s));
    clock.advance(0.5);
    ASSERT_TRUE(controller->updateNickname(u"Li"_s));
    clock.advance(0.5);
    ASSERT_TRUE(controller->updateNickname(u"Lin"_s));
    clock.advance(0.64);
    EXPECT_TRUE(cloud->calls.isEmpty());
    // Now 0.66 seconds after the last edit, just past the delay.
    clock.advance(0.02);
    ASSERT_EQ(cloud->calls.size(), 1);
    EXPECT_EQ(cloud->calls[0].local.nickname->value, u"Lin"_s);
    EXPECT_EQ(states, (QList<State>{State::syncing, State::synced})); // pending from the start: not reported again
    EXPECT_EQ(controller->profile().accountID, u"A"_s);
    EXPECT_EQ(clock.pendingCount(), 0);
}

// The edit arrives after the first pass has taken its values. Its answer must not overwrite the
// edit, and the difference left over calls for a second pass in the same sync.
TEST_F(ProfileSyncController, AnEditDuringASyncMakesOneMorePass)
{
    make(cloud);
    cloud->during = [this](int call) {
        if (call == 1) {
            ASSERT_TRUE(controller->updateNickname(u"Later"_s));
        }
    };
    sync();
    ASSERT_EQ(cloud->calls.size(), 2);
    EXPECT_FALSE(cloud->calls[0].local.nickname.has_value());
    EXPECT_EQ(cloud->calls[1].local.nickname->value, u"Later"_s);
    // The account learned from the first answer is passed on to the second call.
    EXPECT_EQ(cloud->calls[1].knownAccount, u"A"_s);
    EXPECT_EQ(controller->profile().values.nickname->value, u"Later"_s); // the edit survived the first answer
    EXPECT_EQ(controller->syncState(), State::synced);
}

// "Mine", dated 100, beats "Older", dated 1, in each merge, so the profile differs from the cloud
// after each of the four passes. The controller then stops and leaves the rest to a timer, which
// keeps a cloud that never agrees from holding it in a loop.
TEST_F(ProfileSyncController, StillDifferentAfterFourPassesLeavesADebouncedSync)
{
    AccountProfileState profile;
    profile.values = archiveWithNickname(u"Mine"_s, 100);
    make(cloud, true, profile);
    for (int i = 0; i < 4; ++i)
        cloud->answers.push_back(ProfileCloudExchange{archiveWithNickname(u"Older"_s, 1), u"A"_s});
    sync();
    EXPECT_EQ(cloud->calls.size(), 4);
    EXPECT_EQ(controller->syncState(), State::pending);
    EXPECT_FALSE(controller->isSyncing());
    // The follow-up uses the same delay as an edit: nothing at 0.64 seconds, a call at 0.65.
    clock.advance(0.64);
    EXPECT_EQ(cloud->calls.size(), 4);
    clock.advance(0.01);
    EXPECT_EQ(cloud->calls.size(), 5); // the cloud now takes the values
    EXPECT_EQ(controller->syncState(), State::synced);
}

// Edits are still saved and reported. Neither the foreground nor an explicit sync may reach the
// cloud, and no state change is announced.
TEST_F(ProfileSyncController, WithTheCloudOffEditsStayLocalAndNoTaskStarts)
{
    make(cloud, false);
    EXPECT_EQ(controller->syncState(), State::localOnly);
    ASSERT_TRUE(controller->updateNickname(u"Lin"_s));
    ASSERT_TRUE(controller->updateAvatar(QByteArray("jpeg")));
    EXPECT_EQ(persisted.size(), 2);
    EXPECT_EQ(changes.size(), 2);
    controller->setForegroundActive(true);
    sync();
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_TRUE(cloud->calls.isEmpty());
    EXPECT_TRUE(states.isEmpty());
}

TEST_F(ProfileSyncController, AnEditThatCannotBeSavedFailsToTheCallerAndSchedulesNothing)
{
    make(cloud);
    // Set after the controller is made, so it is the edit that fails to save.
    failPersist = true;
    const FileResult<> edited = controller->updateNickname(u"Lin"_s);
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().code, FileError::Code::io);
    // The new value is adopted only once it is saved, so a failed save leaves the profile as it
    // was, with no change reported and no timer started.
    EXPECT_FALSE(controller->profile().values.nickname.has_value());
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(ProfileSyncController, TheForegroundRefreshSyncsAtOnceThenEvery15Seconds)
{
    make(cloud);
    controller->setForegroundActive(true);
    EXPECT_EQ(cloud->calls.size(), 1);
    clock.advance(14.9);
    EXPECT_EQ(cloud->calls.size(), 1);
    // Completes 15 seconds since the first call.
    clock.advance(0.1);
    EXPECT_EQ(cloud->calls.size(), 2);
    clock.advance(15);
    EXPECT_EQ(cloud->calls.size(), 3);
    controller->setForegroundActive(false);
    // Four whole periods without a call: leaving the foreground removes the timer, as the empty
    // pending count confirms.
    clock.advance(60);
    EXPECT_EQ(cloud->calls.size(), 3);
    EXPECT_EQ(clock.pendingCount(), 0);
}

// Only a missing account asks the user for one. A changed account and a server fault both end as
// failed, and in each case the sync is over, with one error and no change.
TEST_F(ProfileSyncController, ASyncEndsByTheKindOfItsFailure)
{
    struct Case {
        const char* name;
        ProfileSyncError error;
        State expected;
    };
    const Case cases[] = {
        {"no account", ProfileCloudSyncError::accountUnavailable, State::accountRequired},
        {"account changed", CloudKitNoteSyncError::accountChange(), State::failed},
        {"server", CloudKitNoteSyncError::fromCloud(CloudError::make(CloudError::Code::networkFailure, u"lost"_s)),
         State::failed},
    };
    for (const Case& c : cases) {
        cloud = std::make_shared<ScriptedCloud>();
        cloud->answers.push_back(std::unexpected(c.error));
        errors.clear();
        make(cloud);
        sync();
        EXPECT_EQ(controller->syncState(), c.expected) << c.name;
        ASSERT_EQ(errors.size(), 1) << c.name;
        // Compares only which kind of error the variant holds, not its details.
        EXPECT_EQ(errors[0].index(), c.error.index()) << c.name;
        EXPECT_FALSE(controller->isSyncing()) << c.name;
        EXPECT_TRUE(changes.isEmpty()) << c.name;
    }

    // The merged profile cannot be saved: failed, and the profile stays as it was.
    cloud = std::make_shared<ScriptedCloud>();
    cloud->answers.push_back(ProfileCloudExchange{archiveWithNickname(u"Cloud"_s, 9), u"A"_s});
    errors.clear();
    make(cloud);
    failPersist = true;
    sync();
    EXPECT_EQ(controller->syncState(), State::failed);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(std::holds_alternative<FileError>(errors[0]));
    // Equal to an empty profile, so not even the account ID from the answer was kept.
    EXPECT_EQ(controller->profile(), AccountProfileState());
}

// Being cancelled isn't a failure: the state goes back to pending, and the answer that arrives
// afterwards is ignored.
TEST_F(ProfileSyncController, LeavingTheForegroundCancelsItsSyncAsPendingWithoutAnError)
{
    make(cloud);
    // Holds the sync open inside the cloud call, so that the foreground can end in the middle of
    // it.
    cloud->gate = std::make_shared<AsyncEvent>();
    cloud->answers.push_back(ProfileCloudExchange{archiveWithNickname(u"Cloud"_s, 9), u"A"_s});
    controller->setForegroundActive(true);
    EXPECT_EQ(controller->syncState(), State::syncing);
    controller->setForegroundActive(false);
    cloud->gate->set();
    // Gives whatever the opened gate woke a chance to run. Without it the checks could pass before
    // the late answer arrives.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->syncState(), State::pending);
    EXPECT_FALSE(controller->isSyncing());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0);
}

// The same sync is reached through the access object and through the store itself, and both have
// to act on one controller.
TEST(ProfileStoreSync, TheAppModelAndTheWindowReachTheStoresController)
{
    QTemporaryDir folder;
    // The store gets this clock as a plain pointer and works in the folder above, so both are
    // declared before it and outlive it.
    ManualClock clock{Date(800'000'000)};
    auto cloud = std::make_shared<ScriptedCloud>();
    cloud->answers.push_back(ProfileCloudExchange{archiveWithNickname(u"Cloud"_s, 9), u"A"_s});
    PersistentProfileAvatarStore::Environment environment;
    environment.folder = folder.path();
    environment.clock = &clock;
    environment.cloud = cloud;
    PersistentProfileAvatarStore store(std::move(environment));
    EXPECT_EQ(store.syncState(), ProfileSyncState::pending);

    await(makeProfileSyncAccess(store)->syncNow());
    EXPECT_EQ(cloud->calls.size(), 1);
    EXPECT_EQ(store.nickname(), u"Cloud"_s);
    EXPECT_EQ(store.syncState(), ProfileSyncState::synced);
    // The file is parsed and compared as a profile, so the check covers what was saved and not how
    // the JSON is laid out.
    EXPECT_EQ(okValue(AccountProfileState::fromJson(okValue(parseJson(readFile(store.files().profile))), QString())),
              store.controller().profile());

    store.setSyncForegroundActive(true);
    EXPECT_EQ(cloud->calls.size(), 2);
    store.setSyncForegroundActive(false);
    // Two refresh periods pass without a call, so the store passes on the end of the foreground as
    // well as its start.
    clock.advance(30);
    EXPECT_EQ(cloud->calls.size(), 2);
}

} // namespace
} // namespace pinwharf::test
