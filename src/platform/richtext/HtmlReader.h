#pragma once

#include "platform/richtext/AttributedText.h"

#include <QtCore/QByteArray>

namespace pinwharf {

/// Reads an HTML document given as UTF-8 (a leading byte-order mark is dropped, malformed bytes become
/// U+FFFD) into attributed text with its basic formatting: bold, italic, underline, strikethrough, text
/// colour, monospaced code, headings (bold, larger), links (http, https and mailto only), paragraphs,
/// lists ("• " and "1. " prefixes, indented), block quotes (indented), table rows (cells split by tabs) and
/// preformatted text. Blocks end with "\n" and <br> gives U+2028, as in the RTF reader.
///
/// Nothing is ever loaded or run: images, style sheets, scripts, frames, objects and media are left out,
/// and so is text hidden with "display:none". The tokenizer is tolerant like a browser's: any bytes give
/// some text, unclosed and misnested tags included. Thread-safe.
///   "<p>见 <b>三点</b></p><p><a href=\"https://a.org\">链接</a></p>" → "见 三点\n链接\n" with "三点" bold and
///   "链接" linked to "https://a.org".
[[nodiscard]] AttributedText readHtml(const QByteArray& html);

} // namespace pinwharf
