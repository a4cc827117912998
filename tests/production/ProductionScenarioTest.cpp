#include "ai/AITestSupport.h"
#include "ai/service/AIConfigurationKeychain.h"
#include "ai/service/AISettingsStore.h"
#include "app/AppModel.h"
#include "memory/PersonalMemoryStore.h"
#include "model/NoteRecord.h"
#include "notes/onboarding/OnboardingNoteSeeder.h"
#include "platform/AppGroup.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "reminders/ReminderSubtaskStore.h"
#include "reminders/ReminderTimerStore.h"
#include "storage/DataDirectory.h"
#include "storage/NoteStore.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>

#include <gtest/gtest.h>

#include <mutex>

namespace pinwharf::test {
namespace {

const QString kTagsReply = u"{\"primaryCategory\":\"学习\",\"topics\":[\"阅读\"]}"_qs;
const QString kAPIKey = u"sk-production-scenario"_qs;

/// Where Qt's network stack was asked to connect, other than loopback.
///
/// Every Qt socket that may use a proxy (QNetworkAccessManager, QTcpSocket, QSslSocket, QWebSocket) asks the
/// application proxy factory before it connects; Qt answers "no proxy" for loopback hosts without asking.
/// So each question that reaches this factory is a connection to somewhere else: it is recorded and sent to a
/// proxy on a closed loopback port, which refuses, so nothing leaves the machine even when a test fails.
class OutboundRecorder final : public QNetworkProxyFactory {
public:
    explicit OutboundRecorder(quint16 refusingPort) : m_refusingPort(refusingPort) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const std::scoped_lock lock(m_mutex);
        m_destinations.append(query.url().isEmpty()
                                  ? u"%1:%2"_qs.arg(query.peerHostName()).arg(query.peerPort())
                                  : query.url().toString());
        return {QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_qs, m_refusingPort)};
    }

    [[nodiscard]] QStringList destinations() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_destinations;
    }

private:
    const quint16 m_refusingPort;
    mutable std::mutex m_mutex;
    QStringList m_destinations;
};

/// A loopback port nothing listens on.
quint16 closedLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

/// The app model as the app builds it (`AppModelServices::production()`, the shared note store, defaults and
/// toasts), with the AI configured for a loopback chat service and the keychain of the private session.
/// Time runs on a manual clock. The steps are the fixture's methods so that later scenarios can reuse them.
class ProductionScenario : public ::testing::Test {
protected:
    ProductionScenario()
    {
        // Before anything shared is made: every store and timer of the app reads this clock.
        Clock::setShared(&clock);
        recorder = new OutboundRecorder(closedLoopbackPort());
        QNetworkProxyFactory::setApplicationProxyFactory(recorder); // takes ownership
        server.setHandler([](const RecordedRequest&) { return LoopbackServer::chatAnswer(kTagsReply); });
        QObject::connect(&StatusToastCenter::shared(), &StatusToastCenter::toastChanged, &context, [this] {
            if (const auto message = StatusToastCenter::shared().currentMessage())
                toasts.append(*message);
        });
    }

