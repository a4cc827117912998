/*
 * Syncs the profile controller with a real PostgreSQL record and compares the controller's
 * profile, the stored record and the wrapper's call counts. makeSynced() builds the service, its
 * wrapper and the controller, so hooks and account switches come after it. Tests seed and read
 * records through clients of their own, which bypass the wrapper and leave its counts alone.
 * Replacing the wrapper's inner database changes the account under a controller that keeps
 * running.
 */
#include "cloud/DocumentRules.h"
#include "profile_sync/ProfileSyncTestSupport.h"

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

using State = ProfileSyncState;

/// The controller over a cloud service of alice's (through the fault-injecting wrapper), on real PostgreSQL.
class ProfileExchange : public CloudServiceTest, public ControllerHarness {
protected:
    void makeSynced(const QString& role, AccountProfileState profile = {})
    {
        // The explicit this-> is needed because the local variable hides the method of the same
        // name within its own initialiser. The call also fills in the wrapper.
        std::shared_ptr<CloudKitNoteSyncService> service(this->service(role, &wrapper).release());
        make(std::move(service), true, std::move(profile));
    }

    /// Writes the profile record as another computer of `role` would.
    void seedRecord(const QString& role, const QByteArray& payload, const QString& type = cloudrecords::personalMemoryRecordType)
    {
        CloudRecord record = CloudRecord::make(type, cloudrecords::accountProfileRecordName);
        record.setPayload(payload);
        ASSERT_TRUE(client(role)->saveRecord(record));
    }
    static QByteArray payloadOf(const ProfileCloudArchive& archive) { return toCompactJson(archive.toJson()); }

    // A fetch that fails for whatever reason gives nullopt, just as an absent record does.
    [[nodiscard]] std::optional<CloudRecord> record(const QString& role)
    {
        CloudResult<CloudRecord> fetched = client(role)->fetchRecord(cloudrecords::accountProfileRecordName);
        return fetched ? std::optional<CloudRecord>(*fetched) : std::nullopt;
    }
    [[nodiscard]] ProfileCloudArchive archiveOf(const QString& role)
    {
        const std::optional<CloudRecord> found = record(role);
        // A fatal assertion can't be used in a function that returns a value, so the failure is
        // noted here and an empty archive returned instead of dereferencing nothing.
        EXPECT_TRUE(found && found->payload());
        if (!found || !found->payload())
            return {};
        return okValue(ProfileCloudArchive::fromJson(okValue(parseJson(*found->payload())), QString()));
    }
    [[nodiscard]] QString accountOf(const QString& role) { return okValue(client(role)->userRecordName()); }

    std::shared_ptr<FaultInjectingCloudDatabase> wrapper;
};

// The nickname exists only in the record and the avatar only locally, so the merge takes both. The
// record lacks the avatar, which costs one save; the second sync finds nothing different and
// neither saves nor persists.
TEST_F(ProfileExchange, TheFirstSyncMergesWithTheRecordAndSavesOnlyWhatDiffers)
{
    seedRecord(u"alice"_s, payloadOf(archiveWithNickname(u"Remote"_s, 100)));
    AccountProfileState local;
    local.values.avatar = ProfileCloudArchive::Field<QByteArray>{QByteArray("jpeg"), Date(200)};
    makeSynced(u"alice"_s, local);

    sync();
    ProfileCloudArchive merged = archiveWithNickname(u"Remote"_s, 100);
    merged.avatar = local.values.avatar;
    EXPECT_EQ(controller->syncState(), State::synced);
    EXPECT_EQ(controller->profile().values, merged);
    EXPECT_EQ(controller->profile().accountID, accountOf(u"alice"_s));
    EXPECT_EQ(archiveOf(u"alice"_s), merged);
    // The record's date is the later of the two field dates, 200 rather than 100, not the time of
    // the sync.
    EXPECT_EQ(record(u"alice"_s)->dateField(u"updatedAt"_s), Date(200));
    EXPECT_EQ(wrapper->saves, 1);
    EXPECT_EQ(persisted.size(), 1);

    // An equal tag after the second sync shows that the server's record was left alone, which the
    // save count alone proves only for this wrapper.
    const qint64 tag = *record(u"alice"_s)->changeTag();
    sync();
    EXPECT_EQ(wrapper->saves, 1);
    EXPECT_EQ(*record(u"alice"_s)->changeTag(), tag);
    EXPECT_EQ(persisted.size(), 1);
    EXPECT_EQ(controller->syncState(), State::synced);
}

