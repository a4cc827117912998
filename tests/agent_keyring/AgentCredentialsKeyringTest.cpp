/*
 * Runs AgentCredentials and the agent service on the system keychain instead of an in-memory one.
 * It covers the form and storage of owner tokens, creation from several threads, a missing token
 * and a locked collection. The fixture deletes both owner entries before a test, so a test that
 * needs a token has to create it first. In the failure cases the fake server's request list must
 * stay empty, which shows that the service stopped before the network.
 */
#include "agent/AgentTestSupport.h"

#include <QtCore/QRegularExpression>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <gtest/gtest.h>

#include <thread>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// The same message is expected for a missing token and for a locked collection.
const QString kKeychainText = QStringLiteral("无法读取或保存设备授权，请解锁系统钥匙串后重试。");

/// Locks the default collection through the Secret Service itself (no prompt is involved in locking).
void lockDefaultCollection()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    // Lock takes an array of object paths, hence the one-element list. The alias path reaches the
    // default collection without knowing its real name.
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/aliases/default"))});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

class AgentKeyringTest : public ::testing::Test {
protected:
    // Entries in the system keychain outlive a test, so both accounts are cleared here. The
    // results are dropped, and a failed removal does not stop the test at this point.
    void SetUp() override
    {
        // Each test starts without owner tokens.
        (void)Keychain::system().remove(AgentCredentials::kService, QStringLiteral("owner"));
        (void)Keychain::system().remove(AgentCredentials::kService, QStringLiteral("reminder-owner"));
    }
    NoCloudOwnerSource cloud;
};

} // namespace

TEST_F(AgentKeyringTest, TokensHaveTheirFormAndLiveUnderTwoAccounts)
{
    AgentCredentials credentials(Keychain::system(), cloud);
    const auto device = credentials.ensureOwnerToken(AgentLibrary::device);
    const auto reminders = credentials.ensureOwnerToken(AgentLibrary::reminders);
    ASSERT_TRUE(device);
    ASSERT_TRUE(reminders);
    // 43 characters of the URL-safe Base64 alphabet is what 32 bytes take without padding: 256
    // bits / 6, rounded up.
    static const QRegularExpression deviceForm(QStringLiteral("^pinwharf_device_[A-Za-z0-9_-]{43}$"));
    static const QRegularExpression remindersForm(QStringLiteral("^pinwharf_reminders_[A-Za-z0-9_-]{43}$"));
    EXPECT_TRUE(deviceForm.match(*device).hasMatch()) << device->toStdString();
    EXPECT_TRUE(remindersForm.match(*reminders).hasMatch()) << reminders->toStdString();
    // Skips the prefixes, 16 characters for "pinwharf_device_" and 19 for "pinwharf_reminders_",
    // so that the random parts are compared and not the differing prefixes.
    EXPECT_NE(device->mid(16), reminders->mid(19));
    EXPECT_EQ(Keychain::system().read(AgentCredentials::kService, QStringLiteral("owner")).value(), device->toUtf8());
    EXPECT_EQ(Keychain::system().read(AgentCredentials::kService, QStringLiteral("reminder-owner")).value(),
              reminders->toUtf8());
    // Stored once: later calls find the same token.
    EXPECT_EQ(credentials.ensureOwnerToken(AgentLibrary::device).value(), *device);
    EXPECT_EQ(credentials.readOwnerToken(AgentLibrary::device).value(), std::optional<QString>(*device));
}

TEST_F(AgentKeyringTest, RacingCreationsEndWithOneToken)
{
    constexpr int kRacers = 4;
    // Sized before the threads start: each one writes only its own element, so no lock is needed,
    // and the joins come before the first read.
    std::vector<QString> tokens(kRacers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRacers; ++i) {
        threads.emplace_back([&tokens, i] {
            // Each racer has its own credentials object and cloud source, so agreement on one
            // token cannot come from state held in a shared AgentCredentials.
            NoCloudOwnerSource ownCloud;
            AgentCredentials credentials(Keychain::system(), ownCloud);
            tokens[i] = credentials.ensureOwnerToken(AgentLibrary::device).value_or(QString());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const auto stored = Keychain::system().read(AgentCredentials::kService, QStringLiteral("owner"));
    ASSERT_TRUE(stored && *stored);
    for (const QString& token : tokens)
        EXPECT_EQ(token.toUtf8(), **stored);
}

TEST_F(AgentKeyringTest, WithoutATokenRevokeAndSwitchOffSendNothing)
{
    AgentServiceRig rig(Keychain::system());
    finishVoidTask(rig.service->perform(AgentLibrary::device, [&rig] {
        return rig.service->revokeGrant(QUuid::createUuid(), AgentLibrary::device);
    }));
    EXPECT_EQ(rig.service->errorMessage(), kKeychainText);
    finishVoidTask(rig.service->disable(AgentLibrary::device));
    EXPECT_EQ(rig.service->errorMessage(), kKeychainText);
    EXPECT_TRUE(rig.server->requests().empty());
}

// Last: it leaves the collection locked.
TEST_F(AgentKeyringTest, ZLockedCollectionGivesTheKeychainTextWithoutAPrompt)
{
    AgentServiceRig rig(Keychain::system());
    // The token is created before locking. Otherwise the same message would appear for a missing
    // token, and the test would say nothing about the lock.
    ASSERT_TRUE(rig.service->credentials().ensureOwnerToken(AgentLibrary::device));
    // GoogleTest runs a suite's tests in the order they are defined unless told to shuffle, so it
    // is the position in the file that keeps this one last, not the Z in its name.
    lockDefaultCollection();
    ASSERT_TRUE(finishVoidTask(rig.service->refreshStatus(AgentLibrary::device), 20000))
        << "a read that waited on a prompt would hang here";
    EXPECT_EQ(rig.service->errorMessage(), kKeychainText);
    EXPECT_TRUE(rig.server->requests().empty());
    const auto token = finishTask(rig.service->issueToken(QStringLiteral("A"), AgentPermission::read), 20000);
    ASSERT_TRUE(token);
    EXPECT_FALSE(*token);
    EXPECT_EQ(rig.service->errorMessage(), kKeychainText);
    EXPECT_TRUE(rig.server->requests().empty());
}
