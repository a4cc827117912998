#include "agent/AgentCredentials.h"
#include "ai/service/AISettingsStore.h"
#include "app/AppModel.h"
#include "platform/AppLanguage.h"
#include "platform/Keychain.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/RegisterPages.h"
#include "ui/root/MainWindow.h"
#include "ui/root/PinwharfApplication.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace pinwharf::test {
namespace {

/// Owns the Secret Service's name on the session bus and takes every call on every path without answering. Calls
/// reach it through this thread's event loop.
class SilentSecretService final : public QDBusVirtualObject {
public:
    static inline const QString kName = QStringLiteral("org.freedesktop.secrets");

    SilentSecretService()
        : m_connection(QUuid::createUuid().toString(QUuid::Id128)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connection))
    {
    }
    ~SilentSecretService() override
    {
        m_bus.unregisterService(kName);
        m_bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_connection);
    }

    [[nodiscard]] bool start()
    {
        return m_bus.isConnected() && m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath)
            && m_bus.registerService(kName);
    }
    [[nodiscard]] int calls() const { return m_calls.load(); }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++m_calls;
        // A store whose loop still serves its properties: alive, only slow with what it is asked.
        if (answersProperties && message.interface() == QLatin1String("org.freedesktop.DBus.Properties"))
            connection.send(message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("none here")));
        return true; // taken, and otherwise never answered
    }

    std::atomic<bool> answersProperties{false};

private:
    QString m_connection;
    QDBusConnection m_bus;
    std::atomic<int> m_calls{0};
};

/// The longest time the GUI thread's event loop went without turning, seen by a timer ticking every 10 ms.
class StallProbe {
public:
    StallProbe()
    {
        m_sinceTick.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.restart());
        });
        m_timer.start();
    }
    [[nodiscard]] qint64 longestMs() const { return std::max(m_longest, m_sinceTick.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

template <class T>
std::optional<T> run(QCoro::Task<T> task, int maxMs)
{
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> { *out = co_await std::move(t); }(
        std::move(task), result);
    waitUntil([&] { return result->has_value(); }, maxMs);
    return *result;
}

class SilentKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs the private session bus of run-isolated.sh --bus";
        ASSERT_TRUE(service.start()) << "could not own the Secret Service's name on the private bus";
        ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(SilentSecretService::kName));
    }
    void TearDown() override
    {
        // What is still asking the service gives up before it goes (else the bus would start a real one).
        Keychain::queue().sync([] {});
        Keychain::readQueue().sync([] {});
        QThreadPool::globalInstance()->waitForDone();
        Keychain::setSystemTimeout(Keychain::defaultTimeout);
    }

    IsolatedHome home;
    SilentSecretService service;
};

TEST_F(SilentKeyring, EveryCallGivesUpAtItsTimeout)
{
    Keychain::setSystemTimeout(200ms);
    Keychain& keychain = Keychain::system();
    const QString account = QStringLiteral("silent");
    const Keychain::ReadResult timedOut = std::unexpected(qint32(Keychain::timedOut));
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(keychain.read(QStringLiteral("Pinwharf.test"), account), timedOut);
    EXPECT_EQ(keychain.readWithoutInteraction(QStringLiteral("Pinwharf.test"), account), timedOut);
    EXPECT_EQ(keychain.write(QStringLiteral("Pinwharf.test"), account, "v", QStringLiteral("t")), Keychain::timedOut);
    EXPECT_EQ(keychain.remove(QStringLiteral("Pinwharf.test"), account), Keychain::timedOut);
    EXPECT_TRUE(waitUntil([&] { return service.calls() > 0; }));
    // Loose: the bus alone would keep each of them 25 s.
    EXPECT_LT(elapsed.elapsed(), 20000);
}

TEST_F(SilentKeyring, AStoreThatAnswersKeepsACallOpenPastTheShortTimeoutAsAnUnlockPromptNeeds)
{
    service.answersProperties = true;
    Keychain::setSystemTimeout(200ms, 1500ms);
    std::atomic<bool> done{false};
    Keychain::ReadResult result;
    qint64 tookMs = 0;
    // Off this thread: the stand-in store answers through this thread's event loop.
    std::thread reader([&] {
        QElapsedTimer took;
        took.start();
        result = Keychain::system().read(QStringLiteral("Pinwharf.test"), QStringLiteral("prompted"));
        tookMs = took.elapsed();
        done = true;
    });
    const bool finished = waitUntil([&] { return done.load(); }, 20000);
    reader.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(result, Keychain::ReadResult(std::unexpected(qint32(Keychain::timedOut))));
    // Cut off at the allowance, not at the short timeout.
    EXPECT_GE(tookMs, 1400);
    
    EXPECT_GT(service.calls(), 1);
}