TEST_F(ProfileExchange, WithoutARecordOneIsCreatedAsAPersonalMemoryRecord)
{
    AccountProfileState local;
    local.values = archiveWithNickname(u"Lin"_s, 300);
    makeSynced(u"alice"_s, local);
    sync();
    const std::optional<CloudRecord> created = record(u"alice"_s);
    ASSERT_TRUE(created);
    // Spelled out instead of using the constant, so that a change of the stored type name fails
    // here.
    EXPECT_EQ(created->recordType(), u"PinwharfPersonalMemory"_s);
    EXPECT_EQ(archiveOf(u"alice"_s), local.values);
    EXPECT_EQ(created->dateField(u"updatedAt"_s), Date(300));
    EXPECT_EQ(controller->syncState(), State::synced);
}

// Alice's nickname is dated 100 and Bob's 50. If the switch merged the two, Alice's would win and
// end up in Bob's record, so the dates are what give this test its force.
TEST_F(ProfileExchange, EachAccountKeepsItsOwnValuesAcrossSwitches)
{
    seedRecord(u"bob"_s, payloadOf(archiveWithNickname(u"Bob"_s, 50)));
    AccountProfileState local;
    local.values = archiveWithNickname(u"Alice"_s, 100);
    makeSynced(u"alice"_s, local);
    sync();
    const QString alice = accountOf(u"alice"_s);
    const QString bob = accountOf(u"bob"_s);
    ASSERT_EQ(controller->profile().accountID, alice);

    wrapper->setInner(client(u"bob"_s));
    sync();
    EXPECT_EQ(controller->profile().accountID, bob);
    EXPECT_EQ(controller->profile().values, archiveWithNickname(u"Bob"_s, 50));
    // The values of the account left behind are set aside under its ID instead of being merged or
    // dropped.
    EXPECT_EQ(controller->profile().previousAccounts,
              (QMap<QString, ProfileCloudArchive>{{alice, archiveWithNickname(u"Alice"_s, 100)}}));
    EXPECT_EQ(archiveOf(u"bob"_s), archiveWithNickname(u"Bob"_s, 50));
    clock.advance(1000);
    ASSERT_TRUE(controller->updateNickname(u"Bobby"_s));
    sync();
    EXPECT_EQ(archiveOf(u"bob"_s).nickname->value, u"Bobby"_s);

    wrapper->setInner(client(u"alice"_s));
    sync();
    EXPECT_EQ(controller->profile().accountID, alice);
    EXPECT_EQ(controller->profile().values, archiveWithNickname(u"Alice"_s, 100));
    // On the way back Alice's values leave the set-aside map and Bob's enter it: the current
    // account isn't listed among the previous ones.
    EXPECT_EQ(controller->profile().previousAccounts.keys(), QStringList{bob});
    EXPECT_EQ(archiveOf(u"alice"_s), archiveWithNickname(u"Alice"_s, 100));
    EXPECT_EQ(archiveOf(u"bob"_s).nickname->value, u"Bobby"_s); // never Alice
}

// An exchange reads the account name more than once. Each round puts Bob's database in at a
// different read, and either way the exchange has to fail without leaving a trace in the profile,
// on disk or in Bob's records.
TEST_F(ProfileExchange, AnAccountThatChangesDuringTheExchangeIsNotAdopted)
{
    for (const int switchAtRead : {2, 3}) {
        // A fixture is set up once for a test, so each further round has to renew it by hand and
        // empty the collected lists.
        SetUp();
        AccountProfileState local;
        local.values = archiveWithNickname(u"Lin"_s, 100);
        persisted.clear();
        errors.clear();
        makeSynced(u"alice"_s, local);
        auto bob = client(u"bob"_s);
        int reads = 0;
        wrapper->setHook([&](int, const char* call) {
            if (QByteArrayView(call) == "userRecordName" && ++reads == switchAtRead)
                wrapper->setInner(bob);
        });
        sync();
        EXPECT_EQ(controller->syncState(), State::failed) << switchAtRead;
        ASSERT_EQ(errors.size(), 1) << switchAtRead;
        // get_if gives null when the error is of another kind, so the pointer is asserted before
        // it is used.
        const auto* error = std::get_if<CloudKitNoteSyncError>(&errors[0]);
        ASSERT_TRUE(error) << switchAtRead;
        EXPECT_EQ(error->kind, CloudKitNoteSyncError::Case::accountChanged) << switchAtRead;
        // The comparison covers the account ID too: neither account may have been adopted.
        EXPECT_EQ(controller->profile(), local) << switchAtRead;
        EXPECT_TRUE(persisted.isEmpty()) << switchAtRead;
        EXPECT_FALSE(record(u"bob"_s)) << switchAtRead;
    }
}

