#pragma once

#include "model/RawEnum.h"
#include "platform/richtext/AttributedText.h"

#include <expected>
#include <optional>

namespace pinwharf {

/// Why an agent's change of a note body was refused; reported by its raw value (the case name).
enum class AgentRichTextPatchError { unknownPatchKind, emptyAppend, replacementNotExplicitlyPermitted };

template <>
struct RawEnumTable<AgentRichTextPatchError> {
    static constexpr std::array<RawCase<AgentRichTextPatchError>, 3> cases{{
        {AgentRichTextPatchError::unknownPatchKind, u"unknownPatchKind"},
        {AgentRichTextPatchError::emptyAppend, u"emptyAppend"},
        {AgentRichTextPatchError::replacementNotExplicitlyPermitted, u"replacementNotExplicitlyPermitted"},
    }};
};

/// An agent sees only plain text, so it may change a rich body only by leaving it alone, appending plain text
/// (trimmed, after one "\n" when the body has text) or, when explicitly permitted, replacing it whole. Added
/// text carries no attributes; the existing runs stay exactly as they were.
[[nodiscard]] std::expected<AttributedText, AgentRichTextPatchError>
applyAgentRichTextPatch(const AttributedText& body, const QString& kind, const std::optional<QString>& text,
                        std::optional<bool> permitsRichTextReplacement);

} // namespace pinwharf
