/*
 * Turns a note's text into a flat list of display blocks in two passes over a cmark-gfm tree. The
 * first pass walks the tree depth first and emits runs: pieces of styled text, each with a copy of
 * the block elements around it, innermost first. The second pass folds the runs into blocks in
 * document order, comparing each run only with the last block. Element ids tie the passes
 * together: neighbouring runs whose innermost element has the same id belong to one block, while
 * table runs are matched by their table's id. Before the walk, the tree's depth is checked, and a
 * tree that is missing or too deep becomes one plain paragraph.
 */
#include "notes/markdown/NoteMarkdownDocument.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <cstring>
#include <memory>
#include <mutex>

namespace pinwharf {

// Extends the last span when the style is equal, which keeps neighbouring spans different. Plain
// "ab" followed by plain "cd" gives one span of length 4; a strong "cd" gives a second span
// starting at 2.
void MarkdownText::append(const QString& text, const MarkdownInlineStyle& style)
{
    // An empty text would otherwise leave a span of length zero.
    if (text.isEmpty())
        return;
    // Must be read before the text grows, as the new span begins at the old end.
    const int start = int(m_text.size());
    m_text += text;
    if (!m_spans.empty() && m_spans.back().style == style) {
        m_spans.back().length += int(text.size());
        return;
    }
    m_spans.push_back({start, int(text.size()), style});
}

void MarkdownText::append(const MarkdownText& other)
{
    // Goes span by span through the other overload, so equal styles on both sides of the join
    // merge into one span.
    for (const Span& span : other.m_spans)
        append(other.m_text.mid(span.start, span.length), span.style);
}

// Rebuilds the text from what remains, which renumbers the spans from 0. With spans 0–3 plain and
// 3–5 strong and a count of 4, the plain one is dropped and one strong unit is left at start 0.
void MarkdownText::removeFirst(int count)
{
    // A negative count removes nothing, and one past the end empties the text.
    count = std::clamp(count, 0, int(m_text.size()));
    MarkdownText rest;
    for (const Span& span : m_spans) {
        const int from = std::max(span.start, count);
        const int end = span.start + span.length;
        // False for a span that ends at or before the cut; a span that straddles it keeps its
        // tail.
        if (from < end)
            rest.append(m_text.mid(from, end - from), span.style);
    }
    *this = std::move(rest);
}

namespace {

using Block = NoteMarkdownDocument::Block;
using Alignment = NoteMarkdownDocument::ColumnAlignment;

// One block element around a run, in the terms the block rules read.
struct Element {
    enum Type {
        paragraph, header, listItem, orderedList, unorderedList, blockQuote, codeBlock, thematicBreak,
        table, tableHeaderRow, tableRow, tableCell, other
    };
    Type type = other;
    // Number given by the walk, starting at 1; it becomes the id of the finished block.
    int id = 0;
    int level = 0;                 // header
    int ordinal = 0;               // list item
    std::optional<QString> language; // code block
    // Table: shared, as every run of the table copies its context.
    std::shared_ptr<const std::vector<Alignment>> columns;
    int column = 0;                // table cell
};

// A stretch of text with its block context (innermost first), as the block rules consume it.
struct Run {
    // The front element decides which block the text joins; the ones behind it supply list depth,
    // quote depth and kind.
    std::vector<Element> context;
    MarkdownText text;
    bool emphasized = false;
    bool strong = false;
    bool code = false;
    bool strikethrough = false;
    // Set for text inside a link even when its target was refused, so the text still counts as
    // markdown.
    bool hasLink = false;
};

// cmark may hand back null for a missing string; it reads as empty here.
QString fromUtf8(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Takes off one newline at most, so blank lines before it survive.
QString withoutFinalNewline(QString s)
{
    if (s.endsWith(QLatin1Char('\n')))
        s.chop(1);
    return s;
}

std::string_view typeName(cmark_node* node)
{
    const char* name = cmark_node_get_type_string(node);
    return name ? std::string_view(name) : std::string_view();
}

// First pass. Block nodes push an element on the stack while their content is walked, and inline
// nodes only change the style passed down. "> a **b**" gives the runs "a " and "b", both with the
// context paragraph, block quote; the second is strong.
class RunCollector {
public:
    std::vector<Run> runs;

    void walk(cmark_node* node, const MarkdownInlineStyle& style, bool inLink)
    {
        // Each visited node takes a number, inline ones too, so ids are unique but have gaps:
        // "a\n\nb" gives its paragraphs 2 and 4.
        const int id = ++m_nextId;
        const cmark_node_type type = cmark_node_get_type(node);
        switch (type) {
        case CMARK_NODE_DOCUMENT:
            children(node, style, inLink);
            return;
        case CMARK_NODE_BLOCK_QUOTE:
            scoped({Element::blockQuote, id}, node, style, inLink);
            return;
        case CMARK_NODE_LIST:
            scoped({cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? Element::orderedList
                                                                         : Element::unorderedList,
                    id},
                   node, style, inLink);
            return;
        case CMARK_NODE_ITEM: {
            Element item{Element::listItem, id};
            item.ordinal = itemOrdinal(node);
            scoped(std::move(item), node, style, inLink);
            return;
        }
        case CMARK_NODE_PARAGRAPH:
            scoped({Element::paragraph, id}, node, style, inLink);
            return;
        case CMARK_NODE_HEADING: {
            Element heading{Element::header, id};
            heading.level = cmark_node_get_heading_level(node);
            scoped(std::move(heading), node, style, inLink);
            return;
        }
        case CMARK_NODE_CODE_BLOCK: {
            Element code{Element::codeBlock, id};
            // Only the first word of the info string is the language: "cpp demo" gives "cpp". With
            // no info the language stays unset.
            const QString info = fromUtf8(cmark_node_get_fence_info(node)).trimmed();
            if (!info.isEmpty())
                code.language = info.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
            m_stack.push_back(std::move(code));
            // A code block keeps its text in the node itself, not in children. The final newline
            // stays, and a block without text emits no run, so it shows nothing.
            addRun(fromUtf8(cmark_node_get_literal(node)), style, inLink);
            m_stack.pop_back();
            return;
        }
        case CMARK_NODE_HTML_BLOCK:
            // Shown as the text it is, never interpreted.
            m_stack.push_back({Element::paragraph, id});
            addRun(withoutFinalNewline(fromUtf8(cmark_node_get_literal(node))), style, inLink);
            m_stack.pop_back();
            return;
        case CMARK_NODE_THEMATIC_BREAK:
            m_stack.push_back({Element::thematicBreak, id});
            // A divider has no text; without the kept empty run the second pass would never learn
            // of it.
            addRun(QString(), style, inLink, /*keepEmpty=*/true);
            m_stack.pop_back();
            return;
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:
            addRun(fromUtf8(cmark_node_get_literal(node)), style, inLink);
            return;
        case CMARK_NODE_SOFTBREAK:
            // A line wrapped in the source flows on as one line, with a space at the join.
            addRun(QStringLiteral(" "), style, inLink);
            return;
        case CMARK_NODE_LINEBREAK:
            // A hard break stays inside its paragraph as a line separator character.
            addRun(QString(QChar::LineSeparator), style, inLink);
            return;
        case CMARK_NODE_CODE: {
            // Styles are changed on a copy, so siblings after this node keep the outer style.
            MarkdownInlineStyle s = style;
            s.code = true;
            addRun(fromUtf8(cmark_node_get_literal(node)), s, inLink);
            return;
        }
        case CMARK_NODE_EMPH: {
            MarkdownInlineStyle s = style;
            s.emphasized = true;
            children(node, s, inLink);
            return;
        }
        case CMARK_NODE_STRONG: {
            MarkdownInlineStyle s = style;
            s.strong = true;
            children(node, s, inLink);
            return;
        }
        case CMARK_NODE_LINK: {
            MarkdownInlineStyle s = style;
            // Stored as written; the scheme is checked when a run is made from it.
            s.link = fromUtf8(cmark_node_get_url(node));
            children(node, s, true);
            return;
        }
        case CMARK_NODE_IMAGE:
            // Only the description is shown; the image is never fetched.
            children(node, style, inLink);
            return;
        default:
            break;
        }

        // Extension nodes get their type values at registration, so they cannot be case labels and
        // are told apart by name.
        const std::string_view name = typeName(node);
        if (name == "table") {
            Element table{Element::table, id};
            const uint16_t count = cmark_gfm_extensions_get_table_columns(node);
            const uint8_t* aligns = cmark_gfm_extensions_get_table_alignments(node);
            std::vector<Alignment> columns;
            for (uint16_t i = 0; i < count; ++i) {
                // A missing array reads as 0, which gives left like any value other than 'c' and
                // 'r'.
                const uint8_t a = aligns ? aligns[i] : 0;
                columns.push_back(a == 'c' ? Alignment::center : a == 'r' ? Alignment::right
                                                                          : Alignment::left);
            }
            table.columns = std::make_shared<const std::vector<Alignment>>(std::move(columns));
            scoped(std::move(table), node, style, inLink);
        } else if (name == "table_header" || name == "table_row") {
            scoped({name == "table_header" ? Element::tableHeaderRow : Element::tableRow, id}, node, style,
                   inLink);
        } else if (name == "table_cell") {
            Element cell{Element::tableCell, id};
            // Cells are walked in order: counting the ones before each would take time square in the width.
            cmark_node* previous = cmark_node_previous(node);
            // The usual path: the cell to the left was the last one visited, so its column plus
            // one is enough. The first cell of a row has no previous one and gets 0 from the loop
            // below, which runs zero times.
            if (previous && previous == m_previousCell) {
                cell.column = m_previousCellColumn + 1;
            } else {
                for (cmark_node* n = previous; n; n = cmark_node_previous(n))
                    ++cell.column;
            }
            m_previousCell = node;
            m_previousCellColumn = cell.column;
            m_stack.push_back(std::move(cell));
            // An empty cell still makes its row exist.
            if (!cmark_node_first_child(node))
                addRun(QString(), style, inLink, true);
            children(node, style, inLink);
            m_stack.pop_back();
        } else if (name == "strikethrough") {
            MarkdownInlineStyle s = style;
            s.strikethrough = true;
            children(node, s, inLink);
        } else {
            // An unknown node adds no element or style of its own, but its content is still shown.
            children(node, style, inLink);
        }
    }

private:
    void children(cmark_node* node, const MarkdownInlineStyle& style, bool inLink)
    {
        for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
            walk(child, style, inLink);
    }

    // Keeps the element on the stack exactly while the children are walked, so each push has its
    // pop.
    void scoped(Element element, cmark_node* node, const MarkdownInlineStyle& style, bool inLink)
    {
        m_stack.push_back(std::move(element));
        children(node, style, inLink);
        m_stack.pop_back();
    }

    // Counts from the list's start number and ignores what later items say: "3. a" followed by "9.
    // b" gives 3 and 4. Bullet lists count from 1, though their number is not displayed.
    static int itemOrdinal(cmark_node* item)
    {
        int index = 0;
        for (cmark_node* n = cmark_node_previous(item); n; n = cmark_node_previous(n))
            ++index;
        cmark_node* list = cmark_node_parent(item);
        const int start = list && cmark_node_get_list_type(list) == CMARK_ORDERED_LIST
                              ? cmark_node_get_list_start(list) : 1;
        return start + index;
    }

    void addRun(const QString& text, const MarkdownInlineStyle& style, bool inLink, bool keepEmpty = false)
    {
        if (text.isEmpty() && !keepEmpty)
            return;
        Run run;
        // The stack is outermost first, so it is copied in reverse to put the innermost element in
        // front.
        run.context.assign(m_stack.rbegin(), m_stack.rend());
        run.emphasized = style.emphasized;
        run.strong = style.strong;
        run.code = style.code;
        run.strikethrough = style.strikethrough;
        run.hasLink = inLink;
        MarkdownInlineStyle s = style;
        // Text outside a link skips the URL check. A refused target leaves an empty link, and the
        // text itself stays.
        if (!s.link.isEmpty() || inLink)
            s.link = allowedLink(style.link);
        run.text = MarkdownText();
        run.text.append(text, s);
        runs.push_back(std::move(run));
    }

    // Only these schemes stay links; anything else (javascript:, file:, no scheme) is shown as text.
    static QString allowedLink(const QString& url)
    {
        // Compared in lower case, while an accepted URL is returned as it was written.
        const QString scheme = QUrl(url).scheme().toLower();
        static const QSet<QString> allowed{QStringLiteral("https"), QStringLiteral("http"),
                                           QStringLiteral("mailto"), QStringLiteral("tel")};
        return allowed.contains(scheme) ? url : QString();
    }

    // Block elements open at this point of the walk, outermost first.
    std::vector<Element> m_stack;
    int m_nextId = 0;
    // The last cell visited and its column, kept so that the next cell needs no count.
    cmark_node* m_previousCell = nullptr;
    int m_previousCellColumn = -1;
};

// The context is the outer loop, so the innermost match wins whatever the order of `types`. The
// pointer leads into `context` and lives no longer than it; null means no match.
const Element* firstOf(const std::vector<Element>& context, std::initializer_list<Element::Type> types)
{
    for (const Element& e : context)
        for (Element::Type t : types)
            if (e.type == t)
                return &e;
    return nullptr;
}

// Second pass. Runs must arrive in document order, because only the last block, and for tables its
// last row, can still grow.
struct Builder {
    NoteMarkdownDocument doc;
    // Items that already have their marker, so that further blocks of the same item get none.
    QSet<int> markedItems;
    bool newRow = true;
    int currentRow = 0;

    void add(const Run& run)
    {
        if (run.emphasized || run.strong || run.code || run.strikethrough)
            doc.containsMarkdown = true;
        if (run.hasLink)
            doc.containsMarkdown = true;
        // Checked before the identity below, since a run in a table has its cell in front and
        // would otherwise become a block of its own.
        if (firstOf(run.context, {Element::table})) {
            addTableRun(run);
            return;
        }
        // "a **b** c" arrives as three runs with the same paragraph id and ends as one block with
        // three spans.
        const int identity = run.context.empty() ? 0 : run.context.front().id;
        if (!doc.blocks.empty() && doc.blocks.back().id == identity) {
            doc.blocks.back().text.append(run.text);
            return;
        }
        Block block;
        block.id = identity;
        block.text = run.text;
        int listDepth = 0;
        bool ordered = false;
        const Element* innermostItem = nullptr;
        // Runs from the innermost element outwards, which the list rules below depend on.
        for (const Element& e : run.context) {
            switch (e.type) {
            case Element::header:
                block.kind = Block::Heading{e.level};
                doc.containsMarkdown = true;
                break;
            case Element::listItem:
                ++listDepth;
                block.indentation = listDepth;
                if (!innermostItem)
                    innermostItem = &e;
                doc.containsMarkdown = true;
                break;
            case Element::codeBlock:
                block.kind = Block::Code{e.language};
                doc.containsMarkdown = true;
                break;
            // At depth 1 the list is the one that holds the innermost item; lists further out do
            // not matter. For "b" in a bullet list inside a numbered one, the numbered list comes
            // at depth 2 and is skipped, so "b" gets "•".
            case Element::orderedList:
                if (listDepth == 1)
                    ordered = true;
                break;
            case Element::blockQuote:
                ++block.quoteDepth;
                doc.containsMarkdown = true;
                break;
            case Element::thematicBreak:
                block.kind = Block::Divider{};
                doc.containsMarkdown = true;
                break;
            default:
                break;
            }
        }
        if (innermostItem) {
            // Only the first block of an item gets a marker. A second paragraph in it has just the
            // indentation, which lines it up with the first.
            if (!markedItems.contains(innermostItem->id)) {
                markedItems.insert(innermostItem->id);
                block.marker = ordered ? QString::number(innermostItem->ordinal) + QLatin1Char('.')
                                       : QStringLiteral("•");
                const QString& plain = block.text.string();
                // A task box replaces the bullet or number: "- [x] pay" gives the marker "☑" and
                // the text "pay". `plain` refers to the text that `removeFirst` rewrites, so it no
                // longer holds the box after that call.
                if (plain.startsWith(QLatin1String("[ ] "))) {
                    block.marker = QStringLiteral("☐");
                    block.text.removeFirst(4);
                } else if (plain.startsWith(QLatin1String("[x] ")) || plain.startsWith(QLatin1String("[X] "))) {
                    block.marker = QStringLiteral("☑");
                    block.text.removeFirst(4);
                }
            }
            // A top-level item has depth 1 and is not indented; an item one list deeper gets 1.
            block.indentation = std::max(listDepth - 1, 0);
        }
        doc.blocks.push_back(std::move(block));
    }

    // Gathers all runs of a table into one block, opening a row when the row id changes and adding
    // text to the cell at the run's column.
    void addTableRun(const Run& run)
    {
        const Element* table = firstOf(run.context, {Element::table});
        if (doc.blocks.empty() || doc.blocks.back().id != table->id) {
            Block block;
            block.id = table->id;
            block.kind = Block::Table{};
            // The number of alignments is also the number of columns of every row.
            block.alignments = table->columns ? *table->columns : std::vector<Alignment>();
            doc.blocks.push_back(std::move(block));
            newRow = true;
            currentRow = 0;
        }
        Block& block = doc.blocks.back();
        const Element* row = firstOf(run.context, {Element::tableRow, Element::tableHeaderRow});
        const Element* cell = firstOf(run.context, {Element::tableCell});
        doc.containsMarkdown = true;
        // Text that lies in no row or cell has no place in the grid and is left out.
        if (!row || !cell)
            return;
        if (newRow || row->id != currentRow) {
            // Creates one empty cell per column, so a row with fewer cells still has the full
            // width.
            block.rows.emplace_back(block.alignments.size());
            currentRow = row->id;
        }
        auto& cells = block.rows.back();
        // A cell beyond the table's columns is dropped. Several runs in one cell, such as plain
        // and strong text, are joined.
        if (cell->column >= 0 && cell->column < int(cells.size()))
            cells[std::size_t(cell->column)].append(run.text);
        newRow = false;
    }
};

// Deeper trees are read as plain text: the walk recurses once per level, and every run copies its context.
constexpr int kMaxMarkdownNesting = 100;

// Uses the iterator and parent links instead of recursion, so the check itself cannot exhaust the
// stack on a deep tree.
bool nestsDeeperThan(cmark_node* root, int limit)
{
    cmark_iter* iter = cmark_iter_new(root);
    bool deeper = false;
    while (!deeper && cmark_iter_next(iter) != CMARK_EVENT_DONE) {
        int depth = 0;
        // Counts the node and its ancestors, the root being 1, and stops one past the limit. With
        // a limit of 2, a text in a paragraph in the document reaches 3 and is too deep.
        for (cmark_node* n = cmark_iter_get_node(iter); n && depth <= limit; n = cmark_node_parent(n))
            ++depth;
        deeper = depth > limit;
    }
    cmark_iter_free(iter);
    return deeper;
}

struct ParserDeleter {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
// Freeing the root frees the whole tree, so node pointers are valid only while its owner lives.
struct NodeDeleter {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};

} // namespace

NoteMarkdownDocument NoteMarkdownDocument::parse(const QString& text)
{
    // Registration changes state shared by the whole process, so it runs once even when several
    // threads parse at the same time.
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    // Tables and strikethrough only: the task-list extension would eat the "[ ] " that the block rules
    // read, and autolinks would turn bare words into links the text never had.
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    std::unique_ptr<cmark_node, NodeDeleter> root;
    if (parser) {
        // Extensions must be attached before any text is fed. One that is not found is skipped,
        // and its syntax then stays ordinary text.
        for (const char* name : {"table", "strikethrough"})
            if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
                cmark_parser_attach_syntax_extension(parser.get(), ext);
        const QByteArray utf8 = text.toUtf8();
        cmark_parser_feed(parser.get(), utf8.constData(), std::size_t(utf8.size()));
        // The finished tree belongs to the caller and is held apart from the parser.
        root.reset(cmark_parser_finish(parser.get()));
    }
    // Has to come before the walk, which recurses. The fallback keeps the text unchanged, with its
    // markup visible and `containsMarkdown` false.
    if (!root || nestsDeeperThan(root.get(), kMaxMarkdownNesting)) {
        NoteMarkdownDocument fallback;
        Block block;
        block.text = MarkdownText(text);
        fallback.blocks.push_back(std::move(block));
        return fallback;
    }

    RunCollector collector;
    collector.walk(root.get(), {}, false);
    Builder builder;
    for (const Run& run : collector.runs)
        builder.add(run);
    // A member of a local is not moved implicitly on return; without the move the whole document
    // would be copied.
    return std::move(builder.doc);
}

} // namespace pinwharf