    ~ProductionScenario() override { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); }

    /// Reminder files as another run of the app left them, before any store exists.
    static void SetUpTestSuite()
    {
        const QDir data(appDataDirectoryURL());
        writeFile(data.filePath(u"reminder-timers.json"_qs),
                  R"({"updatedAt":725000000,"activeSession":{"id":"6F1C2B3A-0000-4000-8000-00000000000A",)"
                  R"("reminderID":"x-reminder-1","title":"专注写作","startDate":724999000,"completedReminder":false},)"
                  R"("completedSessions":[{"id":"6F1C2B3A-0000-4000-8000-00000000000B","reminderID":"x-reminder-2",)"
                  R"("title":"晨读","startDate":724990000,"endDate":724990600,"completedReminder":true}]})");
        writeFile(data.filePath(u"reminder-subtasks.json"_qs),
                  R"({"updatedAt":725000000,"groups":[{"reminderID":"fixture-sync-id","subtasks":[{"id":)"
                  R"("6F1C2B3A-0000-4000-8000-00000000000C","title":"列提纲","isCompleted":false}],)"
                  R"("updatedAt":725000000}],"deletions":{"gone-sync-id":724000000}})");
    }

    /// What the settings page does for a custom service, before the app model starts.
    void configureAI()
    {
        AISettingsStore settings;
        const auto saved =
            runTask(settings.saveConfiguration(server.url(u"/v1"_qs).toString(), u"loopback-model"_qs, kAPIKey));
        ASSERT_TRUE(saved.has_value() && saved->has_value());
    }

    /// The app's start: the model over the production services and its bootstrap, run to its end.
    void start()
    {
        model = std::make_unique<AppModel>();
        const auto finished = std::make_shared<bool>(false);
        detach([](AppModel& m, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            QCoro::Task<void> bootstrap = m.bootstrapOnce();
            co_await std::move(bootstrap);
            *done = true;
        }(*model, finished));
        ASSERT_TRUE(waitUntil([&] { return *finished; }, 30000));
        ASSERT_TRUE(store().isDiskLoadCompleted());
        // The keyring answers in its own time, and the steps that need the AI configuration run after it.
        ASSERT_TRUE(waitUntil([&] { return !model->areLateStartUpStepsPending(); }, 30000));
    }

    /// Quits as the app does: the model goes and nothing more is saved; a write already queued finishes.
    void quit()
    {
        model.reset();
        settle();
        store().localPersistenceQueue().sync([] {});
    }

    [[nodiscard]] static NoteStore& store() { return NoteStore::shared(); }

    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            store().localPersistenceQueue().sync([] {});
            QCoreApplication::processEvents();
        }
    }

    void advance(double seconds, double step = 0.5)
    {
        for (double done = 0; done < seconds - 1e-9; done += step) {
            clock.advance(std::min(step, seconds - done));
            settle();
        }
    }

    /// The chat requests whose user message holds `text`.
    [[nodiscard]] qsizetype requestsAbout(const QString& text) const
    {
        return std::ranges::count_if(server.requests(), [&](const RecordedRequest& request) {
            const QJsonArray messages = request.json().value(u"messages").toArray();
            return messages.at(1).toObject().value(u"content").toString().contains(text);
        });
    }

    /// The notes as stored on disk.
    [[nodiscard]] static QList<NoteRecord> storedNotes()
    {
        return decodeJson<QList<NoteRecord>>(readFile(store().paths().notes)).value_or(QList<NoteRecord>());
    }

    /// A Boolean of a defaults file as written, read without the app's own reader.
    [[nodiscard]] static std::optional<bool> storedBool(const QByteArray& file, const QString& key)
    {
        const QJsonValue value = QJsonDocument::fromJson(file).object().value(key).toObject().value(u"bool");
        return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
    }

    // The shared stores keep the clock they were made with for the rest of the process. 2024-01-01 14:00 at UTC+8.
    inline static ManualClock& clock = *new ManualClock(Date::fromUnixSeconds(1704088800));
    QObject context;
    LoopbackServer server;
    OutboundRecorder* recorder = nullptr;
    std::unique_ptr<AppModel> model;
    QStringList toasts;
};

