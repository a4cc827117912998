/*
 * Runs the update check end to end: a loopback HTTPS server answers with a feed body,
 * AppUpdateSource fetches it, AppUpdateModel turns it into a check result, and the main window
 * shows that as a sidebar button, a toast or an alert. Reuse windows and timeouts pass by
 * advancing the fixture's manual clock, while waitUntil gives the network and the event loop real
 * time to catch up. The server's answer has to be in place before a check starts, and the window
 * takes the model in its environment, so the model is built first.
 */
#include "UpdateTestSupport.h"

#include "ai/AITestSupport.h"
#include "platform/Clock.h"
#include "root/RootTestSupport.h"
#include "ui/design/UpdateButton.h"
#include "ui/root/RootSidebar.h"

#include <QtNetwork/QTcpServer>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

using Kind = AppUpdateService::CheckResultKind;
using Fetched = std::expected<AppUpdateSource::ResponseBody, AppUpdateSourceError>;

const QString kFeedPath = QStringLiteral("/updates/linux.json");

/// The body, or the error as "error <n>".
QByteArray outcome(const Fetched& fetched)
{
    // Folding both outcomes into one byte array lets a single EXPECT_EQ compare them, and a
    // failure prints which one came.
    return fetched ? fetched->bytes : QByteArray("error ") + QByteArray::number(int(fetched.error()));
}
/// The paths asked for, in order, with a request repeated at once counted once.
QStringList distinctPaths(const LoopbackServer& server)
{
    QStringList paths;
    for (const RecordedRequest& request : server.requests())
        if (paths.isEmpty() || paths.constLast() != request.path)
            paths.append(request.path);
    return paths;
}

const QByteArray kBadServerResponse = outcome(std::unexpected(AppUpdateSourceError::badServerResponse));

QByteArray releaseJson(const char* version, bool important, const char* build = "41")
{
    QJsonObject release{{QStringLiteral("version"), QString::fromUtf8(version)},
                        {QStringLiteral("minimumOSVersion"), QStringLiteral("0")},
                        {QStringLiteral("downloadURL"), QStringLiteral("https://www.example.com/pinwharf.tar.gz")},
                        {QStringLiteral("notes"), QStringLiteral("修复若干问题")},
                        {QStringLiteral("important"), important}};
    // A null build leaves the key out altogether, which decoding treats as a malformed feed and
    // not as a release with an unknown build.
    if (build)
        release.insert(QStringLiteral("build"), QString::fromUtf8(build));
    return QJsonDocument(release).toJson(QJsonDocument::Compact);
}

/// The release feed on a loopback HTTPS server, read by a real model on the root fixture's manual clock.
class UpdateFeed : public ::testing::Test {
protected:
    RootFixture f;
    LoopbackServer server;

    UpdateFeed()
    {
        for (const QString& path : {kFeedPath, QStringLiteral("/updates/moved.json")})
            server.route(path);
        // A JSON null means that there is no release, so a test that sets no answer of its own
        // gets an up-to-date result.
        serve(200, "null");
    }

    void serve(int status, const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        // The captures are copies because the handler runs later, when a request arrives, and the
        // arguments of this call are gone by then.
        server.setHandler([=](const RecordedRequest&) { return LoopbackServer::raw(status, body, headers); });
    }

    [[nodiscard]] AppUpdateSource::FetchOptions fetchOptions()
    {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // The test CA goes into a copy of the default configuration, so the loopback certificate
        // is accepted for these fetches without changing the default for the rest of the process.
        ssl.addCaCertificate(TestTls::shared().ca);
        return {&f.clock, ssl};
    }

    [[nodiscard]] AppUpdateSource::Feed feed(const QUrl& url)
    {
        // These values play an installed 2.1.0, build 40, on system 12.0.0, so the 2.2 with build
        // 41 from releaseJson counts as newer.
        return {url, QStringLiteral("example.com"), QStringLiteral("2.1.0"), QStringLiteral("40"),
                QStringLiteral("12.0.0"), fetchOptions()};
    }

    [[nodiscard]] std::shared_ptr<AppUpdateModel> model(std::optional<AppUpdateSource::Feed> source)
    {
        // The model keeps raw pointers to the fixture's clock and defaults, so it must not outlive
        // the fixture. An empty source gives an empty fetch function, which is how the model knows
        // it has no feed.
        return std::make_shared<AppUpdateModel>(AppUpdateModel::Environment{
            .clock = &f.clock,
            .defaults = &f.defaults,
            .fetchLatestUpdate = AppUpdateModel::Environment::fetchFrom(std::move(source))});
    }
    [[nodiscard]] std::shared_ptr<AppUpdateModel> model() { return model(feed(server.url(kFeedPath))); }

    [[nodiscard]] std::unique_ptr<MainWindow> window(std::shared_ptr<AppUpdateService> updates)
    {
        RootView::Environment env = f.environment();
        env.updates = std::move(updates);
        return std::make_unique<MainWindow>(std::move(env));
    }

