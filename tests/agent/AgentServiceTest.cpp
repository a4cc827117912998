/*
 * Runs the agent access service against an in-memory keychain and a test server, and checks what
 * an action leaves behind: requests sent, keychain entries, saved settings and the message shown.
 * Tests act through `issue` or `finishVoidTask` and then often compare `requestLines`; clearing
 * the recorded requests between steps makes the next list cover only what follows. Two tests start
 * a grant without waiting for it, so that the library can change while it runs.
 */
#include "agent/AgentTestSupport.h"

#include "platform/AppLanguage.h"

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

using Canned = FakeAgentService::Canned;
using Library = AgentLibrary;

const QString kDeviceOwner = QStringLiteral("pinwharf_device_fixed");

// The members are built in the order written: the rig takes the keychain, and `service` refers
// into the rig. Reordering them would use an object before it exists.
class AgentServiceTest : public ::testing::Test {
protected:
    InMemoryKeychain keychain;
    AgentServiceRig rig{keychain};
    AgentAccessService& service = *rig.service;

    // Folds two levels of optional into one, so a task without a result and a grant without a
    // token both read as no token.
    std::optional<QString> issue(const QString& name, AgentPermission permission)
    {
        return finishTask(service.issueToken(name, permission)).value_or(std::nullopt);
    }
    QStringList requestLines() const
    {
        QStringList lines;
        // Cuts the 17 characters of `/agent-access/v1/`, so a GET of `/agent-access/v1/vault`
        // reads `GET vault`.
        for (const auto& request : rig.server->requests())
            lines << QString::fromLatin1(request.method) + u' ' + request.path.mid(17);
        return lines;
    }
    // Lets a test start with an owner token already in place, so that none has to be made.
    void storeDeviceOwner() { keychain.items.insert(QStringLiteral("owner"), kDeviceOwner.toUtf8()); }
};

} // namespace

// Compares three grants in one run: read, write, and a delete grant that the server does not
// support. The request lists show where each one stops.
TEST_F(AgentServiceTest, ReadGrantPostsAtOnceWriteGrantChecksTheServiceFirst)
{
    const auto token = issue(QStringLiteral("Claude"), AgentPermission::read);
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->startsWith(u"agent_token_"));
    // The comparison covers the whole list, so a check sent before the POST would fail it.
    EXPECT_EQ(requestLines(), QStringList{QStringLiteral("POST authorizations")});
    const auto body = rig.server->requests().front().json();
    EXPECT_EQ(body.value(u"permission").toString(), QStringLiteral("read"));
    EXPECT_EQ(body.value(u"name").toString(), QStringLiteral("Claude"));
    EXPECT_FALSE(body.contains(u"reminderDeviceID"));
    // The keychain started empty, so the owner token was made by this first grant; the next line
    // checks that the request carried the same token.
    EXPECT_TRUE(keychain.items.value(QStringLiteral("owner")).startsWith("pinwharf_device_"));
    EXPECT_EQ(rig.server->requests().front().bearer(), QString::fromUtf8(keychain.items.value(QStringLiteral("owner"))));
    EXPECT_EQ(rig.defaults->boolValue(AgentAccessService::kActiveKey), true);
    EXPECT_TRUE(service.syncedDigests.contains(Library::device));
    ASSERT_TRUE(service.status());
    EXPECT_EQ(service.status()->grants.size(), 1);
    EXPECT_FALSE(service.isWorking());

    rig.server->clearRequests();
    ASSERT_TRUE(issue(QStringLiteral("Writer"), AgentPermission::write));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(requestLines(), (QStringList{QStringLiteral("GET vault"), QStringLiteral("POST authorizations")}));
    EXPECT_TRUE(service.writableLibraries.contains(Library::device));

    rig.server->supportsNoteOperations = false;
    rig.server->clearRequests();
    EXPECT_FALSE(issue(QStringLiteral("Deleter"), AgentPermission::remove));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("文珞服务器暂未支持写删授权，请先使用只读权限。"));
    // The GET without a POST shows that the refusal came from the check, before a grant was asked
    // for.
    EXPECT_EQ(requestLines(), QStringList{QStringLiteral("GET vault")});
}

