/*
 * Schedules the recurring rest and review reminders, the month-end reviews and a test
 * notification, and keeps one stored flag per reminder kind for whether it is switched on. The
 * hourly, daily and weekly reminders share one set of private methods, driven by the identifier
 * and key that plan returns. The month-end reviews have their own methods, because they are a
 * batch of dated one-time requests. Enabling obtains permission, schedules, and stores the flag
 * last; restoring starts from the flag and does not request permission. Taps come back through the
 * center's signal to route, which stores where to navigate before it announces it.
 */
#include "reminders/NotificationService.h"

#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QTimeZone>

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <memory>

namespace pinwharf {

namespace {

NotificationServiceError notificationErrorFromCenter(const NotificationCenterError& error)
{
    return NotificationServiceError{error.message};
}

} // namespace

NotificationServiceError NotificationServiceError::authorizationDenied()
{
    return {L(QStringLiteral("通知权限未开启，请在系统设置中允许文珞发送通知。"))};
}

// Asks ICU for the day types of the system locale. If no calendar can be made, Sunday and Saturday
// are assumed; a single day whose type cannot be read is left out of the set.
QSet<int> systemWeekendDays()
{
    UErrorCode status = U_ZERO_ERROR;
    // createInstance hands ownership to the caller, so the pointer is wrapped at once. Both the
    // status and the pointer are checked before use.
    const std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::Locale(QLocale::system().name().toUtf8().constData()), status));
    if (U_FAILURE(status) || !calendar)
        return {1, 7};
    QSet<int> days;
    // ICU numbers weekdays 1 Sunday … 7 Saturday, as the app does.
    for (int day = UCAL_SUNDAY; day <= UCAL_SATURDAY; ++day) {
        UErrorCode typeStatus = U_ZERO_ERROR;
        const UCalendarWeekdayType type = calendar->getDayOfWeekType(static_cast<UCalendarDaysOfWeek>(day), typeStatus);
        // WEEKEND_CEASE is a day that begins as weekend and turns into a weekday, and it counts as
        // weekend here. A day that only turns into weekend later on counts as a weekday.
        if (U_SUCCESS(typeStatus) && (type == UCAL_WEEKEND || type == UCAL_WEEKEND_CEASE))
            days.insert(day);
    }
    return days;
}

// The center, the defaults and the clock are kept as references, so they must outlive the service.
NotificationService::NotificationService(NotificationCenter& center, UserDefaults& defaults, Clock& clock,
                                         std::function<UserDefaults*()> groupDefaults, QObject* parent)
    : QObject(parent), m_center(center), m_defaults(defaults), m_clock(clock),
      m_groupDefaults(std::move(groupDefaults))
{
    connect(&m_center, &NotificationCenter::tapped, this, &NotificationService::route);
}

// Pairs the identifier under which the center knows a reminder with the defaults key of its on/off
// flag. Weekly leaves the switch for the final return, so each path returns a plan.
NotificationService::ReminderPlan NotificationService::plan(Reminder reminder)
{
    switch (reminder) {
    case Reminder::hourly:
        return {kHourlyReminderIdentifier, kHourlyKey};
    case Reminder::daily:
        return {kDailyReviewIdentifier, kDailyKey};
    case Reminder::weekly:
        break;
    }
    return {kWeeklyReviewIdentifier, kWeeklyKey};
}