    [[nodiscard]] Fetched fetch(const QUrl& url)
    {
        // Failure has two layers here: an empty outer value means the task did not finish, while
        // the inner expected carries the fetch's own error. The fallback lets the test go on after
        // the first kind is reported.
        auto result = runTask(AppUpdateSource::fetchData(url, fetchOptions()));
        EXPECT_TRUE(result.has_value()) << "the fetch never finished";
        return result.value_or(std::unexpected(AppUpdateSourceError::networkFailure));
    }

    AppUpdateService::CheckResult check(AppUpdateModel& updates, bool force)
    {
        auto result = runTask(updates.checkForUpdate(force));
        EXPECT_TRUE(result.has_value()) << "the check never finished";
        return result.value_or(AppUpdateService::CheckResult{});
    }
};

TEST_F(UpdateFeed, ANewerReleaseShowsTheSidebarCapsule)
{
    serve(200, releaseJson("2.2", false));
    auto updates = model();
    auto w = window(updates);
    // The window exists before the check, so the button seen later has to come from the model's
    // change and not from the state at construction.
    EXPECT_FALSE(w->rootView()->sidebar()->updateButton());

    const auto result = check(*updates, false);
    ASSERT_EQ(result.kind, Kind::available);
    EXPECT_EQ(result.update->version, QStringLiteral("2.2"));
    EXPECT_EQ(result.update->notes, QStringLiteral("修复若干问题"));
    EXPECT_EQ(updates->available(), result.update);
    EXPECT_TRUE(w->rootView()->sidebar()->updateButton());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, QByteArray("GET"));
    EXPECT_EQ(server.requests().first().path, kFeedPath);
}