// Asks for `remove` on purpose: the reminders library must send `reminder` instead.
TEST_F(AgentServiceTest, RemindersLibrarySendsReminderWhateverWasChosen)
{
    finishVoidTask(service.selectLibrary(Library::reminders));
    rig.server->clearRequests();
    ASSERT_TRUE(issue(QStringLiteral("R"), AgentPermission::remove));
    EXPECT_EQ(requestLines(), (QStringList{QStringLiteral("GET vault"), QStringLiteral("POST authorizations")}));
    // The last request is the POST, as the vault check comes before it.
    const auto& post = rig.server->requests().back();
    // Comparing the whole object also rules out extra fields, such as a device id.
    EXPECT_EQ(post.json(), (QJsonObject{{QStringLiteral("name"), QStringLiteral("R")},
                                        {QStringLiteral("permission"), QStringLiteral("reminder")}}));
    // The reminders library has an owner entry and prefix of its own, and using it must not create
    // the device owner.
    EXPECT_TRUE(keychain.items.value(QStringLiteral("reminder-owner")).startsWith("pinwharf_reminders_"));
    EXPECT_FALSE(keychain.items.contains(QStringLiteral("owner")));
    EXPECT_TRUE(service.reminderLibraries.contains(Library::reminders));
    EXPECT_TRUE(service.pendingSync.contains(Library::reminders));

    // Refused reminders access ends a reminders grant with the reminder text.
    rig.store->setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::denied);
    rig.server->clearRequests();
    EXPECT_FALSE(issue(QStringLiteral("R2"), AgentPermission::reminder));
    EXPECT_EQ(service.errorMessage(), localizedDescription(ReminderAccessError::denied));
    // The vault is still read, but the refused access stops the grant before the POST.
    EXPECT_EQ(requestLines(), QStringList{QStringLiteral("GET vault")});
}

// Reminders access is denied here, yet a write grant on the device library must succeed and still
// name the device.
TEST_F(AgentServiceTest, CombinedGrantCarriesTheDeviceEvenWhenRemindersAreRefused)
{
    rig.server->supportsCombinedReminderGrants = true;
    rig.store->setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::denied);
    // A stored value that is no UUID must be replaced, not sent to the server.
    rig.defaults->setValue(AgentAccessService::kDeviceIDKey, QStringLiteral("not a uuid"));
    ASSERT_TRUE(issue(QStringLiteral("Both"), AgentPermission::write));
    const QString device = service.deviceID();
    EXPECT_TRUE(parseUuid(device));
    // The id equals its own upper-case form, so it holds no lower-case letters.
    EXPECT_EQ(device, device.toUpper());
    EXPECT_EQ(rig.server->requests().back().json().value(u"reminderDeviceID").toString(), device);
    EXPECT_TRUE(service.reminderLibraries.contains(Library::device));
    EXPECT_TRUE(service.pendingSync.contains(Library::device));
    EXPECT_EQ(service.deviceID(), device) << "a valid id is kept";
}

// Fills the bookkeeping with one grant first, then checks that revoking it empties each entry.
TEST_F(AgentServiceTest, RevokingTheLastDeviceGrantClearsTheBookkeeping)
{
    ASSERT_TRUE(issue(QStringLiteral("A"), AgentPermission::read));
    // Put in by hand, so that its removal below can be seen.
    service.publishedNotes.insert(Library::device, {QStringLiteral("o"), 3});
    // Copied before the revocation, which removes the grant from the status.
    const QUuid grant = service.status()->grants.front().id;
    rig.server->clearRequests();
    finishVoidTask(service.perform(Library::device, [this, grant] { return service.revokeGrant(grant, Library::device); }));
    ASSERT_EQ(rig.server->requests().size(), 1u);
    // The grant id in the path is in lower case and without braces, unlike the upper-case device
    // id.
    EXPECT_EQ(rig.server->requests().front().path,
              QStringLiteral("/agent-access/v1/authorizations/") + grant.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(rig.defaults->boolValue(AgentAccessService::kActiveKey), false);
    EXPECT_FALSE(service.syncedDigests.contains(Library::device));
    EXPECT_FALSE(service.publishedNotes.contains(Library::device));
    EXPECT_FALSE(service.pendingSync.contains(Library::device));
    EXPECT_TRUE(service.status()->grants.isEmpty());
}

// The keychain starts empty, so both actions must fail on the missing owner token before reaching
// the server.
TEST_F(AgentServiceTest, RevokeAndSwitchOffWithoutOwnerTokenFailWithoutARequest)
{
    // A random id is enough, since the call ends before the server could look it up.
    finishVoidTask(service.perform(Library::device,
                                   [this] { return service.revokeGrant(QUuid::createUuid(), Library::device); }));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("无法读取或保存设备授权，请解锁系统钥匙串后重试。"));
    finishVoidTask(service.disable(Library::device));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("无法读取或保存设备授权，请解锁系统钥匙串后重试。"));
    EXPECT_TRUE(rig.server->requests().empty());

    // With no token a status read shows no grants and asks nothing; a locked store shows the keychain text.
    finishVoidTask(service.refreshStatus(Library::device));
    // The status read also clears the message that the failed switch-off left behind.
    EXPECT_FALSE(service.errorMessage());
    ASSERT_TRUE(service.status());
    EXPECT_TRUE(service.status()->grants.isEmpty());
    keychain.readStatus = Keychain::interactionNotAllowed;
    finishVoidTask(service.refreshStatus(Library::device));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("无法读取或保存设备授权，请解锁系统钥匙串后重试。"));
    // The recorded requests were not cleared in this test, so this covers every step above.
    EXPECT_TRUE(rig.server->requests().empty());
}

