#pragma once

#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "ui/root/AppTab.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

namespace pinwharf {

class AppModel;
class HomeWeatherService;
class NoteRelationshipStore;
class NoteStore;
class ProfileAvatarStore;
class ReminderTimerStore;
class ScheduleRefreshButton;
class TodayView;
class UserDefaults;
struct RootPageContext;

/// What the window shows for the today tab: the today page with the greeting, the date line (with the
/// weather when known) and its spoken form, and the toolbar button that refreshes today's reminders.
class DailyPlanView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        AppModel* appModel = nullptr;
        /// Defaults: the shared stores and weather, the standard defaults, the shared clock.
        NoteStore* noteStore = nullptr;
        ReminderTimerStore* timerStore = nullptr;
        NoteRelationshipStore* relationshipStore = nullptr;
        ProfileAvatarStore* profile = nullptr;
        HomeWeatherService* weather = nullptr;
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        /// Default: the user's calendar.
        std::function<ZonedCalendar()> calendar;
        std::function<void(AppTab)> onOpenTab;
        /// Where the refresh button goes (a QHBoxLayout); none: no button.
        QWidget* toolbarArea = nullptr;
    };

    explicit DailyPlanView(Environment environment, QWidget* parent = nullptr);
    ~DailyPlanView() override;

    [[nodiscard]] TodayView* page() const { return m_page; }
    [[nodiscard]] bool isRefreshing() const { return m_refreshing; }
    [[nodiscard]] ScheduleRefreshButton* refreshButton() const;
    /// The toolbar button's action: one forced reminder refresh at a time.
    void refreshReminders();
    /// Recomposes the greeting, the date line and its spoken form from the current time.
    void refreshTexts();

    [[nodiscard]] QString greeting() const;
    [[nodiscard]] QString dateHeader() const;
    [[nodiscard]] QString dateLine() const;
    [[nodiscard]] QString dateAccessibilityLabel() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] bool weatherEnabled() const;
    void refreshWeatherIfEnabled();
    void updateRefreshButton();

    Environment m_env;
    TodayView* m_page = nullptr;
    QPointer<QWidget> m_refreshButton;
    bool m_refreshing = false;
};

/// The today tab's page for the main window.
[[nodiscard]] QWidget* buildTodayPage(const RootPageContext& context);

} // namespace pinwharf
