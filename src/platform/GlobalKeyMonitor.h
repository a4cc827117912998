#pragma once

#include <QtCore/QObject>

#include <memory>

namespace pinwharf {

/// Modifier flags with the bit values the stored shortcut keeps.
namespace KeyModifierFlags {
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 meta = 0x40000;
inline constexpr quint64 alt = 0x80000;
inline constexpr quint64 ctrl = 0x100000;
inline constexpr quint64 mask = 0x1E0000;
} // namespace KeyModifierFlags

/// The X keysyms the shortcut code looks at.
namespace KeySyms {
inline constexpr quint32 shiftL = 0xffe1, shiftR = 0xffe2, controlL = 0xffe3, controlR = 0xffe4, capsLock = 0xffe5,
                         metaL = 0xffe7, metaR = 0xffe8, altL = 0xffe9, altR = 0xffea, superL = 0xffeb,
                         superR = 0xffec, isoLevel3Shift = 0xfe03;
inline constexpr quint32 returnKey = 0xff0d, kpEnter = 0xff8d, tab = 0xff09, space = 0x20, backSpace = 0xff08,
                         escape = 0xff1b, home = 0xff50, left = 0xff51, up = 0xff52, right = 0xff53, down = 0xff54,
                         prior = 0xff55, next = 0xff56, end = 0xff57, deleteKey = 0xffff;
/// Shift, Ctrl, Alt, Meta, Super, AltGr and Caps Lock: their presses and releases are modifier changes.
[[nodiscard]] bool isModifier(quint32 keysym);
/// The flag a modifier key sets, 0 for none.
[[nodiscard]] quint64 modifierFlag(quint32 keysym);
} // namespace KeySyms

/// One key press or release as the shortcut sees it.
struct ShortcutKeyEvent {
    quint16 keyCode = 0;
    /// The keysym of the key's first level; 0 when unknown.
    quint32 keysym = 0;
    bool pressed = true;
    bool isAutoRepeat = false;
    /// The modifier flags after this event.
    quint64 modifiers = 0;
    /// The X server time of the event; 0 when unknown.
    quint32 time = 0;

    [[nodiscard]] bool isModifierChange() const { return KeySyms::isModifier(keysym); }
};

/// Raw key presses and releases of the whole X display (XInput2 on the root window, over a connection of its
/// own), delivered on the GUI thread. It keeps only which modifier keys are held: no key is logged or stored.
class GlobalKeyMonitor : public QObject {
    Q_OBJECT
public:
    explicit GlobalKeyMonitor(QObject* parent = nullptr);
    ~GlobalKeyMonitor() override;

    /// Connects and selects raw key events on the root window; false without X11 or XInput2 2.0.
    bool start();
    /// The root selection was accepted.
    [[nodiscard]] bool isListening() const;

Q_SIGNALS:
    void keyEvent(const pinwharf::ShortcutKeyEvent& event);

private:
    void readEvents();

    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace pinwharf
