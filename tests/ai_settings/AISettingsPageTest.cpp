/*
 * Drives the AI settings page and the services section of the settings through real widgets, and
 * checks what lands in the store, the keychain, the defaults and on screen. A test builds a view
 * over its own AISettingsStore, opens the page in the view's sheet, types and clicks, then waits
 * until the view state's isTesting drops, because saving and testing a connection finish later.
 * The view state holds the typed values and the status message, while the store holds the saved
 * ones; many tests are about when one is copied to the other. A loopback server plays the AI
 * service and counts requests, which shows what was really sent.
 */
#include "ai/AITestSupport.h"
#include "ai/service/AIConfigurationKeychain.h"
#include "ai/service/AISettingsStore.h"
#include "app/AppModel.h"
#include "app/SettingKey.h"
#include "platform/AppLanguage.h"
#include "platform/Keychain.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsTestSupport.h"
#include "storage/NoteStore.h"
#include "ui/settings/AISettingsPage.h"
#include "ui/settings/SettingsDetailSheet.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsNavigationRow.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsServicesSection.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <optional>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Status texts are compared in Simplified Chinese, so tests that switch the language have to
// switch it back or stay within their own defaults.
const QString kSaved = QStringLiteral("AI 设置已保存。");
const QString kConnected = QStringLiteral("连接成功。");
// The .invalid domain is reserved and does not resolve, so the endpoint can mark the official
// service as available without leading anywhere.
const QUrl kOfficialEndpoint(QStringLiteral("https://official.invalid/ai/v1/chat/completions"));

// Clears the current item and the legacy one. Tests that use the system keychain share it, so a
// leftover from one would show up as a saved service in the next.
void clearKeyring()
{
    Keychain& keychain = Keychain::system();
    keychain.remove(AIConfigurationKeychain::synchronizedService, AIConfigurationKeychain::synchronizedAccount);
    keychain.remove(AIConfigurationKeychain::legacyService, AIConfigurationKeychain::legacyAPIKeyAccount);
}

std::optional<AIServiceConfiguration> keyringConfiguration()
{
    const auto stored = AIConfigurationKeychain::readSynchronizedConfiguration(Keychain::system());
    // A failed read and a keychain without a configuration both come back as nullopt, so a caller
    // cannot tell them apart.
    return stored ? *stored : std::nullopt;
}

/// A settings view over its own AI store; the AI page opens in the view's sheet.
class AISettingsPageTest : public SettingsTest {
protected:
    // The pages are registered before a view can ask for one. Unless a test replaces the handler,
    // the server answers each chat request with "ok", so a connection test succeeds.
    AISettingsPageTest()
    {
        registerAISettingsPages();
        clearKeyring();
        server.setHandler([](const RecordedRequest&) { return LoopbackServer::chatAnswer(QStringLiteral("ok")); });
    }
    ~AISettingsPageTest() override
    {
        // The view goes before the store it was built on, and the keyring is cleared last, when
        // neither can write to it any more.
        view.reset();
        store.reset();
        clearKeyring();
    }

    /// `keychain`: the system keyring unless given.
    void makeView(Keychain* keychain = nullptr, std::optional<QUrl> official = std::nullopt)
    {
        // The store is given the keychain by reference, so a keychain passed in has to outlive it;
        // memoryKeychain does.
        store = std::make_shared<AISettingsStore>(defaults, keychain ? *keychain : Keychain::system(), official);
        // Runs to its end before the view is built, so the view starts from what is already saved.
        runTask(store->readConfiguration());
        view = std::make_unique<SettingsView>(SettingsView::Environment{
            .defaults = &defaults,
            .aiSettings = store,
            .scheduleMissingTagBackfill = [this] { ++backfills; },
        });
        view->resize(700, 900);
        view->show();
    }

    // The returned page belongs to the sheet and is gone after closePage(), so a test that reopens
    // it must take the new reference.
    AISettingsPage& openPage()
    {
        view->setPresentedDetail(SettingsDetail::ai);
        QCoreApplication::processEvents();
        auto* page = qobject_cast<AISettingsPage*>(view->sheet()->page());
        EXPECT_TRUE(page);
        settle();
        return *page;
    }

