#pragma once

#include "platform/UserDefaults.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QObject>
#include <QtDBus/QDBusVariant>

namespace pinwharf {

/// Applies every widget's own style sheet again. Qt's style-sheet style fixes a styled widget's palette when it
/// first applies the sheet, as if it were set by hand, so a new application palette passes such a widget by: the
/// text typed into a styled field would keep the colour of the old appearance.
void reapplyOwnStyleSheets();

/// Keeps the application's palette in step with "Pinwharf.appearance" and, for `system`, with the
/// desktop's colour-scheme preference (the freedesktop portal's "color-scheme" setting). Uses Fusion. Every
/// change of palette also reapplies the widgets' own style sheets (`reapplyOwnStyleSheets`).
class AppearanceController : public QObject {
    Q_OBJECT
public:
    explicit AppearanceController(UserDefaults& defaults, QObject* parent = nullptr);

    [[nodiscard]] ColorScheme desktopScheme() const { return m_desktop; }
    /// The desktop's preference changed (the portal reports it; tests set it).
    void setDesktopScheme(ColorScheme scheme);
    [[nodiscard]] ColorScheme effectiveScheme() const;
    /// Portal values: 1 prefers dark; 0 (no preference) and 2 prefer light.
    [[nodiscard]] static ColorScheme schemeFromPortalValue(uint value);

Q_SIGNALS:
    void schemeChanged(pinwharf::ColorScheme scheme);
    /// The desktop's own preference changed, whatever the app's forced appearance (the tray follows it).
    void desktopSchemeChanged(pinwharf::ColorScheme scheme);

private Q_SLOTS:
    void onPortalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    void readPortal();
    void apply();

    UserDefaults& m_defaults;
    ColorScheme m_desktop = ColorScheme::light;
    std::optional<ColorScheme> m_applied;
};

} // namespace pinwharf
