#pragma once

#include <QtGui/QImage>

namespace pinwharf {

/// Gaussian blur of every channel of a premultiplied ARGB image, with transparent pixels assumed beyond its
/// edges. `radius` is in pixels; the Gaussian's standard deviation is half of it. A radius of 0 or less
/// returns the image unchanged.
[[nodiscard]] QImage gaussianBlurred(const QImage& image, double radius);

} // namespace pinwharf
