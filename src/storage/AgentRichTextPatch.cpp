/*
 * Applies one agent patch to a note body and returns the new body or the reason for refusing it;
 * the body passed in is not modified.
 */
#include "storage/AgentRichTextPatch.h"

#include "storage/AgentWriteContract.h"

namespace pinwharf {

std::expected<AttributedText, AgentRichTextPatchError>
applyAgentRichTextPatch(const AttributedText& body, const QString& kind, const std::optional<QString>& text,
                        std::optional<bool> permitsRichTextReplacement)
{
    const auto patchKind = enumFromRawValue<AgentNoteContentPatchKind>(kind);
    if (!patchKind)
        return std::unexpected(AgentRichTextPatchError::unknownPatchKind);
    switch (*patchKind) {
    case AgentNoteContentPatchKind::metadataOnly:
        return body;
    case AgentNoteContentPatchKind::appendPlainText: {
        // Missing text and text of blanks alone are refused alike. Body "abc" with " hi " gives
        // "abc\nhi"; an empty body gives just "hi".
        const QString appended = text.value_or(QString()).trimmed();
        if (appended.isEmpty())
            return std::unexpected(AgentRichTextPatchError::emptyAppend);
        AttributedText result = body;
        if (!body.isEmpty())
            result.append(QStringLiteral("\n"), TextAttributes{});
        result.append(appended, TextAttributes{});
        return result;
    }
    case AgentNoteContentPatchKind::replacePlainText:
        // A permission that is not given counts as a refusal; with permission, missing text yields
        // an empty body.
        if (permitsRichTextReplacement.value_or(false))
            return AttributedText(text.value_or(QString()));
        return std::unexpected(AgentRichTextPatchError::replacementNotExplicitlyPermitted);
    }
    return std::unexpected(AgentRichTextPatchError::unknownPatchKind);
}

} // namespace pinwharf
