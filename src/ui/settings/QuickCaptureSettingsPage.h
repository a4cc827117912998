#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QAbstractButton;
class QPushButton;
class QToolButton;

namespace pinwharf {

class QuickCaptureShortcutController;
class QuickCaptureShortcutRecorderButton;
class SettingsSecondaryText;
class SettingsSwitchRow;
class SettingsView;

/// "快速收集": the shortcut switch, the shortcut with its recorder and the button that restores the double tap,
/// and, while the global keys are not received, the input-monitoring state with a way on. The page only writes
/// the settings: the controller follows them by itself.
class QuickCaptureSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit QuickCaptureSettingsPage(SettingsView& view, QWidget* parent = nullptr);

    [[nodiscard]] SettingsSwitchRow* enabledRow() const { return m_enabled; }
    [[nodiscard]] QuickCaptureShortcutRecorderButton* recorder() const { return m_recorder; }
    [[nodiscard]] QToolButton* restoreButton() const { return m_restore; }
    [[nodiscard]] QWidget* inputMonitoringRow() const { return m_monitoringRow; }
    [[nodiscard]] SettingsSecondaryText* inputMonitoringStateText() const { return m_monitoringState; }
    [[nodiscard]] QPushButton* inputMonitoringButton() const { return m_monitoringButton; }

    /// Stores the double tap as the shortcut.
    void restoreDefaultShortcut();
    /// Stores that the access was asked for, asks, and reads the state again.
    void requestInputMonitoring();
    /// There is no such settings pane here: says that the global shortcut needs an X11 session.
    void openInputMonitoringSettings();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void retranslate();

    SettingsView& m_view;
    QPointer<QuickCaptureShortcutController> m_controller;
    SettingsSwitchRow* m_enabled = nullptr;
    QuickCaptureShortcutRecorderButton* m_recorder = nullptr;
    QToolButton* m_restore = nullptr;
    QWidget* m_monitoringRow = nullptr;
    SettingsSecondaryText* m_monitoringState = nullptr;
    QPushButton* m_monitoringButton = nullptr;
};

} // namespace pinwharf
