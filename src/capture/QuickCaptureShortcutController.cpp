/*
 * Turns key events into toggles of the quick-capture panel. The application's own keys arrive
 * through an event filter and count while it is active; the display's raw keys count while it is
 * not. Both routes end in handleEvent, which either compares the key with the stored combination
 * or feeds a small state machine that times two taps of the right Ctrl key. Nothing is listened to
 * until start installs the sources.
 */
#include "capture/QuickCaptureShortcutController.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>

namespace pinwharf {

namespace {

/// The application's own key events, while it is active: a matched combination is consumed.
class ShortcutLocalKeyFilter : public QObject {
public:
    ShortcutLocalKeyFilter(QuickCaptureShortcutController::LocalHandlers handlers, QObject* parent)
        : QObject(parent)
        , m_handlers(std::move(handlers))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            // Asked of the focused object before a window or page shortcut may take the key: the recorded
            // combination is claimed, so the key press comes through to be consumed below.
            const auto* key = static_cast<QKeyEvent*>(event);
            if (KeySyms::isModifier(key->nativeVirtualKey()) || !m_handlers.claims(fromKey(*key, true)))
                return false;
            event->accept();
            return true;
        }
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        // Each event reaches the filter once per receiver in its propagation: count it at the window only.
        if (!watched->isWindowType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool pressed = event->type() == QEvent::KeyPress;
        if (!KeySyms::isModifier(key->nativeVirtualKey()))
            return m_handlers.handle(fromKey(*key, pressed));
        // Qt's modifiers() cannot be relied on for a modifier key's own event, so the flags are
        // rebuilt from the keys held. The table changes first: right Ctrl going down alone gives
        // ctrl, its release gives 0.
        ShortcutKeyEvent e = fromKey(*key, pressed);
        e.modifiers = 0;
        if (e.pressed)
            m_heldModifiers.insert(e.keyCode, e.keysym);
        else
            m_heldModifiers.remove(e.keyCode);
        for (quint32 sym : std::as_const(m_heldModifiers))
            e.modifiers |= KeySyms::modifierFlag(sym);
        return m_handlers.handle(e);
    }

private:
    static ShortcutKeyEvent fromKey(const QKeyEvent& key, bool pressed)
    {
        ShortcutKeyEvent e;
        e.keyCode = quint16(key.nativeScanCode());
        e.keysym = key.nativeVirtualKey();
        e.pressed = pressed;
        e.isAutoRepeat = key.isAutoRepeat();
        const Qt::KeyboardModifiers mods = key.modifiers();
        if (mods & Qt::ShiftModifier)
            e.modifiers |= KeyModifierFlags::shift;
        if (mods & Qt::ControlModifier)
            e.modifiers |= KeyModifierFlags::ctrl;
        if (mods & Qt::AltModifier)
            e.modifiers |= KeyModifierFlags::alt;
        if (mods & Qt::MetaModifier)
            e.modifiers |= KeyModifierFlags::meta;
        return e;
    }

    QuickCaptureShortcutController::LocalHandlers m_handlers;
    // Keysym by keycode. Left and right Ctrl are separate entries, so releasing one while the
    // other is held keeps the ctrl flag.
    QHash<quint16, quint32> m_heldModifiers;
};

} // namespace

KeySessionFacts KeySessionFacts::current(bool rawKeysAccepted)
{
    KeySessionFacts facts;
    facts.platformName = QGuiApplication::platformName();
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    facts.waylandDisplaySet = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    facts.rawKeysAccepted = rawKeysAccepted;
    return facts;
}

// The Wayland test outweighs accepted raw keys: platform xcb with WAYLAND_DISPLAY set gives denied
// even when rawKeysAccepted is true.
QuickCaptureInputMonitoringState KeySessionFacts::inputMonitoringState() const
{
    // Under XWayland, XInput2 sees only the keys of X clients.
    if (platformName.startsWith(QLatin1String("wayland")) || sessionType == QLatin1String("wayland")
        || waylandDisplaySet)
        return QuickCaptureInputMonitoringState::denied;
    return rawKeysAccepted ? QuickCaptureInputMonitoringState::granted : QuickCaptureInputMonitoringState::unknown;
}

