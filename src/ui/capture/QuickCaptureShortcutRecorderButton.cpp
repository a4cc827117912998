/*
 * Records a key combination on a push button, as a small state machine around m_recording.
 * beginRecording() pauses the global shortcut and takes the focus; key presses then either cancel,
 * are ignored, are refused with a beep, or are stored and reported through onShortcutChange.
 * Success, Escape and loss of focus all leave through endRecording(), which resumes the shortcut
 * and restores the label. bound() connects such a button to a stored setting in both directions.
 */
#include "ui/capture/QuickCaptureShortcutRecorderButton.h"

#include "capture/QuickCaptureShortcutController.h"
#include "platform/AppLanguage.h"
#include "platform/GlobalKeyMonitor.h"
#include "platform/UserDefaults.h"
#include "ui/design/AppShortcuts.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>

namespace pinwharf {

namespace {

// Translates Qt's modifiers into the flag bits that the shortcut type stores. Other modifiers,
// such as the keypad one, are dropped.
quint64 recorderModifierFlags(Qt::KeyboardModifiers mods)
{
    quint64 flags = 0;
    if (mods & Qt::ShiftModifier)
        flags |= KeyModifierFlags::shift;
    if (mods & Qt::ControlModifier)
        flags |= KeyModifierFlags::ctrl;
    if (mods & Qt::AltModifier)
        flags |= KeyModifierFlags::alt;
    if (mods & Qt::MetaModifier)
        flags |= KeyModifierFlags::meta;
    return flags;
}

QString recorderKeyLabel(const QKeyEvent& event)
{
    // The native key symbol is preferred, so the label comes from the same function that names
    // keys for the shortcut type.
    if (event.nativeVirtualKey() != 0)
        return QuickCaptureShortcut::labelForKey(quint16(event.nativeScanCode()), event.nativeVirtualKey());
    // Without a keysym (another platform): Qt's own name of the key.
    const QString name = QKeySequence(event.key()).toString(QKeySequence::PortableText).trimmed().toUpper();
    return name.isEmpty() ? QStringLiteral("Key %1").arg(event.nativeScanCode()) : name;
}

/// Whether the app already answers to `keys`, on any page, shown or not, or in a window (a menu item or a key
/// of its own): both would want it.
bool isUsedByTheApp(QKeyCombination keys)
{
    const QKeySequence wanted(keys);
    // Checked apart from the windows below, since a page's shortcut need not exist as an object at
    // this moment.
    if (AppShortcuts::all().contains(wanted))
        return true;
    // Includes hidden windows, and the child search goes through the whole tree below each one.
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        for (const QAction* action : window->findChildren<QAction*>())
            if (action->shortcuts().contains(wanted))
                return true;
        for (const QShortcut* shortcut : window->findChildren<QShortcut*>())
            if (shortcut->keys().contains(wanted))
                return true;
    }
    return false;
}

} // namespace

QuickCaptureShortcutRecorderButton::QuickCaptureShortcutRecorderButton(QuickCaptureShortcutController* controller,
                                                                       QWidget* parent)
    : QPushButton(parent)
    , beep(&QApplication::beep)
    , m_controller(controller)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacSmallSize);
    retranslate();
    connect(this, &QPushButton::clicked, this, &QuickCaptureShortcutRecorderButton::beginRecording);
}

QuickCaptureShortcutRecorderButton* QuickCaptureShortcutRecorderButton::bound(UserDefaults& defaults,
                                                                             QuickCaptureShortcutController* controller,
                                                                             QWidget* parent)
{
    auto* button = new QuickCaptureShortcutRecorderButton(controller, parent);
    const QString key = QuickCaptureShortcutController::kShortcutKey;
    // The lambda keeps a reference to `defaults`, as does the writer below, so the settings object
    // must outlive the button's use of them.
    auto reload = [button, &defaults, key] { button->setShortcut(QuickCaptureShortcut::parse(defaults.stringValue(key))); };
    reload();
    // With the button as context the connection ends when the button is destroyed. If the signal
    // comes back during a recording's own write, setShortcut() stores the value and leaves the
    // label to endRecording().
    connect(&defaults, &UserDefaults::valueChanged, button, [reload, key](const QString& changed) {
        if (changed == key)
            reload();
    });
    button->onShortcutChange = [&defaults, key](const QuickCaptureShortcut& shortcut) {
        defaults.setValue(key, shortcut.storageValue());
    };
    return button;
}

