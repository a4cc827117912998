#pragma once

#include "model/NotificationPermissionState.h"
#include "model/ReminderRecords.h"
#include "platform/Date.h"

#include <QtCore/QObject>

#include <qcorotask.h>

#include <expected>
#include <memory>
#include <optional>

namespace pinwharf {

class AlarmNotifier;
class AppModel;
class NotificationService;
class ReminderServiceContext;
class ReminderSubtaskStore;
class ReminderTimerStore;

/// The focus-timer and subtask stores: their one-time load and their cloud sync.
class ReminderStores {
public:
    virtual ~ReminderStores() = default;
    [[nodiscard]] virtual QCoro::Task<void> loadTimersFromDiskIfNeeded();
    [[nodiscard]] virtual QCoro::Task<void> loadSubtasksFromDiskIfNeeded();
    [[nodiscard]] virtual QCoro::Task<void> syncTimersWithCloud();
    [[nodiscard]] virtual QCoro::Task<void> syncSubtasksWithCloud();
    /// The stores themselves, for the focus-timer and subtask operations; none when not wired.
    [[nodiscard]] virtual ReminderTimerStore* timerStore() const { return nullptr; }
    [[nodiscard]] virtual ReminderSubtaskStore* subtaskStore() const { return nullptr; }
};

/// The local notification service and the alerts of reminder and event alarms. The default has neither and
/// never learns the permission.
class NotificationAccess {
public:
    virtual ~NotificationAccess() = default;
    [[nodiscard]] virtual QCoro::Task<NotificationPermissionState> permissionState();
    [[nodiscard]] virtual NotificationService* service() const { return nullptr; }
    [[nodiscard]] virtual AlarmNotifier* alarms() const { return nullptr; }
};

/// The reminders' event store as the app model's change handling needs it. The default has no store and no
/// access, so its changes are ignored.
class EventStoreAccess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// The process-wide event store; none until it is created.
    [[nodiscard]] virtual const QObject* sharedEventStore() const { return nullptr; }
    [[nodiscard]] virtual bool hasFullReminderAccess() const { return false; }
    /// When the app itself last saved to the event store.
    [[nodiscard]] virtual std::optional<Date> lastEventStoreWriteDate() const { return std::nullopt; }

Q_SIGNALS:
    /// `store`: the changed store, or none when unknown.
    void storeChanged(const QObject* store);
};

/// Why reminders could not be written, already in the user's language ("提醒同步已关闭…").
struct ReminderWriteError {
    QString message;
    friend bool operator==(const ReminderWriteError&, const ReminderWriteError&) = default;
};
/// The identifiers of the reminders written, in the order of the steps.
using ReminderWriteResult = std::expected<QStringList, ReminderWriteError>;

/// Writes reminders into the default reminders list. The default cannot write any yet and says so, so the
/// flows that write reminders from notes report a failure instead of claiming a reminder.
class ReminderWriter {
public:
    virtual ~ReminderWriter() = default;
    /// One reminder per step, committed together. A step without notes gets `parentTitle` as its notes when
    /// that differs from the step's title.
    [[nodiscard]] virtual QCoro::Task<ReminderWriteResult> createReminders(QString parentTitle,
                                                                          QList<ReminderStep> steps);
};

/// The app model's reminder operations built with the reminder pages: notification settings and the
/// reminder list refresh. The default refresh is the model's own `refreshReminders`, which every caller goes
/// through; the notification settings do nothing by default.
class ReminderActions {
public:
    virtual ~ReminderActions() = default;
    [[nodiscard]] virtual QCoro::Task<void> refreshNotificationSettings(AppModel& model);
    [[nodiscard]] virtual QCoro::Task<void> refreshReminders(AppModel& model, bool force);
};

/// The event store of the reminder service's context as the model's change handling sees it: none until the
/// context created it, full access from the store's status, the context's own-write marker, and the store's
/// change notices re-emitted.
[[nodiscard]] std::shared_ptr<EventStoreAccess> makeEventStoreAccess(std::shared_ptr<ReminderServiceContext> context);

/// The notification service as the app model sees it; `owner` keeps what the service uses (its layer) alive.
[[nodiscard]] std::shared_ptr<NotificationAccess> makeNotificationAccess(std::shared_ptr<NotificationService> service,
                                                                       std::shared_ptr<void> owner = {},
                                                                       std::shared_ptr<AlarmNotifier> alarms = {});
/// The app's notification layer over the session bus in `dataFolder`, the service over it, and the alerts of
/// the alarms in the event store of `reminders` (made on the notifier's start; reminders behind its sync gate).
[[nodiscard]] std::shared_ptr<NotificationAccess> makeDesktopNotificationAccess(const QString& dataFolder,
                                                                              std::shared_ptr<ReminderServiceContext> reminders);

/// Writes through the reminder service's `createReminders`; a failure carries the error's user-facing text.
[[nodiscard]] std::shared_ptr<ReminderWriter> makeReminderWriter(std::shared_ptr<ReminderServiceContext> context);

} // namespace pinwharf
