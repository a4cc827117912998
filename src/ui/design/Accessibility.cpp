/*
 * Gives widgets a role, actions or invisibility for assistive technologies by leaving markers on
 * them, which an accessibility factory reads when Qt asks for a widget's interface. Headings and
 * hidden widgets carry a dynamic property, while a button carries a child object with its
 * callbacks. The button interface looks that child up at each request, so callbacks replaced later
 * take effect without a new interface. Further actions can be attached only once the widget is
 * marked as a button. Parts that are merely painted get a standalone interface with its own name,
 * rectangle and callback.
 */
#include "ui/design/Accessibility.h"

#include "platform/AppLanguage.h"
#include "ui/design/AtSpiLocalizedActionNames.h"

#include <QtCore/QVariant>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

namespace pinwharf {

namespace {

constexpr char kHeadingProperty[] = "pinwharfAccessibleHeading";
constexpr char kHiddenProperty[] = "pinwharfAccessibleHidden";
constexpr char kPressProperty[] = "pinwharfAccessiblePress";

/// What a row marked as a button does when pressed, kept on the row.
struct PressAction {
    std::function<void()> press;
    QString actionKey;
    QList<AccessibleAction> more;
};

// A child of the marked widget, so Qt deletes it and its callbacks together with the widget.
class PressHolder : public QObject {
public:
    PressHolder(QWidget* widget, PressAction action) : QObject(widget), action(std::move(action))
    {
        setObjectName(QLatin1String(kPressProperty));
    }
    PressAction action;
};

PressHolder* pressHolderOf(const QWidget* widget)
{
    // PressHolder declares no Q_OBJECT, so the search by type accepts any QObject and the object
    // name alone singles out the holder; no other direct child may bear that name. Looking at
    // direct children only keeps a marked row nested inside this widget from being taken for its
    // own.
    return widget->findChild<PressHolder*>(QLatin1String(kPressProperty), Qt::FindDirectChildrenOnly);
}

/// A drawn row as a button: its press action runs what the row does on a click.
class ButtonAccessibleWidget : public QAccessibleWidget {
public:
    explicit ButtonAccessibleWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    // A further action is named in the app's language: a screen reader may read the name and never ask for the
    // localized one.
    QStringList actionNames() const override
    {
        // The order matters: the D-Bus answer to "GetLocalizedName" picks a name by its index in
        // this list. If the base class gives one name, press is at 1 and the first further action
        // at 2.
        QStringList names = QAccessibleWidget::actionNames() << QAccessibleActionInterface::pressAction();
        if (const PressHolder* holder = pressHolderOf(widget()))
            for (const AccessibleAction& action : holder->action.more)
                names << L(action.key);
        return names;
    }
    QString localizedActionName(const QString& name) const override
    {
        if (const PressHolder* holder = pressHolderOf(widget())) {
            // Without an action key, press falls through to Qt's own wording below.
            if (name == QAccessibleActionInterface::pressAction() && !holder->action.actionKey.isEmpty())
                return L(holder->action.actionKey);
            if (const AccessibleAction* action = further(*holder, name))
                return L(action->key);
        }
        return QAccessibleWidget::localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override
    {
        if (const PressHolder* holder = pressHolderOf(widget()))
            if (const AccessibleAction* action = further(*holder, name))
                return L(action->descriptionKey);
        return QAccessibleWidget::localizedActionDescription(name);
    }
    void doAction(const QString& name) override
    {
        const PressHolder* holder = pressHolderOf(widget());
        if (name == QAccessibleActionInterface::pressAction()) {
            // On a disabled widget the request ends here without running anything; it is not
            // handed on to the base class.
            if (holder && holder->action.press && widget()->isEnabled())
                holder->action.press();
        } else if (const AccessibleAction* action = holder ? further(*holder, name) : nullptr) {
            if (action->run && widget()->isEnabled())
                action->run();
        } else {
            // Names that are not ours, such as Qt's set-focus action, belong to the base class.
            QAccessibleWidget::doAction(name);
        }
    }

private:
    /// By its name in the app's language, or by its text key.
    static const AccessibleAction* further(const PressHolder& holder, const QString& name)
    {
        // The first match wins, so of two actions with the same translated name the earlier one
        // runs. The key still matches after a language switch, when a translated name fetched
        // before it may not.
        for (const AccessibleAction& action : holder.action.more)
            if (action.key == name || L(action.key) == name)
                return &action;
        return nullptr;
    }
};

class HiddenAccessibleWidget : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

// The class name is ignored, as the markers alone decide. Hidden comes before heading and heading
// before button, so a widget marked both hidden and button is reported invisible. Null leaves the
// object to Qt's other factories.
QAccessibleInterface* designAccessibleFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(kHiddenProperty).toBool())
        return new HiddenAccessibleWidget(widget);
    if (widget->property(kHeadingProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Heading);
    if (pressHolderOf(widget))
        return new ButtonAccessibleWidget(widget);
    return nullptr;
}

void installDesignAccessibleFactory()
{
    // The static initialiser runs once per process, so marking many widgets installs the factory a
    // single time.
    static const bool installed =
        (QAccessible::installFactory(&designAccessibleFactory), serveLocalizedActionNames(), true);
    Q_UNUSED(installed);
}

} // namespace

void markAsHeading(QWidget* widget)
{
    // The property is read when the factory builds an interface, so mark the widget before
    // anything asks for its interface.
    installDesignAccessibleFactory();
    widget->setProperty(kHeadingProperty, true);
}

void hideFromAccessibility(QWidget* widget)
{
    installDesignAccessibleFactory();
    widget->setProperty(kHiddenProperty, true);
}

bool isMarkedAsHeading(const QWidget* widget) { return widget->property(kHeadingProperty).toBool(); }

void markAsButton(QWidget* widget, std::function<void()> press, QString actionKey)
{
    installDesignAccessibleFactory();
    // Marking again swaps the press and its key but keeps the further actions; an existing button
    // interface finds the new values in the holder.
    if (PressHolder* holder = pressHolderOf(widget)) {
        holder->action.press = std::move(press);
        holder->action.actionKey = std::move(actionKey);
        return;
    }
    // Must come before the query below: an interface that the query has to create is then already
    // a button and stays.
    new PressHolder(widget, {std::move(press), std::move(actionKey), {}});
    // Setting a name while the widget was built already made (and cached) its plain interface: it gives way.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
        made && !dynamic_cast<ButtonAccessibleWidget*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setAccessibleActions(QWidget* widget, QList<AccessibleAction> actions)
{
    // On a widget not marked as a button the actions are dropped without notice.
    if (PressHolder* holder = pressHolderOf(widget))
        holder->action.more = std::move(actions);
}

// ---- Drawn buttons ----------------------------------------------------------------------------------------

AccessibleDrawnButton::AccessibleDrawnButton(QWidget* owner, QString name, QRect rect, std::function<void()> press)
    : m_owner(owner), m_name(std::move(name)), m_rect(rect), m_press(std::move(press))
{
}

void AccessibleDrawnButton::update(QString name, QRect rect, std::function<void()> press)
{
    m_name = std::move(name);
    m_rect = rect;
    m_press = std::move(press);
}

// The owner is held by a QPointer, which turns null when the widget is destroyed. From then on the
// interface is invalid, has no parent or window, and its rectangle is empty.
bool AccessibleDrawnButton::isValid() const { return m_owner; }

QWindow* AccessibleDrawnButton::window() const
{
    QAccessibleInterface* owner = parent();
    return owner ? owner->window() : nullptr;
}

QAccessibleInterface* AccessibleDrawnButton::parent() const
{
    return m_owner ? QAccessible::queryAccessibleInterface(m_owner.data()) : nullptr;
}

QString AccessibleDrawnButton::text(QAccessible::Text t) const { return t == QAccessible::Name ? m_name : QString(); }

QRect AccessibleDrawnButton::rect() const
{
    // Only the corner is mapped to the screen; the size is kept. With the owner at (100, 200), a
    // part at (10, 5) of 40 by 20 is reported at (110, 205), 40 by 20.
    return m_owner ? QRect(m_owner->mapToGlobal(m_rect.topLeft()), m_rect.size()) : QRect();
}

QAccessible::State AccessibleDrawnButton::state() const
{
    QAccessible::State state;
    state.focusable = true;
    state.invisible = !m_owner || !m_owner->isVisible();
    return state;
}

void* AccessibleDrawnButton::interface_cast(QAccessible::InterfaceType type)
{
    // The caller gets a bare void pointer, so the conversion to the action base must happen here:
    // with two base classes their addresses can differ.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QStringList AccessibleDrawnButton::actionNames() const { return {QAccessibleActionInterface::pressAction()}; }

void AccessibleDrawnButton::doAction(const QString& actionName)
{
    // The owner check keeps the callback from running once the widget is gone, even if a client
    // still holds this interface.
    if (actionName == QAccessibleActionInterface::pressAction() && m_press && m_owner)
        m_press();
}

} // namespace pinwharf
