#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// The CJK face that follows the interface font for Chinese, Japanese and Korean text, chosen by the app
/// language ("Noto Sans CJK SC" for Simplified Chinese, "… TC", "… JP", "… KR" for the others).
[[nodiscard]] QString designCJKFamily();

/// Makes the application font name the face it resolves to, then `designCJKFamily`. The desktop's own
/// fallback for CJK text may be a face without a bold, so bold titles mixing Latin and Chinese came out
/// half bold. Call once, after the QApplication exists; `designFont` follows the application font.
void installDesignFontFamilies();

/// Opens, on the calling thread, the faces the interface draws with: the application font's family and the
/// CJK one, regular and bold. Text is measured and drawn on the GUI thread, and each thread opens its own
/// faces on first use; the app's start does this in a turn of its own instead of in the first window's.
void preloadDesignFonts();

} // namespace pinwharf
