#pragma once

#include "model/ReminderRecords.h"
#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "reminders/EventKitReminderService.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace pinwharf {

class AppModel;
class EventStore;

/// How much of the calendar the schedule page shows at once.
enum class CalendarDisplayMode { day, week, month };

/// "day", "week", "month".
[[nodiscard]] QString rawValue(CalendarDisplayMode mode);
/// "日", "周", "月": shown verbatim in every language.
[[nodiscard]] QString title(CalendarDisplayMode mode);
[[nodiscard]] const QList<CalendarDisplayMode>& allCalendarDisplayModes();

/// The edge a new page slides in from.
enum class PageEdge { leading, trailing };

/// How a change of what is shown came about: the page slides only for the two animated kinds.
enum class ScheduleChange { instant, navigation, modePicker };

/// A date as text from a localized format template ("yMMMd" → "2025年12月29日") in the app language, in
/// `calendar`'s zone.
[[nodiscard]] QString scheduleDateText(Date date, const QString& formatTemplate, const ZonedCalendar& calendar);

/// A span of time [start, end).
struct ScheduleInterval {
    Date start;
    Date end;
    friend bool operator==(const ScheduleInterval&, const ScheduleInterval&) = default;
};

/// The schedule page's state and loads, apart from its widgets: what is shown (mode, period, filter), the
/// events of the last load and the navigation. It starts from its initial values (month, now, no calendars,
/// empty filter) and keeps nothing between showings.
///
/// A real change of the anchor, the mode or the filter starts its own event load. Loads are neither cancelled
/// nor serialised, but only the result of the most recently started event load is applied: an older one,
/// success or failure, is dropped, and `isLoading` ends with the newest load. GUI thread only.
class ScheduleViewState : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Required: the reminder service's context, the reminder list and its refresh.
        AppModel* appModel = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Asked on every computation; default `ZonedCalendar::current`.
        std::function<ZonedCalendar()> calendar;
    };

    explicit ScheduleViewState(Environment environment, QObject* parent = nullptr);
    ~ScheduleViewState() override;

    [[nodiscard]] CalendarDisplayMode mode() const { return m_mode; }
    [[nodiscard]] Date anchorDate() const { return m_anchorDate; }
    [[nodiscard]] Date selectedDate() const { return m_selectedDate; }
    [[nodiscard]] const QList<CalendarSourceSummary>& calendars() const { return m_calendars; }
    [[nodiscard]] const QSet<QString>& selectedCalendarIDs() const { return m_selectedCalendarIDs; }
    [[nodiscard]] const QList<CalendarEventSummary>& events() const { return m_events; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    [[nodiscard]] PageEdge pageDirection() const { return m_pageDirection; }
    [[nodiscard]] ZonedCalendar calendar() const;
    [[nodiscard]] Clock& clock() const { return m_clock; }
    [[nodiscard]] AppModel* appModel() const { return m_appModel; }
    /// The app model's service; none when the model was built without one.
    [[nodiscard]] std::optional<EventKitReminderService> service() const;

    /// The shown period. Day and week by `calendar`; the month is 42 days from the start of the week holding
    /// its 1st. Fallbacks when the calendar cannot tell: 1, 7 or 31 days from the anchor.
    [[nodiscard]] ScheduleInterval visibleInterval() const;
    /// The seven day starts of the anchor's week.
    [[nodiscard]] QList<Date> weekDays() const;
    /// The open reminders due inside `visibleInterval`, both ends included, in the app model's order.
    [[nodiscard]] QList<ReminderSummary> visibleReminders() const;
    /// "2025年12月29日星期一", "2025年12月29日 - 1月4日", "2025年12月".
    [[nodiscard]] QString headerTitle() const;
    /// `headerTitle` first, then shorter forms of it for a narrow header ("December 2026", "Dec 2026").
    [[nodiscard]] QStringList headerTitles() const;
    /// Mode, "-", the period's start in seconds since 2001: "month-788889600".
    [[nodiscard]] QString pageIdentity() const;
    [[nodiscard]] QList<CalendarSourceSummary> writableCalendars() const;

    /// The mode picker's write (animated).
    void setMode(CalendarDisplayMode mode);
    /// A day picked in the month grid or the timeline: the selected date, then the anchor (not animated).
    void selectDate(Date date);
    /// A new event asked for on `date`: as `selectDate`, then the editor is wanted.
    void requestNewEvent(Date date);
    void goToToday();
    void movePage(int n);
    void toggleCalendar(const QString& id);
    void dismissError();

    /// Loads the calendars, then the events (through the filter's change on the first load).
    QCoro::Task<void> loadCalendars();
    /// Refreshes the reminders and loads the events of the shown period.
    QCoro::Task<void> loadEvents(bool forceReminderRefresh);
    /// After a change of the store: the calendars again; when they changed, a calendar that appeared is selected
    /// and the events are loaded.
    QCoro::Task<void> reloadCalendars();

Q_SIGNALS:
    /// Something shown changed, and how.
    void changed(ScheduleChange how);
    /// The user asked for the editor for a new event.
    void newEventRequested();

private:
    void followStore(EventStore* store);
    /// The store's event calendars, and when none can be written to, the one a new event would create.
    static QCoro::Task<ReminderServiceResult<QList<CalendarSourceSummary>>> fetchOfferedCalendars(
        std::optional<EventKitReminderService> service);
    void setAnchorDate(Date date);
    void setSelectedCalendarIDs(QSet<QString> ids);
    void setLoading(bool loading);
    /// Starts the load that a real change of anchor, mode or filter asks for.
    void startEventLoad();
    [[nodiscard]] std::optional<ScheduleInterval> weekInterval(Date moment) const;

    AppModel* m_appModel;
    Clock& m_clock;
    std::function<ZonedCalendar()> m_calendar;

    CalendarDisplayMode m_mode = CalendarDisplayMode::month;
    Date m_anchorDate;
    Date m_selectedDate;
    QList<CalendarSourceSummary> m_calendars;
    QSet<QString> m_selectedCalendarIDs;
    QList<CalendarEventSummary> m_events;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    PageEdge m_pageDirection = PageEdge::trailing;
    // The model's reminders as last shown.
    QList<ReminderSummary> m_shownReminders;
    bool m_hasLoadedCalendars = false;

    // The newest event load's number; results of older ones are dropped.
    quint64 m_eventGeneration = 0;
    int m_runningLoads = 0;
    // Set while a navigation or the mode picker changes the state.
    ScheduleChange m_animation = ScheduleChange::instant;
};

} // namespace pinwharf
