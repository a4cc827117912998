/*
 * Runs one table of patches through applyAgentRichTextPatch and checks either the resulting text
 * with its attributes or the error. Bodies are bold throughout while patch text comes in with
 * default attributes, so comparing character by character shows which part was kept and which was
 * added.
 */
#include "storage/AgentRichTextPatch.h"

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

TextAttributes boldText()
{
    TextAttributes a;
    a.bold = true;
    return a;
}

AttributedText formatted(const QString& text)
{
    return AttributedText(text, boldText());
}

TEST(AgentRichTextPatch, Cases)
{
    struct Case {
        const char* name;
        AttributedText body;
        const char* kind;
        std::optional<QString> text;
        // Absent and false are separate rows, and both refuse a replacement; appending and
        // metadata changes do not depend on it.
        std::optional<bool> permits;
        std::optional<QString> expected; // absent: refused
        // Read without a check whenever expected is absent, so a refused row has to name its
        // error.
        std::optional<AgentRichTextPatchError> error;
        // For "A\nB" this is 1: the A stays bold, while the inserted newline and the B are plain.
        int formattedPrefix = 0; // leading characters that keep the body's attributes
    };
    // Appended text is trimmed and set off by one newline, even after a body that already ends in
    // one, but an empty body gets no separator. Replacement text is taken as it is, and missing
    // text empties the body. Kinds are matched with their exact case.
    const Case cases[] = {
        {"append to empty body", AttributedText(), "appendPlainText", QStringLiteral("  B\n"), std::nullopt,
         QStringLiteral("B"), std::nullopt, 0},
        {"append to A", formatted(QStringLiteral("A")), "appendPlainText", QStringLiteral("B"), std::nullopt,
         QStringLiteral("A\nB"), std::nullopt, 1},
        {"append after a trailing newline", formatted(QStringLiteral("A\n")), "appendPlainText", QStringLiteral("B"),
         std::nullopt, QStringLiteral("A\n\nB"), std::nullopt, 2},
        {"blank append", formatted(QStringLiteral("A")), "appendPlainText", QStringLiteral(" \n "), std::nullopt,
         std::nullopt, AgentRichTextPatchError::emptyAppend},
        {"absent append", formatted(QStringLiteral("A")), "appendPlainText", std::nullopt, true, std::nullopt,
         AgentRichTextPatchError::emptyAppend},
        {"replace permitted keeps spaces", formatted(QStringLiteral("A")), "replacePlainText", QStringLiteral(" x "),
         true, QStringLiteral(" x "), std::nullopt, 0},
        {"replace permitted without text", formatted(QStringLiteral("A")), "replacePlainText", std::nullopt, true,
         QString(), std::nullopt, 0},
        {"replace not permitted", formatted(QStringLiteral("A")), "replacePlainText", QStringLiteral("x"), false,
         std::nullopt, AgentRichTextPatchError::replacementNotExplicitlyPermitted},
        {"replace permission absent", formatted(QStringLiteral("A")), "replacePlainText", QStringLiteral("x"),
         std::nullopt, std::nullopt, AgentRichTextPatchError::replacementNotExplicitlyPermitted},
        {"metadata only ignores text", formatted(QStringLiteral("A")), "metadataOnly", QStringLiteral("x"), true,
         QStringLiteral("A"), std::nullopt, 1},
        {"kind in the wrong case", formatted(QStringLiteral("A")), "appendplainText", QStringLiteral("x"), true,
         std::nullopt, AgentRichTextPatchError::unknownPatchKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept to show that the patch returns a new text and leaves its input alone, on refusal as
        // well.
        const AttributedText before = c.body;
        const auto result = applyAgentRichTextPatch(c.body, QString::fromLatin1(c.kind), c.text, c.permits);
        EXPECT_EQ(c.body, before);
        if (!c.expected) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
            // A refused patch holds no text, so the checks below must not touch the result.
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->string(), *c.expected);
        // Goes over the full length, so attributes spilling past the kept prefix are caught too.
        for (int i = 0; i < result->length(); ++i)
            EXPECT_EQ(result->attributesAt(i), i < c.formattedPrefix ? boldText() : TextAttributes{}) << i;
    }
}

} // namespace
} // namespace pinwharf::test