TEST_F(SilentKeyring, AISettingsFailWithTheirOwnMessageWhileTheEventLoopTurns)
{
    // Long enough that a call made on this thread would show as a stall.
    Keychain::setSystemTimeout(2500ms);
    AISettingsStore store(UserDefaults::standard(), Keychain::system(), std::nullopt);
    const AIError noAnswer(AIServiceError::makeKeychainFailure(Keychain::timedOut));
    StallProbe probe;

    const auto saved =
        run(store.saveConfiguration(QStringLiteral("https://api.example.com/v1"), QStringLiteral("m"),
                                    QStringLiteral("sk-silent")),
            20000);
    ASSERT_TRUE(saved.has_value());
    ASSERT_FALSE(saved->has_value());
    EXPECT_EQ(saved->error(), noAnswer);
    EXPECT_EQ(saved->error().message(), L(QStringLiteral("钥匙串没有响应，请稍后重试。")));
    // A failed save leaves nothing behind.
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("Pinwharf.ai.hasSynchronizedConfiguration")));
    EXPECT_FALSE(store.hasAPIKey());

    // An AI request that needs the key asks once: no second wait for the older layout's item.
    ASSERT_TRUE(waitUntil([&] { return service.calls() == 1; }));
    const auto made = run(store.makeService(false), 20000);
    ASSERT_TRUE(made.has_value());
    ASSERT_FALSE(made->has_value());
    EXPECT_EQ(made->error(), noAnswer);
    EXPECT_EQ(service.calls(), 2);

    EXPECT_LT(probe.longestMs(), 1200);
}

// The application's end waits for Qt's global pool: a read left open there kept a quit waiting for the keyring.
TEST_F(SilentKeyring, AQuitDoesNotWaitForAConfigurationReadTheKeyringHasNotAnswered)
{
    Keychain::setSystemTimeout(1500ms);
    auto read = std::make_shared<std::optional<AIResult<AIServiceConfiguration>>>();
    {
        AISettingsStore store(UserDefaults::standard(), Keychain::system(), std::nullopt);
        [](QCoro::Task<AIResult<AIServiceConfiguration>> t, auto out) -> QCoro::Task<> {
            *out = co_await std::move(t);
        }(store.readConfiguration(), read);
        ASSERT_TRUE(waitUntil([&] { return service.calls() > 0; }));
    }
    EXPECT_FALSE(read->has_value());
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(100)) << "the quit would wait for the keyring";

    // Without its store the read still ends, when the keychain gives up on the store.
    ASSERT_TRUE(waitUntil([&] { return read->has_value(); }, 20000));
    EXPECT_FALSE(read->value().has_value());
}

TEST_F(SilentKeyring, OwnerCredentialsFailWhileTheEventLoopTurns)
{
    Keychain::setSystemTimeout(2500ms);
    NoCloudOwnerSource cloud;
    AgentCredentials credentials(Keychain::system(), cloud);
    StallProbe probe;
    for (const bool create : {false, true}) {
        const auto credential = run(credentials.ownerCredential(AgentLibrary::device, create), 20000);
        ASSERT_TRUE(credential.has_value()) << create;
        ASSERT_FALSE(credential->has_value()) << create;
        EXPECT_TRUE(credential->error().is(AgentAccessError::keychain)) << create;
    }
    EXPECT_LT(probe.longestMs(), 1200);
}

TEST_F(SilentKeyring, TheAppStartsAndDrawsItsRootPageWhileTheKeyringHangs)
{
    // As long as the app's own: a call made on the GUI thread would hold it far longer than its usual turns.
    Keychain::setSystemTimeout(5s);
    registerAllPages();
    auto store = std::make_unique<NoteStore>();
    NoteStore::setShared(store.get());
    StallProbe probe;
    QElapsedTimer started;
    started.start();
    {
        PinwharfApplication app(PinwharfApplication::Options{.tray = false});
        MainWindow* window = app.mainWindow();
        window->setAttribute(Qt::WA_DontShowOnScreen, true);
        window->resize(1200, 800);
        app.showMainWindow();

        ASSERT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted(); }, 20000));
        const QPixmap picture = window->grab();
        EXPECT_FALSE(picture.isNull());
        EXPECT_LT(started.elapsed(), 10000) << "the root page took this long to be drawn";

        // The start-up runs to its end, its keychain read given up on, without ever holding the event loop.
        AppModel& model = app.appModel();
        ASSERT_TRUE(waitUntil([&] { return model.didBootstrap() && !model.isBootstrapRunning(); }, 20000));
        EXPECT_TRUE(waitUntil([&] { return service.calls() > 0; }));
        // The steps that need the configuration end once the read is given up on; the window closes after them,
        // so no step is left waiting for an answer that comes after the app.
        ASSERT_TRUE(waitUntil([&] { return !model.areLateStartUpStepsPending(); }, 20000));
        EXPECT_LT(probe.longestMs(), 3000);
    }
    NoteStore::setShared(nullptr);
}

} // namespace
} // namespace pinwharf::test