NotificationRequest NotificationService::request(Reminder reminder)
{
    NotificationRequest r;
    r.identifier = plan(reminder).identifier;
    switch (reminder) {
    case Reminder::hourly:
        r.title = L(QStringLiteral("休息一下"));
        r.body = L(QStringLiteral("抬头看看远处，活动一下肩颈，喝口水再继续。"));
        // 3600 seconds, repeating: once an hour.
        r.trigger = NotificationTrigger::timeInterval(3600, true);
        break;
    case Reminder::daily:
        r.title = L(QStringLiteral("每日回顾"));
        r.body = L(QStringLiteral("回顾今天记录的随手记和完成的事项。"));
        // The arguments are year, month, day, weekday, hour, minute and repeat. With the first
        // four empty, only the time is fixed, so this fires each day at 20:00.
        r.trigger = NotificationTrigger::calendar({}, {}, {}, {}, 20, 0, true);
        break;
    case Reminder::weekly:
        r.title = L(QStringLiteral("本周回顾"));
        r.body = L(QStringLiteral("这一周留下了哪些片段？回到文珞看看本周总结。"));
        // Fixing the weekday as well narrows the trigger to Sundays at 20:00.
        r.trigger = NotificationTrigger::calendar({}, {}, {}, ZonedCalendar::kSunday, 20, 0, true);
        // This entry is what route looks for on a tap. The hourly and daily requests carry none,
        // so route does nothing for them.
        r.userInfo = {{kReviewRouteKey, kMemoryReviewRoute}};
        break;
    }
    return r;
}

// Makes two separate reads: the authorization decides the returned state, while the display probe
// only updates m_couldDisplay. An app that is allowed to notify but has no server therefore still
// reports allowed, and the caller asks couldDisplayNotifications for the rest.
QCoro::Task<NotificationPermissionState> NotificationService::permissionState()
{
    QPointer<NotificationService> self(this);
    QCoro::Task<NotificationAuthorizationStatus> reading = m_center.authorizationStatus();
    const NotificationAuthorizationStatus status = co_await reading;
    // Where the permission is shown, a missing notification server is shown too: "allowed" alone would promise
    // notifications that never appear.
    QCoro::Task<bool> probing = m_center.canDisplayNotifications();
    const bool couldDisplay = co_await probing;
    // The service may be gone by the time the probe answers, so the member is written only through
    // the guarded pointer. The status is a local of the coroutine and can be returned either way.
    if (self)
        m_couldDisplay = couldDisplay;
    switch (status) {
    case NotificationAuthorizationStatus::notDetermined:
        co_return NotificationPermissionState::notDetermined;
    case NotificationAuthorizationStatus::denied:
        co_return NotificationPermissionState::denied;
    case NotificationAuthorizationStatus::authorized:
        co_return NotificationPermissionState::allowed;
    }
    co_return NotificationPermissionState::unknown;
}

// Requests authorization only while the user has not decided. An earlier refusal comes back as an
// error without a new request.
QCoro::Task<NotificationServiceResult<>> NotificationService::ensurePermission()
{
    QCoro::Task<NotificationAuthorizationStatus> reading = m_center.authorizationStatus();
    const NotificationAuthorizationStatus status = co_await reading;
    if (status == NotificationAuthorizationStatus::authorized)
        co_return NotificationServiceResult<>{};
    if (status != NotificationAuthorizationStatus::notDetermined)
        co_return std::unexpected(NotificationServiceError::authorizationDenied());
    QCoro::Task<std::expected<bool, NotificationCenterError>> asking = m_center.requestAuthorization();
    const std::expected<bool, NotificationCenterError> granted = co_await asking;
    // The result has two layers: a missing value means the request itself failed and carries the
    // center's message, while a value of false means the user said no.
    if (!granted)
        co_return std::unexpected(notificationErrorFromCenter(granted.error()));
    if (!*granted)
        co_return std::unexpected(NotificationServiceError::authorizationDenied());
    co_return NotificationServiceResult<>{};
}

// Removes the pending request with the same identifier before adding the new one, so scheduling
// again replaces the reminder. The stored flag is left to the caller.
QCoro::Task<NotificationServiceResult<>> NotificationService::schedule(Reminder reminder)
{
    m_center.removePendingRequests({plan(reminder).identifier});
    QCoro::Task<std::expected<void, NotificationCenterError>> adding = m_center.add(request(reminder));
    const std::expected<void, NotificationCenterError> added = co_await adding;
    if (!added)
        co_return std::unexpected(notificationErrorFromCenter(added.error()));
    co_return NotificationServiceResult<>{};
}

