/*
 * Watches raw key presses and releases on the X root window and turns them into shortcut events.
 * `start` opens its own xcb connection, checks for XInput2, selects the events, compiles a keymap
 * and then hooks the socket to `readEvents`, which drains the queue and emits one signal per key
 * event. The set of held keys ties the events together: it tells a repeat from a first press and
 * yields the modifier flags. Without a keymap events still arrive, but with keysym 0 and no
 * modifier flags.
 */
#include "platform/GlobalKeyMonitor.h"

#include <QtCore/QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <bitset>
#include <cstdlib>

namespace pinwharf {

bool KeySyms::isModifier(quint32 keysym)
{
    switch (keysym) {
    case shiftL:
    case shiftR:
    case controlL:
    case controlR:
    case capsLock:
    case metaL:
    case metaR:
    case altL:
    case altR:
    case superL:
    case superR:
    case isoLevel3Shift:
        return true;
    default:
        return false;
    }
}

// Caps Lock and the level-3 shift count as modifiers in `isModifier` but have no flag, so they
// give 0 here.
quint64 KeySyms::modifierFlag(quint32 keysym)
{
    switch (keysym) {
    case shiftL:
    case shiftR:
        return KeyModifierFlags::shift;
    case controlL:
    case controlR:
        return KeyModifierFlags::ctrl;
    case altL:
    case altR:
        return KeyModifierFlags::alt;
    case metaL:
    case metaR:
    case superL:
    case superR:
        return KeyModifierFlags::meta;
    default:
        return 0;
    }
}

struct GlobalKeyMonitor::State {
    xcb_connection_t* connection = nullptr;
    uint8_t xinputOpcode = 0;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    QSocketNotifier* notifier = nullptr;
    bool listening = false;
    /// Which keys are down, to tell auto-repeat from a press; nothing else about keys is kept.
    std::bitset<256> held;

    ~State()
    {
        // The notifier watches the connection's descriptor, so it goes before the disconnect that
        // closes that descriptor.
        delete notifier;
        if (keymap)
            xkb_keymap_unref(keymap);
        if (context)
            xkb_context_unref(context);
        if (connection)
            xcb_disconnect(connection);
    }

    quint32 firstLevelKeysym(quint32 keycode) const
    {
        if (!keymap)
            return 0;
        const xkb_keysym_t* syms = nullptr;
        // Layout 0, level 0: the unshifted symbol of the first layout, so holding Shift or
        // switching layout does not change a key's keysym.
        const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms);
        return count > 0 ? syms[0] : 0;
    }

    quint64 heldModifierFlags() const
    {
        quint64 flags = 0;
        // X keycodes start at 8. Flags are rebuilt from the held keys each time, so releasing one
        // Shift while the other is down keeps the shift flag.
        for (quint32 code = 8; code < held.size(); ++code) {
            if (held.test(code))
                flags |= KeySyms::modifierFlag(firstLevelKeysym(code));
        }
        return flags;
    }
};

GlobalKeyMonitor::GlobalKeyMonitor(QObject* parent) : QObject(parent), m_state(std::make_unique<State>()) {}

GlobalKeyMonitor::~GlobalKeyMonitor() = default;

bool GlobalKeyMonitor::isListening() const
{
    return m_state->listening;
}

bool GlobalKeyMonitor::start()
{
    State& s = *m_state;
    if (s.listening)
        return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    s.connection = xcb_connect(nullptr, nullptr);
    if (!s.connection || xcb_connection_has_error(s.connection))
        return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(s.connection, &xcb_input_id);
    if (!ext || !ext->present)
        return false;
    s.xinputOpcode = ext->major_opcode;
    xcb_input_xi_query_version_reply_t* version
        = xcb_input_xi_query_version_reply(s.connection, xcb_input_xi_query_version(s.connection, 2, 0), nullptr);
    const bool twoOrLater = version && version->major_version >= 2;
    free(version);
    if (!twoOrLater)
        return false;

    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(s.connection)).data;
    // The request expects the mask words directly behind the header; the 1 in the header counts
    // those 32-bit words.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_generic_error_t* error
        = xcb_request_check(s.connection, xcb_input_xi_select_events_checked(s.connection, screen->root, 1,
                                                                             &selection.head));
    if (error) {
        free(error);
        return false;
    }

    s.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // A failure from here on is not fatal: `keymap` stays null and listening goes on.
    if (s.context && xkb_x11_setup_xkb_extension(s.connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                                 XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                                 nullptr, nullptr, nullptr, nullptr)) {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(s.connection);
        if (device >= 0)
            s.keymap = xkb_x11_keymap_new_from_device(s.context, s.connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }

    s.notifier = new QSocketNotifier(xcb_get_file_descriptor(s.connection), QSocketNotifier::Read);
    connect(s.notifier, &QSocketNotifier::activated, this, &GlobalKeyMonitor::readEvents);
    s.listening = true;
    // Replies read above may have queued events already.
    readEvents();
    return true;
}

void GlobalKeyMonitor::readEvents()
{
    State& s = *m_state;
    while (xcb_generic_event_t* event = xcb_poll_for_event(s.connection)) {
        // The 0x7f mask drops the bit that marks events sent by another client. The extension
        // opcode is compared because other extensions use generic events too.
        const bool isXInput = (event->response_type & 0x7f) == XCB_GE_GENERIC
            && reinterpret_cast<xcb_ge_generic_event_t*>(event)->extension == s.xinputOpcode;
        if (isXInput) {
            const auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
            if ((raw->event_type == XCB_INPUT_RAW_KEY_PRESS || raw->event_type == XCB_INPUT_RAW_KEY_RELEASE)
                && raw->detail < s.held.size()) {
                ShortcutKeyEvent e;
                e.keyCode = quint16(raw->detail);
                e.keysym = s.firstLevelKeysym(raw->detail);
                e.pressed = raw->event_type == XCB_INPUT_RAW_KEY_PRESS;
                // Read before `held` is updated: a press of a key already down is a repeat. The
                // flags are computed after the update, so pressing Shift reports shift in its own
                // event.
                e.isAutoRepeat = e.pressed && s.held.test(raw->detail);
                s.held.set(raw->detail, e.pressed);
                e.modifiers = s.heldModifierFlags();
                e.time = raw->time;
                Q_EMIT keyEvent(e);
            }
        }
        free(event);
    }
}

} // namespace pinwharf
