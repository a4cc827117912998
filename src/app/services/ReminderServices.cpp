/*
 * Connects the app model's reminder and notification interfaces to the services that do the work.
 * One adapter reports on the context's event store and re-emits its changes, one writes reminders
 * through a copied service, and one hands out the notification service and alarm notifier. The
 * desktop factory builds the whole notification layer, and there the lifetimes matter: the service
 * and the notifier refer to the notification center, so their deleters and the owner pointer share
 * ownership of it.
 */
#include "app/services/ReminderServices.h"

#include "reminders/AlarmNotifier.h"
#include "reminders/EventKitReminderService.h"
#include "reminders/NotificationService.h"
#include "reminders/ReminderServiceContext.h"
#include "platform/AppGroup.h"
#include "platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>

namespace pinwharf {

namespace {

class ContextEventStoreAccess final : public EventStoreAccess {
public:
    explicit ContextEventStoreAccess(std::shared_ptr<ReminderServiceContext> context) : m_context(std::move(context))
    {
        // Covers both orders of creation: a store that already exists is linked at once, and one
        // created later is linked when the context announces it.
        if (EventStore* store = m_context->existingEventStore())
            forward(store);
        connect(m_context.get(), &ReminderServiceContext::sharedEventStoreCreated, this,
                [this](EventStore* store) { forward(store); });
    }

    const QObject* sharedEventStore() const override { return m_context->existingEventStore(); }
    // Without a store this is false, and so is every authorization status other than fullAccess.
    bool hasFullReminderAccess() const override
    {
        const EventStore* store = m_context->existingEventStore();
        return store && store->authorizationStatus(EventEntityType::reminder) == EventAuthorizationStatus::fullAccess;
    }
    std::optional<Date> lastEventStoreWriteDate() const override { return m_context->lastEventStoreWriteDate(); }

private:
    void forward(EventStore* store)
    {
        // UniqueConnection refuses a second identical link, so a store that reaches forward()
        // twice still yields one storeChanged per change.
        connect(store, &EventStore::storeChanged, this, &EventStoreAccess::storeChanged, Qt::UniqueConnection);
    }

    std::shared_ptr<ReminderServiceContext> m_context;
};

class ServiceReminderWriter final : public ReminderWriter {
public:
    explicit ServiceReminderWriter(std::shared_ptr<ReminderServiceContext> context) : m_service(std::move(context)) {}

    QCoro::Task<ReminderWriteResult> createReminders(QString parentTitle, QList<ReminderStep> steps) override
    {
        // A copy of the service: this writer may be gone before the write ends.
        const EventKitReminderService service = m_service;
        QCoro::Task<ReminderServiceResult<QStringList>> writing =
            service.createReminders(std::move(parentTitle), std::move(steps));
        ReminderServiceResult<QStringList> written = co_await std::move(writing);
        // Only the localized text of a failure is passed on; the service's own error type ends
        // here, so callers cannot tell failures apart by kind.
        if (!written)
            co_return std::unexpected(ReminderWriteError{written.error().localizedDescription()});
        co_return std::move(*written);
    }

private:
    EventKitReminderService m_service;
};

} // namespace

std::shared_ptr<EventStoreAccess> makeEventStoreAccess(std::shared_ptr<ReminderServiceContext> context)
{
    return std::make_shared<ContextEventStoreAccess>(std::move(context));
}

std::shared_ptr<ReminderWriter> makeReminderWriter(std::shared_ptr<ReminderServiceContext> context)
{
    return std::make_shared<ServiceReminderWriter>(std::move(context));
}

} // namespace pinwharf

namespace pinwharf {

namespace {

class ServiceNotificationAccess final : public NotificationAccess {
public:
    ServiceNotificationAccess(std::shared_ptr<NotificationService> service, std::shared_ptr<void> owner,
                              std::shared_ptr<AlarmNotifier> alarms)
        : m_owner(std::move(owner)), m_service(std::move(service)), m_alarms(std::move(alarms))
    {
    }
    // Passes the service's task straight through without a null test, so this adapter must be
    // built with a real service.
    QCoro::Task<NotificationPermissionState> permissionState() override { return m_service->permissionState(); }
    NotificationService* service() const override { return m_service.get(); }
    AlarmNotifier* alarms() const override { return m_alarms.get(); }

private:
    // Declared first so that it is destroyed last: members go in reverse order, so the notifier
    // and the service are released before the layer they may use.
    std::shared_ptr<void> m_owner;
    std::shared_ptr<NotificationService> m_service;
    std::shared_ptr<AlarmNotifier> m_alarms;
};

} // namespace

std::shared_ptr<NotificationAccess> makeNotificationAccess(std::shared_ptr<NotificationService> service,
                                                           std::shared_ptr<void> owner,
                                                           std::shared_ptr<AlarmNotifier> alarms)
{
    return std::make_shared<ServiceNotificationAccess>(std::move(service), std::move(owner), std::move(alarms));
}

std::shared_ptr<NotificationAccess> makeDesktopNotificationAccess(const QString& dataFolder,
                                                                  std::shared_ptr<ReminderServiceContext> reminders)
{
    LocalNotificationCenter::Options options{dataFolder};
    // An empty desktop file name leaves the default entry of the options in place. The icon line
    // below must come after this, since it copies whichever entry was settled on.
    if (const QString entry = QGuiApplication::desktopFileName(); !entry.isEmpty())
        options.desktopEntry = entry;
    options.appIcon = options.desktopEntry;
    auto center = std::make_shared<LocalNotificationCenter>(std::move(options), Clock::shared());
    // The service receives the center by reference, so the deleter holds a share of it. The
    // service is deleted first, and the captured share is released only afterwards.
    auto service = std::shared_ptr<NotificationService>(
        new NotificationService(*center, UserDefaults::standard(), Clock::shared(), [] { return sharedGroupDefaults(); }),
        [center](NotificationService* s) { delete s; });
    AlarmNotifier::Options alarmOptions;
    alarmOptions.ledgerPath = QDir(dataFolder).filePath(QStringLiteral("told-alarms.json"));
    // The gate and the calendar are asked for at each call instead of being copied now, so later
    // changes in the context are seen. Each lambda also keeps the context alive.
    alarmOptions.remindersEnabled = [reminders] { return reminders->isReminderSyncEnabled(); };
    alarmOptions.calendar = [reminders] { return reminders->calendar(); };
    // The store lambda calls sharedEventStore() only when the notifier runs it, so building the
    // notifier does not itself ask for a store. The deleter holds its own share of the context
    // because the notifier's lambdas may be destroyed during `delete`; without it the context
    // could go away before the notifier's destructor has finished.
    auto alarms = std::shared_ptr<AlarmNotifier>(
        new AlarmNotifier([reminders] { return &reminders->sharedEventStore(); }, *center, reminders->clock(),
                          std::move(alarmOptions)),
        [center, reminders](AlarmNotifier* notifier) { delete notifier; });
    return makeNotificationAccess(std::move(service), center, std::move(alarms));
}

} // namespace pinwharf
