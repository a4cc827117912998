#pragma once

#include "SettingsTestSupport.h"

#include "app/AppModel.h"
#include "app/HomeWeatherService.h"
#include "app/StatusToastCenter.h"
#include "platform/Clock.h"
#include "platform/FakeNotificationCenter.h"
#include "reminders/NotificationService.h"
#include "storage/NoteStore.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsGeneralRows.h"
#include "ui/settings/SettingsView.h"

#include <memory>

namespace pinwharf::test {

/// Records what the settings asked of the weather; its access and error are set by the test.
class RecordingWeather final : public HomeWeatherService {
public:
    QList<bool> enabledCalls;
    int locationSettingsOpened = 0;
    bool denied = false;
    std::optional<QString> error;

    void setEnabled(bool on) override { enabledCalls.append(on); }
    bool isLocationAccessDenied() const override { return denied; }
    std::optional<QString> errorMessage() const override { return error; }
    void openLocationSettings() override { ++locationSettingsOpened; }
    void set(bool isDenied, std::optional<QString> message)
    {
        denied = isDenied;
        error = std::move(message);
        Q_EMIT changed();
    }
};

/// The general settings registered, an app model over the real notification service and a fake notification
/// layer, the toasts and the clock of the test.
class GeneralSettingsTest : public SettingsTest {
protected:
    GeneralSettingsTest()
    {
        registerGeneralSettingsPages();
        // The notification settings never read notes: no disk load runs behind the test.
        NoteStore::Environment storeEnv;
        storeEnv.clock = &clock;
        storeEnv.dataFolder = home.root() + QStringLiteral("/Pinwharf");
        storeEnv.startLoad = false;
        store = std::make_unique<NoteStore>(std::move(storeEnv));
        service = std::make_shared<NotificationService>(center, defaults, clock, [] { return nullptr; });
    }
    ~GeneralSettingsTest() override
    {
        view.reset();
        model.reset();
        QCoreApplication::processEvents();
        store.reset();
        for (SettingsRootSlot slot : {SettingsRootSlot::profile, SettingsRootSlot::appearance,
                                      SettingsRootSlot::quickCapture, SettingsRootSlot::notifications})
            registerSettingsRootRows(slot, {});
        registerSettingsRootShownHook(QStringLiteral("notificationPermission"), {});
        for (SettingsDetail detail : {SettingsDetail::notifications, SettingsDetail::quickCapture,
                                      SettingsDetail::homeDisplay})
            registerSettingsDetailPage(detail, {});
    }

    AppModel& makeModel()
    {
        AppModel::Environment env;
        env.clock = &clock;
        env.noteStore = store.get();
        env.defaults = &defaults;
        env.groupDefaults = []() -> UserDefaults* { return nullptr; };
        env.toasts = &toasts;
        env.services.notifications = makeNotificationAccess(service);
        model = std::make_unique<AppModel>(std::move(env));
        return *model;
    }
    /// A settings view over the model (when made), the weather fake and the test's toasts and clock.
    SettingsView& makeView(SettingsView::Environment env = {})
    {
        env.defaults = &defaults;
        env.appModel = model.get();
        env.toasts = &toasts;
        env.clock = &clock;
        if (!env.weather)
            env.weather = &weather;
        view = std::make_unique<SettingsView>(std::move(env));
        return *view;
    }
    /// Reads the permission into the model, as showing a page does.
    void readPermission() { QCoro::waitFor(model->refreshNotificationPermission()); }
    static void settle() { QCoreApplication::processEvents(); }

    ManualClock clock{Date(800'000'000)};
    StatusToastCenter toasts{clock};
    FakeNotificationCenter center;
    RecordingWeather weather;
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<NotificationService> service;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SettingsView> view;
};

} // namespace pinwharf::test
