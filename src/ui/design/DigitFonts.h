#pragma once

#include <QtGui/QFont>

namespace pinwharf {

/// `font` with digits of equal width, so a number keeps its width as it changes: the system's fixed-pitch
/// family first, `font`'s own families behind it for every other character. Size and weight stay.
[[nodiscard]] QFont equalWidthDigits(QFont font);

} // namespace pinwharf