QuickCaptureShortcutController::QuickCaptureShortcutController(UserDefaults& defaults, Clock& clock, Sources sources,
                                                               QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_sources(std::move(sources))
{
    refreshInputMonitoringState();
}

QuickCaptureShortcutController::~QuickCaptureShortcutController() = default;

std::unique_ptr<QuickCaptureShortcutController> QuickCaptureShortcutController::forApplication(UserDefaults& defaults,
                                                                                          Clock& clock)
{
    // Has no owner until setParent below. The filter becomes a child of the monitor, so both go
    // with the controller.
    auto* monitor = new GlobalKeyMonitor;
    Sources sources;
    sources.installLocal = [monitor](LocalHandlers handlers) {
        qApp->installEventFilter(new ShortcutLocalKeyFilter(std::move(handlers), monitor));
    };
    sources.installGlobal = [monitor](std::function<void(const ShortcutKeyEvent&)> handler) {
        // Connected before start(), so the first event already has a receiver. Queued delivery
        // runs the handler from the event loop, not inside the emitter.
        QObject::connect(monitor, &GlobalKeyMonitor::keyEvent, monitor, std::move(handler), Qt::QueuedConnection);
        return monitor->start();
    };
    sources.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    sources.sessionFacts = &KeySessionFacts::current;
    auto controller = std::make_unique<QuickCaptureShortcutController>(defaults, clock, std::move(sources));
    monitor->setParent(controller.get());
    return controller;
}

QuickCaptureShortcutController& QuickCaptureShortcutController::shared()
{
    // Kept for the life of the process, like its monitors; made on the GUI thread by its first reader.
    static QuickCaptureShortcutController* controller = [] {
        auto made = forApplication(UserDefaults::standard(), Clock::shared()).release();
        made->setParent(qApp);
        return made;
    }();
    return *controller;
}

void QuickCaptureShortcutController::start(std::weak_ptr<QuickCapturePanelHost> host)
{
    m_host = std::move(host);
    loadPreferences();
    // A later call still replaces the host and rereads the preferences. Installing twice would
    // deliver each key twice, and handleModifierChange would take the doubled press for a release.
    if (m_installed)
        return;
    m_installed = true;
    // The sources may call the handlers after the controller has gone; the guarded pointer then
    // turns those calls into no-ops.
    QPointer<QuickCaptureShortcutController> self(this);
    if (m_sources.installLocal)
        m_sources.installLocal({.handle = [self](const ShortcutKeyEvent& e) { return self && self->handleLocal(e); },
                                .claims = [self](const ShortcutKeyEvent& e) { return self && self->claimsLocal(e); }});
    if (m_sources.installGlobal)
        m_rawKeysAccepted = m_sources.installGlobal([self](const ShortcutKeyEvent& e) {
            if (self)
                self->handleGlobal(e);
        });
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this] { loadPreferences(); });
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                refreshInputMonitoringState();
        });
    }
    // Comes after installGlobal, whose answer it passes on, and before the request, which acts on
    // an unknown state only.
    refreshInputMonitoringState();
    requestInputMonitoringIfNeeded();
}

void QuickCaptureShortcutController::loadPreferences()
{
    m_shortcut = QuickCaptureShortcut::parse(m_defaults.stringValue(kShortcutKey));
    m_enabled = m_defaults.boolValue(kEnabledKey).value_or(true);
    resetTapTracking();
}

void QuickCaptureShortcutController::refreshInputMonitoringState()
{
    const KeySessionFacts facts
        = m_sources.sessionFacts ? m_sources.sessionFacts(m_rawKeysAccepted) : KeySessionFacts{};
    const QuickCaptureInputMonitoringState state = facts.inputMonitoringState();
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT inputMonitoringStateChanged();
}

void QuickCaptureShortcutController::requestInputMonitoringIfNeeded()
{
    if (!m_enabled || m_state != QuickCaptureInputMonitoringState::unknown
        || m_defaults.boolValue(kRequestedKey).value_or(false))
        return;
    requestInputMonitoring();
}

void QuickCaptureShortcutController::requestInputMonitoring()
{
    m_defaults.setValue(kRequestedKey, true);
    refreshInputMonitoringState();
}

// handleEvent ignores keys while recording, so a modifier held at the start could be released
// unseen and linger in the pressed set. Nothing is tracked meanwhile, so the end needs no reset.
void QuickCaptureShortcutController::setRecordingShortcut(bool recording)
{
    m_recording = recording;
    if (recording)
        resetTapTracking();
}

void QuickCaptureShortcutController::resetTapTracking()
{
    m_pressedModifierKeys.clear();
    m_rightCtrlPressEligible = false;
    m_lastTap.reset();
}

// Unlike resetTapTracking, keeps m_pressedModifierKeys: those keys are still down and their
// releases have yet to be matched.
void QuickCaptureShortcutController::cancelTap()
{
    m_rightCtrlPressEligible = false;
    m_lastTap.reset();
}

