/*
 * Tests how the cloud service settles on one agent access credential per account, stored in a
 * single record under a fixed name. The first caller with a candidate creates the record, and
 * later callers get the stored credential whatever they pass. Separate clients inspect the records
 * independently, while a fault-injecting database changes the server or the account in the middle
 * of a call. The fixture also captures log output and fails a test if a credential shows up in it.
 */
#include "agent/CloudAgentOwnerSource.h"
#include "cloud/DocumentRules.h"
#include "cloud/support/CloudServiceTestSupport.h"

#include <QtCore/QMutex>

namespace pinwharf {
namespace {

using namespace test;

// Both values contain SECRET, the word the fixture searches the log for after each test. Any
// further credential used here needs it too, or a leak would go unnoticed.
const QString kCandidate = QStringLiteral("pwa_icloud_candidate-SECRET-1");
const QString kEarlier = QStringLiteral("pwa_icloud_earlier-SECRET-2");

/// Every log line written while it lives.
class LogCapture {
public:
    // Qt takes a plain function as its message handler, so the captured lines are static and
    // shared by all instances. Clearing them here starts each test with an empty log.
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle)) { s_lines.clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] static QStringList lines()
    {
        QMutexLocker lock(&s_lock);
        return s_lines;
    }

private:
    // Messages may come from several threads, hence the lock. They are stored and not passed on to
    // the previous handler, and a null category is recorded as an empty string.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        QMutexLocker lock(&s_lock);
        s_lines.append(QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + message);
    }
    static inline QMutex s_lock;
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

class AgentAccessOwnerTest : public CloudServiceTest {
protected:
    // Runs before the fixture's members are destroyed, so the capture is still installed at this
    // point.
    void TearDown() override
    {
        for (const QString& line : LogCapture::lines()) {
            EXPECT_FALSE(line.contains(QStringLiteral("SECRET"))) << line.toStdString();
        }
    }
    LogCapture m_log;
};

TEST_F(AgentAccessOwnerTest, FirstResolutionCreatesTheRecordWithTheCandidate)
{
    auto cloud = service(QStringLiteral("alice"));
    auto other = client(QStringLiteral("alice"));
    // Without a candidate nothing is written.
    EXPECT_EQ(okValue(await(cloud->resolveAgentAccessOwner(std::nullopt))), std::optional<AgentAccessOwner>());
    EXPECT_EQ(other->fetchRecord(cloudrecords::agentAccessRecordName).error().code, CloudError::Code::unknownItem);

    auto owner = await(cloud->resolveAgentAccessOwner(kCandidate));
    // Two layers are checked: the call must have succeeded, and the optional inside it must hold
    // an owner. A successful call with an empty optional means that no owner is recorded, as in
    // the call without a candidate above.
    ASSERT_TRUE(owner && *owner);
    EXPECT_EQ((*owner)->credential, kCandidate);
    EXPECT_EQ((*owner)->account, *other->userRecordName());
    CloudResult<CloudRecord> record = other->fetchRecord(cloudrecords::agentAccessRecordName);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recordType(), QStringLiteral("PinwharfAgentAccess"));
    // The credential may appear only as an encrypted value, so the plain fields and the payload
    // must both be empty.
    EXPECT_TRUE(record->fields().isEmpty());
    EXPECT_FALSE(record->payload());
    EXPECT_EQ(record->encryptedValue(QStringLiteral("ownerCredential")), CloudValue(kCandidate));

    // From then on the stored credential wins over any candidate, and a read without one finds it.
    EXPECT_EQ((*await(cloud->resolveAgentAccessOwner(QStringLiteral("another-SECRET"))))->credential, kCandidate);
    EXPECT_EQ((*await(cloud->resolveAgentAccessOwner(std::nullopt)))->credential, kCandidate);
    // Bob's account has an owner record of its own.
    EXPECT_EQ(okValue(await(service(QStringLiteral("bob"))->resolveAgentAccessOwner(std::nullopt))), std::optional<AgentAccessOwner>());
}