TEST_F(UpdateFeed, ANullFeedIsUpToDateFromTheMenuCommand)
{
    auto updates = model();
    auto w = window(updates);
    ASSERT_TRUE(w->checkForUpdatesAction());
    // Triggering returns before the answer is in, so the toast is what marks the end of the check.
    w->checkForUpdatesAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return f.toasts.currentMessage().has_value(); }));
    EXPECT_EQ(f.toasts.currentMessage(), QStringLiteral("已是最新版本"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UpdateFeed, AnImportantReleasePromptsOnceWhateverClosesIt)
{
    serve(200, releaseJson("2.2", true));
    auto updates = model();
    auto w = window(updates);
    RootView* root = w->rootView();
    root->show();
    root->setScenePhaseActive(true);
    f.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return root->updateAlert() != nullptr; }));
    EXPECT_EQ(updates->prompt()->version, QStringLiteral("2.2"));
    root->updateAlert()->reject();
    // Closing the alert without choosing anything still counts as a reminder: the prompt goes and
    // the version is recorded, while available() keeps the update.
    QCoreApplication::processEvents();
    EXPECT_FALSE(updates->prompt());
    EXPECT_TRUE(updates->hasRemindedVersion(*updates->available()));

    // Later activations, the second past the reuse window (a new request), offer it no more.
    for (const std::pair<double, qsizetype>& round : {std::pair<double, qsizetype>{60.0, 1}, {21'600.0, 2}}) {
        // The expected count is a running total. After 60 s the first answer is still reused, so
        // it stays at 1; another 21,600 s passes the six hours and brings it to 2.
        const qsizetype requests = round.second;
        root->setScenePhaseActive(false);
        f.clock.advance(round.first);
        root->setScenePhaseActive(true);
        f.clock.advance(1);
        // A request reaches the server before the model has its answer, so waiting for the count
        // alone could look for a prompt before the second check had a chance to raise one.
        EXPECT_TRUE(waitUntil([&] { return server.requests().size() == requests && !updates->isChecking(); }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(updates->prompt());
        EXPECT_FALSE(root->updateAlert());
    }
}

TEST_F(UpdateFeed, AReleaseWithoutBuildIsAFailedCheck)
{
    serve(200, releaseJson("2.2", true, nullptr));
    auto updates = model();
    EXPECT_EQ(check(*updates, true).kind, Kind::unavailable);
    EXPECT_FALSE(updates->available());
}

TEST_F(UpdateFeed, OnlyA200WithABodyUpToTheLimitPasses)
{
    const QUrl url = server.url(kFeedPath);
    // 203 and 404 carry a body that would pass with 200, so the status alone is what refuses them.
    for (int status : {304, 203, 404}) {
        serve(status, status == 304 ? QByteArray() : QByteArray("null"));
        EXPECT_EQ(outcome(fetch(url)), kBadServerResponse) << status;
    }
    // Fetching does not parse the body, so spaces will do. Exactly maxBodyBytes passes and one
    // byte more fails.
    const QByteArray limit(AppUpdateSource::maxBodyBytes, ' ');
    serve(200, limit);
    EXPECT_TRUE(outcome(fetch(url)) == limit);
    serve(200, limit + ' ');
    EXPECT_EQ(outcome(fetch(url)), kBadServerResponse);
}

TEST_F(UpdateFeed, CookiesAreNeitherKeptNorSent)
{
    serve(200, "null", {{"Set-Cookie", "session=abc; Path=/"}});
    auto updates = model();
    check(*updates, true);
    // Forced, so it goes to the server again instead of reusing the first result; a kept cookie
    // would show in this request.
    check(*updates, true);
    ASSERT_GE(server.requests().size(), 2);
    for (const RecordedRequest& request : server.requests())
        EXPECT_FALSE(request.header("Cookie"));
}

TEST_F(UpdateFeed, RedirectsStayOnTheRequestedHostOverHttps)
{
    // A second loopback address counts as another host. It would answer properly, so a redirect
    // followed there would succeed and be noticed.
    LoopbackServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    other.route(kFeedPath);
    other.setHandler([](const RecordedRequest&) { return LoopbackServer::raw(200, "null"); });

    server.setHandler([&](const RecordedRequest& request) {
        // The relative location resolves against the requested URL, so the hop keeps both host and
        // scheme.
        if (request.path == kFeedPath)
            return LoopbackServer::raw(302, {}, {{"Location", "/updates/moved.json"}});
        return LoopbackServer::raw(200, "null");
    });
    EXPECT_EQ(outcome(fetch(server.url(kFeedPath))), QByteArray("null"));
    // Under load the network stack may send a GET again on a fresh connection; a repeat is the same hop.
    EXPECT_EQ(distinctPaths(server), QStringList({kFeedPath, QStringLiteral("/updates/moved.json")}));

    // The first target changes the host but stays on HTTPS; the second keeps host and port but
    // drops to plain HTTP.
    const QList<QByteArray> elsewhere = {other.url(kFeedPath).toEncoded(),
                                         server.url(QStringLiteral("/updates/moved.json")).toEncoded().replace(
                                             "https://", "http://")};
    for (const QByteArray& location : elsewhere) {
        server.setHandler(
            [&](const RecordedRequest&) { return LoopbackServer::raw(302, {}, {{"Location", location}}); });
        EXPECT_FALSE(fetch(server.url(kFeedPath)).has_value()) << location.constData();
    }
    EXPECT_TRUE(other.requests().isEmpty()) << "no request reached the other host";
}

TEST_F(UpdateFeed, AServerThatNeverAnswersFailsAfterTenSeconds)
{
    // The TLS handshake cannot complete, so the timeout is what ends the fetch.
    QTcpServer silent; // accepts the connection, never speaks TLS
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto updates = model(feed(QUrl(QStringLiteral("https://127.0.0.1:%1/updates/linux.json").arg(silent.serverPort()))));
    // Started without waiting, since the test has to look at the result while the check is still
    // pending.
    auto result = start(updates->checkForUpdate(true));
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    // A predicate that stays false makes this a plain 100 ms run of the event loop, so anything
    // already due is delivered before the clock moves.
    waitUntil([] { return false; }, 100);
    f.clock.advance(9.9);
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(updates->isChecking());

    // Together with the 9.9 s above this makes the full ten seconds; the check was still pending
    // just before.
    f.clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(result->value().kind, Kind::unavailable);
}

TEST_F(UpdateFeed, WithoutAFeedThereIsNoCheckAndNoMenuItem)
{
    auto updates = model(std::nullopt);
    EXPECT_EQ(check(*updates, true).kind, Kind::unavailable);

    auto w = window(updates);
    EXPECT_FALSE(w->checkForUpdatesAction());
    const QList<QAction*> items = w->appMenu()->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_FALSE(items.first()->isSeparator()) << "no separator is left at the top";
    for (QAction* item : items)
        EXPECT_NE(item->text(), QStringLiteral("检查更新…"));

    // The same steps bring up the alert in the important-release test; without a feed they must
    // leave no trace in the window and send no request.
    RootView* root = w->rootView();
    root->show();
    root->setScenePhaseActive(true);
    f.clock.advance(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(root->updateAlert());
    EXPECT_FALSE(root->sidebar()->updateButton());
    EXPECT_FALSE(f.toasts.currentMessage());
    EXPECT_TRUE(server.requests().isEmpty());

    // The counterpart with a feed has the item at the top of its menu, which ties its absence
    // above to the missing feed.
    auto withFeed = window(model());
    ASSERT_TRUE(withFeed->checkForUpdatesAction());
    EXPECT_EQ(withFeed->appMenu()->actions().first(), withFeed->checkForUpdatesAction());
    EXPECT_EQ(withFeed->checkForUpdatesAction()->text(), QStringLiteral("检查更新…"));
}

} // namespace
} // namespace pinwharf::test