bool QuickCaptureShortcutController::handleLocal(const ShortcutKeyEvent& event)
{
    // The application's own windows also produce raw events: each source counts only in its own state.
    if (m_sources.isApplicationActive && !m_sources.isApplicationActive())
        return false;
    const bool consumed = handleEvent(event);
    ++m_handledCount;
    Q_EMIT eventHandled();
    return consumed;
}

void QuickCaptureShortcutController::handleGlobal(const ShortcutKeyEvent& event)
{
    if (!m_sources.isApplicationActive || !m_sources.isApplicationActive())
        handleEvent(event);
    ++m_handledCount;
    Q_EMIT eventHandled();
}

// The flags must be equal, not merely included: with Ctrl+K stored, Ctrl+Shift+K does not match.
// Auto-repeat is not tested here, so claimsLocal also claims the repeats of a held combination.
bool QuickCaptureShortcutController::matchesCombination(const ShortcutKeyEvent& event) const
{
    return m_enabled && !m_recording && m_shortcut.isKeyCombination && !event.isModifierChange() && event.pressed
           && event.keyCode == m_shortcut.keyCode && (event.modifiers & KeyModifierFlags::mask) == m_shortcut.modifiers;
}

bool QuickCaptureShortcutController::claimsLocal(const ShortcutKeyEvent& event) const
{
    if (m_sources.isApplicationActive && !m_sources.isApplicationActive())
        return false;
    return matchesCombination(event);
}

bool QuickCaptureShortcutController::handleEvent(const ShortcutKeyEvent& event)
{
    if (!m_enabled || m_recording)
        return false;
    const bool isModifierChange = event.isModifierChange();
    if (m_shortcut.isKeyCombination) {
        // Repeats are dropped, or holding the combination would show and hide the panel in turn.
        if (event.isAutoRepeat || !matchesCombination(event))
            return false;
        togglePanel(event.time);
        return true;
    }
    // Another key going down spoils the tap: in Ctrl+C, the C clears the eligibility, so the
    // release of Ctrl counts for nothing. The result is false even when a tap toggled the panel,
    // so double-tap mode consumes no key.
    if (isModifierChange)
        handleModifierChange(event);
    else if (event.pressed)
        cancelTap();
    return false;
}

// A tap is right Ctrl going down and up alone. The press makes it eligible and the release hands
// it to trackTap; any other modifier change, such as Shift in between, also discards the earlier
// tap.
void QuickCaptureShortcutController::handleModifierChange(const ShortcutKeyEvent& event)
{
    const quint16 code = event.keyCode;
    const bool isRightCtrl = event.keysym == KeySyms::controlR;
    // A code already in the set counts as released, whatever event.pressed says.
    if (m_pressedModifierKeys.contains(code)) {
        m_pressedModifierKeys.remove(code);
        if (isRightCtrl && m_rightCtrlPressEligible && m_pressedModifierKeys.isEmpty()) {
            m_rightCtrlPressEligible = false;
            trackTap(event.time);
            return;
        }
        cancelTap();
        return;
    }
    // A release of a key not seen going down (held before the app listened, or sent twice) is no press.
    if (!event.pressed) {
        cancelTap();
        return;
    }
    m_pressedModifierKeys.insert(code);
    // The set holds only keys seen going down. The flags also catch one held since before tracking
    // began: with Shift down they are ctrl and shift, so the press is not eligible.
    if (isRightCtrl && m_pressedModifierKeys.size() == 1
        && (event.modifiers & KeyModifierFlags::mask) == KeyModifierFlags::ctrl) {
        m_rightCtrlPressEligible = true;
        return;
    }
    cancelTap();
}

// Measures from release to release; `time` is only passed on to the panel. Releases at 10.0 and
// 10.4 are within 0.45 and toggle. Releases at 10.0 and 10.6 do not, but the second becomes a new
// first tap, so one at 10.9 toggles.
void QuickCaptureShortcutController::trackTap(quint32 time)
{
    const double now = m_clock.monotonic();
    if (m_lastTap && now - *m_lastTap <= kDoubleTapInterval) {
        // Cleared first, so a third quick tap starts a new pair instead of toggling again.
        resetTapTracking();
        togglePanel(time);
        return;
    }
    m_lastTap = now;
}

void QuickCaptureShortcutController::togglePanel(quint32 userTime)
{
    const std::shared_ptr<QuickCapturePanelHost> host = m_host.lock();
    if (!host)
        return;
    const QPoint point = host->cursorPosition();
    if (host->isPanelVisible()) {
        host->hidePanel();
        return;
    }
    host->showPanelAt(point, userTime);
}

} // namespace pinwharf
