/*
 * Fills the gaps in its Environment, builds a TodayView from the result and keeps that page's
 * header in step with what it depends on. Change signals from the stores, the nickname, the
 * weather and the settings lead to refreshTexts, which composes the texts afresh and hands them to
 * the page. Showing the view does the same and also asks for new weather when that is enabled. The
 * toolbar button runs refreshReminders, where m_refreshing admits one run at a time and decides
 * how the button looks.
 */
#include "ui/today/DailyPlanView.h"

#include "app/AppModel.h"
#include "app/HomeWeatherService.h"
#include "app/SettingKey.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "reminders/ReminderTimerStore.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ProfileServices.h"
#include "ui/root/RootPages.h"
#include "ui/root/RootView.h"
#include "ui/schedule/ScheduleView.h"
#include "ui/today/TodayTexts.h"
#include "ui/today/TodayView.h"

#include <QtCore/QTimeZone>
#include <QtWidgets/QBoxLayout>

namespace pinwharf {

DailyPlanView::DailyPlanView(Environment environment, QWidget* parent) : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("dailyPlanView"));
    // The gaps are filled before anything else is built, because TodayView receives these pointers
    // and the connections below use them without a check. The app model's own note store takes
    // precedence over the shared one.
    if (!m_env.noteStore)
        m_env.noteStore = m_env.appModel ? &m_env.appModel->noteStore() : &NoteStore::shared();
    if (!m_env.timerStore)
        m_env.timerStore = &ReminderTimerStore::shared();
    if (!m_env.profile)
        m_env.profile = &ProfileAvatarStore::shared();
    if (!m_env.weather)
        m_env.weather = &HomeWeatherService::shared();
    if (!m_env.defaults)
        m_env.defaults = &UserDefaults::standard();
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    // A function rather than a value: each composition asks for the calendar again instead of
    // keeping the one from construction.
    if (!m_env.calendar)
        m_env.calendar = [] { return ZonedCalendar::current(); };

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    m_page = new TodayView({.appModel = m_env.appModel,
                            .noteStore = m_env.noteStore,
                            .timerStore = m_env.timerStore,
                            .relationshipStore = m_env.relationshipStore,
                            .defaults = m_env.defaults,
                            .clock = m_env.clock,
                            .calendar = m_env.calendar,
                            .onOpenTab = m_env.onOpenTab},
                           this);
    stack->addWidget(m_page);

    if (m_env.toolbarArea && m_env.toolbarArea->layout()) {
        auto* button = new ScheduleRefreshButton(m_env.toolbarArea);
        // The QPointer turns null if the toolbar area deletes its child first, so later updates
        // find no button and the destructor deletes nothing.
        m_refreshButton = button;
        button->setObjectName(QStringLiteral("todayRefreshButton"));
        button->setToolTip(plainTextToolTip(L(QStringLiteral("刷新"))));
        connect(button, &QToolButton::clicked, this, &DailyPlanView::refreshReminders);
        m_env.toolbarArea->layout()->addWidget(button);
        updateRefreshButton();
    }

    // Every change these texts depend on recomposes them; nothing waits for an hour or midnight.
    if (m_env.appModel)
        connect(m_env.appModel, &AppModel::stateChanged, this, &DailyPlanView::refreshTexts);
    connect(m_env.noteStore, &NoteStore::notesChanged, this, &DailyPlanView::refreshTexts);
    connect(m_env.timerStore, &ReminderTimerStore::activeSessionChanged, this, &DailyPlanView::refreshTexts);
    connect(m_env.timerStore, &ReminderTimerStore::completedSessionsChanged, this, &DailyPlanView::refreshTexts);
    connect(m_env.profile, &ProfileAvatarStore::nicknameChanged, this, &DailyPlanView::refreshTexts);
    connect(m_env.weather, &HomeWeatherService::changed, this, &DailyPlanView::refreshTexts);
    connect(m_env.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        // Of the settings, only the weather switch affects the header. A hidden view just updates
        // its texts; showEvent requests the weather later.
        if (key != QLatin1String(SettingKeys::homeWeatherEnabled))
            return;
        refreshTexts();
        if (isVisible())
            refreshWeatherIfEnabled();
    });
    refreshTexts();
}

