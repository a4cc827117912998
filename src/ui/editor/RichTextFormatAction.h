#pragma once

#include <QtCore/QUuid>

namespace pinwharf {

enum class RichTextFormatAction {
    title,
    body,
    quote,
    bold,
    italic,
    underline,
    strikethrough,
    bulletList,
    numberedList,
    checklist,
    indent,
    outdent,
    decreaseFontSize,
    increaseFontSize,
};

/// One request to format: the editor applies each `id` once, so the same action twice needs two ids.
struct RichTextFormatCommand {
    QUuid id = QUuid::createUuid();
    RichTextFormatAction action = RichTextFormatAction::body;
    friend bool operator==(const RichTextFormatCommand&, const RichTextFormatCommand&) = default;
};

} // namespace pinwharf
