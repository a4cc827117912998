#pragma once

#include "model/NotificationPermissionState.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QObject>
#include <QtCore/QSet>

#include <qcorotask.h>

#include <expected>
#include <functional>
#include <optional>

namespace pinwharf {

class UserDefaults;

/// A refused notification operation, with the text the user sees.
struct NotificationServiceError {
    QString description;
    /// "通知权限未开启…", in the user's language.
    [[nodiscard]] static NotificationServiceError authorizationDenied();
    friend bool operator==(const NotificationServiceError&, const NotificationServiceError&) = default;
};

template <typename T = void>
using NotificationServiceResult = std::expected<T, NotificationServiceError>;

/// The weekdays (1 Sunday … 7 Saturday) that the system locale counts as weekend.
[[nodiscard]] QSet<int> systemWeekendDays();

/// The app's local notifications: the hourly rest reminder, the daily, weekly and month-end review reminders and
/// a test notification, scheduled through the notification layer; a tapped review is routed to the memory review.
class NotificationService : public QObject {
    Q_OBJECT
public:
    static inline const QString kHourlyReminderIdentifier = QStringLiteral("Pinwharf.hourlyRestReminder");
    static inline const QString kDailyReviewIdentifier = QStringLiteral("Pinwharf.dailyReviewReminder");
    static inline const QString kWeeklyReviewIdentifier = QStringLiteral("Pinwharf.weeklyReviewReminder");
    static inline const QString kMonthlyReviewIdentifierPrefix = QStringLiteral("Pinwharf.monthlyReviewReminder.");
    static inline const QString kTestReminderIdentifier = QStringLiteral("Pinwharf.testRestReminder");
    static inline const QString& kReviewRouteKey = kNotificationRouteKey;
    static inline const QString kMemoryReviewRoute = QStringLiteral("memoryReview");

    static inline const QString kHourlyKey = QStringLiteral("Pinwharf.hourlyRestReminderEnabled");
    static inline const QString kDailyKey = QStringLiteral("Pinwharf.dailyReviewReminderEnabled");
    static inline const QString kWeeklyKey = QStringLiteral("Pinwharf.weeklyReviewReminderEnabled");
    static inline const QString kMonthlyKey = QStringLiteral("Pinwharf.monthlyReviewReminderEnabled");

    /// `groupDefaults` gives the app-group suite, none when it cannot be opened.
    NotificationService(NotificationCenter& center, UserDefaults& defaults, Clock& clock,
                        std::function<UserDefaults*()> groupDefaults, QObject* parent = nullptr);

    [[nodiscard]] NotificationCenter& center() const { return m_center; }

    /// The permission; reads along with it whether a notification server runs (`couldDisplayNotifications`).
    [[nodiscard]] QCoro::Task<NotificationPermissionState> permissionState();
    /// Whether a notification would have reached the screen when `permissionState` last read it; true before.
    [[nodiscard]] bool couldDisplayNotifications() const { return m_couldDisplay; }

    [[nodiscard]] QCoro::Task<NotificationServiceResult<bool>> restoreHourlyRestReminder();
    [[nodiscard]] QCoro::Task<NotificationServiceResult<bool>> restoreDailyReviewReminder();
    [[nodiscard]] QCoro::Task<NotificationServiceResult<bool>> restoreWeeklyReviewReminder();
    [[nodiscard]] QCoro::Task<NotificationServiceResult<bool>> restoreMonthlyReviewReminders();

    [[nodiscard]] QCoro::Task<NotificationServiceResult<>> enableHourlyRestReminder();
    [[nodiscard]] QCoro::Task<NotificationServiceResult<>> enableDailyReviewReminder();
    [[nodiscard]] QCoro::Task<NotificationServiceResult<>> enableWeeklyReviewReminder();
    [[nodiscard]] QCoro::Task<NotificationServiceResult<>> enableMonthlyReviewReminders();

    void disableHourlyRestReminder();
    void disableDailyReviewReminder();
    void disableWeeklyReviewReminder();
    [[nodiscard]] QCoro::Task<void> disableMonthlyReviewReminders();

    /// Fails at once, with its own text, when no notification server could show it.
    [[nodiscard]] QCoro::Task<NotificationServiceResult<>> scheduleTestReminder();
    /// False when the desktop has no notification settings the app can open.
    [[nodiscard]] bool openNotificationSettings();

    /// The last day of the month starting on `monthStart` that is not a weekend day, at 20:00.
    [[nodiscard]] static std::optional<Date> monthlyReviewDate(QDate monthStart, const ZonedCalendar& calendar,
                                                               const QSet<int>& weekendDays);

Q_SIGNALS:
    /// A review notification was tapped; the pending flags are already stored. Always queued.
    void memoryReviewNavigationRequested();

private:
    enum class Reminder { hourly, daily, weekly };
    struct ReminderPlan {
        QString identifier;
        QString key;
    };
    [[nodiscard]] static ReminderPlan plan(Reminder reminder);
    [[nodiscard]] static NotificationRequest request(Reminder reminder);

    [[nodiscard]] QCoro::Task<NotificationServiceResult<>> ensurePermission();
    [[nodiscard]] QCoro::Task<NotificationServiceResult<>> schedule(Reminder reminder);
    [[nodiscard]] QCoro::Task<NotificationServiceResult<bool>> restore(Reminder reminder);
    [[nodiscard]] QCoro::Task<NotificationServiceResult<>> enable(Reminder reminder);
    void disable(Reminder reminder);
    [[nodiscard]] QCoro::Task<NotificationServiceResult<>> scheduleMonthlyReviewReminders(Date now);
    [[nodiscard]] QCoro::Task<QStringList> pendingMonthlyReviewIdentifiers();
    void route(const QJsonObject& userInfo);

    NotificationCenter& m_center;
    UserDefaults& m_defaults;
    Clock& m_clock;
    std::function<UserDefaults*()> m_groupDefaults;
    bool m_couldDisplay = true;
};

} // namespace pinwharf
