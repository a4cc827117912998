/*
 * Converts a capture shortcut between its stored text, its fields and the text shown to the user.
 * A shortcut is either the double tap or a key combination with a key code, modifier bits and a
 * label. `parse` and `storageValue` are inverses for valid combinations, and anything `parse`
 * cannot read in full becomes the double tap. `labelForKey` makes the label from a key symbol; it
 * is stored with the shortcut, so displaying it needs no keyboard lookup.
 */
#include "capture/QuickCaptureShortcut.h"

#include "platform/AppLanguage.h"
#include "platform/GlobalKeyMonitor.h"

#include <QtCore/QStringDecoder>

#include <algorithm>

namespace pinwharf {

// Reads "key:<code>:<modifiers>:<label in base64>". For example "key:45:4:Sw==" gives code 45,
// modifier bits 4 and the label "K".
QuickCaptureShortcut QuickCaptureShortcut::parse(const std::optional<QString>& text)
{
    if (!text || !text->startsWith(QLatin1String("key:")))
        return doubleTap();
    const QStringList pieces = text->split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (pieces.size() != 4)
        return doubleTap();
    // Qt's number parsing would also accept a leading '+' or spaces, so the pieces are limited to
    // the digits 0 to 9 first.
    const auto isDecimal = [](const QString& s) {
        return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (!isDecimal(pieces[1]) || !isDecimal(pieces[2]))
        return doubleTap();
    bool codeOk = false;
    const uint code = pieces[1].toUInt(&codeOk);
    bool flagsOk = false;
    const qulonglong flags = pieces[2].toULongLong(&flagsOk);
    // The code must fit the 16-bit field: 65535 passes, while 65536 would be cut to 0 by the cast
    // below.
    if (!codeOk || code > 0xFFFF || !flagsOk)
        return doubleTap();
    const auto decoded = QByteArray::fromBase64Encoding(pieces[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return doubleTap();
    // Stateless, because no further bytes will follow; otherwise a character cut off at the end
    // would be held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString label = utf8.decode(decoded.decoded);
    if (utf8.hasError() || label.isEmpty())
        return doubleTap();
    return keyCombination(quint16(code), flags, label);
}

QString QuickCaptureShortcut::storageValue() const
{
    if (!isKeyCombination)
        return kDoubleTapValue;
    // Base64 has no ':' in its alphabet, so even a label of ":" leaves exactly the four pieces
    // that `parse` expects.
    return QStringLiteral("key:%1:%2:%3")
        .arg(keyCode)
        .arg(modifiers)
        .arg(QString::fromLatin1(keyLabel.toUtf8().toBase64()));
}

QString QuickCaptureShortcut::formatModifiers(quint64 modifiers)
{
    // The order is fixed and each name brings its own '+', so the key label can be appended
    // directly: Ctrl and Shift with "K" give "Ctrl+Shift+K".
    QString text;
    if (modifiers & KeyModifierFlags::ctrl)
        text += QStringLiteral("Ctrl+");
    if (modifiers & KeyModifierFlags::alt)
        text += QStringLiteral("Alt+");
    if (modifiers & KeyModifierFlags::shift)
        text += QStringLiteral("Shift+");
    if (modifiers & KeyModifierFlags::meta)
        text += QStringLiteral("Meta+");
    return text;
}

QString QuickCaptureShortcut::displayText() const
{
    if (!isKeyCombination)
        return L(QStringLiteral("右 Ctrl × 2"));
    return formatModifiers(modifiers) + keyLabel;
}

QString QuickCaptureShortcut::labelForKey(quint16 keyCode, quint32 keysym)
{
    using namespace KeySyms;
    switch (keysym) {
    case returnKey:
    case kpEnter:
        return QStringLiteral("↩");
    case tab:
        return QStringLiteral("⇥");
    case space:
        return QStringLiteral("Space");
    case backSpace:
        return QStringLiteral("⌫");
    case escape:
        return QStringLiteral("Esc");
    case home:
        return QStringLiteral("Home");
    case prior:
        return QStringLiteral("Page Up");
    case deleteKey:
        return QStringLiteral("⌦");
    case end:
        return QStringLiteral("End");
    case next:
        return QStringLiteral("Page Down");
    case left:
        return QStringLiteral("←");
    case right:
        return QStringLiteral("→");
    case down:
        return QStringLiteral("↓");
    case up:
        return QStringLiteral("↑");
    default:
        break;
    }
    // Latin-1 keysyms are their code points; 0x01000000 + code point is the Unicode range.
    char32_t codePoint = 0;
    // The gap from 0x7f to 0x9f holds control characters and is left out. Keysym 0x61 gives "A";
    // 0x01000436 becomes U+0436 and gives "Ж".
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        codePoint = keysym;
    else if (keysym >= 0x01000100 && keysym <= 0x0110FFFF)
        codePoint = keysym - 0x01000000;
    if (codePoint != 0) {
        const QString text = QString::fromUcs4(&codePoint, 1).trimmed().toUpper();
        // A no-break space (0xa0) is trimmed to nothing and falls through to the numbered label.
        if (!text.isEmpty())
            return text;
    }
    // Keys without a name or printable character are still told apart by their code, as in "Key
    // 200".
    return QStringLiteral("Key %1").arg(keyCode);
}

} // namespace pinwharf
