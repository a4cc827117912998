#include "ui/design/Accessibility.h"

#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

namespace pinwharf {

namespace {

constexpr char kHeadingProperty[] = "pinwharfAccessibleHeading";

QAccessibleInterface* headingFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(kHeadingProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Heading);
    return nullptr;
}

} // namespace

void markAsHeading(QWidget* widget)
{
    static const bool installed = (QAccessible::installFactory(&headingFactory), true);
    Q_UNUSED(installed);
    widget->setProperty(kHeadingProperty, true);
}

bool isMarkedAsHeading(const QWidget* widget) { return widget->property(kHeadingProperty).toBool(); }

} // namespace pinwharf