TEST_F(ProductionScenario, ANoteIsTaggedThroughTheShippedServicesAndNothingLeavesTheMachine)
{
    configureAI();
    start();
    EXPECT_TRUE(model->aiSettings().isConfigured());
    EXPECT_EQ(model->aiSettings().baseURL(), server.url(u"/v1"_qs).toString());

    const QString title = u"读书"_qs;
    const QString text = u"这周读完《长安的荔枝》三章，做了笔记"_qs;
    const std::optional<QUuid> id = store().createNote(title, text);
    ASSERT_TRUE(id.has_value());
    // What the editor does after a save; the pass runs a minute later.
    model->scheduleAutomaticTagging(*id, title, text);
    advance(61);
    ASSERT_TRUE(waitUntil([&] { return !store().noteByID(*id).value_or(NoteRecord()).tags.isEmpty(); }, 15000));
    EXPECT_EQ(requestsAbout(text), 1);
    // The store writes its queued save a moment later; nothing is saved at quit itself.
    advance(1);
    quit();

    // The note as stored.
    const QList<NoteRecord> notes = storedNotes();
    const auto stored = std::ranges::find(notes, *id, &NoteRecord::id);
    ASSERT_NE(stored, notes.end());
    EXPECT_EQ(stored->tags, (QStringList{u"学习"_qs, u"阅读"_qs}));
    EXPECT_EQ(stored->automaticTagGenerationCount, 1);
    EXPECT_FALSE(stored->automaticTagDueDate.has_value());

    // The settings as stored: the defaults hold the mark of the keyring item and never the key; the first
    // start's tutorial notes are recorded in the app group's defaults.
    const QByteArray defaultsFile = readFile(UserDefaults::standardFilePath());
    EXPECT_EQ(storedBool(defaultsFile, u"Pinwharf.ai.hasSynchronizedConfiguration"_qs), true);
    EXPECT_FALSE(defaultsFile.contains(kAPIKey.toUtf8()));
    ASSERT_NE(sharedGroupDefaults(), nullptr);
    const QByteArray groupDefaultsFile = readFile(sharedGroupDefaults()->filePath());
    EXPECT_EQ(storedBool(groupDefaultsFile, QString::fromLatin1(kOnboardingSeedFlagKey)), true);
    EXPECT_GT(notes.size(), 1);
    const auto keychainItem = AIConfigurationKeychain::readSynchronizedConfiguration(Keychain::system());
    ASSERT_TRUE(keychainItem.has_value() && keychainItem->has_value());
    EXPECT_EQ((*keychainItem)->baseURL, server.url(u"/v1"_qs).toString());
    EXPECT_EQ((*keychainItem)->model, u"loopback-model"_qs);
    EXPECT_EQ((*keychainItem)->apiKey, kAPIKey);

    // Every chat request went to the loopback service with the stored key, and nothing else was contacted.
    for (const RecordedRequest& request : server.requests()) {
        EXPECT_EQ(request.path, u"/v1/chat/completions"_qs);
        EXPECT_EQ(request.header("authorization"), QByteArray("Bearer " + kAPIKey.toUtf8()));
    }
    EXPECT_EQ(recorder->destinations(), QStringList());
    EXPECT_EQ(toasts, QStringList()) << qPrintable(toasts.join(u'\n'));
}

TEST_F(ProductionScenario, TheBootstrapLoadsTheReminderStoresFromTheDataFolder)
{
    start();
    const ReminderTimerStore& timers = ReminderTimerStore::shared();
    ASSERT_TRUE(timers.activeSession().has_value());
    EXPECT_EQ(timers.activeSession()->title, u"专注写作"_qs);
    ASSERT_EQ(timers.completedSessions().size(), 1);
    EXPECT_EQ(timers.completedSessions().first().title, u"晨读"_qs);
    const ReminderSubtaskStore& subtasks = ReminderSubtaskStore::shared();
    EXPECT_TRUE(subtasks.isLoadApplied());
    EXPECT_EQ(subtasks.subtasks(u"fixture-sync-id"_qs).value(0).title, u"列提纲"_qs);
    EXPECT_TRUE(subtasks.deletions().contains(u"gone-sync-id"_qs));
    quit();
}

