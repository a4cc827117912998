/*
 * Checks when a chat request gives up: after 45 seconds without data, after 120 seconds in all, or
 * at once when the connection is refused. Sockets run in real time while the limits follow a
 * manual clock, so a test first lets the network settle, then moves the clock to just before a
 * limit and just past it. start() launches the request and returns a slot that stays empty until
 * the request has ended.
 */
#include "ai/AITestSupport.h"
#include "ai/service/OpenAICompatibleAIService.h"
#include "platform/Clock.h"

#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

/// Runs on virtual time; the server side never answers unless told to.
class TransportTimeout : public testing::Test {
protected:
    // The clock has to be in place before start() creates the service, or the limits would run on
    // real time.
    void SetUp() override
    {
        TestTls::shared();
        Clock::setShared(&clock);
    }
    // The shared pointer leads to a member of this fixture, so it is cleared before that member is
    // destroyed.
    void TearDown() override { Clock::setShared(nullptr); }

    std::shared_ptr<std::optional<AIResult<QString>>> start(quint16 port)
    {
        OpenAICompatibleAIService s;
        s.endpoint = QUrl(QStringLiteral("https://127.0.0.1:%1/v1/chat/completions").arg(port));
        s.model = u"m"_qs;
        s.apiKey = u"k"_qs;
        auto out = std::make_shared<std::optional<AIResult<QString>>>();
        // The coroutine goes on after start() returns, so it works on its own parameters, which
        // are copied into its frame. Captures would not do: they live in the lambda object, which
        // is gone at the end of this statement.
        [](OpenAICompatibleAIService service, auto result) -> QCoro::Task<> {
            *result = co_await service.sendChatCompletion(u"s"_qs, u"u"_qs, 8, false, u"m"_qs);
        }(s, out);
        return out;
    }

    /// Lets sockets and queued events run without moving virtual time.
    static void settle() { waitUntil([] { return false; }, 100); }

    ManualClock clock;
};

TEST_F(TransportTimeout, IdleLimitWithoutAnyData)
{
    QTcpServer silent; // accepts the connection, never speaks TLS
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto result = start(silent.serverPort());
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    settle();

    // 44.9 seconds is just short of the idle limit, and the 0.2 added below brings it to 45.1.
    clock.advance(44.9);
    settle();
    EXPECT_FALSE(result->has_value());

    clock.advance(0.2);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    // Two layers: the outer value says the request has ended, the inner one whether it brought an
    // answer.
    ASSERT_FALSE(result->value().has_value());
    EXPECT_TRUE(result->value().error().is(AITransportError::timedOut));
}

TEST_F(TransportTimeout, DataRestartsTheIdleLimitButNotTheTotalLimit)
{
    QSslServer server;
    const TestTls& tls = TestTls::shared();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(tls.leaf);
    config.setPrivateKey(tls.leafKey);
    server.setSslConfiguration(config);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    // A QPointer turns null by itself if the server's socket is deleted.
    QPointer<QSslSocket> peer;
    QByteArray received;
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, [&] {
        peer = qobject_cast<QSslSocket*>(server.nextPendingConnection());
        QObject::connect(peer, &QSslSocket::readyRead, [&] { received += peer->readAll(); });
    });

    auto result = start(server.serverPort());
    // The request may arrive in pieces, so this waits for the end of the headers and for part of
    // the body before anything is answered.
    ASSERT_TRUE(waitUntil([&] { return received.contains("\r\n\r\n") && received.contains("\"messages\""); }));
    // Headers promise a long body that then trickles in.
    peer->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{");
    settle();

    // Once the client has read the byte its idle limit restarts, so the next due timer moves away.
    const auto trickle = [&] {
        // A blank is harmless filler inside JSON, and the promised 1000 bytes are never reached,
        // so the answer stays unfinished.
        peer->write(" ");
        peer->flush();
        // More than 30 seconds to the next timer proves the restart. At t = 40 the old idle limit
        // has 5 seconds left and a new one 45. At t = 80 the new idle limit would fall at 125, so
        // the total limit at 120 comes next, 40 seconds away.
        ASSERT_TRUE(waitUntil([&] { return clock.nextDueIn().value_or(0) > 30; }, 10000));
    };
    clock.advance(40); // t = 40
    trickle();
    clock.advance(40); // t = 80: past the first idle limit, alive thanks to the data
    trickle();
    // The idle limit now lies at 125, so the timeout between 119.9 and 120.1 can come only from
    // the total limit.
    clock.advance(39.9); // t = 119.9
    settle();
    EXPECT_FALSE(result->has_value());

    clock.advance(0.2); // t = 120.1: the total limit
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_FALSE(result->value().has_value());
    EXPECT_TRUE(result->value().error().is(AITransportError::timedOut));
}

TEST_F(TransportTimeout, RefusedConnectionIsATransportError)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    // Closing the listener leaves a port number on which nothing accepts connections, so
    // connecting is refused.
    probe.close();
    auto result = start(port);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 5000));
    ASSERT_FALSE(result->value().has_value());
    EXPECT_TRUE(result->value().error().is(AITransportError::connectionFailed))
        << qPrintable(result->value().error().message());
}

} // namespace
