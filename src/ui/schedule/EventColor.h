#pragma once

#include "model/Finite.h"

#include <QtCore/QList>
#include <QtGui/QColor>

namespace pinwharf {

/// The red, green and blue of an event's calendar colour, missing components taken from the default blue
/// (0.2, 0.48, 0.96) and components after the third ignored: {1.0} → (1.0, 0.48, 0.96).
struct EventRgb {
    double red = 0.2;
    double green = 0.48;
    double blue = 0.96;

    [[nodiscard]] static EventRgb from(const QList<FiniteDouble>& components);
    /// 0.299 r + 0.587 g + 0.114 b: about 0.45 for the default blue.
    [[nodiscard]] double luminance() const { return 0.299 * red + 0.587 * green + 0.114 * blue; }
};

/// The fill of an event's line dot, block or chip: the sRGB colour of `EventRgb::from`, opaque.
[[nodiscard]] QColor eventColor(const QList<FiniteDouble>& components);

/// Text on `eventColor`: black at 0.82 opacity on a light colour (luminance above 0.68), else white.
[[nodiscard]] QColor eventTextColor(const QList<FiniteDouble>& components);

} // namespace pinwharf