TEST_F(ProductionScenario, AnInsightGenerationLeavesTheMemoryProfileOnDisk)
{
    configureAI();
    start();
    PersonalMemoryStore& memory = PersonalMemoryStore::shared();
    // The bootstrap's sync found no cloud server.
    EXPECT_EQ(memory.cloudStatus(), u"未配置云同步服务器。"_qs);
    EXPECT_EQ(memory.dataHealth(), PersonalMemoryDataHealth::healthy);

    const std::optional<QUuid> id = store().createNote(u"周末"_qs, u"周末又去爬了香山，下次想试试凤凰岭"_qs);
    ASSERT_TRUE(id.has_value());
    const QString reply = QString::fromUtf8(QJsonDocument(QJsonObject{
        {u"summary"_qs, u"喜欢户外活动"_qs},
        {u"memories"_qs, QJsonArray{QJsonObject{{u"category"_qs, u"aboutMe"_qs}, {u"formation"_qs, u"explicit"_qs},
                                                {u"statement"_qs, u"喜欢周末爬山"_qs}, {u"detail"_qs, u"常去香山"_qs},
                                                {u"confidence"_qs, 0.9},
                                                {u"sourceNoteIDs"_qs, QJsonArray{uuidString(*id)}}}}},
        {u"playful"_qs, QJsonValue::Null},
    }).toJson(QJsonDocument::Compact));
    server.setHandler([reply](const RecordedRequest& request) {
        const bool extraction = request.json().value(u"messages").toArray().at(1).toObject().value(u"content")
                                    .toString().contains(u"<personal_memory_input>"_qs);
        return LoopbackServer::chatAnswer(extraction ? reply : kTagsReply);
    });
    const auto generated = std::make_shared<bool>(false);
    detach([](AppModel& m, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        QCoro::Task<void> generating = m.generatePersonalMemory(true);
        co_await std::move(generating);
        *done = true;
    }(*model, generated));
    ASSERT_TRUE(waitUntil([&] { return *generated; }, 15000));
    advance(1);

    const auto stored = decodeJson<PersonalMemoryProfile>(readFile(memory.fileURL()));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->summary, u"喜欢户外活动"_qs);
    ASSERT_EQ(stored->memoryItems.size(), 1);
    EXPECT_EQ(stored->memoryItems[0].statement, u"喜欢周末爬山"_qs);
    EXPECT_EQ(stored->memoryItems[0].reviewStatus, PersonalMemoryReviewStatus::confirmed);
    EXPECT_EQ(stored->memoryItems[0].sourceNoteIDs, QList<QUuid>{*id});
    EXPECT_TRUE(stored->lastDigestSignature.has_value() && !stored->lastDigestSignature->isEmpty());
    EXPECT_EQ(stored->generatedAt, memory.profile().generatedAt);
    EXPECT_EQ(memory.cloudStatus(), u"未配置云同步服务器。"_qs);
    quit();
}

// An AI answer and then the app's end, in a process of its own: the AI service's kept-alive connection closes
// while the application still is one, so Qt refuses no connection on the way out.
TEST(AIAnswerAtQuit, TheAppEndsWithoutARefusedConnection)
{
    LoopbackServer server;
    QTemporaryDir dir;
    const QString ca = dir.filePath(u"ca.pem"_qs);
    writeFile(ca, TestCertificates::shared().ca.toPem());
    QProcess probe;
    probe.start(QString::fromUtf8(PINWHARF_AI_ANSWER_AT_QUIT),
                {server.url(u"/v1/chat/completions"_qs).toString(), ca});
    // The server answers on this thread's turns.
    ASSERT_TRUE(waitUntil([&] { return probe.state() == QProcess::NotRunning; }, 60000));
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << qPrintable(errors);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(OutboundRecorderSeam, SeesAConnectionToAnotherHostAndStopsIt)
{
    // The scenario's "nothing else was contacted" holds only if the recorder is asked: check that it is.
    auto* recorder = new OutboundRecorder(closedLoopbackPort());
    QNetworkProxyFactory::setApplicationProxyFactory(recorder);
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(u"https://pinwharf.invalid/probe"_qs)));
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10000));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(recorder->destinations(), QStringList{u"https://pinwharf.invalid/probe"_qs});
    delete reply;
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
}

} // namespace
} // namespace pinwharf::test
