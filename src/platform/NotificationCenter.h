#pragma once

#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcorotask.h>

#include <expected>
#include <functional>
#include <optional>

namespace pinwharf {

/// Whether the app may show notifications.
enum class NotificationAuthorizationStatus { notDetermined, denied, authorized };

/// When a notification request fires.
struct NotificationTrigger {
    enum class Kind { timeInterval, calendar };
    Kind kind = Kind::timeInterval;
    bool repeats = false;
    /// Seconds, for a time-interval trigger.
    double interval = 0;
    /// Calendar components; an absent one matches every value. Weekday: 1 Sunday … 7 Saturday.
    std::optional<int> year, month, day, weekday, hour, minute;

    [[nodiscard]] static NotificationTrigger timeInterval(double seconds, bool repeats);
    [[nodiscard]] static NotificationTrigger calendar(std::optional<int> year, std::optional<int> month,
                                                      std::optional<int> day, std::optional<int> weekday,
                                                      std::optional<int> hour, std::optional<int> minute,
                                                      bool repeats);
    friend bool operator==(const NotificationTrigger&, const NotificationTrigger&) = default;
};

/// The `userInfo` key that names where a tapped notification leads; each sender of notifications has its routes.
inline const QString kNotificationRouteKey = QStringLiteral("Pinwharf.notificationRoute");

struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    /// Shown with the desktop's default notification sound.
    bool defaultSound = true;
    QJsonObject userInfo;
    NotificationTrigger trigger;
    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

/// A refused call of the notification layer, with the text the user sees.
struct NotificationCenterError {
    QString message;
    friend bool operator==(const NotificationCenterError&, const NotificationCenterError&) = default;
};

/// A program and its arguments, started as they stand (no shell).
struct DesktopCommand {
    QString program;
    QStringList arguments;
    friend bool operator==(const DesktopCommand&, const DesktopCommand&) = default;
};

/// Finds an installed program by name; its full path, or empty when it is not installed.
using ProgramFinder = std::function<QString(const QString& name)>;

/// The desktop's own page of notification settings: GNOME's (and Unity's) "gnome-control-center notifications",
/// KDE Plasma's "systemsettings kcm_notifications" ("systemsettings5" on Plasma 5). `desktops`: the entries of
/// XDG_CURRENT_DESKTOP ("ubuntu:GNOME" → {"ubuntu", "GNOME"}). None on another desktop, or when its settings
/// program is not installed: a settings program of another desktop refuses to run or shows the wrong settings.
[[nodiscard]] std::optional<DesktopCommand> notificationSettingsCommand(const QStringList& desktops,
                                                                      const ProgramFinder& findProgram);

/// The first fire of `trigger` later than `after`. A time-interval trigger counts whole intervals from
/// `created`, so its phase does not depend on when it is asked. Empty when the trigger never fires again.
[[nodiscard]] std::optional<Date> nextNotificationFireDate(const NotificationTrigger& trigger, Date created,
                                                           Date after, const ZonedCalendar& calendar);

/// The app's local notifications: the permission, pending requests with their triggers, delivered ones, and
/// taps reported with the request's user information.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual QCoro::Task<NotificationAuthorizationStatus> authorizationStatus() = 0;
    /// True when granted, false when refused.
    [[nodiscard]] virtual QCoro::Task<std::expected<bool, NotificationCenterError>> requestAuthorization() = 0;
    /// Replaces a pending request with the same identifier.
    [[nodiscard]] virtual QCoro::Task<std::expected<void, NotificationCenterError>> add(NotificationRequest request) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<NotificationRequest>> pendingRequests() = 0;
    /// Shows `request` at once, whatever its trigger says; nothing is kept pending. For alerts whose moments
    /// the caller keeps itself. `presentFinished` then tells whether a notification server took it.
    virtual void present(const NotificationRequest& request) = 0;
    virtual void removePendingRequests(const QStringList& identifiers) = 0;
    virtual void removeDeliveredNotifications(const QStringList& identifiers) = 0;
    /// Whether a notification shown now would reach the screen: false without a notification server.
    [[nodiscard]] virtual QCoro::Task<bool> canDisplayNotifications() = 0;
    /// Opens the desktop's notification settings; false when the app knows of none to open.
    [[nodiscard]] virtual bool openNotificationSettings() = 0;

Q_SIGNALS:
    /// The user activated a delivered notification.
    void tapped(const QJsonObject& userInfo);
    /// A request given to `present` reached a notification server (`shown`), or none took it.
    void presentFinished(const QString& identifier, bool shown);
    /// A notification server came onto the bus; what none took before may be shown now.
    void displayAppeared();
};

/// The desktop's notification layer: pending requests are kept in a private file and fired by a timer on the
/// injected clock; due ones are shown through the freedesktop Notifications service on the session bus.
/// A Linux desktop has no notification permission, so the status is always authorized.
class LocalNotificationCenter final : public NotificationCenter {
    Q_OBJECT
public:
    struct Options {
        /// The folder of the pending-requests file.
        QString dataFolder;
        QString desktopEntry = QStringLiteral("pinwharf");
        QString appIcon;
        /// The entries of XDG_CURRENT_DESKTOP; none: read from the environment.
        std::optional<QStringList> desktops;
        /// Default: a program on PATH (QStandardPaths::findExecutable).
        ProgramFinder findProgram;
        /// Default: QProcess::startDetached. True when the program started.
        std::function<bool(const DesktopCommand&)> startProgram;
    };
    /// Longest wait between checks, so that a resume from suspend or a clock change is noticed.
    static constexpr double kMaximumWait = 60;
    /// A fire found later than this many seconds after its time is dropped instead of shown.
    static constexpr double kLateFireLimit = 12 * 3600;

    LocalNotificationCenter(Options options, Clock& clock, QObject* parent = nullptr);
    ~LocalNotificationCenter() override;

    [[nodiscard]] QCoro::Task<NotificationAuthorizationStatus> authorizationStatus() override;
    [[nodiscard]] QCoro::Task<std::expected<bool, NotificationCenterError>> requestAuthorization() override;
    [[nodiscard]] QCoro::Task<std::expected<void, NotificationCenterError>> add(NotificationRequest request) override;
    [[nodiscard]] QCoro::Task<QList<NotificationRequest>> pendingRequests() override;
    void present(const NotificationRequest& request) override;
    void removePendingRequests(const QStringList& identifiers) override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;
    /// A notification server owns its name on the session bus, or the bus can start one.
    [[nodiscard]] QCoro::Task<bool> canDisplayNotifications() override;
    /// Starts the desktop's settings program (`notificationSettingsCommand`).
    [[nodiscard]] bool openNotificationSettings() override;

    /// The next fire of each pending request, for tests and diagnostics.
    [[nodiscard]] std::optional<Date> nextFireDate(const QString& identifier) const;

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString& action);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Pending {
        NotificationRequest request;
        Date created;
        Date nextFire;
    };
    struct Delivered {
        QString identifier;
        QJsonObject userInfo;
    };

    void load();
    void save() const;
    void arm();
    void fireDue();
    void deliver(const NotificationRequest& request);
    void sendNotify(const NotificationRequest& request, bool bodyMarkup);

    Options m_options;
    Clock& m_clock;
    QList<Pending> m_pending;
    TimerHandle m_timer;
    std::optional<QSet<QString>> m_capabilities;
    QHash<uint, Delivered> m_delivered;
};

} // namespace pinwharf
