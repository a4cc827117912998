// The markdown preview parser: never fails, and every styled text it builds keeps its promise that the spans
// cover the string in order, none empty.
#include "FuzzTarget.h"

#include "notes/markdown/NoteMarkdownDocument.h"

#include <QtCore/QSet>

namespace pinwharf::fuzz::markdown {

namespace {

void checkSpans(const MarkdownText& text)
{
    int next = 0;
    for (const MarkdownText::Span& span : text.spans()) {
        FUZZ_REQUIRE(span.start == next);
        FUZZ_REQUIRE(span.length > 0);
        next = span.start + span.length;
    }
    FUZZ_REQUIRE(next == text.string().size());
}

} // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const NoteMarkdownDocument document = NoteMarkdownDocument::parse(text);
    QSet<int> ids;
    for (const auto& block : document.blocks) {
        FUZZ_REQUIRE(!ids.contains(block.id));
        ids.insert(block.id);
        checkSpans(block.text);
        for (const auto& row : block.rows) {
            FUZZ_REQUIRE(block.rows.front().size() == row.size());
            for (const MarkdownText& cell : row)
                checkSpans(cell);
        }
    }
    FUZZ_REQUIRE(NoteMarkdownDocument::parse(text) == document);
    return 0;
}

} // namespace pinwharf::fuzz::markdown
