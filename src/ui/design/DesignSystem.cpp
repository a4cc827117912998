/*
 * Supplies the colours, fonts, text helpers and motion curves that widgets draw with, from fixed
 * tables and two process-wide accessibility flags. A scheme resolved from the user's choice and
 * the desktop becomes a palette through `designPalette`, and `colorSchemeOf` can read it back from
 * a widget's palette. `followDesktopAccessibility` feeds the desktop's switches into the flags;
 * the motion functions read reduce motion at each call, and `changes` announces when either flag
 * takes a new value.
 */
#include "ui/design/DesignSystem.h"

#include "platform/DesktopAccessibility.h"

#include <QtCore/QRegularExpression>

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <atomic>

namespace pinwharf {

std::optional<AppAppearance> AppAppearance::fromRawValue(QStringView raw)
{
    // Compares against `rawValue`, so the strings are spelled in one place and reading stays the
    // inverse of writing.
    for (AppAppearance a : allCases())
        if (a.rawValue() == raw)
            return a;
    return std::nullopt;
}

QString AppAppearance::rawValue() const
{
    switch (m_value) {
    case system: return QStringLiteral("system");
    case light: return QStringLiteral("light");
    case dark: return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

ColorScheme resolveColorScheme(std::optional<AppAppearance> choice, ColorScheme desktop)
{
    if (choice == AppAppearance::light)
        return ColorScheme::light;
    if (choice == AppAppearance::dark)
        return ColorScheme::dark;
    // Both an empty choice and `system` end here, since an empty optional equals neither forced
    // value.
    return desktop;
}

ColorScheme colorSchemeOf(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    // The window colours must stay on their own sides of one half: 236 of 255 gives about 0.93 and
    // reads as light, 50 gives about 0.2 and reads as dark.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

namespace {

QColor rgb(int r, int g, int b, double a = 1.0)
{
    QColor c(r, g, b);
    // The integer constructor counts alpha from 0 to 255, so the fraction is set separately.
    c.setAlphaF(float(a));
    return c;
}

SchemeColors makeLight()
{
    SchemeColors c;
    c.primary = rgb(0, 0, 0, 0.85);
    c.secondary = rgb(0, 0, 0, 0.5);
    c.tertiary = rgb(0, 0, 0, 0.26);
    c.quaternary = rgb(0, 0, 0, 0.1);
    c.textBackground = rgb(255, 255, 255);
    c.windowBackground = rgb(236, 236, 236);
    c.regularMaterial = rgb(246, 246, 246, 0.94);
    c.thinMaterial = rgb(240, 240, 242, 0.9);
    c.ultraThinMaterial = rgb(244, 244, 246, 0.86);
    c.green = rgb(40, 205, 65);
    c.blue = rgb(0, 122, 255);
    c.orange = rgb(255, 149, 0);
    c.red = rgb(255, 59, 48);
    c.indigo = rgb(88, 86, 214);
    c.purple = rgb(175, 82, 222);
    c.teal = rgb(48, 176, 199);
    c.pink = rgb(255, 45, 85);
    c.cyan = rgb(50, 173, 230);
    c.mint = rgb(0, 199, 190);
    return c;
}

// The same fields as makeLight on purpose: each scheme is a table of values, not a rule to share.
SchemeColors makeDark()
{
    SchemeColors c;
    c.primary = rgb(255, 255, 255, 0.85);
    c.secondary = rgb(255, 255, 255, 0.55);
    c.tertiary = rgb(255, 255, 255, 0.25);
    c.quaternary = rgb(255, 255, 255, 0.1);
    c.textBackground = rgb(30, 30, 30);
    c.windowBackground = rgb(50, 50, 50);
    c.regularMaterial = rgb(44, 44, 48, 0.94);
    c.thinMaterial = rgb(38, 38, 42, 0.9);
    c.ultraThinMaterial = rgb(34, 34, 38, 0.86);
    c.green = rgb(50, 215, 75);
    c.blue = rgb(10, 132, 255);
    c.orange = rgb(255, 159, 10);
    c.red = rgb(255, 69, 58);
    c.indigo = rgb(94, 92, 230);
    c.purple = rgb(191, 90, 242);
    c.teal = rgb(64, 200, 224);
    c.pink = rgb(255, 55, 95);
    c.cyan = rgb(100, 210, 255);
    c.mint = rgb(99, 230, 226);
    return c;
}

} // namespace

const SchemeColors& schemeColors(ColorScheme scheme)
{
    // Built on first use and kept until the program ends, so callers may hold on to the returned
    // reference.
    static const SchemeColors light = makeLight();
    static const SchemeColors dark = makeDark();
    return scheme == ColorScheme::dark ? dark : light;
}

namespace AppColor {
const QColor& appTeal()
{
    static const QColor c = QColor::fromRgbF(0.0f, 0.53f, 0.5f, 1.0f);
    return c;
}
const QColor& appAccent() { return appTeal(); }
const QColor& scheduleAccent() { return appTeal(); }
const QColor& starMapNight()
{
    static const QColor c = QColor::fromRgbF(0.055f, 0.063f, 0.082f, 1.0f);
    return c;
}
QColor appPrimaryText(ColorScheme scheme) { return schemeColors(scheme).primary; }
QColor appSecondaryText(ColorScheme scheme) { return schemeColors(scheme).secondary; }
} // namespace AppColor

const std::array<QColor, 4>& collectionTintPalette(ColorScheme scheme)
{
    // The accent is the same colour in both schemes; the other three tints come from the scheme's
    // own table.
    static const auto make = [](ColorScheme s) {
        const SchemeColors& c = schemeColors(s);
        return std::array<QColor, 4>{AppColor::appAccent(), c.indigo, c.orange, c.purple};
    };
    static const std::array<QColor, 4> light = make(ColorScheme::light);
    static const std::array<QColor, 4> dark = make(ColorScheme::dark);
    return scheme == ColorScheme::dark ? dark : light;
}

QColor collectionTint(qsizetype position, ColorScheme scheme)
{
    // C++ keeps the sign in a remainder, so -1 % 4 is -1; adding 4 and reducing again gives 3, a
    // valid index. Position 5 gives 1.
    const qsizetype i = ((position % 4) + 4) % 4;
    return collectionTintPalette(scheme)[size_t(i)];
}

QColor withOpacity(QColor color, double opacity)
{
    // Scales the alpha the colour already has: 0.5 at an opacity of 0.5 becomes 0.25.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

void setPlainInformativeText(QMessageBox& box, const QString& text)
{
    box.setInformativeText(text);
    // The text has to be set first, because the message box creates this label then. It is found
    // by Qt's internal object name; if that finds nothing, the format is left as it was.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

QString plainTextToolTip(const QString& text)
{
    // Wrapping an empty text would give a non-empty string, and Qt would show a blank tooltip for
    // it.
    if (text.isEmpty())
        return {};
    // Escaping turns "<b>" into visible characters, and pre-wrap keeps line breaks and runs of
    // spaces that HTML would otherwise collapse.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QPalette designPalette(ColorScheme scheme)
{
    const SchemeColors& c = schemeColors(scheme);
    const bool dark = scheme == ColorScheme::dark;
    const auto solid = [&](const QColor& over) {
        // Fusion blends poorly with translucent text colours; flatten them onto the window colour.
        const double a = over.alphaF();
        const QColor& bg = c.windowBackground;
        // In the light scheme the primary text, black at 0.85 over 236, becomes an opaque grey of
        // about 35 (236 × 0.15).
        return QColor::fromRgbF(float(over.redF() * a + bg.redF() * (1 - a)),
                                float(over.greenF() * a + bg.greenF() * (1 - a)),
                                float(over.blueF() * a + bg.blueF() * (1 - a)));
    };
    QPalette p;
    p.setColor(QPalette::Window, c.windowBackground);
    p.setColor(QPalette::WindowText, solid(c.primary));
    p.setColor(QPalette::Base, c.textBackground);
    p.setColor(QPalette::AlternateBase, dark ? QColor(38, 38, 38) : QColor(245, 245, 245));
    p.setColor(QPalette::Text, solid(c.primary));
    p.setColor(QPalette::PlaceholderText, solid(c.tertiary));
    p.setColor(QPalette::Button, dark ? QColor(70, 70, 72) : QColor(252, 252, 252));
    p.setColor(QPalette::ButtonText, solid(c.primary));
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, AppColor::appAccent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, AppColor::appAccent());
    p.setColor(QPalette::LinkVisited, AppColor::appAccent());
    p.setColor(QPalette::ToolTipBase, c.textBackground);
    p.setColor(QPalette::ToolTipText, solid(c.primary));
    p.setColor(QPalette::Light, dark ? QColor(90, 90, 92) : QColor(255, 255, 255));
    p.setColor(QPalette::Midlight, dark ? QColor(72, 72, 74) : QColor(228, 228, 228));
    p.setColor(QPalette::Mid, dark ? QColor(60, 60, 62) : QColor(200, 200, 200));
    p.setColor(QPalette::Dark, dark ? QColor(30, 30, 30) : QColor(160, 160, 160));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // Has to come after the calls above: setting a role without a group writes it for every group,
    // disabled included, and would undo these.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, solid(c.tertiary));
    return p;
}

namespace DesignEnvironment {
namespace {
std::atomic<bool> g_reduceTransparency{false};
std::atomic<bool> g_reduceMotion{false};
void repaintAll()
{
    // The flags may be set before the application object exists, when there are no windows to
    // repaint.
    if (!qApp)
        return;
    for (QWidget* w : QApplication::topLevelWidgets())
        w->update();
}
} // namespace
bool reduceTransparency() { return g_reduceTransparency; }
void setReduceTransparency(bool on)
{
    // The exchange stores the new value and returns the old one in a single step; setting the same
    // value again causes neither a repaint nor a signal.
    if (g_reduceTransparency.exchange(on) == on)
        return;
    repaintAll();
    Q_EMIT changes().changed();
}
bool reduceMotion() { return g_reduceMotion; }
void setReduceMotion(bool on)
{
    // The flag is stored before the signal goes out, so a receiver that calls `reduceMotion` gets
    // the new value; the signal itself carries none.
    if (g_reduceMotion.exchange(on) != on)
        Q_EMIT changes().changed();
}
DesignEnvironmentSignals& changes()
{
    // Never deleted, so objects torn down late in the program's exit can still reach it.
    static DesignEnvironmentSignals* instance = new DesignEnvironmentSignals;
    return *instance;
}
} // namespace DesignEnvironment

void followDesktopAccessibility(QObject* owner)
{
    auto* source = new DesktopAccessibilitySource(owner);
    const auto apply = [](DesktopAccessibility now, bool atStart) {
        // At start only an "on" is taken: off is the inputs' own default, and what a caller set before stays.
        if (!atStart || now.reduceMotion)
            DesignEnvironment::setReduceMotion(now.reduceMotion);
        if (!atStart || now.reduceTransparency)
            DesignEnvironment::setReduceTransparency(now.reduceTransparency);
    };
    apply(source->current(), true);
    // A later change of either switch writes both inputs, "off" included, so it also replaces a
    // value that a caller set before the start. The source is the context object, which ends the
    // connection with it.
    QObject::connect(source, &DesktopAccessibilitySource::changed, source,
                     [apply](DesktopAccessibility now) { apply(now, false); });
}

QFont designFont(TextStyle style, QFont::Weight weight)
{
    // Starting from the application font keeps its family list, including the CJK face; size and
    // weight are then replaced.
    QFont f = QApplication::font();
    int px = 13;
    switch (style) {
    case TextStyle::largeTitle: px = 26; break;
    case TextStyle::title2: px = 17; break;
    case TextStyle::title3: px = 15; break;
    case TextStyle::headline:
        px = 13;
        // A headline is at least semi-bold: the default normal weight is raised, while a bolder
        // request is kept.
        if (weight < QFont::DemiBold)
            weight = QFont::DemiBold;
        break;
    case TextStyle::body: px = 13; break;
    case TextStyle::subheadline: px = 12; break;
    case TextStyle::footnote: px = 11; break;
    case TextStyle::caption: px = 11; break;
    case TextStyle::caption2: px = 10; break;
    }
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

MotionCurve standardMotion()
{
    // Reduce motion shortens the change rather than dropping it. A curve already handed out does
    // not follow a later switch.
    if (DesignEnvironment::reduceMotion())
        return {120, QEasingCurve::OutQuad};
    // A critically damped spring of response 0.28 s is close to a cubic ease-out a little longer.
    return {340, QEasingCurve::OutCubic};
}

MotionCurve pressMotion()
{
    if (DesignEnvironment::reduceMotion())
        return {80, QEasingCurve::Linear};
    return {240, QEasingCurve::OutCubic};
}

MotionCurve listMotion()
{
    // The longest of these curves in either mode: 440 ms against 340 for a standard change, and
    // 160 against 120 with reduce motion.
    if (DesignEnvironment::reduceMotion())
        return {160, QEasingCurve::InOutQuad};
    return {440, QEasingCurve::OutCubic};
}

void restartAnimation(QVariantAnimation& animation, double from, double to, const MotionCurve& curve)
{
    // Starting an animation that is already running does nothing in Qt, so without this stop a
    // second call would carry on from the current time instead of beginning again.
    animation.stop();
    animation.setDuration(curve.durationMs);
    // `MotionCurve` holds the easing as a plain integer, so it is cast back to Qt's type here.
    animation.setEasingCurve(QEasingCurve::Type(curve.easing));
    animation.setStartValue(from);
    animation.setEndValue(to);
    animation.start();
}

MotionCurve hoverMotion()
{
    if (DesignEnvironment::reduceMotion())
        return {60, QEasingCurve::Linear};
    return {120, QEasingCurve::OutQuad};
}

} // namespace pinwharf
