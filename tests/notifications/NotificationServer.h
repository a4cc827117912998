/*
 * Answers org.freedesktop.Notifications on the session bus so that tests can see which desktop
 * notices reach it. The outer class owns a worker thread and the bus object living on it: incoming
 * calls run there and append to lists, which the test's thread reads as copies under the object's
 * mutex. Signals travel the other way, posted to the worker thread and emitted there. Both
 * directions are asynchronous, so a test has to wait for a result rather than look once.
 */
#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>

#include <mutex>

namespace pinwharf::test {

/// One call the notification server received.
struct ReceivedNotify {
    uint id = 0;
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

/// The desktop's notification server as the test plays it, on a bus connection and a thread of its own so
/// that it answers while the code under test waits.
class NotificationServerObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationServerObject(QStringList capabilities) : m_capabilities(std::move(capabilities)) {}

    // Guards the two lists and the counter below: the slots write them on the server's thread
    // while the test reads from its own.
    mutable std::mutex mutex;
    QList<ReceivedNotify> notifies;
    QList<uint> closed;
    int capabilityCalls = 0;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        std::lock_guard lock(mutex);
        ++capabilityCalls;
        return m_capabilities;
    }
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int)
    {
        std::lock_guard lock(mutex);
        // Ids follow the count of calls so far: the first gets 100, the second 101. The replaced
        // id passed in is ignored, so a replacement is recorded as a further call.
        const uint id = uint(notifies.size()) + 100;
        notifies.append(ReceivedNotify{id, appName, summary, body, actions, hints});
        return id;
    }
    void CloseNotification(uint id)
    {
        std::lock_guard lock(mutex);
        closed.append(id);
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    QStringList m_capabilities;
};

class NotificationServer {
public:
    explicit NotificationServer(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")})
    {
        // A number per instance, since connecting under a name already in use would hand back the
        // existing connection.
        static int serial = 0;
        m_connectionName = QStringLiteral("pinwharf-test-notification-server-%1").arg(++serial);
        m_object = new NotificationServerObject(std::move(capabilities));
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
        bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                           QStringLiteral("org.freedesktop.Notifications"), m_object,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        // Registered first: the bus gives the object a child, which must be made on the object's own thread.
        m_thread.start();
        m_object->moveToThread(&m_thread);
        // Claimed last, once the object can answer. False when the name cannot be had, for
        // instance because another server on the bus owns it.
        m_registered = bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationServer()
    {
        QDBusConnection bus(m_connectionName);
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(m_connectionName);
        // Deleted once its thread has stopped: a queued deleteLater could arrive after the thread's quit and never
        // run.
        m_thread.quit();
        m_thread.wait();
        delete m_object;
    }
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    [[nodiscard]] bool registered() const { return m_registered; }
    [[nodiscard]] QList<ReceivedNotify> notifies() const
    {
        std::lock_guard lock(m_object->mutex);
        return m_object->notifies;
    }
    [[nodiscard]] QList<uint> closed() const
    {
        std::lock_guard lock(m_object->mutex);
        return m_object->closed;
    }
    // Queued, because the object lives on another thread: the call returns before the signal is
    // sent, so the test must wait for its effect.
    void invokeAction(uint id, const QString& action)
    {
        QMetaObject::invokeMethod(m_object, [o = m_object, id, action] { Q_EMIT o->ActionInvoked(id, action); });
    }
    void closeBubble(uint id, uint reason = 2)
    {
        QMetaObject::invokeMethod(m_object, [o = m_object, id, reason] { Q_EMIT o->NotificationClosed(id, reason); });
    }

private:
    QString m_connectionName;
    QThread m_thread;
    NotificationServerObject* m_object = nullptr;
    bool m_registered = false;
};

} // namespace pinwharf::test
