#include "ui/design/Accessibility.h"

#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

namespace pinwharf {

namespace {

constexpr char kHeadingProperty[] = "pinwharfAccessibleHeading";
constexpr char kHiddenProperty[] = "pinwharfAccessibleHidden";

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

QAccessibleInterface* designAccessibleFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(kHiddenProperty).toBool())
        return new HiddenAccessibleWidget(widget);
    if (widget->property(kHeadingProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Heading);
    return nullptr;
}

void installDesignAccessibleFactory()
{
    static const bool installed = (QAccessible::installFactory(&designAccessibleFactory), true);
    Q_UNUSED(installed);
}

} // namespace

void markAsHeading(QWidget* widget)
{
    installDesignAccessibleFactory();
    widget->setProperty(kHeadingProperty, true);
}

void hideFromAccessibility(QWidget* widget)
{
    installDesignAccessibleFactory();
    widget->setProperty(kHiddenProperty, true);
}

bool isMarkedAsHeading(const QWidget* widget) { return widget->property(kHeadingProperty).toBool(); }

} // namespace pinwharf