    void closePage()
    {
        view->setPresentedDetail(std::nullopt);
        // Deferred deletions are not carried out by a plain processEvents() call outside an event
        // loop, so they are sent here. Otherwise the old page would live on beside the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// Lets the page's read when shown finish.
    void settle()
    {
        runTask(store->readConfiguration());
        QCoreApplication::processEvents();
    }

    // Saves through the store and not through the page, so no connection is tested and no status
    // appears. The assertion leaves just this helper; the calling test continues.
    void save(const QString& address, const QString& model, const QString& key)
    {
        const auto saved = runTask(store->saveConfiguration(address, model, key));
        ASSERT_TRUE(saved && saved->has_value());
    }

    static void type(QLineEdit* field, const QString& text)
    {
        // keyClicks adds to what is there, so the field is emptied first. With an empty text this
        // leaves a blank field.
        field->selectAll();
        field->del();
        QTest::keyClicks(field, text);
    }

    // The address is the loopback server's own, so a connection test on it really reaches
    // `server`.
    [[nodiscard]] QString address() const { return server.url(QStringLiteral("/v1")).toString(); }
    /// The status line's text in the app language.
    [[nodiscard]] std::optional<QString> status() const
    {
        // No message gives nullopt, which keeps "no status" apart from an empty text.
        const std::optional<LocalizedText>& message = view->viewState().statusMessage;
        return message ? std::optional<QString>(message->text()) : std::nullopt;
    }

    LoopbackServer server;
    // Declared before the store, which may hold a reference to it, so it is destroyed after the
    // store.
    MemoryKeychain memoryKeychain;
    std::shared_ptr<AISettingsStore> store;
    std::unique_ptr<SettingsView> view;
    // Counts the view's requests to tag notes that lack tags. It goes up after a successful
    // connection test and stays at 0 after a rejected key.
    int backfills = 0;
};

TEST_F(AISettingsPageTest, SaveAndTestStoresTheServiceAndReportsTheConnection)
{
    makeView();
    AISettingsPage& page = openPage();
    EXPECT_EQ(page.saveButton()->text(), QStringLiteral("保存并测试连接"));
    // The two leading blanks must be gone in what is stored and shown later.
    type(page.addressField(), QStringLiteral("  ") + address());
    type(page.modelField(), QStringLiteral("loopback-model"));
    type(page.keyField(), QStringLiteral("sk-test"));
    // What the page shows once the save has landed (the keychain answers on its own thread).
    struct Shown {
        std::optional<QString> status;
        bool looksSuccessful = false;
        QString key;
        QString address;
    };
    // Just the first status is kept: the saved message is soon replaced by the connection result,
    // and polling could miss it.
    std::optional<Shown> firstShown;
    const QMetaObject::Connection watching = QObject::connect(view.get(), &SettingsView::viewStateChanged, [&] {
        if (!firstShown && status())
            firstShown = Shown{status(), page.statusLooksSuccessful(), page.keyField()->text(),
                               page.addressField()->text()};
    });
    // The click returns while the save is still under way, so the checks below see the busy state.
    QTest::mouseClick(page.saveButton(), Qt::LeftButton);

    // The test is under way and a second click starts nothing.
    EXPECT_FALSE(page.saveButton()->isEnabled());
    EXPECT_TRUE(page.saveButton()->isBusy());
    EXPECT_FALSE(page.removeButton()->isEnabled());
    // Calls the action directly, past the disabled button, to show that the page itself ignores a
    // second start. The single request and single backfill counted below are the proof.
    page.saveAndTestAIConfiguration();
    // Saved before the connection test answers.
    ASSERT_TRUE(waitUntil([&] { return firstShown.has_value(); }, 10000));
    // The lambda writes to locals of this test, and later changes are of no interest.
    QObject::disconnect(watching);
    EXPECT_EQ(firstShown->status, kSaved);
    EXPECT_TRUE(firstShown->looksSuccessful);
    // The key field is emptied once the key is stored; from then on the placeholder is what tells
    // that one exists.
    EXPECT_EQ(firstShown->key, QString());
    EXPECT_EQ(firstShown->address, address());

    ASSERT_TRUE(waitUntil([&] { return status() == kConnected; }, 10000));
    EXPECT_TRUE(page.statusLooksSuccessful());
    EXPECT_EQ(page.statusLabel()->text(), kConnected);
    EXPECT_EQ(backfills, 1);
    // One save and one test, in spite of the second start above.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("authorization"), QByteArray("Bearer sk-test"));
    EXPECT_TRUE(page.saveButton()->isEnabled());
    EXPECT_EQ(page.keyField()->placeholderText(), QStringLiteral("已保存，留空保持不变"));
    // Nothing typed since: the button offers the test again, in the light look.
    EXPECT_TRUE(page.isRetestState());
    EXPECT_EQ(page.saveButton()->text(), QStringLiteral("重新测试"));
    EXPECT_EQ(page.saveButton()->look(), AICapsuleButton::Look::light);
    // The stored address equals address() exactly, so the leading blanks were trimmed.
    EXPECT_EQ(keyringConfiguration(),
              (AIServiceConfiguration{address(), QStringLiteral("loopback-model"), QStringLiteral("sk-test")}));
    EXPECT_EQ(page.customCard()->badgeLabel()->text(), QStringLiteral("已配置"));
    EXPECT_EQ(page.customCard()->subtitleLabel()->text(),
              QStringLiteral("127.0.0.1 · loopback-model"));

    // Retest: the same address and model, the stored key.
    QTest::mouseClick(page.saveButton(), Qt::LeftButton);
    // Waits on isTesting and not on the status, which already says connected from the first round.
    ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
    EXPECT_EQ(status(), kConnected);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(backfills, 2);
}

TEST_F(AISettingsPageTest, ARejectedKeyLeavesTheConfigurationSaved)
{
    // The server turns down whatever key it is sent.
    server.setHandler([](const RecordedRequest&) { return LoopbackServer::raw(401, "{}"); });
    makeView();
    AISettingsPage& page = openPage();
    type(page.addressField(), address());
    type(page.modelField(), QStringLiteral("m"));
    type(page.keyField(), QStringLiteral("sk-old"));
    QTest::mouseClick(page.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
    EXPECT_EQ(status(), QStringLiteral("API Key 无效或已过期，请在设置中检查。"));
    EXPECT_FALSE(page.statusLooksSuccessful());
    EXPECT_EQ(backfills, 0);
    // The configuration is stored before the connection is tested, and a 401 does not take it
    // back. The key field is therefore emptied as after a success, and the key can be removed.
    EXPECT_TRUE(keyringConfiguration().has_value());
    EXPECT_EQ(page.keyField()->text(), QString());
    EXPECT_EQ(page.keyField()->placeholderText(), QStringLiteral("已保存，留空保持不变"));
    EXPECT_TRUE(page.removeButton()->isVisible());
}

TEST_F(AISettingsPageTest, AStatusLineMovesNoButton)
{
    server.setHandler([](const RecordedRequest&) { return LoopbackServer::raw(401, "{}"); });
    makeView();
    // Saved before the page opens, so the remove button is there from the start and the status
    // line is the one thing that appears later.
    save(address(), QStringLiteral("m"), QStringLiteral("sk-saved"));
    AISettingsPage& page = openPage();
    ASSERT_FALSE(status());
    ASSERT_TRUE(page.removeButton()->isVisible());
    // Runs pending events first, so that the layout is settled, and measures from the page's top
    // left corner.
    auto placeOf = [&](QWidget* widget) {
        QCoreApplication::processEvents();
        return QRect(widget->mapTo(page.widget(), QPoint(0, 0)), widget->size());
    };
    const QRect retest = placeOf(page.saveButton());
    const QRect remove = placeOf(page.removeButton());

    // Nothing was typed, so this tests the saved service again; the 401 then brings up the status
    // line.
    QTest::mouseClick(page.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
    ASSERT_EQ(status(), QStringLiteral("API Key 无效或已过期，请在设置中检查。"));
    ASSERT_TRUE(page.statusLine()->isVisible());
    // A scroll bar that comes with the taller page may take the width; the buttons stay where they were.
    for (const auto& [button, before] : {std::pair{page.saveButton(), retest}, std::pair{page.removeButton(), remove}}) {
        const QRect now = placeOf(button);
        EXPECT_EQ(now.topLeft(), before.topLeft()) << button->objectName().toStdString();
        EXPECT_EQ(now.height(), before.height()) << button->objectName().toStdString();
    }
    // The line must also stay clear of the place where the retest button stood.
    EXPECT_FALSE(placeOf(page.statusLine()).intersects(retest));
}

TEST_F(AISettingsPageTest, TheFieldsStartInOneColumnWhateverTheLabelsLength)
{
    makeView();
    save(address(), QStringLiteral("m"), QStringLiteral("sk-saved"));
    // English and Japanese name the embedding model at more length than the other rows.
    for (const char* language : {"zh-Hans", "en", "ja"}) {
        // Set before the page opens, so the page is laid out with that language's labels.
        defaults.setValue(QString::fromLatin1(SettingKeys::appLanguage), QString::fromLatin1(language));
        AISettingsPage& page = openPage();
        QCoreApplication::processEvents();
        // The first field sets the column and the others are held to it. It starts afresh for each
        // language, since a longer label may move the whole column.
        std::optional<int> column;
        for (const char* name : {"aiAddressField", "aiModelField", "aiEmbeddingModelField", "aiKeyField"}) {
            auto* field = page.findChild<QLineEdit*>(QString::fromLatin1(name));
            ASSERT_TRUE(field) << name;
            const int left = field->mapTo(page.widget(), QPoint(0, 0)).x();
            if (!column)
                column = left;
            EXPECT_EQ(left, *column) << language << " " << name;
        }
        // Closed so that the next language gets a newly built page.
        closePage();
    }
}

TEST_F(AISettingsPageTest, RefusedSavesKeepWhatWasTyped)
{
    makeView();
    // A service is already saved, so the refusals have something they could wrongly overwrite.
    save(address(), QStringLiteral("m"), QStringLiteral("sk-saved"));
    AISettingsPage& page = openPage();
    struct Case {
        QString address;
        QString model;
        QString key;
        QString message;
    };
    // Three reasons to refuse: an address that is not https, a model that is blank after trimming,
    // and a new address without a key. In the last case the stored key belongs to the saved
    // service and is not carried over to another one.
    const QList<Case> cases{
        {QStringLiteral("http://127.0.0.1/v1"), QStringLiteral("m"), QStringLiteral("sk-new"),
         QStringLiteral("AI 地址无效，请填写完整的 https 地址。")},
        {address(), QStringLiteral("  "), QStringLiteral("sk-new"), QStringLiteral("请填写模型名称。")},
        {QStringLiteral("https://other.invalid/v1"), QStringLiteral("m"), QString(),
         QStringLiteral("更换 AI 服务地址时，请填写这个服务的 API Key。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        type(page.addressField(), c.address);
        type(page.modelField(), c.model);
        type(page.keyField(), c.key);
        QTest::mouseClick(page.saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
        EXPECT_EQ(status(), c.message);
        EXPECT_FALSE(page.statusLooksSuccessful());
        // After a refusal the fields keep the typed text, the key included, so it can be
        // corrected; a successful save would have emptied the key field.
        EXPECT_EQ(page.addressField()->text(), c.address);
        EXPECT_EQ(page.modelField()->text(), c.model);
        EXPECT_EQ(page.keyField()->text(), c.key);
        EXPECT_TRUE(page.saveButton()->isEnabled());
    }
    // The refusals come before anything is sent, and the earlier key is still the one stored.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(keyringConfiguration()->apiKey, QStringLiteral("sk-saved"));
}

TEST_F(AISettingsPageTest, AStatusAboutATypedAddressGoesWhenThePageReopensOnTheSavedOne)
{
    makeView();
    save(address(), QStringLiteral("m"), QStringLiteral("sk-saved"));
    // A pointer, because the page is closed and opened again several times below.
    AISettingsPage* page = &openPage();
    type(page->addressField(), QStringLiteral("http://127.0.0.1/v1"));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
    ASSERT_EQ(status(), QStringLiteral("AI 地址无效，请填写完整的 https 地址。"));

    // Reopened straight away, and through the settings' first page, whose showing reloads the fields too.
    for (const bool throughRootPage : {false, true}) {
        SCOPED_TRACE(throughRootPage);
        closePage();
        if (throughRootPage) {
            // Hiding and showing the view makes the root page copy the saved values while no AI
            // page is open. The outdated message must be gone after that path as well.
            view->hide();
            view->show();
            QCoreApplication::processEvents();
        }
        page = &openPage();
        EXPECT_EQ(page->addressField()->text(), address());
        EXPECT_EQ(status(), std::nullopt);
        // isVisibleTo asks about the line within its page and does not depend on whether the page
        // itself is on screen.
        EXPECT_FALSE(page->statusLine()->isVisibleTo(page));
        // Brings the refused address and its message back, so the next round again starts from a
        // status that does not fit the saved address.
        type(page->addressField(), QStringLiteral("http://127.0.0.1/v1"));
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
    }

    // A status about the saved address itself stays.
    type(page->addressField(), address());
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
    ASSERT_EQ(status(), kConnected);
    // The message now speaks of the address the page reopens on, so it must survive the reopening.
    closePage();
    page = &openPage();
    EXPECT_EQ(status(), kConnected);
    EXPECT_TRUE(page->statusLine()->isVisibleTo(page));
}

TEST_F(AISettingsPageTest, TheStatusLineFollowsALanguageSwitch)
{
    makeView();
    save(address(), QStringLiteral("m"), QStringLiteral("sk-saved"));
    AISettingsPage& page = openPage();
    const QString languageKey = QStringLiteral("Pinwharf.appLanguage");
    const struct {
        // The address decides which message appears: the saved one connects and the http one is
        // refused. Both are raised in Chinese and must then change to English without another
        // click.
        QString address;
        QString english;
    } cases[] = {
        {address(), QStringLiteral("Connected.")},
        {QStringLiteral("http://127.0.0.1/v1"), QStringLiteral("The AI address is invalid. Enter a full https address.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english.toStdString());
        type(page.addressField(), c.address);
        QTest::mouseClick(page.saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
        ASSERT_TRUE(page.statusLine()->isVisibleTo(&page));
        // The setting the lookup reads, and the view's own, which it follows.
        UserDefaults::standard().setValue(languageKey, QStringLiteral("en"));
        // Written second because the view reacts to this change, and the lookup has to return
        // English by then.
        defaults.setValue(languageKey, QStringLiteral("en"));
        QCoreApplication::processEvents();
        EXPECT_EQ(page.statusLabel()->text(), c.english);
        EXPECT_TRUE(page.customCard()->header()->accessibleName().startsWith(QStringLiteral("Custom Service，")))
            << page.customCard()->header()->accessibleName().toStdString();
        // Back to Chinese before the next case, so its message is again raised in one language and
        // shown in another.
        UserDefaults::standard().setValue(languageKey, QStringLiteral("zh-Hans"));
        defaults.setValue(languageKey, QStringLiteral("zh-Hans"));
        QCoreApplication::processEvents();
    }
    // These defaults are shared by the process, so the entry is removed; otherwise a later test
    // would find a language already chosen.
    UserDefaults::standard().removeValue(languageKey);
}

TEST_F(AISettingsPageTest, RemovingTheKeyKeepsAddressAndModel)
{
    makeView();
    save(address(), QStringLiteral("m"), QStringLiteral("sk-saved"));
    AISettingsPage& page = openPage();
    ASSERT_TRUE(page.removeButton()->isVisible());
    QTest::mouseClick(page.removeButton(), Qt::LeftButton);
    // The removal also finishes later, and saving is blocked until it has.
    EXPECT_FALSE(page.saveButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("已移除 API Key。"); }, 10000));
    // Removing a key is confirmed by a message but does not get the look of a success.
    EXPECT_FALSE(page.statusLooksSuccessful());
    EXPECT_FALSE(page.removeButton()->isVisible());
    EXPECT_TRUE(page.saveButton()->isEnabled());
    EXPECT_EQ(page.keyField()->placeholderText(), QStringLiteral("粘贴你的 API Key"));
    EXPECT_EQ(page.addressField()->text(), address());
    EXPECT_EQ(page.modelField()->text(), QStringLiteral("m"));
    // Only the key is gone from the stored configuration. Without a key the card goes back to its
    // unconfigured text although address and model are still there.
    EXPECT_EQ(keyringConfiguration(), (AIServiceConfiguration{address(), QStringLiteral("m"), std::nullopt}));
    EXPECT_EQ(page.customCard()->subtitleLabel()->text(), QStringLiteral("填写自己的 API 地址和 Key"));
    EXPECT_FALSE(page.customCard()->badgeLabel()->isVisible());
}

TEST_F(AISettingsPageTest, BlankAddressDeepSeekAndTheRetestLook)
{
    MemoryKeychain& keychain = memoryKeychain;
    makeView(&keychain);
    AISettingsPage& page = openPage();
    // Blanks alone count as no address, so there is nothing to save.
    type(page.addressField(), QStringLiteral("   "));
    EXPECT_FALSE(page.saveButton()->isEnabled());

    // Typed before the DeepSeek address, because that address hides the model field and puts the
    // automatic label in its place.
    type(page.modelField(), QStringLiteral("kept-model"));
    type(page.addressField(), QStringLiteral("https://api.deepseek.com/v1"));
    EXPECT_TRUE(page.saveButton()->isEnabled());
    EXPECT_FALSE(page.modelField()->isVisible());
    EXPECT_TRUE(page.automaticModelLabel()->isVisible());
    EXPECT_EQ(page.automaticModelLabel()->text(), QStringLiteral("自动选择"));
    type(page.keyField(), QStringLiteral("sk-deep"));

    // No request leaves the machine: every connection goes to a proxy nobody answers.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Once the listener is closed the number is kept but
    // connections to it are refused, which lets the connection test end quickly.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 refusing = closed.serverPort();
    closed.close();
    // The application proxy holds for the whole process, so the former one is put back as soon as
    // the connection test is over.
    const QNetworkProxy previous = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), refusing));
    QTest::mouseClick(page.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
    QNetworkProxy::setApplicationProxy(previous);
    // The hidden model name is saved along with the rest, so it is still there if the user later
    // moves to another service. The connection failed, but the save had already landed.
    EXPECT_EQ(store->model(), QStringLiteral("kept-model"));
    const auto item = keychain.item(AIConfigurationKeychain::synchronizedService,
                                    AIConfigurationKeychain::synchronizedAccount);
    ASSERT_TRUE(item);
    EXPECT_EQ(QJsonDocument::fromJson(*item).object().value(u"model").toString(), QStringLiteral("kept-model"));

    // The retest look follows the edits.
    EXPECT_TRUE(page.isRetestState());
    // The look comes from comparing the fields with the saved values, not from whether something
    // was edited. Going to v2 makes it a save, and typing v1 again makes it a retest. A typed key
    // counts as a change, since the field is empty while the stored key is in use.
    type(page.addressField(), QStringLiteral("https://api.deepseek.com/v2"));
    EXPECT_EQ(page.saveButton()->text(), QStringLiteral("保存并测试连接"));
    EXPECT_EQ(page.saveButton()->look(), AICapsuleButton::Look::filled);
    type(page.addressField(), QStringLiteral("https://api.deepseek.com/v1"));
    EXPECT_EQ(page.saveButton()->look(), AICapsuleButton::Look::light);
    type(page.keyField(), QStringLiteral("x"));
    EXPECT_EQ(page.saveButton()->look(), AICapsuleButton::Look::filled);
}

TEST_F(AISettingsPageTest, TheEmbeddingModelIsStoredTrimmedOnlyWithASavedServiceAndCountsForTheRetest)
{
    makeView(&memoryKeychain);
    AISettingsPage& page = openPage();
    QLineEdit* embedding = page.embeddingModelField();
    EXPECT_EQ(embedding->placeholderText(), QStringLiteral("可选：嵌入模型名称，留空则按关键词匹配"));
    type(page.addressField(), QStringLiteral("https://api.deepseek.com/v1"));
    EXPECT_TRUE(embedding->isVisible()); // also beside the automatic model

    // A refused save stores nothing of it.
    type(page.addressField(), QStringLiteral("http://127.0.0.1/v1"));
    type(page.modelField(), QStringLiteral("m"));
    type(page.keyField(), QStringLiteral("sk"));
    // The blanks around the name must not reach the store.
    type(embedding, QStringLiteral(" embed-small "));
    QTest::mouseClick(page.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
    // The invalid address stops the save, and the embedding model is held back with it, both in
    // the store and in the defaults.
    EXPECT_EQ(store->embeddingModel(), QString());
    EXPECT_FALSE(defaults.stringValue(QStringLiteral("Pinwharf.ai.embeddingModel")));

    // Model, key and embedding model are still in their fields after the refusal, so correcting
    // the address is enough.
    type(page.addressField(), address());
    QTest::mouseClick(page.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
    EXPECT_EQ(status(), kConnected);
    EXPECT_EQ(store->embeddingModel(), QStringLiteral("embed-small"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("Pinwharf.ai.embeddingModel")), QStringLiteral("embed-small"));
    // The field takes over the trimmed name. If it kept the blanks, it would differ from the saved
    // value and the retest state would not hold.
    EXPECT_EQ(embedding->text(), QStringLiteral("embed-small"));
    EXPECT_TRUE(page.isRetestState());
    type(embedding, QStringLiteral("embed-large"));
    EXPECT_FALSE(page.isRetestState());

    // Showing the page again copies the saved name into the field.
    closePage();
    // Changed in the store while no page is open, so only a fresh copy on opening can bring it
    // into the field.
    store->setEmbeddingModel(QStringLiteral("far-embed"));
    EXPECT_EQ(openPage().embeddingModelField()->text(), QStringLiteral("far-embed"));
}

TEST_F(AISettingsPageTest, AResumingSaveOverwritesWhatWasTypedMeanwhile)
{
    MemoryKeychain& keychain = memoryKeychain;
    makeView(&keychain);
    save(address(), QStringLiteral("m"), QStringLiteral("sk-saved"));
    AISettingsPage& page = openPage();
    ASSERT_EQ(page.addressField()->text(), address());

    // An empty key makes the save read the stored one first; that read waits.
    keychain.holdReads();
    QTest::mouseClick(page.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(view->viewState().isTesting);
    // The fields stay usable during a save, so text can really be typed in this state.
    EXPECT_TRUE(page.addressField()->isEnabled());
    type(page.addressField(), QStringLiteral("https://typed.meanwhile/v1"));
    type(page.modelField(), QStringLiteral("typed-model"));
    // The typed text reaches the view state, so what is lost later was not simply ignored here.
    EXPECT_EQ(view->viewState().baseURL, QStringLiteral("https://typed.meanwhile/v1"));
    keychain.releaseReads();

    ASSERT_TRUE(waitUntil([&] { return !view->viewState().isTesting; }, 10000));
    EXPECT_EQ(status(), kConnected);
    // The save goes on with the values it had at the click and copies them back into the fields,
    // replacing what was typed in between.
    EXPECT_EQ(page.addressField()->text(), address());
    EXPECT_EQ(page.modelField()->text(), QStringLiteral("m"));
    EXPECT_EQ(page.keyField()->text(), QString());
}

TEST_F(AISettingsPageTest, ShowingThePageReadsWhatAnotherClientSaved)
{
    makeView();
    AISettingsPage* page = &openPage();
    EXPECT_EQ(page->addressField()->text(), QString());
    closePage();

    // A second store over the same defaults and keyring acts as the other client.
    AISettingsStore other(defaults, Keychain::system(), std::nullopt);
    ASSERT_TRUE(runTask(other.saveConfiguration(QStringLiteral("https://elsewhere.example/v1"),
                                                QStringLiteral("far-model"), QStringLiteral("sk-far")))
                    ->has_value());
    // The first store is not told of the change; it learns of it at its next read, which opening
    // the page starts.
    EXPECT_EQ(store->baseURL(), QString());

    page = &openPage();
    // The page opens with the old values and is filled once its read has finished, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return page->addressField()->text() == QStringLiteral("https://elsewhere.example/v1"); }));
    EXPECT_EQ(page->modelField()->text(), QStringLiteral("far-model"));
    EXPECT_EQ(page->customCard()->subtitleLabel()->text(), QStringLiteral("elsewhere.example · far-model"));
    EXPECT_EQ(page->keyField()->placeholderText(), QStringLiteral("已保存，留空保持不变"));

    // A field the user edited stays as typed when the saved pair moves on.
    type(page->modelField(), QStringLiteral("mine"));
    ASSERT_TRUE(runTask(other.saveConfiguration(QStringLiteral("https://third.example/v1"), QStringLiteral("x"),
                                                QStringLiteral("sk-3")))
                    ->has_value());
    runTask(store->readConfiguration());
    EXPECT_EQ(store->baseURL(), QStringLiteral("https://third.example/v1"));
    // The address was not edited, yet it too keeps the older saved value, while the store has
    // already moved on to the third address.
    EXPECT_EQ(page->addressField()->text(), QStringLiteral("https://elsewhere.example/v1"));
    EXPECT_EQ(page->modelField()->text(), QStringLiteral("mine"));
}

TEST_F(AISettingsPageTest, CardSubtitlesAndBadgesFollowThePublishedValues)
{
    MemoryKeychain keychain;
    // The setters change the published values directly, so the texts can be checked without saving
    // a service. No official endpoint is given, which matters for the badge below.
    AISettingsStore settings(defaults, keychain, std::nullopt);
    struct Case {
        QString baseURL;
        QString model;
        bool hasKey;
        QString subtitle;
        bool badge;
    };
    // A custom service counts as saved when it has a key and an address that is not blank; the
    // model may be empty and is then described as automatic. The subtitle shows the host, in its
    // ASCII form for an international name, or the address as typed when no host can be read from
    // it.
    const QList<Case> cases{
        {QStringLiteral("https://api.example.com/v1"), QStringLiteral("gpt"), true,
         QStringLiteral("api.example.com · gpt"), true},
        {QStringLiteral("https://api.example.com/v1"), QStringLiteral("gpt"), false,
         QStringLiteral("填写自己的 API 地址和 Key"), false},
        {QStringLiteral(" \n "), QStringLiteral("gpt"), true, QStringLiteral("填写自己的 API 地址和 Key"), false},
        {QStringLiteral("not a url"), QStringLiteral("gpt"), true, QStringLiteral("not a url · gpt"), true},
        {QStringLiteral("https://例子.测试/v1"), QString(), true, QStringLiteral("xn--fsqu00a.xn--0zwm56d · 自动选择模型"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baseURL.toStdString());
        settings.setBaseURL(c.baseURL);
        settings.setModel(c.model);
        settings.setHasAPIKey(c.hasKey);
        EXPECT_EQ(aiServiceSubtitle(AIServiceMode::custom, settings), c.subtitle);
        EXPECT_EQ(aiServiceBadge(AIServiceMode::custom, settings).has_value(), c.badge);
        // Badge and helper must agree, since both answer whether a usable custom service is saved.
        EXPECT_EQ(hasSavedCustomAIService(settings), c.badge);
    }
    EXPECT_EQ(aiServiceSubtitle(AIServiceMode::official, settings), QStringLiteral("由文珞提供，无需配置"));
    // The official badge needs the service both chosen and available.
    settings.setUsesOfficialAIValue(true);
    // Chosen but not available: this store has no official endpoint.
    EXPECT_FALSE(aiServiceBadge(AIServiceMode::official, settings));
    AISettingsStore available(defaults, keychain, kOfficialEndpoint);
    // Available but not chosen. The value set on the other store did not reach this one, although
    // both are built over the same defaults.
    EXPECT_FALSE(aiServiceBadge(AIServiceMode::official, available));
    available.setUsesOfficialAIValue(true);
    EXPECT_EQ(aiServiceBadge(AIServiceMode::official, available), QStringLiteral("已开启"));
}

TEST_F(AISettingsPageTest, TheStoredModeExpandsACard)
{
    MemoryKeychain& keychain = memoryKeychain;
    makeView(&keychain, kOfficialEndpoint);
    const QString modeKey = QString::fromLatin1(SettingKeys::aiServiceMode);
    // Only the exact text "official" selects the official card. A missing entry and "Official"
    // with a capital both fall back to custom.
    for (const auto& [stored, official] : {std::pair{std::optional<QString>(), false},
                                           std::pair{std::optional(QStringLiteral("Official")), false},
                                           std::pair{std::optional(QStringLiteral("official")), true}}) {
        if (stored)
            defaults.setValue(modeKey, *stored);
        else
            defaults.removeValue(modeKey);
        AISettingsPage& page = openPage();
        EXPECT_EQ(page.officialCard()->isSelected(), official);
        EXPECT_EQ(page.customCard()->isSelected(), !official);
        EXPECT_EQ(page.customCard()->details()->isVisible(), !official);
        EXPECT_EQ(page.officialCard()->details()->isVisible(), official);
        closePage();
    }
    // Tapping the selected card writes the same mode and changes nothing.
    AISettingsPage& page = openPage();
    QTest::mouseClick(page.officialCard()->header(), Qt::LeftButton);
    EXPECT_EQ(defaults.stringValue(modeKey), QStringLiteral("official"));
    EXPECT_TRUE(page.officialCard()->isSelected());
    // No expansion object means that no animation was started, so the click on the selected card
    // left the layout alone.
    EXPECT_FALSE(page.officialCard()->expansion());
    // Selecting the card is a matter of display. The service itself is turned on by consent, which
    // the test further down covers.
    EXPECT_FALSE(store->usesOfficialAI());

    QTest::mouseClick(page.customCard()->header(), Qt::LeftButton);
    EXPECT_EQ(defaults.stringValue(modeKey), QStringLiteral("custom"));
    EXPECT_TRUE(page.customCard()->isSelected());
    ASSERT_TRUE(page.customCard()->expansion());
    EXPECT_EQ(page.customCard()->expansion()->duration(), 360);
    // The old card's details disappear in the course of the animation, so this waits, while the
    // new card's details are visible by then.
    EXPECT_TRUE(waitUntil([&] { return !page.officialCard()->details()->isVisible(); }));
    EXPECT_TRUE(page.customCard()->details()->isVisible());
}

TEST_F(AISettingsPageTest, WithoutAnOfficialServiceThePageShowsTheServiceRequestsGoTo)
{
    // A first try: the official card chosen (never turned on) over a saved custom service.
    defaults.setValue(QString::fromLatin1(SettingKeys::aiServiceMode), QStringLiteral("official"));
    makeView();
    save(address(), QStringLiteral("m"), QStringLiteral("sk-saved"));
    AISettingsPage& page = openPage();
    // Without an official endpoint the card is hidden, so the stored mode cannot be shown and the
    // page falls back to the custom service.
    EXPECT_TRUE(page.officialCard()->isHidden());
    EXPECT_EQ(page.shownAIServiceMode(), AIServiceMode::custom);
    EXPECT_TRUE(page.customCard()->isSelected());
    EXPECT_TRUE(page.customCard()->details()->isVisible());
    const auto custom = runTask(store->makeService(false));
    ASSERT_TRUE(custom && custom->has_value());
    // The mode in the defaults is about the cards. Requests still go to the saved custom service,
    // because the official one was never turned on.
    EXPECT_EQ((*custom)->endpoint.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(aiServiceSummary(*store), QStringLiteral("已配置"));

    // A stored official choice: no card is chosen, nothing is sent, and the summary says so.
    store->setUsesOfficialAI(true);
    // Neither card would be true now: the official service cannot be shown, and the custom one is
    // not what requests would use.
    EXPECT_EQ(page.shownAIServiceMode(), std::nullopt);
    EXPECT_FALSE(page.customCard()->isSelected());
    EXPECT_EQ(aiServiceSummary(*store), QStringLiteral("未配置"));
    EXPECT_FALSE(store->isConfigured());
    const auto refused = runTask(store->makeService(false));
    ASSERT_TRUE(refused && !refused->has_value());
    // The store refuses to build a service and does not quietly use the saved custom one, which
    // would send text somewhere the user had not chosen.
    EXPECT_EQ(refused->error(), AIError(AIServiceError::notConfigured));
    EXPECT_TRUE(server.requests().isEmpty());

    QTest::mouseClick(page.customCard()->header(), Qt::LeftButton);
    // Clicking the custom card clears the official choice, and the saved service is in use again
    // without being entered anew.
    EXPECT_FALSE(store->usesOfficialAI());
    EXPECT_TRUE(page.customCard()->isSelected());
    EXPECT_EQ(aiServiceSummary(*store), QStringLiteral("已配置"));
}

TEST_F(AISettingsPageTest, OnlyConsentTurnsTheOfficialServiceOnAndCustomTurnsItOff)
{
    MemoryKeychain& keychain = memoryKeychain;
    defaults.setValue(QString::fromLatin1(SettingKeys::aiServiceMode), QStringLiteral("official"));
    makeView(&keychain, kOfficialEndpoint);
    AISettingsPage& page = openPage();
    ASSERT_TRUE(page.enableOfficialButton()->isVisible());
    EXPECT_FALSE(page.officialCard()->badgeLabel()->isVisible());

    // Opens the consent alert and answers it with the named button. The alert does not block the
    // click that opens it, so the test can look at its text first. The assertions leave just this
    // lambda.
    auto answer = [&](const QString& buttonName) {
        QTest::mouseClick(page.enableOfficialButton(), Qt::LeftButton);
        ASSERT_TRUE(page.consentAlert());
        EXPECT_TRUE(view->viewState().showsOfficialAIConsent);
        EXPECT_EQ(page.consentAlert()->informativeText(),
                  QStringLiteral("启用后，文珞会通过文珞服务器将相关文字发送给 DeepSeek，用于整理和生成结果。"));
        auto* button = page.consentAlert()->findChild<QPushButton*>(buttonName);
        ASSERT_TRUE(button);
        button->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(view->viewState().showsOfficialAIConsent);
    };
    // Cancelling must leave both the store and the defaults off; a missing entry counts as off.
    answer(QStringLiteral("aiConsentCancel"));
    EXPECT_FALSE(store->usesOfficialAI());
    EXPECT_FALSE(defaults.boolValue(QString::fromLatin1(SettingKeys::usesOfficialAI)).value_or(false));

    answer(QStringLiteral("aiConsentEnable"));
    EXPECT_TRUE(store->usesOfficialAI());
    EXPECT_EQ(page.officialCard()->badgeLabel()->text(), QStringLiteral("已开启"));
    EXPECT_TRUE(page.officialCard()->badgeLabel()->isVisible());
    EXPECT_FALSE(page.enableOfficialButton()->isVisible());

    page.selectAIServiceMode(AIServiceMode::custom);
    EXPECT_FALSE(store->usesOfficialAI());
    // Choosing custom writes an explicit false rather than removing the entry.
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(SettingKeys::usesOfficialAI)), false);
    // Going back to the official card does not restore the earlier consent, so the enable button
    // returns and has to be used again.
    page.selectAIServiceMode(AIServiceMode::official);
    EXPECT_FALSE(store->usesOfficialAI());
    EXPECT_TRUE(waitUntil([&] { return page.enableOfficialButton()->isVisible(); }));
}

// MARK: - Services section

class SettingsServicesTest : public AISettingsPageTest {
protected:
    // The note store lies in the test's own data folder and does not load by itself, so its status
    // changes only when a test or the view sets it.
    SettingsServicesTest() : notes(NoteStore::Environment{.dataFolder = home.dataHome(), .startLoad = false}) {}
    // The view and the store are released here and not left to the base class: `notes` is a member
    // of this class and is destroyed before the base destructor runs, while the view still points
    // to it.
    ~SettingsServicesTest() override
    {
        view.reset();
        store.reset();
    }

    // Builds a view whose sync callbacks record the value they are given and the setting as stored
    // at that moment. The pair shows whether the setting was written before the callback ran. The
    // view is taller than usual, to have room for the services rows.
    void makeServicesView()
    {
        store = std::make_shared<AISettingsStore>(defaults, memoryKeychain, std::nullopt);
        view = std::make_unique<SettingsView>(SettingsView::Environment{
            .defaults = &defaults,
            .aiSettings = store,
            .noteStore = &notes,
            .setNoteCloudSyncEnabled = [this](bool on) { noteCalls.append({on, syncStored(SettingKeys::noteCloudSyncEnabled)}); },
            .setReminderSyncEnabled = [this](bool on) -> QCoro::Task<void> {
                reminderCalls.append({on, syncStored(SettingKeys::reminderSyncEnabled)});
                co_return;
            },
        });
        view->resize(700, 1400);
        view->show();
        QCoreApplication::processEvents();
    }

    [[nodiscard]] bool syncStored(const char* key) const
    {
        // A missing entry counts as on. Until a switch is used for the first time, syncStored()
        // therefore answers true.
        return defaults.boolValue(QString::fromLatin1(key)).value_or(true);
    }
    [[nodiscard]] QLabel* summary() const { return view->findChild<QLabel*>(QStringLiteral("aiServiceSummary")); }
    [[nodiscard]] SettingsSwitchRow* row(const QString& name) const
    {
        // Gives null when no row has this name, so callers check it before use.
        return view->findChild<SettingsSwitchRow*>(name);
    }

    NoteStore notes;
    QList<std::pair<bool, bool>> noteCalls;     // (value, stored before the call)
    QList<std::pair<bool, bool>> reminderCalls; // (value, stored before the call)
};

TEST_F(SettingsServicesTest, RowsInOrderWithTheAISummary)
{
    makeServicesView();
    // The services are the fourth section; adding or moving a section before it changes this
    // index.
    SettingsFormSection* services = view->form()->sections().at(3);
    QStringList titles;
    // Labels are collected in child order, so the comparison covers the order as well as the
    // titles.
    for (SettingsRowLabel* label : services->findChildren<SettingsRowLabel*>())
        titles.append(label->title());
    EXPECT_EQ(titles, QStringList({QStringLiteral("AI 服务"), QStringLiteral("Agent 授权"), QStringLiteral("随手记同步"),
                                   QStringLiteral("待办同步"), QStringLiteral("导入与导出")}));
    EXPECT_EQ(row(QStringLiteral("settingsRow.reminderSync"))->label()->subtitleLabel()->text(),
              QStringLiteral("提醒事项"));

    EXPECT_EQ(summary()->text(), QStringLiteral("未配置"));
    // The summary calls the service configured once there is a key, even with a blank address.
    // hasSavedCustomAIService also wants an address and says no, so the two must not be swapped
    // for each other.
    store->setBaseURL(QStringLiteral("  \n"));
    store->setHasAPIKey(true);
    EXPECT_EQ(summary()->text(), QStringLiteral("已配置"));
    EXPECT_FALSE(hasSavedCustomAIService(*store));
    // Chosen in a build without the official service, it serves nothing.
    store->setUsesOfficialAIValue(true);
    EXPECT_EQ(summary()->text(), QStringLiteral("未配置"));
    // The same choice in a store that has an official endpoint gives the official summary.
    AISettingsStore official(defaults, memoryKeychain, kOfficialEndpoint);
    official.setUsesOfficialAIValue(true);
    EXPECT_EQ(aiServiceSummary(official), QStringLiteral("官方 AI"));

    auto* ai = view->findChild<SettingsNavigationRow*>(QStringLiteral("settingsRow.ai"));
    ASSERT_TRUE(ai);
    EXPECT_EQ(ai->accessibleName(), QStringLiteral("AI 服务"));
    QTest::mouseClick(ai, Qt::LeftButton);
    EXPECT_EQ(view->presentedDetail(), SettingsDetail::ai);
}

TEST_F(SettingsServicesTest, ShowingTheRootPageCopiesTheSavedAddress)
{
    makeServicesView();
    store->setBaseURL(QStringLiteral("https://saved.example/v1"));
    store->setModel(QStringLiteral("saved"));
    // Typed but not saved: showing the root page replaces address and model with the saved ones
    // and must leave this key alone.
    view->viewState().apiKey = QStringLiteral("typed");
    view->hide();
    view->show();
    // The values are there without running the event loop, so the copy happens while the view is
    // being shown.
    EXPECT_EQ(view->viewState().baseURL, QStringLiteral("https://saved.example/v1"));
    EXPECT_EQ(view->viewState().model, QStringLiteral("saved"));
    EXPECT_EQ(view->viewState().apiKey, QStringLiteral("typed"));
}

TEST_F(SettingsServicesTest, NoteSyncShowsOnlyProblemsAndOnlyWhileOn)
{
    // The text decides what counts as a problem. "已同步，3 条" is fine, but the same text with a blank
    // instead of the full-width comma is no known form and is treated as a problem.
    for (const auto& [status, problem] : {std::pair{QStringLiteral("等待同步"), false},
                                          std::pair{QStringLiteral("正在同步"), false},
                                          std::pair{QStringLiteral("已同步"), false},
                                          std::pair{QStringLiteral("已同步，3 条"), false},
                                          std::pair{QStringLiteral("已同步 3 条"), true},
                                          std::pair{QStringLiteral("同步失败：网络不可用"), true}})
        EXPECT_EQ(isNoteSyncProblem(status), problem) << status.toStdString();

    makeServicesView();
    SettingsSwitchRow* sync = row(QStringLiteral("settingsRow.noteSync"));
    ASSERT_TRUE(sync);
    // Nothing is stored yet, so the switch starts on.
    EXPECT_TRUE(sync->toggle()->isChecked());
    notes.setCloudStatus(LocalizedText(QStringLiteral("已同步，3 条")));
    EXPECT_FALSE(sync->label()->subtitleLabel()->isVisible());
    notes.setCloudStatus(LocalizedText(QStringLiteral("同步失败：网络不可用")));
    EXPECT_TRUE(sync->label()->subtitleLabel()->isVisible());
    EXPECT_EQ(sync->label()->subtitleLabel()->text(), QStringLiteral("同步失败：网络不可用"));
    EXPECT_EQ(sync->label()->subtitleLabel()->palette().color(QPalette::WindowText),
              schemeColors(ColorScheme::light).red);

    QTest::mouseClick(sync->toggle(), Qt::LeftButton);
    // The failed status is still set in the note store; turning the sync off is enough to hide it.
    EXPECT_FALSE(sync->label()->subtitleLabel()->isVisible());
    // The second false shows that the setting was already stored when the callback ran, because a
    // missing entry would have read as true.
    EXPECT_EQ(noteCalls, (QList<std::pair<bool, bool>>{{false, false}}));
}

TEST_F(SettingsServicesTest, ReminderSyncOfTheSettingsWindowGoesThroughTheModel)
{
    AppModel::Environment env;
    env.noteStore = &notes;
    env.defaults = &defaults;
    // No group defaults are given, so the model works without them.
    env.groupDefaults = []() -> UserDefaults* { return nullptr; };
    auto model = std::make_unique<AppModel>(std::move(env));
    const ReminderSummary due{.id = QStringLiteral("r1"), .title = QStringLiteral("交报告")};
    // The lists and the count start filled, so the test can see them being emptied.
    model->setReminderLists({.today = {due}, .all = {due}, .cumulativeCount = 1});

    // Built as the settings window builds its page: the model and nothing else.
    {
        // The window lives in its own block because it points to the model and has to be gone
        // before the model is reset.
        SettingsView window(SettingsView::Environment{.appModel = model.get()});
        window.resize(700, 1400);
        window.show();
        auto* sync = window.findChild<SettingsSwitchRow*>(QStringLiteral("settingsRow.reminderSync"));
        ASSERT_TRUE(sync);
        QTest::mouseClick(sync->toggle(), Qt::LeftButton);
        // Turning the sync off empties both lists and the count, and it does so without a refresh,
        // as the missing refresh date shows.
        ASSERT_TRUE(waitUntil([&] { return model->allReminders().isEmpty(); }));
        EXPECT_TRUE(model->todayReminders().isEmpty());
        EXPECT_EQ(model->cumulativeReminderCount(), 0);
        EXPECT_EQ(defaults.boolValue(QString::fromLatin1(SettingKeys::reminderSyncEnabled)), false);
        EXPECT_FALSE(model->lastReminderRefreshDate().has_value());

        QTest::mouseClick(sync->toggle(), Qt::LeftButton);
        // The refresh date was empty until now, so its appearance proves that turning the sync on
        // started a refresh.
        EXPECT_TRUE(waitUntil([&] { return model->lastReminderRefreshDate().has_value(); }));
        EXPECT_EQ(defaults.boolValue(QString::fromLatin1(SettingKeys::reminderSyncEnabled)), true);
    }
    model.reset();
    // Runs what the model may have left in the event queue while the note store and the defaults
    // still exist.
    QCoreApplication::processEvents();
}

TEST_F(SettingsServicesTest, ReminderSyncStoresTheValueBeforeTheOperationRuns)
{
    makeServicesView();
    SettingsSwitchRow* sync = row(QStringLiteral("settingsRow.reminderSync"));
    ASSERT_TRUE(sync);
    QTest::mouseClick(sync->toggle(), Qt::LeftButton);
    QTest::mouseClick(sync->toggle(), Qt::LeftButton);
    // Off and on again: in both calls the stored value already equals the new one. The order
    // matters to an operation that reads the setting itself.
    EXPECT_EQ(reminderCalls, (QList<std::pair<bool, bool>>{{false, false}, {true, true}}));
}

TEST_F(SettingsServicesTest, StandInsStoreTheKeysAndSetTheNoteStatus)
{
    // No sync callbacks are given, so the view fills in its own. The test calls them through
    // environment() without touching a switch.
    SettingsView plain(SettingsView::Environment{.defaults = &defaults, .noteStore = &notes});
    plain.environment().setNoteCloudSyncEnabled(false);
    EXPECT_EQ(notes.cloudStatus(), QStringLiteral("已关闭"));
    plain.environment().setNoteCloudSyncEnabled(true);
    EXPECT_EQ(notes.cloudStatus(), QStringLiteral("等待同步"));
    // The call returns a task that nobody waits for, so it is detached, and the events are run
    // before its effect is checked.
    detach(plain.environment().setReminderSyncEnabled(false));
    QCoreApplication::processEvents();
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(SettingKeys::reminderSyncEnabled)), false);
}

} // namespace
