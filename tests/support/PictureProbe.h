#pragma once

// Reading pictures of widgets back: colours at points, runs of colour along a line, ink inside a rectangle.

#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace pinwharf::test {

/// The largest difference between the red, green and blue channels of two colours.
inline int colorDistance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

/// `over` painted with its own opacity on the opaque `under`.
inline QColor composite(const QColor& over, const QColor& under)
{
    const double a = over.alphaF();
    auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

inline ::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance)
{
    if (colorDistance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.name().toStdString() << " is not within " << tolerance
                                         << " of " << expected.name().toStdString();
}

/// The pixels of `rect` (clipped to the image) within `tolerance` of `color`.
inline int countNear(const QImage& image, const QRect& rect, const QColor& color, int tolerance)
{
    int n = 0;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += colorDistance(image.pixelColor(x, y), color) <= tolerance ? 1 : 0;
    return n;
}

/// The smallest rectangle holding every pixel of `rect` that differs from `background` by more than
/// `tolerance` (empty when none does): where text and symbols were drawn.
inline QRect inkBounds(const QImage& image, const QRect& rect, const QColor& background, int tolerance)
{
    QRect ink;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (colorDistance(image.pixelColor(x, y), background) > tolerance)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

/// The smallest rectangle holding every pixel of `rect` where `image` differs from `bare` (the same scene
/// without what is looked for) by more than `tolerance`.
inline QRect inkBounds(const QImage& image, const QImage& bare, const QRect& rect, int tolerance)
{
    QRect ink;
    const QRect r = rect & image.rect() & bare.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (colorDistance(image.pixelColor(x, y), bare.pixelColor(x, y)) > tolerance)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

/// The runs [first, last] of consecutive positions in [from, to] that pass `test`: along a row or a column,
/// whatever the positions stand for.
inline std::vector<std::pair<int, int>> runs(int from, int to, const std::function<bool(int)>& test)
{
    std::vector<std::pair<int, int>> found;
    for (int at = from; at <= to; ++at) {
        if (!test(at))
            continue;
        if (!found.empty() && found.back().second == at - 1)
            found.back().second = at;
        else
            found.emplace_back(at, at);
    }
    return found;
}

} // namespace pinwharf::test