TEST_F(AgentServiceTest, SwitchingOffDeletesTheVaultAndKeepsTheOwner)
{
    ASSERT_TRUE(issue(QStringLiteral("A"), AgentPermission::read));
    // Kept for comparison, to show that switching off leaves this very token in the keychain.
    const QByteArray owner = keychain.items.value(QStringLiteral("owner"));
    rig.server->clearRequests();
    finishVoidTask(service.disable(Library::device));
    EXPECT_EQ(requestLines(), QStringList{QStringLiteral("DELETE vault")});
    EXPECT_EQ(rig.defaults->boolValue(AgentAccessService::kActiveKey), false);
    EXPECT_EQ(keychain.items.value(QStringLiteral("owner")), owner);
    // With room for no grants, the next request is turned down for the limit, which gives the test
    // a message to show.
    rig.server->maximumGrants = 0;
    EXPECT_FALSE(issue(QStringLiteral("B"), AgentPermission::read));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("已达到授权数量上限，请先撤销一个连接。"));
    // The refused request did reach the server, and it carried the old owner token rather than a
    // new one.
    EXPECT_EQ(rig.server->requests().back().bearer(), QString::fromUtf8(owner));
    // The message shown follows a language switch.
    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("en"));
    // No new action ran in between, so the text is chosen when the message is read, not when the
    // error happens.
    EXPECT_EQ(service.errorMessage(), QStringLiteral("You've reached the connection limit. Revoke a connection first."));
    // Restores the default language, on which the texts expected by other tests depend. A failed
    // EXPECT does not end the test, so this line still runs.
    UserDefaults::standard().removeValue(QStringLiteral("Pinwharf.appLanguage"));
}

// The grant starts on the device library and fails after the shown library has become the cloud
// one, so its error must stay hidden.
TEST_F(AgentServiceTest, AnErrorAfterTheUserSwitchedLibraryIsNotShown)
{
    rig.server->answerWith(Canned{Canned::Kind::status, 500, {}, {}});
    // Shared ownership keeps the flag alive for the coroutine even if the test returns early.
    auto done = std::make_shared<bool>(false);
    // Captures nothing and takes all it needs as parameters: those are copied into the coroutine,
    // while captures would be gone with the lambda.
    auto runner = [](AgentAccessService* s, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await s->issueToken(QStringLiteral("A"), AgentPermission::read);
        *out = true;
    };
    // Switching is refused while work runs, so the switch happens through the availability check.
    rig.cloud->accountAvailable = true;
    // The task runs at once up to its first wait, so the service is already working when this call
    // returns.
    runner(&service, done);
    EXPECT_TRUE(service.isWorking());
    finishVoidTask(service.refreshCloudLibraryAvailability());
    EXPECT_EQ(service.library(), Library::iCloud);
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_FALSE(service.errorMessage());
}

// Holds one grant open at the server and tries a refresh, a switch and an availability check
// beside it, then lets the grant end and watches the postponed refresh run.
TEST_F(AgentServiceTest, RefreshAndSwitchWaitForTheRunningGrant)
{
    storeDeviceOwner();
    rig.cloud->storedToken = QStringLiteral("pinwharf_cloud_shared");
    // The server keeps this request without answering, which holds the grant open for as long as
    // the test needs.
    rig.server->answerWith(Canned{Canned::Kind::silence, 200, {}, {}});
    // The outer optional is empty while the grant runs; the inner one holds its result, which is
    // empty when no token came.
    auto token = std::make_shared<std::optional<std::optional<QString>>>();
    auto runner = [](AgentAccessService* s, auto out) -> QCoro::Task<> {
        *out = co_await s->issueToken(QStringLiteral("A"), AgentPermission::read);
    };
    runner(&service, token);
    // Waits until the request has arrived, so that the steps below surely run beside it.
    ASSERT_TRUE(waitUntil([&] { return rig.server->heldCount() == 1; }));

    // Both calls return without effect while the grant runs: the library stays the same and no
    // second request is sent.
    finishVoidTask(service.refreshStatus(Library::device));
    finishVoidTask(service.selectLibrary(Library::reminders));
    EXPECT_EQ(service.library(), Library::device);
    EXPECT_EQ(rig.server->requests().size(), 1u) << "nothing runs beside the grant";

    finishVoidTask(service.refreshCloudLibraryAvailability());
    EXPECT_EQ(service.library(), Library::iCloud);
    EXPECT_FALSE(service.status());
    // The new library has no status yet; its refresh is only noted down, since the grant is still
    // running.
    EXPECT_TRUE(service.pendingRefresh);
    EXPECT_EQ(rig.server->requests().size(), 1u);

    // Moving the test clock on ends the held grant without real waiting.
    rig.clock.advance(60.0);
    ASSERT_TRUE(waitUntil([&] { return token->has_value(); }));
    // The first star follows the shared pointer and the second opens the outer optional, so this
    // checks that the grant ended without a token.
    EXPECT_FALSE(**token);
    // The second request is the postponed refresh, sent without another call from the test.
    ASSERT_TRUE(waitUntil([&] { return rig.server->requests().size() == 2u && service.status().has_value(); }));
    EXPECT_EQ(rig.server->requests().back().bearer(), QStringLiteral("pinwharf_cloud_shared"));
    EXPECT_EQ(rig.server->requests().back().method, QByteArray("GET"));
    EXPECT_FALSE(service.pendingRefresh);
    EXPECT_FALSE(service.errorMessage()) << "the device library's failure is not shown on the cloud library";
}