// Brings a switched-on reminder back if the center no longer holds it. False means it is switched
// off, true that it is pending, and an error that permission or scheduling failed. An error leaves
// the flag set, so a later restore can try again.
QCoro::Task<NotificationServiceResult<bool>> NotificationService::restore(Reminder reminder)
{
    const ReminderPlan s = plan(reminder);
    // A flag that was never stored counts as off.
    if (!m_defaults.boolValue(s.key).value_or(false))
        co_return false;
    QCoro::Task<NotificationPermissionState> reading = permissionState();
    const NotificationPermissionState permission = co_await reading;
    // An undecided permission is treated as a refusal here too, because restoring does not request
    // authorization.
    if (permission != NotificationPermissionState::allowed)
        co_return std::unexpected(NotificationServiceError::authorizationDenied());
    QCoro::Task<QList<NotificationRequest>> listing = m_center.pendingRequests();
    const QList<NotificationRequest> pending = co_await listing;
    // A request that is still pending is left alone, so a restore does not replace an hourly
    // reminder that is already counting.
    for (const NotificationRequest& r : pending) {
        if (r.identifier == s.identifier)
            co_return true;
    }
    QCoro::Task<NotificationServiceResult<>> scheduling = schedule(reminder);
    const NotificationServiceResult<> scheduled = co_await scheduling;
    if (!scheduled)
        co_return std::unexpected(scheduled.error());
    co_return true;
}

QCoro::Task<NotificationServiceResult<>> NotificationService::enable(Reminder reminder)
{
    QCoro::Task<NotificationServiceResult<>> checking = ensurePermission();
    const NotificationServiceResult<> permitted = co_await checking;
    if (!permitted)
        co_return permitted;
    QCoro::Task<NotificationServiceResult<>> scheduling = schedule(reminder);
    const NotificationServiceResult<> scheduled = co_await scheduling;
    if (!scheduled)
        co_return scheduled;
    // Stored only after permission and scheduling both succeeded; each failure above returns first
    // and leaves the flag as it was.
    m_defaults.setValue(plan(reminder).key, true);
    co_return NotificationServiceResult<>{};
}

// Needs no permission and does not wait. It also clears notifications already delivered, and the
// flag set to false makes a later restore return early.
void NotificationService::disable(Reminder reminder)
{
    const ReminderPlan s = plan(reminder);
    m_center.removePendingRequests({s.identifier});
    m_center.removeDeliveredNotifications({s.identifier});
    m_defaults.setValue(s.key, false);
}

QCoro::Task<NotificationServiceResult<bool>> NotificationService::restoreHourlyRestReminder()
{
    return restore(Reminder::hourly);
}
QCoro::Task<NotificationServiceResult<bool>> NotificationService::restoreDailyReviewReminder()
{
    return restore(Reminder::daily);
}
QCoro::Task<NotificationServiceResult<bool>> NotificationService::restoreWeeklyReviewReminder()
{
    return restore(Reminder::weekly);
}
QCoro::Task<NotificationServiceResult<>> NotificationService::enableHourlyRestReminder()
{
    return enable(Reminder::hourly);
}
QCoro::Task<NotificationServiceResult<>> NotificationService::enableDailyReviewReminder()
{
    return enable(Reminder::daily);
}
QCoro::Task<NotificationServiceResult<>> NotificationService::enableWeeklyReviewReminder()
{
    return enable(Reminder::weekly);
}
void NotificationService::disableHourlyRestReminder() { disable(Reminder::hourly); }
void NotificationService::disableDailyReviewReminder() { disable(Reminder::daily); }
void NotificationService::disableWeeklyReviewReminder() { disable(Reminder::weekly); }

QCoro::Task<NotificationServiceResult<bool>> NotificationService::restoreMonthlyReviewReminders()
{
    if (!m_defaults.boolValue(kMonthlyKey).value_or(false))
        co_return false;
    QCoro::Task<NotificationPermissionState> reading = permissionState();
    const NotificationPermissionState permission = co_await reading;
    if (permission != NotificationPermissionState::allowed)
        co_return std::unexpected(NotificationServiceError::authorizationDenied());
    // Unlike restore, this does not look for pending requests but rebuilds the whole batch. The
    // requests fire only once, so each run also moves the covered months forward.
    QCoro::Task<NotificationServiceResult<>> scheduling = scheduleMonthlyReviewReminders(m_clock.now());
    const NotificationServiceResult<> scheduled = co_await scheduling;
    if (!scheduled)
        co_return std::unexpected(scheduled.error());
    co_return true;
}

