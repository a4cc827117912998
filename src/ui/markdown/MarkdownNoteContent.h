#pragma once

#include "notes/markdown/NoteMarkdownDocument.h"

#include <QtWidgets/QWidget>

#include <vector>

class QVBoxLayout;

namespace pinwharf {

/// The read-only markdown preview of a note: one row per block of a `NoteMarkdownDocument`, text
/// selectable, links in the accent colour. Nothing is ever fetched: images show their description and raw
/// HTML shows as text. Stateless: `setDocument` rebuilds every row.
class MarkdownNoteContent : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownNoteContent(NoteMarkdownDocument document = {}, QWidget* parent = nullptr);

    void setDocument(NoteMarkdownDocument document);
    [[nodiscard]] const NoteMarkdownDocument& document() const { return m_document; }
    /// The row showing the block with `id`, or null.
    [[nodiscard]] QWidget* rowForBlock(int id) const;

    /// Column widths of a table block: 12 points per character of the column's longest cell, kept within
    /// 104 and 240 points ("数量" → 104; a 30-character cell → 240).
    [[nodiscard]] static std::vector<int> columnWidths(const NoteMarkdownDocument::Block& table);

    static constexpr int kBlockSpacing = 14;
    static constexpr int kIndentStep = 20;
    static constexpr int kMarkerWidth = 20;

private:
    void rebuild();

    NoteMarkdownDocument m_document;
    QVBoxLayout* m_layout = nullptr;
    std::vector<std::pair<int, QWidget*>> m_rows;
};

} // namespace pinwharf
