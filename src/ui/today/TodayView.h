#pragma once

#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "ui/root/AppTab.h"
#include "ui/today/TodayDayContent.h"
#include "ui/today/TodayPageComponents.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace pinwharf {

class AppModel;
class NoteRelationshipStore;
class NoteStore;
class ReminderTimerStore;
class SidebarActivityHeatmap;
class TodayAudioPlayer;
class TodayContentLoader;
class TodayText;
class TodayTimeline;
class UserDefaults;

/// The home page: greeting and date line beside the activity heat map; a main column with the composer,
/// today's timeline and the most recent earlier days; a side column with today's reminders and the first
/// collections; the review area at the bottom. Two columns from a width of 780, one below.
class TodayView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        /// Optional: the reminders refresh and the follow-up question when shown.
        AppModel* appModel = nullptr;
        /// Defaults: the shared stores, the standard defaults, the shared clock and player.
        NoteStore* noteStore = nullptr;
        ReminderTimerStore* timerStore = nullptr;
        NoteRelationshipStore* relationshipStore = nullptr;
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        TodayAudioPlayer* player = nullptr;
        /// Default: the user's calendar, asked at every use.
        std::function<ZonedCalendar()> calendar;
        std::function<void(AppTab)> onOpenTab;
        /// Default `todayPageComponents()`.
        std::optional<TodayPageComponents> components;
    };

    static constexpr int kWideFromWidth = 780;
    static constexpr int kMaxContentWidth = 1160;
    static constexpr int kSideColumnWidth = 320;

    explicit TodayView(Environment environment, QWidget* parent = nullptr);
    ~TodayView() override;

    /// The three texts of the header, composed by the home container.
    void setHeaderTexts(const QString& greeting, const QString& dateLine, const QString& dateAccessibilityLabel);
    [[nodiscard]] QString greeting() const;
    [[nodiscard]] QString dateLine() const;

    [[nodiscard]] bool isWide() const { return m_wide; }
    [[nodiscard]] int composeFocusRequest() const { return m_composeFocusRequest; }
    /// Ctrl+N: asks the composer to take the keyboard focus.
    void requestComposeFocus();

    [[nodiscard]] const DayContent& content() const;
    [[nodiscard]] ContentKey currentKey() const;
    [[nodiscard]] ZonedCalendar calendar() const;
    [[nodiscard]] QList<TodayTimelineItem> todayItems() const;
    [[nodiscard]] QList<TodayDay> earlierDays() const;
    /// The collections for the side column: none while "Pinwharf.homeDisplay.collections" is off.
    [[nodiscard]] QList<DailyTopicCollection> shownCollections() const;
    [[nodiscard]] bool showsReminders() const;

    /// Asks the notes page to open the note (origin today); the window switches the tab.
    void openNote(const QUuid& noteID);
    void openTab(AppTab tab);

    [[nodiscard]] AppModel* appModel() const { return m_env.appModel; }
    [[nodiscard]] NoteStore& noteStore() const { return *m_env.noteStore; }
    [[nodiscard]] Clock& clock() const { return *m_env.clock; }
    [[nodiscard]] TodayContentLoader& loader() const { return *m_loader; }
    [[nodiscard]] QWidget* sideColumn() const { return m_sideColumn; }
    /// Rebuilds the timelines and the side column now (it otherwise happens once per burst of changes).
    void renderNow();

Q_SIGNALS:
    void composeFocusRequestChanged(int request);
    void wideChanged(bool wide);
    /// After every rebuild of the timelines.
    void rendered();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildStructure();
    void scheduleRender();
    void rebuildTimelines();
    void rebuildSideColumn();
    void showTodayTimelineWhileItHasRows();
    void applyWidth();
    void refreshHeatmap();

    Environment m_env;
    TodayPageComponents m_components;
    TodayContentLoader* m_loader = nullptr;
    bool m_wide = false;
    bool m_renderPending = false;
    /// The page has shown the day as the stores hold it since it was last shown.
    bool m_shownDay = false;
    int m_composeFocusRequest = 0;
    CancellationToken m_appearance;

    QScrollArea* m_scroll = nullptr;
    TodayText* m_greeting = nullptr;
    TodayText* m_dateLine = nullptr;
    SidebarActivityHeatmap* m_heatmap = nullptr;
    QBoxLayout* m_mainArea = nullptr;
    QWidget* m_mainColumn = nullptr;
    QWidget* m_timelines = nullptr;
    QVBoxLayout* m_timelinesLayout = nullptr;
    QPointer<TodayTimeline> m_todayTimeline;
    QWidget* m_sideColumn = nullptr;
    QVBoxLayout* m_sideLayout = nullptr;
    QPointer<QWidget> m_remindersSection;
    QWidget* m_review = nullptr;
};

} // namespace pinwharf
