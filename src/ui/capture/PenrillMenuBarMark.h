#pragma once

#include "ui/design/DesignSystem.h"

#include <QtGui/QIcon>
#include <QtGui/QImage>

namespace pinwharf {

/// The app's mark in the tray: eight rounded bars around the centre of an 18 × 18-point image, bar k turned
/// by k × 45°, each reaching from 3.1 to 8.2 points from the centre. Linux trays do not tint images, so the
/// bars are light for a dark desktop and dark for a light one.
class PenrillMenuBarMark {
public:
    static constexpr int kSize = 18;

    /// The mark at `scale` × 18 pixels for a desktop of `scheme`; drawn once per scheme and scale.
    [[nodiscard]] static QImage image(ColorScheme scheme, int scale = 1);
    /// The mark at 1× and 2× for high-density trays.
    [[nodiscard]] static QIcon icon(ColorScheme scheme);
    /// The colour of tray symbols on a desktop of `scheme`.
    [[nodiscard]] static QColor symbolColor(ColorScheme scheme);
};

} // namespace pinwharf
