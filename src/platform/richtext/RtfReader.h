#pragma once

#include "platform/richtext/AttributedText.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <array>
#include <bitset>
#include <expected>

namespace pinwharf {

/// Why RTF bytes could not be read.
struct RtfError {
    enum Code {
        /// The bytes do not start an RTF document ("{\rtf").
        notRichText,
    };
    Code code = notRichText;

    /// The user-facing text, in the chosen app language.
    [[nodiscard]] QString description() const;
    friend bool operator==(const RtfError&, const RtfError&) = default;
};

/// Reads an RTF document: the Cocoa dialect and the generic RTF of Word, WordPad, LibreOffice and pandoc.
/// Pictures, objects and attachments each become one U+FFFC; paragraphs end with "\n", `\line` gives
/// U+2028, `\tab` a tab. Malformed bytes give what could be read (never a crash); only bytes that are not
/// RTF at all are an error. Thread-safe.
[[nodiscard]] std::expected<AttributedText, RtfError> readRtf(const QByteArray& rtf);

/// The string that `readRtf` would give, without building attribute runs (the path for search, snapshots
/// and signatures). Same errors as `readRtf`.
[[nodiscard]] std::expected<QString, RtfError> readRtfPlainText(const QByteArray& rtf);

/// UTF-16 units, one bit each.
using Utf16UnitSet = std::bitset<0x10000>;

/// A quick test of RTF bytes for some UTF-16 units: whether the text `readRtfPlainText` gives may hold one of
/// them, false only when it cannot. It scans the bytes for "\uN" escapes, far cheaper than reading them; text
/// from a code page ("\'hh" or raw bytes over 0x7F), and units that plain text or control words spell, always
/// count as possible. Thread-safe.
class RtfUnitScan {
public:
    explicit RtfUnitScan(const Utf16UnitSet& units);
    [[nodiscard]] bool mayHoldAny(QByteArrayView rtf) const;

private:
    Utf16UnitSet m_units;
    /// A unit of the set can come from elsewhere than an escape: every text may hold one.
    bool m_always = false;
    /// The first digits of the parameters that give a unit of the set, after "\u" and after "\u-".
    std::array<bool, 10> m_firstDigits{};
    std::array<bool, 10> m_firstNegativeDigits{};
};

} // namespace pinwharf
