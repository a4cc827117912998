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

} // namespace pinwharf