// A refused login counts as having no account, not as a failed sync. The same controller recovers
// at the next sync once an account answers.
TEST_F(ProfileExchange, WithoutAnAccountTheProfileWaitsForOne)
{
    makeSynced(u"carol"_s); // a login the server refuses
    sync();
    EXPECT_EQ(controller->syncState(), State::accountRequired);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(std::holds_alternative<ProfileCloudSyncError>(errors[0]));

    wrapper->setInner(client(u"alice"_s));
    sync();
    EXPECT_EQ(controller->syncState(), State::synced);
}

// With 2 conflicts the first two saves are stale and the third goes through; with 3 the third is
// stale as well and the sync gives up. Both rounds therefore make three fetches and three saves,
// and only the state and the stored nickname differ.
TEST_F(ProfileExchange, ARecordChangedMeanwhileIsFetchedAgainAtMostTwice)
{
    struct Case {
        int conflicts;
        State expected;
    };
    for (const Case& c : {Case{2, State::synced}, Case{3, State::failed}}) {
        SetUp();
        seedRecord(u"alice"_s, payloadOf(archiveWithNickname(u"Old"_s, 10)));
        AccountProfileState local;
        local.values = archiveWithNickname(u"New"_s, 100);
        makeSynced(u"alice"_s, local);
        // A client apart from the wrapper: its saves aren't counted and don't call the hook again.
        auto other = client(u"alice"_s);
        int conflicts = c.conflicts;
        wrapper->setHook([&](int, const char* call) {
            // The count drops only at a save, since the name is tested first. Starting from 2 it
            // lets two saves conflict and the third pass.
            if (QByteArrayView(call) != "saveRecord" || conflicts-- <= 0)
                return;
            // Another computer saves first: the change tag the exchange holds is stale.
            CloudRecord changed = *other->fetchRecord(cloudrecords::accountProfileRecordName);
            // The lowered count makes a new date each time, so each save by the other computer
            // really changes the record. The payload isn't touched, which is why "Old" remains if
            // the sync gives up.
            changed.setField(u"updatedAt"_s, Date(conflicts));
            ASSERT_TRUE(other->saveRecord(changed));
        });
        sync();
        EXPECT_EQ(controller->syncState(), c.expected) << c.conflicts;
        EXPECT_EQ(wrapper->fetches, 3) << c.conflicts;
        EXPECT_EQ(wrapper->saves, 3) << c.conflicts;
        EXPECT_EQ(archiveOf(u"alice"_s).nickname->value, c.expected == State::synced ? u"New"_s : u"Old"_s)
            << c.conflicts;
    }
}

// A lone brace isn't valid JSON. The local nickname must not replace a record that can't be read,
// so no save is made and the tag stays.
TEST_F(ProfileExchange, ARecordWithoutAReadablePayloadFailsEverySyncAndStaysAsItIs)
{
    seedRecord(u"alice"_s, QByteArray("{"));
    const qint64 tag = *record(u"alice"_s)->changeTag();
    AccountProfileState local;
    local.values = archiveWithNickname(u"Lin"_s, 100);
    makeSynced(u"alice"_s, local);
    for (int i = 0; i < 2; ++i) {
        sync();
        EXPECT_EQ(controller->syncState(), State::failed);
    }
    // One error for each sync: the first failure doesn't silence the second.
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(wrapper->saves, 0);
    EXPECT_EQ(*record(u"alice"_s)->changeTag(), tag);
    EXPECT_EQ(record(u"alice"_s)->payload(), QByteArray("{"));
    EXPECT_EQ(controller->profile(), local);
}

} // namespace
} // namespace pinwharf::test
