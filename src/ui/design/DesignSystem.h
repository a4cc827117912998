#pragma once

#include "platform/Placeholders.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPalette>

#include <array>
#include <optional>

class QMessageBox;
class QWidget;

class QVariantAnimation;

namespace pinwharf {

/// The user's colour-scheme choice, stored as its raw value under "Pinwharf.appearance".
class AppAppearance {
public:
    enum Value { system, light, dark };

    constexpr AppAppearance(Value v = system) : m_value(v) {}
    /// Exact, case-sensitive: "Dark" or "" give no value (consumers then follow the system).
    [[nodiscard]] static std::optional<AppAppearance> fromRawValue(QStringView raw);
    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] static std::array<AppAppearance, 3> allCases() { return {system, light, dark}; }
    [[nodiscard]] constexpr Value value() const { return m_value; }
    friend constexpr bool operator==(AppAppearance a, AppAppearance b) = default;

private:
    Value m_value;
};

inline size_t qHash(AppAppearance a, size_t seed = 0) { return qHash(a.rawValue(), seed); }

enum class ColorScheme { light, dark };

/// The scheme a window shows: a forced choice wins, anything else follows the desktop.
[[nodiscard]] ColorScheme resolveColorScheme(std::optional<AppAppearance> choice, ColorScheme desktop);

/// The scheme a widget is drawn in, read from its palette (set by the appearance controller or a parent).
[[nodiscard]] ColorScheme colorSchemeOf(const QWidget* widget);

/// Colours of one scheme. The "standard" colours stand in for the desktop's named system colours.
struct SchemeColors {
    QColor primary;        // label text
    QColor secondary;
    QColor tertiary;
    QColor quaternary;     // hairlines and outlines
    QColor textBackground; // behind text areas, cards and selected pills
    QColor windowBackground;
    QColor regularMaterial; // opaque-ish stand-ins for the translucent materials
    QColor thinMaterial;
    QColor ultraThinMaterial;
    QColor green, blue, orange, red, indigo, purple;
    QColor teal, pink, cyan, mint;
};
[[nodiscard]] const SchemeColors& schemeColors(ColorScheme scheme);
[[nodiscard]] inline const SchemeColors& schemeColors(const QWidget* widget)
{
    return schemeColors(colorSchemeOf(widget));
}

/// The application's named colours.
namespace AppColor {
[[nodiscard]] const QColor& appTeal();
[[nodiscard]] const QColor& appAccent();
[[nodiscard]] const QColor& scheduleAccent();
[[nodiscard]] const QColor& starMapNight();
[[nodiscard]] QColor appPrimaryText(ColorScheme scheme);
[[nodiscard]] QColor appSecondaryText(ColorScheme scheme);
} // namespace AppColor

/// Tints of topic collections: the item at position i takes entry i % 4.
[[nodiscard]] const std::array<QColor, 4>& collectionTintPalette(ColorScheme scheme);
[[nodiscard]] QColor collectionTint(qsizetype position, ColorScheme scheme);

/// `color` with its alpha multiplied by `opacity`.
[[nodiscard]] QColor withOpacity(QColor color, double opacity);


/// A tooltip that shows `text` literally (tooltips would otherwise guess rich text).
[[nodiscard]] QString plainTextToolTip(const QString& text);
/// Sets a message box's informative text shown literally: unlike its main text, that label does not follow
/// `setTextFormat` and would guess rich text.
void setPlainInformativeText(QMessageBox& box, const QString& text);

/// The palette that Fusion draws our widgets with.
[[nodiscard]] QPalette designPalette(ColorScheme scheme);

/// Accessibility inputs: off until the desktop's own switches turn them on (`followDesktopAccessibility`), or a
/// test sets them. Views read them where a motion starts or a frame is drawn, so a change reaches open pages;
/// setting reduce transparency repaints every window.
class DesignEnvironmentSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

namespace DesignEnvironment {
[[nodiscard]] bool reduceTransparency();
void setReduceTransparency(bool on);
[[nodiscard]] bool reduceMotion();
void setReduceMotion(bool on);
/// Emits `changed` after either input changed, for the few views that keep a copy (GUI thread).
[[nodiscard]] DesignEnvironmentSignals& changes();
} // namespace DesignEnvironment

/// Makes the design environment follow the desktop's reduce-motion and reduce-transparency switches from now on
/// (read at once, then every change while the app runs), through a source owned by `owner`. On at the desktop
/// turns the input on; the desktop turning it off again turns it off.
void followDesktopAccessibility(QObject* owner);

/// Text styles, sized in device-independent pixels like the rest of the layout.
enum class TextStyle { largeTitle, title2, title3, headline, body, subheadline, footnote, caption, caption2 };
[[nodiscard]] QFont designFont(TextStyle style, QFont::Weight weight = QFont::Normal);

/// Animation of a state change: a short ease-out with reduce motion, a critically damped spring otherwise.
struct MotionCurve {
    int durationMs;
    int easing; // QEasingCurve::Type
};
[[nodiscard]] MotionCurve standardMotion();  // spring 0.28 / ease-out 0.12
[[nodiscard]] MotionCurve pressMotion();     // spring 0.2 / linear 0.08
[[nodiscard]] MotionCurve hoverMotion();     // ease-out 0.12 / linear 0.06
[[nodiscard]] MotionCurve listMotion();      // spring 0.36 / ease-in-out 0.16
/// Stops `animation` and runs it again from `from` to `to` along `curve`.
void restartAnimation(QVariantAnimation& animation, double from, double to, const MotionCurve& curve);

} // namespace pinwharf