// Takes the cloud library through its states in turn: no account, a credential from the record, a
// failed read, and notes sync switched off.
TEST_F(AgentServiceTest, CloudLibraryThroughTheOwnerRecord)
{
    // No account: hidden, and its status is empty without a request.
    rig.cloud->accountAvailable = false;
    finishVoidTask(service.refreshCloudLibraryAvailability());
    EXPECT_FALSE(service.showsCloudLibrary());
    EXPECT_EQ(service.library(), Library::device);
    EXPECT_TRUE(rig.server->requests().empty());

    // An existing record's credential is used, not copied into the keychain.
    rig.cloud->accountAvailable = true;
    rig.cloud->storedToken = QStringLiteral("pinwharf_cloud_other_computer");
    finishVoidTask(service.refreshCloudLibraryAvailability());
    EXPECT_TRUE(service.showsCloudLibrary());
    EXPECT_EQ(service.library(), Library::iCloud);
    ASSERT_TRUE(issue(QStringLiteral("C"), AgentPermission::read));
    EXPECT_EQ(rig.server->requests().back().bearer(), QStringLiteral("pinwharf_cloud_other_computer"));
    EXPECT_TRUE(rig.server->requests().back().json().contains(u"deletions"));
    // Still empty after a successful grant, so the record's credential was used without leaving a
    // copy.
    EXPECT_TRUE(keychain.items.isEmpty());

    // A read failure is the cloud text and sends nothing.
    rig.server->clearRequests();
    rig.cloud->failReads = true;
    EXPECT_FALSE(issue(QStringLiteral("D"), AgentPermission::read));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("云同步笔记尚未同步完成，请稍后重试。"));
    EXPECT_TRUE(rig.server->requests().empty());

    // Notes sync off: no grant for the cloud library.
    rig.cloud->failReads = false;
    rig.defaults->setValue(AgentAccessService::kNoteSyncKey, false);
    EXPECT_FALSE(issue(QStringLiteral("E"), AgentPermission::read));
    // Nothing was sent since the requests were last cleared, so this covers the refusal with sync
    // off as well as the failed read.
    EXPECT_TRUE(rig.server->requests().empty());
}

// The test stores no credential beforehand, so the grant has to make one, keep it in the record
// and send that same value.
TEST_F(AgentServiceTest, NewCloudOwnerIsMadeWithTheCloudPrefix)
{
    rig.cloud->accountAvailable = true;
    finishVoidTask(service.refreshCloudLibraryAvailability());
    ASSERT_TRUE(issue(QStringLiteral("C"), AgentPermission::read));
    ASSERT_TRUE(rig.cloud->storedToken);
    EXPECT_TRUE(rig.cloud->storedToken->startsWith(u"pinwharf_cloud_"));
    EXPECT_EQ(rig.server->requests().back().bearer(), *rig.cloud->storedToken);
}

// Needs no fixture, as the text depends only on the two arguments: `true` adds the bracketed
// suffix, `false` leaves the plain permission name.
TEST(AgentPermissionText, SuffixOnlyWhenTheGrantCoversReminders)
{
    EXPECT_EQ(AgentAccessService::permissionText(AgentPermission::write, true), QStringLiteral("读写（含创建提醒）"));
    EXPECT_EQ(AgentAccessService::permissionText(AgentPermission::remove, false), QStringLiteral("读写及删除"));
    EXPECT_EQ(AgentAccessService::permissionText(AgentPermission::read, false), QStringLiteral("只读"));
}
