#pragma once

#include "app/StatusToastCenter.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/root/MainWindow.h"
#include "ui/root/RootView.h"

#include <QtCore/QDir>

#include <memory>

namespace pinwharf::test {

class FakeCollections : public TopicCollectionSource {
public:
    QList<DailyTopicCollection> list;
    // Assigning the list directly is silent and suits setup before a view exists; set() also tells
    // a live view.
    [[nodiscard]] QList<DailyTopicCollection> currentCollections() const override { return list; }
    void set(QList<DailyTopicCollection> collections)
    {
        list = std::move(collections);
        // Emitted after the assignment, so a slot that calls currentCollections() already sees the
        // new list.
        Q_EMIT collectionsChanged();
    }
};

class FakeCapture : public CaptureServices {
public:
    int panelShows = 0;
    // Empty both before the first call and after a call without a point, so check panelShows as
    // well to tell the two apart.
    std::optional<QPoint> lastPanelPoint;
    QStringList draftTexts;
    int voiceStarts = 0;
    int voiceStops = 0;
    void showFloatingPanel(std::optional<QPoint> point) override
    {
        ++panelShows;
        lastPanelPoint = point;
    }
    void setFloatingDraftText(const QString& text) override { draftTexts.append(text); }
    void startVoiceRecording() override { ++voiceStarts; }
    void stopVoiceRecording() override { ++voiceStops; }
};

class FakeForeground : public ForegroundServices {
public:
    QList<bool> agentCalls;
    QList<bool> profileCalls;
    void setAgentAccessForegroundActive(bool active) override { agentCalls.append(active); }
    void setProfileSyncForegroundActive(bool active) override { profileCalls.append(active); }
};

class FakeUpdates : public AppUpdateService {
public:
    CheckResult result;
    QList<bool> checks; // the force flag of each check
    std::optional<AppUpdate> availableUpdate;
    bool source = true;
    [[nodiscard]] bool hasUpdateSource() const override { return source; }
    [[nodiscard]] std::optional<AppUpdate> available() const override { return availableUpdate; }
    void setAvailable(std::optional<AppUpdate> update)
    {
        availableUpdate = std::move(update);
        Q_EMIT availableChanged();
    }
    QCoro::Task<CheckResult> checkForUpdate(bool force) override
    {
        // The coroutine never suspends, so the flag is logged and the answer is ready by the time
        // the call returns. Set the result before triggering a check.
        checks.append(force);
        co_return result;
    }
};

// Note ids are random, so only their number is of use to a test: collection("a", 1, 2) holds two
// notes and was modified at Date(1).
inline DailyTopicCollection collection(const QString& id, double lastModified = 0, int notes = 0)
{
    DailyTopicCollection c;
    c.id = id;
    c.title = QStringLiteral("合集 ") + id;
    for (int i = 0; i < notes; ++i)
        c.noteIDs.insert(QUuid::createUuid());
    c.lastModifiedAt = Date(lastModified);
    return c;
}

/// A root view over its own defaults, note store (not loaded) and fakes, on a manual clock.
struct RootFixture {
    IsolatedHome home;
    // Time stands still until a test advances it, which makes delays and view dates exact. The
    // clock is declared before the toast center and the store because both are given it.
    ManualClock clock{Date(700'000'000)};
    UserDefaults defaults{home.root() + QStringLiteral("/defaults.json")};
    UserDefaults group{home.root() + QStringLiteral("/group.json")};
    StatusToastCenter toasts{clock};
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<FakeCollections> collections = std::make_shared<FakeCollections>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeForeground> foreground = std::make_shared<FakeForeground>();
    std::shared_ptr<FakeUpdates> updates = std::make_shared<FakeUpdates>();
    int activationRefreshes = 0;

    RootFixture()
    {
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = home.root() + QStringLiteral("/Pinwharf");
        env.startLoad = false;
        env.prepareDataDirectory = [] {};
        store = std::make_unique<NoteStore>(std::move(env));
    }

    // The environment carries raw pointers to members and lambdas that capture this, so the
    // fixture must outlive every view and window made from it.
    [[nodiscard]] RootView::Environment environment()
    {
        RootView::Environment env;
        env.clock = &clock;
        env.defaults = &defaults;
        env.groupDefaults = [this] { return &group; };
        env.noteStore = store.get();
        env.toasts = &toasts;
        env.updates = updates;
        env.capture = capture;
        env.foreground = foreground;
        env.collections = collections;
        env.startActivationRefresh = [this] { ++activationRefreshes; };
        // A fixed point keeps the tests independent of where the real mouse is.
        env.cursorPosition = [] { return QPoint(40, 50); };
        return env;
    }

    [[nodiscard]] std::unique_ptr<RootView> makeView() { return std::make_unique<RootView>(environment()); }
    [[nodiscard]] std::unique_ptr<MainWindow> makeWindow() { return std::make_unique<MainWindow>(environment()); }
};

} // namespace pinwharf::test
