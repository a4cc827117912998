#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace pinwharf {

/// The desktop's own accessibility switches that the views follow.
struct DesktopAccessibility {
    bool reduceMotion = false;
    bool reduceTransparency = false;
    friend bool operator==(const DesktopAccessibility&, const DesktopAccessibility&) = default;
};

/// Where the switches are read, by the desktop the session names in XDG_CURRENT_DESKTOP.
enum class DesktopSettingsKind {
    /// GNOME and the desktops that share its settings (Cinnamon, MATE's GTK apps, Budgie, Unity, Pantheon, …):
    /// GSettings `org.gnome.desktop.interface` "enable-animations" (false: reduce motion) and
    /// `org.gnome.desktop.a11y.interface` "high-contrast" (true: reduce transparency; GNOME has no switch of
    /// its own for transparency, and its high-contrast mode is what drops translucent surfaces there).
    gsettings,
    /// KDE Plasma: kdeglobals, group [KDE], "AnimationDurationFactor" 0 is reduce motion. Plasma has no
    /// transparency switch, so that stays off.
    kdeglobals,
};

/// Reads the switches and reports their changes while the app runs. A schema or file that is missing counts
/// as every switch off; nothing here is an error.
///
/// Changes of GSettings arrive through the GLib main context of the thread that made the source (the GUI
/// thread, whose Qt event loop runs it); kdeglobals is watched as a file, which Plasma replaces on save.
class DesktopAccessibilitySource : public QObject {
    Q_OBJECT
public:
    /// The kind for this session's XDG_CURRENT_DESKTOP (a colon-separated list): KDE names kdeglobals, every
    /// other desktop GSettings.
    [[nodiscard]] static DesktopSettingsKind kindForDesktop(const QString& currentDesktops);

    /// The session's own desktop; `kdeglobalsPath` empty means the user's kdeglobals in XDG_CONFIG_HOME.
    explicit DesktopAccessibilitySource(QObject* parent = nullptr);
    DesktopAccessibilitySource(DesktopSettingsKind kind, const QString& kdeglobalsPath, QObject* parent = nullptr);
    ~DesktopAccessibilitySource() override;

    [[nodiscard]] DesktopAccessibility current() const { return m_current; }

    /// The reduce-motion switch of a kdeglobals text: its [KDE] group's AnimationDurationFactor is 0.
    [[nodiscard]] static bool kdeReducesMotion(const QByteArray& kdeglobals);

Q_SIGNALS:
    void changed(pinwharf::DesktopAccessibility current);

private:
    struct GSettingsSource;
    void reread();
    void watchKdeglobals();

    DesktopSettingsKind m_kind;
    QString m_kdeglobalsPath;
    std::unique_ptr<GSettingsSource> m_gsettings;
    QFileSystemWatcher* m_watcher = nullptr;
    DesktopAccessibility m_current;
};

} // namespace pinwharf