DailyPlanView::~DailyPlanView()
{
    // The button lives in the window's toolbar, which outlives the page.
    delete m_refreshButton.data();
}

bool DailyPlanView::weatherEnabled() const
{
    // A setting that was never stored counts as on.
    return m_env.defaults->boolValue(QString::fromLatin1(SettingKeys::homeWeatherEnabled)).value_or(true);
}

QString DailyPlanView::greeting() const
{
    const ZonedCalendar calendar = m_env.calendar();
    // The hour is read in the calendar's time zone: 23:30 UTC gives hour 7 in a zone eight hours
    // ahead.
    const int hour = m_env.clock->now().toDateTime(QTimeZone(calendar.timeZoneId())).time().hour();
    return todayGreeting(hour, m_env.profile->nickname());
}

QString DailyPlanView::dateHeader() const
{
    return todayDateHeader(m_env.clock->now(), m_env.calendar().timeZoneId());
}

QString DailyPlanView::dateLine() const
{
    return todayDateLine(dateHeader(), weatherEnabled(), m_env.weather->summary(), QStringLiteral("%@ · %@"));
}

// Built from the same date and weather switch as dateLine, but with the weather's spoken summary
// and a comma in place of the dot.
QString DailyPlanView::dateAccessibilityLabel() const
{
    return todayDateLine(dateHeader(), weatherEnabled(), m_env.weather->accessibilitySummary(),
                         QStringLiteral("%@，%@"));
}

void DailyPlanView::refreshTexts()
{
    m_page->setHeaderTexts(greeting(), dateLine(), dateAccessibilityLabel());
}

void DailyPlanView::refreshWeatherIfEnabled()
{
    if (weatherEnabled())
        m_env.weather->refresh(false);
}

void DailyPlanView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Time may have passed while the view was hidden, so the greeting and date are composed again
    // before the weather is requested.
    refreshTexts();
    refreshWeatherIfEnabled();
}

ScheduleRefreshButton* DailyPlanView::refreshButton() const
{
    // The cast holds because the constructor stores nothing but a ScheduleRefreshButton here;
    // without a button the result is null.
    return static_cast<ScheduleRefreshButton*>(m_refreshButton.data());
}

// Derives the button's whole state from m_refreshing, so it has to run after each change of that
// flag.
void DailyPlanView::updateRefreshButton()
{
    ScheduleRefreshButton* button = refreshButton();
    if (!button)
        return;
    button->setEnabled(!m_refreshing);
    button->setTurning(m_refreshing);
    button->setAccessibleName(
        L(m_refreshing ? QStringLiteral("正在刷新今日提醒") : QStringLiteral("刷新今日提醒")));
}

void DailyPlanView::refreshReminders()
{
    // Direct callers reach this too, so the disabled button alone would not keep a second run out.
    if (m_refreshing)
        return;
    m_refreshing = true;
    updateRefreshButton();
    // The lambda captures nothing: its arguments are copied into the coroutine frame and survive
    // the suspension, which captures of a temporary closure would not. Both are QPointers because
    // the view or the model may be destroyed during the wait. Without a model the refresh ends at
    // once.
    detach([](QPointer<DailyPlanView> view, QPointer<AppModel> model) -> QCoro::Task<void> {
        if (model) {
            QCoro::Task<void> refreshing = model->refreshReminders(true);
            co_await std::move(refreshing);
        }
        if (!view)
            co_return;
        view->m_refreshing = false;
        view->updateRefreshButton();
    }(this, m_env.appModel));
}

// Environment members not named here, such as the weather and the timer store, get the
// constructor's defaults. The view is returned without a parent, so the caller has to take
// ownership.
QWidget* buildTodayPage(const RootPageContext& context)
{
    RootView& root = context.root;
    const RootView::Environment& env = root.environment();
    return new DailyPlanView({.appModel = env.appModel,
                              .noteStore = env.noteStore,
                              .profile = env.profile,
                              .defaults = env.defaults,
                              .clock = env.clock,
                              .onOpenTab =
                                  [view = QPointer<RootView>(&root)](AppTab tab) {
                                      // Once the root view is destroyed, a request to open a tab
                                      // does nothing.
                                      if (view)
                                          view->selectTab(tab);
                                  },
                              .toolbarArea = context.toolbarArea});
}

} // namespace pinwharf
