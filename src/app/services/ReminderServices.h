#pragma once

#include "model/NotificationPermissionState.h"
#include "platform/Date.h"

#include <QtCore/QObject>

#include <qcorotask.h>

#include <optional>

namespace pinwharf {

class AppModel;

/// The focus-timer and subtask stores: their one-time load and their cloud sync.
class ReminderStores {
public:
    virtual ~ReminderStores() = default;
    [[nodiscard]] virtual QCoro::Task<void> loadTimersFromDiskIfNeeded();
    [[nodiscard]] virtual QCoro::Task<void> loadSubtasksFromDiskIfNeeded();
    [[nodiscard]] virtual QCoro::Task<void> syncTimersWithCloud();
    [[nodiscard]] virtual QCoro::Task<void> syncSubtasksWithCloud();
};

/// The local notification service. The default never learns the permission.
class NotificationAccess {
public:
    virtual ~NotificationAccess() = default;
    [[nodiscard]] virtual QCoro::Task<NotificationPermissionState> permissionState();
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

/// The app model's reminder operations built with the reminder pages: notification settings and the
/// reminder list refresh. The default does nothing.
class ReminderActions {
public:
    virtual ~ReminderActions() = default;
    [[nodiscard]] virtual QCoro::Task<void> refreshNotificationSettings(AppModel& model);
    [[nodiscard]] virtual QCoro::Task<void> refreshReminders(AppModel& model, bool force);
};

} // namespace pinwharf
