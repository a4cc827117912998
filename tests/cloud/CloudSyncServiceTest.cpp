/*
 * Tests the cloud sync service from three sides: with no usable connection, against a small fake
 * server that turns logins away, and against the real PostgreSQL server of the fixture. The fake
 * one lives in this process and answers from Qt signals, so it needs a running event loop. Its
 * login counter shows how often the service really asked, which the returned errors alone could
 * not show. A fault-injecting wrapper breaks single connections to see what happens to the next
 * call and to other instances.
 */
#include "cloud/support/CloudServiceTestSupport.h"
#include "platform/AppLanguage.h"

#include <QtNetwork/QNetworkInterface>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <QtEndian>

namespace pinwharf {
namespace {

using namespace test;
using Case = CloudKitNoteSyncError::Case;

const QString kUnverifiedText = QStringLiteral(
    "云同步服务器不在这台电脑上时，必须使用经过验证的 TLS 连接：请在连接设置中写明 sslmode=verify-full（或 verify-ca）。");

/// Speaks just enough of the PostgreSQL protocol to refuse every login with one SQLSTATE, its severity in the
/// server's language ("FATAL", or "致命错误" from a Chinese one).
class RefusingServer : public QObject {
public:
    RefusingServer(QByteArray sqlState, QByteArray severity) : m_sqlState(std::move(sqlState)), m_severity(std::move(severity))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied here.
            // The socket is also the context of its own handler, which ends the handler together
            // with the socket.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    // Counts login messages, not connections or encryption requests, so it equals the number of
    // times a client really asked to log in.
    int logins = 0;

private:
    void answer(QTcpSocket* socket)
    {
        // TCP may cut a message in pieces or join several, so bytes are kept per socket until a
        // whole message is there.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        while (buffer.size() >= 8) {
            // The first four bytes give the message's length, themselves included, and the next
            // four a request code or protocol version; that is why the loop waits for eight. An
            // incomplete message stays in the buffer for the next readyRead.
            const quint32 length = qFromBigEndian<quint32>(buffer.constData());
            if (quint32(buffer.size()) < length)
                return;
            const quint32 code = qFromBigEndian<quint32>(buffer.constData() + 4);
            buffer.remove(0, length);
            if (code == 80877103 || code == 80877104) { // TLS or GSS encryption request: not here
                // After this one-byte no, the client may go on unencrypted over the same
                // connection. One that asks for GSS, then TLS and then logs in sends three
                // messages here and counts as one login.
                socket->write("N");
                continue;
            }
            ++logins;
            // An error message is a list of fields, a type letter with a zero-terminated text,
            // closed by one more zero byte. S carries the severity in the server's language and V
            // the untranslated one. The zero bytes are added as arrays because appending a C
            // string stops at its first zero.
            QByteArray fields = "S" + m_severity + QByteArray(1, '\0') + "VFATAL" + QByteArray(1, '\0') + "C" + m_sqlState +
                                QByteArray(1, '\0') + "Mnot now" + QByteArray(1, '\0') + QByteArray(1, '\0');
            QByteArray message("E");
            char size[4];
            // The length counts its own four bytes but not the leading E. With severity FATAL and
            // code 57P03 the fields take 7 + 7 + 7 + 9 + 1 = 31 bytes, so 35 is written.
            qToBigEndian<quint32>(quint32(fields.size() + 4), size);
            message.append(size, 4);
            message += fields;
            socket->write(message);
            socket->disconnectFromHost();
            return;
        }
    }

