#pragma once

#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// The quick-capture shortcut: a double tap of the right Ctrl key, or a key combination.
struct QuickCaptureShortcut {
    /// The stored text of the double tap.
    static inline const QString kDoubleTapValue = QStringLiteral("right-command-double-tap");

    bool isKeyCombination = false;
    /// The X keycode of the key.
    quint16 keyCode = 0;
    /// Modifier flags as stored, not masked.
    quint64 modifiers = 0;
    /// The key's text for display, never empty.
    QString keyLabel;

    [[nodiscard]] static QuickCaptureShortcut doubleTap() { return {}; }
    [[nodiscard]] static QuickCaptureShortcut keyCombination(quint16 keyCode, quint64 modifiers, QString label)
    {
        return {true, keyCode, modifiers, std::move(label)};
    }

    /// Strict: anything but a well-formed "key:<code>:<flags>:<Base64 label>" reads as the double tap.
    [[nodiscard]] static QuickCaptureShortcut parse(const std::optional<QString>& text);
    [[nodiscard]] QString storageValue() const;
    /// "右 Ctrl × 2", or the modifier names followed by the label ("Ctrl+Shift+K").
    [[nodiscard]] QString displayText() const;
    /// "Ctrl+", "Alt+", "Shift+", "Meta+" for the flags set, in that order.
    [[nodiscard]] static QString formatModifiers(quint64 modifiers);
    /// The label of a key: its symbol or name, else its unshifted character upper-cased, else "Key <code>".
    [[nodiscard]] static QString labelForKey(quint16 keyCode, quint32 keysym);

    friend bool operator==(const QuickCaptureShortcut& a, const QuickCaptureShortcut& b)
    {
        if (a.isKeyCombination != b.isKeyCombination)
            return false;
        return !a.isKeyCombination
            || (a.keyCode == b.keyCode && a.modifiers == b.modifiers && a.keyLabel == b.keyLabel);
    }
};

} // namespace pinwharf
