/*
 * Turns the component list of a calendar colour into the fill of an event's mark and a text colour
 * readable on it, both starting from the same filled-in red, green and blue.
 */
#include "ui/schedule/EventColor.h"

#include <algorithm>

namespace pinwharf {

EventRgb EventRgb::from(const QList<FiniteDouble>& components)
{
    EventRgb rgb;
    if (components.size() > 0)
        rgb.red = components[0].value();
    if (components.size() > 1)
        rgb.green = components[1].value();
    if (components.size() > 2)
        rgb.blue = components[2].value();
    return rgb;
}

QColor eventColor(const QList<FiniteDouble>& components)
{
    const EventRgb rgb = EventRgb::from(components);
    // QColor holds 0…1 only; a calendar colour outside that range is shown at the nearest edge.
    auto channel = [](double v) { return float(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(channel(rgb.red), channel(rgb.green), channel(rgb.blue), 1.0f);
}

QColor eventTextColor(const QList<FiniteDouble>& components)
{
    // {1, 0.9, 0.2} has luminance 0.85 and gets dark text; an empty list, the default blue at
    // 0.45, gets white.
    if (EventRgb::from(components).luminance() > 0.68)
        return QColor::fromRgbF(0, 0, 0, 0.82f);
    return QColor(Qt::white);
}

} // namespace pinwharf
