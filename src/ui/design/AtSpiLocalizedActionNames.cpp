#include "ui/design/AtSpiLocalizedActionNames.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>
#include <QtGui/QAccessible>

namespace pinwharf {

namespace {

// Where Qt's bridge serves every accessible object, and the name it gives its connection to the bus.
const QString kAccessiblePath = QStringLiteral("/org/a11y/atspi/accessible");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kBridgeConnection = QStringLiteral("a11y");

/// The accessible object that Qt's bridge names by `path`: the application at the root, else the unique id that
/// ends the path.
QAccessibleInterface* interfaceAt(const QString& path)
{
    if (path == kRootPath)
        return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    bool ok = false;
    const QAccessible::Id id = path.section(u'/', -1).toUInt(&ok);
    return ok ? QAccessible::accessibleInterface(id) : nullptr;
}

/// In front of Qt's bridge on the same path: answers "GetLocalizedName", passes on everything else.
class LocalizedActionNames final : public QDBusVirtualObject {
public:
    explicit LocalizedActionNames(QDBusVirtualObject* bridge) : QDBusVirtualObject(bridge), m_bridge(bridge) {}

    QString introspect(const QString& path) const override { return m_bridge ? m_bridge->introspect(path) : QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == u"org.a11y.atspi.Action" && message.member() == u"GetLocalizedName")
            return answerLocalizedName(message, connection);
        return m_bridge && m_bridge->handleMessage(message, connection);
    }

private:
    static bool answerLocalizedName(const QDBusMessage& message, const QDBusConnection& connection)
    {
        QAccessibleInterface* accessible = interfaceAt(message.path());
        if (!accessible)
            return false;
        // The actions in the order the bridge lists them: a value adds its own two.
        QAccessibleActionInterface* actions = accessible->actionInterface();
        QStringList names = actions ? actions->actionNames() : QStringList();
        if (accessible->valueInterface())
            for (const QString& stepped :
                 {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()})
                if (!names.contains(stepped))
                    names << stepped;
        const int index = message.arguments().value(0).toInt();
        if (index < 0 || index >= names.size())
            return false;
        const QString& name = names.at(index);
        const QString localized =
            actions ? actions->localizedActionName(name) : QAccessibleActionInterface::tr(qPrintable(name));
        return connection.send(message.createReply(localized));
    }

    QPointer<QDBusVirtualObject> m_bridge;
};

/// Puts the answer in front of Qt's bridge once the bridge is on the bus; true once it stands there.
bool standInFrontOfTheBridge()
{
    QDBusConnection bus(kBridgeConnection);
    if (!bus.isConnected())
        return false;
    QObject* registered = bus.objectRegisteredAt(kAccessiblePath);
    if (dynamic_cast<LocalizedActionNames*>(registered))
        return true;
    auto* bridge = qobject_cast<QDBusVirtualObject*>(registered);
    if (!bridge)
        return false;
    auto* front = new LocalizedActionNames(bridge);
    bus.unregisterObject(kAccessiblePath, QDBusConnection::UnregisterTree);
    if (bus.registerVirtualObject(kAccessiblePath, front, QDBusConnection::SubPath))
        return true;
    bus.registerVirtualObject(kAccessiblePath, bridge, QDBusConnection::SubPath);
    delete front;
    return false;
}

/// Qt's bridge registers on the bus right after it turns accessibility on: the next turn finds it there.
class BridgeWatcher final : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { standInFrontOfTheBridge(); },
                                      Qt::QueuedConnection);
    }
};

} // namespace

void serveLocalizedActionNames()
{
    // One for the process: Qt keeps only a pointer to it.
    static BridgeWatcher watcher;
    static const bool watching = (QAccessible::installActivationObserver(&watcher), true);
    Q_UNUSED(watching);
    if (QAccessible::isActive())
        standInFrontOfTheBridge();
}

} // namespace pinwharf