TEST_F(AgentAccessOwnerTest, AgentAccessReadsTheAccountAndItsOwnerRecordThroughTheService)
{
    std::shared_ptr<CloudKitNoteSyncService> cloud = service(QStringLiteral("alice"));
    CloudAgentOwnerSource source(cloud);
    EXPECT_TRUE(await(source.isAccountAvailable()));
    const auto owner = await(source.resolveAgentAccessOwner(kCandidate));
    ASSERT_TRUE(owner && *owner);
    EXPECT_EQ((*owner)->token, kCandidate);
    EXPECT_EQ((*owner)->accountID, *client(QStringLiteral("alice"))->userRecordName());

    // No server configured: no account and no credential, and nothing fails.
    CloudAgentOwnerSource none(std::make_shared<CloudKitNoteSyncService>(CloudKitNoteSyncService::Options{}));
    EXPECT_FALSE(await(none.isAccountAvailable()));
    const auto nothing = await(none.resolveAgentAccessOwner(kCandidate));
    // The outer result is a success while the optional inside is empty, so a missing server is
    // told apart from an error even though a candidate was given.
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
}

TEST_F(AgentAccessOwnerTest, TheFirstSaverWinsARace)
{
    std::shared_ptr<FaultInjectingCloudDatabase> faults;
    auto cloud = service(QStringLiteral("alice"), &faults);
    auto other = client(QStringLiteral("alice"));
    // Just as the service goes to save its candidate, another client of the same account stores a
    // rival record. That client does not go through the fault-injecting database, so its save does
    // not set off this hook again.
    faults->setHook([&](int, const char* call) {
        if (QByteArray(call) != "modifyRecords")
            return;
        CloudRecord theirs = CloudRecord::make(cloudrecords::agentAccessRecordType, cloudrecords::agentAccessRecordName);
        theirs.setEncryptedValue(QStringLiteral("ownerCredential"), kEarlier);
        ASSERT_TRUE(other->saveRecord(theirs));
    });
    auto owner = await(cloud->resolveAgentAccessOwner(kCandidate));
    ASSERT_TRUE(owner && *owner) << (owner ? "" : owner.error().describeForLog().toStdString());
    EXPECT_EQ((*owner)->credential, kEarlier);
    // One fetch finds no record, and a second one after the lost save picks up the winner's
    // credential.
    EXPECT_EQ(faults->fetches, 2);
}

TEST_F(AgentAccessOwnerTest, AnUnusableRecordOrAnAccountChangeFails)
{
    std::shared_ptr<FaultInjectingCloudDatabase> faults;
    auto cloud = service(QStringLiteral("alice"), &faults);
    auto bob = client(QStringLiteral("bob"));
    // The connection turns into bob's between the two account reads.
    int accountReads = 0;
    faults->setHook([&](int, const char* call) {
        // The && counts only account reads: the first still answers as alice, and the second
        // switches the connection to bob before it is answered.
        if (QByteArray(call) == "userRecordName" && ++accountReads == 2)
            faults->setInner(bob);
    });
    auto switched = await(cloud->resolveAgentAccessOwner(kCandidate));
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error().kind, CloudKitNoteSyncError::Case::accountChanged);

    // Bob's record without a credential text is unusable.
    faults->setHook({});
    CloudRecord broken = CloudRecord::make(cloudrecords::agentAccessRecordType, cloudrecords::agentAccessRecordName);
    // The field is present but holds a date instead of text, so a check for mere presence would
    // not catch it.
    broken.setEncryptedValue(QStringLiteral("ownerCredential"), Date(1));
    ASSERT_TRUE(bob->saveRecord(broken));
    auto unusable = await(cloud->resolveAgentAccessOwner(kCandidate));
    ASSERT_FALSE(unusable);
    EXPECT_EQ(unusable.error().kind, CloudKitNoteSyncError::Case::unavailableInThisBuild);
}

} // namespace
} // namespace pinwharf
