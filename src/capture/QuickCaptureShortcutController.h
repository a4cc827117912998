#pragma once

#include "capture/QuickCaptureShortcut.h"
#include "platform/GlobalKeyMonitor.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QSet>

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

class Clock;
class UserDefaults;

enum class QuickCaptureInputMonitoringState { granted, denied, unknown };

/// What the shortcut toggles: the floating panel, made by the UI.
class QuickCapturePanelHost {
public:
    virtual ~QuickCapturePanelHost() = default;
    [[nodiscard]] virtual bool isPanelVisible() const = 0;
    virtual void hidePanel() = 0;
    /// `userTime`: the X time of the key that asked, 0 when unknown.
    virtual void showPanelAt(QPoint point, quint32 userTime) = 0;
    [[nodiscard]] virtual QPoint cursorPosition() const = 0;
};

/// Where the process runs, for the input-monitoring state.
struct KeySessionFacts {
    QString platformName;
    QString sessionType;
    bool waylandDisplaySet = false;
    /// The X server took the raw key selection (XInput2 2.0 or later).
    bool rawKeysAccepted = false;

    [[nodiscard]] static KeySessionFacts current(bool rawKeysAccepted);
    [[nodiscard]] QuickCaptureInputMonitoringState inputMonitoringState() const;
};

/// Recognises the quick-capture shortcut (a double tap of the right Ctrl key or the stored combination) in the
/// keys of this application and of the whole display, and toggles the floating panel.
class QuickCaptureShortcutController : public QObject {
    Q_OBJECT
public:
    static inline const QString kShortcutKey = QStringLiteral("Pinwharf.quickCaptureShortcut");
    static inline const QString kEnabledKey = QStringLiteral("Pinwharf.quickCaptureShortcutEnabled");
    static inline const QString kRequestedKey = QStringLiteral("Pinwharf.quickCaptureInputMonitoringRequested");
    static constexpr double kDoubleTapInterval = 0.45;

    /// What the application's own key events go to.
    struct LocalHandlers {
        /// True consumes the key.
        std::function<bool(const ShortcutKeyEvent&)> handle;
        /// Asked before a window's or page's shortcut may take a key press: true keeps the press for `handle`.
        std::function<bool(const ShortcutKeyEvent&)> claims;
    };

    /// Installs the key sources: `installLocal` hands it the local handlers; `installGlobal` connects the
    /// display's keys and answers whether raw keys are received.
    struct Sources {
        std::function<void(LocalHandlers)> installLocal;
        std::function<bool(std::function<void(const ShortcutKeyEvent&)>)> installGlobal;
        /// Whether the application is active: raw keys count only while it is not, local ones only while it is.
        std::function<bool()> isApplicationActive;
        std::function<KeySessionFacts(bool rawKeysAccepted)> sessionFacts;
    };

    QuickCaptureShortcutController(UserDefaults& defaults, Clock& clock, Sources sources, QObject* parent = nullptr);
    ~QuickCaptureShortcutController() override;

    /// A controller over the application's key filter and the display's raw keys.
    [[nodiscard]] static std::unique_ptr<QuickCaptureShortcutController> forApplication(UserDefaults& defaults,
                                                                                       Clock& clock);
    /// The controller of the running app.
    [[nodiscard]] static QuickCaptureShortcutController& shared();

    /// Keeps the host (weakly), loads the preferences, installs the sources and observers once, asks once.
    void start(std::weak_ptr<QuickCapturePanelHost> host);
    void loadPreferences();
    void refreshInputMonitoringState();
    void requestInputMonitoringIfNeeded();
    /// Writes the asked flag and refreshes; there is no prompt to show.
    void requestInputMonitoring();
    /// True when the event showed or hid the panel.
    bool handleEvent(const ShortcutKeyEvent& event);
    void togglePanel(quint32 userTime = 0);
    void resetTapTracking();

    [[nodiscard]] QuickCaptureInputMonitoringState inputMonitoringState() const { return m_state; }
    [[nodiscard]] const QuickCaptureShortcut& shortcut() const { return m_shortcut; }
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    [[nodiscard]] bool isRecordingShortcut() const { return m_recording; }
    /// The recorder pauses the shortcut; starting also resets the tap tracking.
    void setRecordingShortcut(bool recording);
    /// Raw and local events handled so far, for tests that wait on asynchronous delivery.
    [[nodiscard]] quint64 handledEventCount() const { return m_handledCount; }

Q_SIGNALS:
    void inputMonitoringStateChanged();
    void eventHandled();

private:
    void handleModifierChange(const ShortcutKeyEvent& event);
    void trackTap(quint32 time);
    void cancelTap();
    void handleGlobal(const ShortcutKeyEvent& event);
    bool handleLocal(const ShortcutKeyEvent& event);
    /// The recorded combination, pressed, while the shortcut is on and not being recorded.
    [[nodiscard]] bool matchesCombination(const ShortcutKeyEvent& event) const;
    [[nodiscard]] bool claimsLocal(const ShortcutKeyEvent& event) const;

    UserDefaults& m_defaults;
    Clock& m_clock;
    Sources m_sources;
    std::weak_ptr<QuickCapturePanelHost> m_host;
    bool m_installed = false;
    bool m_rawKeysAccepted = false;
    QuickCaptureInputMonitoringState m_state = QuickCaptureInputMonitoringState::unknown;
    QuickCaptureShortcut m_shortcut;
    bool m_enabled = true;
    bool m_recording = false;
    QSet<quint16> m_pressedModifierKeys;
    bool m_rightCtrlPressEligible = false;
    std::optional<double> m_lastTap;
    quint64 m_handledCount = 0;
};

} // namespace pinwharf
