#pragma once

#include "capture/QuickCaptureShortcut.h"

#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>

#include <functional>

namespace pinwharf {

class QuickCaptureShortcutController;
class UserDefaults;

/// The button that records a key combination as the quick-capture shortcut: clicked, it takes the next key
/// with Ctrl, Alt or Meta that the app does not already use on any page (others beep); Escape or leaving it
/// cancels.
/// While it records, the shortcut is paused and no window shortcut fires.
class QuickCaptureShortcutRecorderButton : public QPushButton {
    Q_OBJECT
public:
    /// `controller`: paused while recording (the shared one when null).
    explicit QuickCaptureShortcutRecorderButton(QuickCaptureShortcutController* controller = nullptr,
                                                QWidget* parent = nullptr);

    /// A button over the stored text under "Pinwharf.quickCaptureShortcut" of `defaults`: it shows the stored
    /// value, follows changes made elsewhere and writes what it records.
    static QuickCaptureShortcutRecorderButton* bound(UserDefaults& defaults,
                                                     QuickCaptureShortcutController* controller = nullptr,
                                                     QWidget* parent = nullptr);

    void setShortcut(const QuickCaptureShortcut& shortcut);
    [[nodiscard]] const QuickCaptureShortcut& shortcut() const { return m_shortcut; }
    [[nodiscard]] bool isRecording() const { return m_recording; }
    void beginRecording();

    /// Called once per recorded combination.
    std::function<void(const QuickCaptureShortcut&)> onShortcutChange;
    /// The refusal sound; `QApplication::beep` by default.
    std::function<void()> beep;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void retranslate();
    void endRecording();
    QuickCaptureShortcutController& controller() const;

    QPointer<QuickCaptureShortcutController> m_controller;
    QuickCaptureShortcut m_shortcut;
    bool m_recording = false;
};

} // namespace pinwharf