QuickCaptureShortcutController& QuickCaptureShortcutRecorderButton::controller() const
{
    // The pointer also turns null when the given controller is destroyed, and the shared one is
    // used from then on.
    return m_controller ? *m_controller : QuickCaptureShortcutController::shared();
}

void QuickCaptureShortcutRecorderButton::setShortcut(const QuickCaptureShortcut& shortcut)
{
    m_shortcut = shortcut;
    // While recording, the prompt stays on the button; endRecording() shows the new value later.
    if (!m_recording) {
        setText(m_shortcut.displayText());
        adjustSize();
    }
}

void QuickCaptureShortcutRecorderButton::beginRecording()
{
    m_recording = true;
    setText(L(QStringLiteral("录制中…")));
    controller().setRecordingShortcut(true);
    // Key presses arrive here only with the focus, and losing it is what cancels the recording.
    // Asking for it matters when code, not a click, starts the recording.
    setFocus(Qt::OtherFocusReason);
}

void QuickCaptureShortcutRecorderButton::endRecording()
{
    m_recording = false;
    controller().setRecordingShortcut(false);
    // After a cancel this is the old combination, because keyPressEvent() replaces m_shortcut only
    // once a key has been accepted.
    setText(m_shortcut.displayText());
    adjustSize();
}

void QuickCaptureShortcutRecorderButton::retranslate()
{
    setToolTip(L(QStringLiteral("录制快捷键")));
    setAccessibleName(L(QStringLiteral("快捷输入快捷键")));
    setText(m_recording ? L(QStringLiteral("录制中…")) : m_shortcut.displayText());
}

void QuickCaptureShortcutRecorderButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        adjustSize();
    }
}

bool QuickCaptureShortcutRecorderButton::event(QEvent* event)
{
    // Accepting the override keeps window shortcuts (Ctrl+W, Ctrl+K) from firing; the key comes here instead.
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QPushButton::event(event);
}

void QuickCaptureShortcutRecorderButton::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // Every key is consumed while recording, even a refused one, so that none travels on to the
    // parent widget.
    event->accept();
    // Tested before the modifiers are looked at, so Escape cancels with or without Ctrl, Alt or
    // Meta held.
    if (event->key() == Qt::Key_Escape || event->nativeVirtualKey() == KeySyms::escape) {
        endRecording();
        return;
    }
    // A modifier key on its own is not a combination yet: wait for the key it goes with.
    if (KeySyms::isModifier(event->nativeVirtualKey())
        || (event->nativeVirtualKey() == 0
            && (event->key() == Qt::Key_Control || event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt
                || event->key() == Qt::Key_Meta)))
        return;
    const quint64 flags = recorderModifierFlags(event->modifiers());
    // Keeps only the four real modifiers: a leftover keypad flag would make the combination differ
    // from the app's own key sequences and hide a clash.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Shift alone does not count: Shift+A leaves the masked flags at 0 and is refused, while
    // Ctrl+Shift+A goes on to the clash test. After a refusal the recording continues, so another
    // key can be tried.
    if ((flags & (KeyModifierFlags::ctrl | KeyModifierFlags::alt | KeyModifierFlags::meta)) == 0
        || isUsedByTheApp(QKeyCombination(held, Qt::Key(event->key())))) {
        if (beep)
            beep();
        return;
    }
    // Stored before the callback runs, so a listener that reads shortcut() already sees the new
    // combination.
    m_shortcut = QuickCaptureShortcut::keyCombination(quint16(event->nativeScanCode()), flags & KeyModifierFlags::mask,
                                                      recorderKeyLabel(*event));
    if (onShortcutChange)
        onShortcutChange(m_shortcut);
    endRecording();
}

void QuickCaptureShortcutRecorderButton::focusOutEvent(QFocusEvent* event)
{
    // Without this the global shortcut would stay paused after the user clicked elsewhere.
    if (m_recording)
        endRecording();
    QPushButton::focusOutEvent(event);
}

} // namespace pinwharf