    QTcpServer m_server;
    QByteArray m_sqlState;
    QByteArray m_severity;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

TEST(CloudSyncServiceNoServerTest, WithoutAConnectionNothingIsAsked)
{
    QTemporaryDir data;
    CloudKitNoteSyncService service({.dataFolder = data.path()});
    EXPECT_FALSE(service.hasDatabase());
    // Without a server the account check and the owner lookup succeed, with a plain no and an
    // empty owner; the sync calls below fail instead, with one shared text.
    EXPECT_EQ(okValue(await(service.isAccountAvailable())), false);
    EXPECT_EQ(okValue(await(service.resolveAgentAccessOwner(QStringLiteral("candidate")))), std::optional<AgentAccessOwner>());
    const QString text = QStringLiteral("未配置云同步服务器。");
    EXPECT_EQ(await(service.syncPersonalMemoryProfile(PersonalMemoryProfile())).error().errorDescription(), text);
    EXPECT_EQ(await(service.syncReminderTimers({})).error().errorDescription(), text);
    EXPECT_EQ(await(service.syncReminderSubtasks({})).error().errorDescription(), text);
    EXPECT_EQ(await(service.syncNoteRelationships({}, {})).error().errorDescription(), text);
}

TEST(CloudSyncServiceNoServerTest, ARemoteServerWithoutVerifiedTlsIsRefusedBeforeConnecting)
{
    QTemporaryDir data;
    // 192.0.2.1 answers nobody: a connection attempt would end in a network failure after the timeout.
    CloudKitNoteSyncService service({.connection = QStringLiteral("host=192.0.2.1 dbname=notes sslmode=disable"),
                                     .dataFolder = data.path()});
    EXPECT_FALSE(service.hasDatabase());
    auto account = await(service.isAccountAvailable());
    ASSERT_FALSE(account);
    EXPECT_EQ(account.error().kind, Case::unverifiedConnection);
    auto sync = await(service.syncReminderSubtasks({}));
    ASSERT_FALSE(sync);
    EXPECT_EQ(sync.error().errorDescription(), kUnverifiedText);
}

TEST(CloudSyncServiceNoServerTest, ARemoteServerReachedThroughTheEnvironmentIsRefusedWithTheSameText)
{
    std::optional<QHostAddress> outside;
    // Takes the first IPv4 address that is neither loopback nor link-local; a machine with none
    // skips the test, as its server would not count as remote.
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (!outside && !address.isLoopback() && !address.isLinkLocal() &&
            address.protocol() == QAbstractSocket::IPv4Protocol)
            outside = address;
    if (!outside)
        GTEST_SKIP() << "this machine has no address other than loopback";
    // qgetenv gives an empty array for an unset variable as well as for an empty one, so whether
    // it was set is remembered apart.
    const bool hadAddress = qEnvironmentVariableIsSet("PGHOSTADDR");
    const QByteArray savedAddress = qgetenv("PGHOSTADDR");
    // One of this machine's own addresses, at a port nobody listens on.
    qputenv("PGHOSTADDR", outside->toString().toUtf8());
    QTemporaryDir data;
    CloudKitNoteSyncService service({.connection = QStringLiteral("port=1 dbname=notes"), .dataFolder = data.path()});
    // The string names no host, so nothing is wrong with it yet; libpq takes the address from
    // PGHOSTADDR, and the refusal comes from the call below.
    EXPECT_TRUE(service.hasDatabase());
    auto account = await(service.isAccountAvailable());
    // Put back before the assertions: a failing ASSERT returns from the test at once and would
    // leave the changed address to later tests.
    if (!hadAddress)
        qunsetenv("PGHOSTADDR");
    else
        qputenv("PGHOSTADDR", savedAddress);
    ASSERT_FALSE(account);
    EXPECT_EQ(account.error().kind, Case::unverifiedConnection);
    EXPECT_EQ(account.error().errorDescription(), kUnverifiedText);
}

// The owners of synchronised data hold a connection each: once the server refused the login, the others of that pass
// get the same answer without asking it again, and the next pass asks once more.
TEST(CloudSyncServiceNoServerTest, ARefusedLoginIsTriedOncePerPass)
{
    RefusingServer server("28P01", "致命错误");
    QTemporaryDir data;
    const QString connection = QStringLiteral("host=127.0.0.1 port=%1 dbname=x user=alice").arg(server.port());
    CloudKitNoteSyncService::beginSyncPass();
    CloudKitNoteSyncService timers({.connection = connection, .dataFolder = data.path()});
    CloudKitNoteSyncService subtasks({.connection = connection, .dataFolder = data.path()});
    CloudKitNoteSyncService memory({.connection = connection, .dataFolder = data.path()});
    const QString text = QStringLiteral(
        "云同步服务器拒绝了登录：请检查 ~/.pgpass 中这个角色的密码，并确认服务器上已有这个角色。");
    EXPECT_EQ(await(timers.syncReminderTimers({})).error().errorDescription(), text);
    EXPECT_EQ(await(subtasks.syncReminderSubtasks({})).error().errorDescription(), text);
    EXPECT_EQ(await(memory.syncPersonalMemoryProfile(PersonalMemoryProfile())).error().errorDescription(), text);
    EXPECT_EQ(server.logins, 1);

    CloudKitNoteSyncService::beginSyncPass();
    // This instance got its first answer without a login of its own, so the second login shows
    // that the new pass cleared the shared refusal.
    EXPECT_EQ(await(memory.syncPersonalMemoryProfile(PersonalMemoryProfile())).error().errorDescription(), text);
    EXPECT_EQ(server.logins, 2);
}

// Each refusal of the real server reads as what the user can do, in the app language, and keeps its code for the log.
// Under password authentication the server answers a role it does not have as it answers a wrong password.
TEST_F(CloudServiceTest, TheServersRefusalsSayWhatToDo)
{
    const IsolatedHome home;
    struct Refusal {
        const char* name;
        QString role;
        QString database;
        QString chinese;
        QString english;
        const char* logged;
    };
    const QString password = QStringLiteral(
        "云同步服务器拒绝了登录：请检查 ~/.pgpass 中这个角色的密码，并确认服务器上已有这个角色。");
    const QString passwordInEnglish = QStringLiteral(
        "The cloud sync server refused the login: check this role's password in ~/.pgpass and that the server has "
        "this role.");
    // The first two rows share one pair of texts. dave can log in but lacks rights on the schema,
    // and alice is a valid role, so there the missing database is the reason.
    const Refusal refusals[] = {
        {"a wrong password", QStringLiteral("carol"), m_database, password, passwordInEnglish, "sqlstate=28P01"},
        {"a role the server does not have", QStringLiteral("nobody-here"), m_database, password, passwordInEnglish,
         "sqlstate=28P01"},
        {"a role without the schema's rights", QStringLiteral("dave"), m_database,
         QStringLiteral("云同步数据库拒绝了访问：请用 psql 运行 scripts/cloud-schema.sql 安装表结构，并把这个角色加入 "
                        "pinwharf_client。"),
         QStringLiteral("The cloud sync database refused access: run scripts/cloud-schema.sql with psql to install "
                        "the tables, and add this role to pinwharf_client."),
         "sqlstate=42501"},
        {"a database the server does not have", QStringLiteral("alice"), QStringLiteral("no_such_database"),
         QStringLiteral("云同步服务器上没有这个数据库：请先用 createdb 创建它，再用 psql 运行 scripts/cloud-schema.sql。"),
         QStringLiteral("The cloud sync server has no such database: create it with createdb first, then run "
                        "scripts/cloud-schema.sql with psql."),
         "sqlstate=3D000"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        CloudKitNoteSyncService service(
            {.connection = PgTestServer::connection(refusal.database, refusal.role), .dataFolder = m_dataFolder.path()});
        const auto sync = await(service.syncReminderSubtasks({}));
        ASSERT_FALSE(sync);
        EXPECT_EQ(sync.error().errorDescription(), refusal.chinese);
        AppLanguage::save(QStringLiteral("en"));
        // The error made before the switch now reads in English, so it holds what to say and finds
        // the words when asked. The language goes back to Chinese afterwards because the next row
        // expects that first.
        EXPECT_EQ(sync.error().errorText().text(), refusal.english);
        AppLanguage::save(QStringLiteral("zh-Hans"));
        EXPECT_TRUE(sync.error().describeForLog().contains(QLatin1String(refusal.logged)))
            << sync.error().describeForLog().toStdString();
    }
}

TEST_F(CloudServiceTest, AccountCheckAnswersByTheServersWord)
{
    // A server that turns the role away has given its word, so the answer is a value, false.
    // Below, where it is starting, full or gone, nothing is known about the role and an error has
    // to come back.
    EXPECT_EQ(okValue(await(service(QStringLiteral("alice"))->isAccountAvailable())), true);
    EXPECT_EQ(okValue(await(service(QStringLiteral("carol"))->isAccountAvailable())), false); // wrong password
    EXPECT_EQ(okValue(await(service(QStringLiteral("dave"))->isAccountAvailable())), false);  // no rights on the schema

    // Starting up, or full; said in English or in Chinese.
    for (const auto& [state, severity] : {std::pair{QByteArray("57P03"), QByteArray("FATAL")},
                                          std::pair{QByteArray("57P03"), QByteArray("致命错误")},
                                          std::pair{QByteArray("53300"), QByteArray("致命错误")}}) {
        RefusingServer server(state, severity);
        CloudKitNoteSyncService starting(
            {.connection = QStringLiteral("host=127.0.0.1 port=%1 dbname=x user=alice").arg(server.port()),
             .dataFolder = m_dataFolder.path()});
        auto answer = await(starting.isAccountAvailable());
        ASSERT_FALSE(answer) << state.constData() << ' ' << severity.constData();
        EXPECT_EQ(answer.error().kind, Case::unavailableInThisBuild);
        EXPECT_GE(server.logins, 1);
    }

    std::shared_ptr<FaultInjectingCloudDatabase> faults;
    auto dropped = service(QStringLiteral("alice"), &faults);
    ASSERT_EQ(okValue(await(dropped->isAccountAvailable())), true);
    faults->breakConnectionAtNextCall();
    auto lost = await(dropped->isAccountAvailable());
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().cloudCode(), CloudError::Code::networkFailure);
    // The loss is reported once and the next call connects again.
    EXPECT_EQ(okValue(await(dropped->isAccountAvailable())), true);
}

TEST_F(CloudServiceTest, TwoInstancesOfOneAccountKeepTheirOwnConnections)
{
    std::shared_ptr<FaultInjectingCloudDatabase> first;
    std::shared_ptr<FaultInjectingCloudDatabase> second;
    auto memory = service(QStringLiteral("alice"), &first);
    auto timers = service(QStringLiteral("alice"), &second);
    ASSERT_EQ(okValue(await(memory->isAccountAvailable())), true);
    ASSERT_EQ(okValue(await(timers->isAccountAvailable())), true);
    EXPECT_TRUE(first->inner().isConnected());
    EXPECT_TRUE(second->inner().isConnected());
    first->breakConnectionAtNextCall();
    EXPECT_FALSE(await(memory->syncReminderTimers({})));
    // Asked before the broken instance has had a chance to recover, so this success cannot come
    // from the other one reconnecting.
    EXPECT_TRUE(await(timers->syncReminderTimers({})));
    // The broken one reopens its own connection at its next call.
    EXPECT_TRUE(await(memory->syncReminderTimers({})));
}

} // namespace
} // namespace pinwharf