QCoro::Task<NotificationServiceResult<>> NotificationService::enableMonthlyReviewReminders()
{
    QCoro::Task<NotificationServiceResult<>> checking = ensurePermission();
    const NotificationServiceResult<> permitted = co_await checking;
    if (!permitted)
        co_return permitted;
    // The clock is read after the permission answer, which may take long, so reviews that passed
    // in the meantime are not scheduled.
    QCoro::Task<NotificationServiceResult<>> scheduling = scheduleMonthlyReviewReminders(m_clock.now());
    const NotificationServiceResult<> scheduled = co_await scheduling;
    if (!scheduled)
        co_return scheduled;
    m_defaults.setValue(kMonthlyKey, true);
    co_return NotificationServiceResult<>{};
}

QCoro::Task<void> NotificationService::disableMonthlyReviewReminders()
{
    // The identifiers contain year and month, so they cannot be named in advance like the fixed
    // ones. They are looked up among the pending requests, which is why this method is a coroutine
    // while disable is not.
    QCoro::Task<QStringList> collecting = pendingMonthlyReviewIdentifiers();
    const QStringList ids = co_await collecting;
    m_center.removePendingRequests(ids);
    m_center.removeDeliveredNotifications(ids);
    m_defaults.setValue(kMonthlyKey, false);
}

QCoro::Task<QStringList> NotificationService::pendingMonthlyReviewIdentifiers()
{
    QCoro::Task<QList<NotificationRequest>> listing = m_center.pendingRequests();
    const QList<NotificationRequest> pending = co_await listing;
    QStringList ids;
    for (const NotificationRequest& r : pending) {
        if (r.identifier.startsWith(kMonthlyReviewIdentifierPrefix))
            ids.append(r.identifier);
    }
    co_return ids;
}

// Starts at the last day of the month and steps back over weekend days. For May 2026 with the
// weekend {1, 7}, the 31st is a Sunday and the 30th a Saturday, so the result is Friday the 29th
// at 20:00.
std::optional<Date> NotificationService::monthlyReviewDate(QDate monthStart, const ZonedCalendar& calendar,
                                                           const QSet<int>& weekendDays)
{
    // The day before the first of the next month is the last of this one, whatever its length.
    // This relies on monthStart being the first; an invalid date stays invalid and gives no
    // review.
    QDate day = monthStart.addMonths(1).addDays(-1);
    if (!day.isValid())
        return std::nullopt;
    // A week of weekend days only would never end the loop.
    for (int step = 0; step < 7 && weekendDays.contains(ZonedCalendar::weekday(day)); ++step)
        day = day.addDays(-1);
    // Still true after seven steps only if the set holds all seven weekdays, and then the month
    // has no review day.
    if (weekendDays.contains(ZonedCalendar::weekday(day)))
        return std::nullopt;
    return calendar.moment(day, 20, 0);
}

