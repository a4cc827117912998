#pragma once

#include <QtCore/QString>

#include <compare>
#include <optional>
#include <variant>
#include <vector>

namespace pinwharf {

/// Inline styles of a stretch of markdown text. `code` stands for the monospaced font on a light
/// background, which the preview draws; `link` is empty for no link.
struct MarkdownInlineStyle {
    bool emphasized = false;
    bool strong = false;
    bool code = false;
    bool strikethrough = false;
    QString link;
    friend bool operator==(const MarkdownInlineStyle&, const MarkdownInlineStyle&) = default;
};

/// A string with inline style spans; the spans cover the whole string in order, none empty, and
/// neighbours differ. Positions count UTF-16 units.
class MarkdownText {
public:
    struct Span {
        int start = 0;
        int length = 0;
        MarkdownInlineStyle style;
        friend bool operator==(const Span&, const Span&) = default;
    };

    MarkdownText() = default;
    explicit MarkdownText(const QString& text, const MarkdownInlineStyle& style = {}) { append(text, style); }

    [[nodiscard]] const QString& string() const { return m_text; }
    [[nodiscard]] bool isEmpty() const { return m_text.isEmpty(); }
    [[nodiscard]] const std::vector<Span>& spans() const { return m_spans; }

    void append(const QString& text, const MarkdownInlineStyle& style);
    void append(const MarkdownText& other);
    /// Drops the first `count` units (clamped), keeping the styles of what is left.
    void removeFirst(int count);

    friend bool operator==(const MarkdownText&, const MarkdownText&) = default;

private:
    QString m_text;
    std::vector<Span> m_spans;
};

/// A note's plain text read as markdown: a flat list of display blocks for the preview, and whether the
/// text uses markdown at all. A pure function of the text.
struct NoteMarkdownDocument {
    enum class ColumnAlignment { left, center, right };

    struct Block {
        struct Heading {
            int level = 1;
            friend bool operator==(const Heading&, const Heading&) = default;
        };
        struct Code {
            std::optional<QString> language;
            friend bool operator==(const Code&, const Code&) = default;
        };
        struct Paragraph {
            friend bool operator==(const Paragraph&, const Paragraph&) = default;
        };
        struct Divider {
            friend bool operator==(const Divider&, const Divider&) = default;
        };
        struct Table {
            friend bool operator==(const Table&, const Table&) = default;
        };
        using Kind = std::variant<Heading, Code, Paragraph, Divider, Table>;

        /// The identity of the element the block was made from; unique within one document.
        int id = 0;
        Kind kind = Paragraph{};
        MarkdownText text;
        /// "•", "3.", "☐" or "☑" before a list item; absent for anything else.
        std::optional<QString> marker;
        int indentation = 0;
        int quoteDepth = 0;
        /// Table rows, header row first, one cell per column.
        std::vector<std::vector<MarkdownText>> rows;
        std::vector<ColumnAlignment> alignments;

        friend bool operator==(const Block&, const Block&) = default;
    };

    std::vector<Block> blocks;
    bool containsMarkdown = false;

    /// Never fails: text the parser cannot read comes back as one plain paragraph.
    /// "# Hi\n\nplain" → a heading "Hi" (level 1) and a paragraph "plain", containsMarkdown true;
    /// "a\n\nb" → two paragraphs, containsMarkdown false.
    [[nodiscard]] static NoteMarkdownDocument parse(const QString& text);

    friend bool operator==(const NoteMarkdownDocument&, const NoteMarkdownDocument&) = default;
};

} // namespace pinwharf
