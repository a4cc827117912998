#pragma once

#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace pinwharf::test {

/// A private config folder (so `UserDefaults::standard()` is fresh) and the light palette, put back after.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() { QApplication::setPalette(designPalette(ColorScheme::light)); }
    ~SettingsTest() override { QApplication::setPalette(designPalette(ColorScheme::light)); }

    IsolatedHome home;
    UserDefaults& defaults = UserDefaults::standard();
};

/// Whether some pixel of `image` is within `tolerance` of `color` in each channel (alpha ignored).
inline bool containsColor(const QImage& image, const QColor& color, int tolerance = 3)
{
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - color.red()) <= tolerance
                && std::abs(c.green() - color.green()) <= tolerance && std::abs(c.blue() - color.blue()) <= tolerance)
                return true;
        }
    return false;
}

inline double lightnessAt(const QImage& image, QPoint point) { return image.pixelColor(point).lightnessF(); }

} // namespace pinwharf::test
