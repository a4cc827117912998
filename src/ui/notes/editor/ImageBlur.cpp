/*
 * Blurs an image by running one normalised Gaussian kernel along the rows into a float buffer,
 * then down the columns of that buffer back into the image. Two passes cost two kernel lengths per
 * pixel instead of its square, and the floats put off rounding to bytes until the end.
 */
#include "ui/notes/editor/ImageBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pinwharf {

QImage gaussianBlurred(const QImage& source, double radius)
{
    if (radius <= 0 || source.isNull())
        return source;
    const double sigma = radius / 2;
    // The kernel is cut off at three standard deviations. A radius of 4 gives a sigma of 2, a
    // reach of 6 and 13 weights; a tiny radius still reaches one pixel.
    const int reach = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<float> kernel(size_t(2 * reach + 1));
    float sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const float w = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        kernel[size_t(i + reach)] = w;
        sum += w;
    }
    for (float& w : kernel)
        w /= sum;

    // Premultiplied channels let transparent pixels add no colour of their own. The result may
    // share its pixels with the source until scanLine detaches it in the second pass, so the
    // source stays unchanged.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width(), height = image.height();
    std::vector<float> buffer(size_t(width) * size_t(height) * 4);
    // Horizontal pass into the float buffer.
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int sx = x + k;
                // A skipped sample counts as transparent, and the remaining weights are not scaled
                // up, so opaque borders fade.
                if (sx < 0 || sx >= width)
                    continue;
                const float w = kernel[size_t(k + reach)];
                const QRgb p = line[sx];
                a += w * float(qAlpha(p));
                r += w * float(qRed(p));
                g += w * float(qGreen(p));
                b += w * float(qBlue(p));
            }
            float* out = &buffer[(size_t(y) * size_t(width) + size_t(x)) * 4];
            out[0] = a;
            out[1] = r;
            out[2] = g;
            out[3] = b;
        }
    }
    // Vertical pass back into the image.
    auto clampByte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 255.0f))); };
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int sy = y + k;
                if (sy < 0 || sy >= height)
                    continue;
                const float w = kernel[size_t(k + reach)];
                const float* in = &buffer[(size_t(sy) * size_t(width) + size_t(x)) * 4];
                a += w * in[0];
                r += w * in[1];
                g += w * in[2];
                b += w * in[3];
            }
            const int alpha = clampByte(a);
            // Premultiplied channels never exceed alpha.
            line[x] = qRgba(std::min(clampByte(r), alpha), std::min(clampByte(g), alpha),
                            std::min(clampByte(b), alpha), alpha);
        }
    }
    return image;
}

} // namespace pinwharf