// Replaces the whole batch: old requests are removed first, then one request is added for each
// month that still has a review ahead.
QCoro::Task<NotificationServiceResult<>> NotificationService::scheduleMonthlyReviewReminders(Date now)
{
    QCoro::Task<QStringList> collecting = pendingMonthlyReviewIdentifiers();
    const QStringList old = co_await collecting;
    m_center.removePendingRequests(old);

    const ZonedCalendar calendar = ZonedCalendar::current();
    const QSet<int> weekend = systemWeekendDays();
    const QDate today = calendar.day(now);
    const QDate monthStart(today.year(), today.month(), 1);
    const QTimeZone zone(calendar.timeZoneId());
    // Offsets 0 to 12 cover the current month and the twelve after it.
    for (int offset = 0; offset <= 12; ++offset) {
        const QDate month = monthStart.addMonths(offset);
        if (!month.isValid())
            continue;
        const std::optional<Date> review = monthlyReviewDate(month, calendar, weekend);
        // This month's review may be over already. At 21:00 on 29 May 2026 the 20:00 review is no
        // longer later than now, so the first request is the one for 30 June.
        if (!review || !(*review > now))
            continue;
        // The trigger takes calendar fields, not a moment, so the moment is converted back in the
        // zone of the calendar that produced it. Another zone could shift the hour or even the
        // day.
        const QDateTime local = review->toDateTime(zone);
        const QDate day = local.date();
        NotificationRequest r;
        // The month is not padded: the review of May 2026 ends in "2026-5". The prefix is what
        // pendingMonthlyReviewIdentifiers searches for.
        r.identifier = kMonthlyReviewIdentifierPrefix + QString::number(day.year()) + QLatin1Char('-')
            + QString::number(day.month());
        r.title = L(QStringLiteral("本月回顾"));
        r.body = L(QStringLiteral("这个月快结束了，来看看你的阶段总结和重要记录。"));
        r.userInfo = {{kReviewRouteKey, kMemoryReviewRoute}};
        // The full date with repeat off makes each request fire once; the weekday stays empty
        // because the date already fixes it.
        r.trigger = NotificationTrigger::calendar(day.year(), day.month(), day.day(), {}, local.time().hour(),
                                                  local.time().minute(), false);
        QCoro::Task<std::expected<void, NotificationCenterError>> adding = m_center.add(std::move(r));
        const std::expected<void, NotificationCenterError> added = co_await adding;
        // The first request the center refuses ends the loop with its error; later months are not
        // tried.
        if (!added)
            co_return std::unexpected(notificationErrorFromCenter(added.error()));
    }
    co_return NotificationServiceResult<>{};
}

// Shows the hourly reminder's text once after two seconds. It probes for a server itself, because
// m_couldDisplay only holds what permissionState last read.
QCoro::Task<NotificationServiceResult<>> NotificationService::scheduleTestReminder()
{
    QCoro::Task<NotificationServiceResult<>> checking = ensurePermission();
    const NotificationServiceResult<> permitted = co_await checking;
    if (!permitted)
        co_return permitted;
    // Two seconds are too short for a notification server to turn up: say now that nothing would show.
    QCoro::Task<bool> probing = m_center.canDisplayNotifications();
    if (!co_await std::move(probing))
        co_return std::unexpected(NotificationServiceError{L(QStringLiteral("未找到桌面通知服务，测试提醒无法显示。"))});
    m_center.removePendingRequests({kTestReminderIdentifier});
    NotificationRequest r = request(Reminder::hourly);
    // Its own identifier keeps the test apart from the real hourly request, which stays scheduled,
    // while a second test replaces one still pending.
    r.identifier = kTestReminderIdentifier;
    r.trigger = NotificationTrigger::timeInterval(2, false);
    QCoro::Task<std::expected<void, NotificationCenterError>> adding = m_center.add(std::move(r));
    const std::expected<void, NotificationCenterError> added = co_await adding;
    if (!added)
        co_return std::unexpected(notificationErrorFromCenter(added.error()));
    co_return NotificationServiceResult<>{};
}

bool NotificationService::openNotificationSettings() { return m_center.openNotificationSettings(); }

// Handles a tapped notification. A missing or different route value ends it at once, so only taps
// that lead to the memory review change anything.
void NotificationService::route(const QJsonObject& userInfo)
{
    if (userInfo.value(kReviewRouteKey).toString() != kMemoryReviewRoute)
        return;
    m_defaults.setValue(QStringLiteral("Pinwharf.pendingMemoryReviewNavigation"), true);
    // The tab goes to the app-group suite when there is one; without a provider, or when it
    // returns null, the service's own defaults take it.
    UserDefaults* group = m_groupDefaults ? m_groupDefaults() : nullptr;
    (group ? *group : m_defaults).setValue(QStringLiteral("Pinwharf.pendingTab"), QStringLiteral("today"));
    // Queued, so receivers run from the event loop after route has returned and find both values
    // already stored.
    QMetaObject::invokeMethod(this, &NotificationService::memoryReviewNavigationRequested, Qt::QueuedConnection);
}

} // namespace pinwharf
