#pragma once

#include "platform/richtext/AttributedText.h"

#include <QtCore/QByteArray>

namespace pinwharf {

/// Writes `text` as an RTF document in the Cocoa dialect ("{\rtf1\ansi\ansicpg1252\cocoartf…" with font and
/// colour tables; non-ASCII as "\uc0\uN"; links as HYPERLINK fields). Total: every AttributedText gives a
/// complete document, an empty one included. Attributes the text does not set (default font, size or
/// colour) are not written, so `readRtf` gives them back unset. Sizes are kept to half points and indents to
/// twips (1/20 point), RTF's own units. Thread-safe.
[[nodiscard]] QByteArray writeRtf(const AttributedText& text);

} // namespace pinwharf
