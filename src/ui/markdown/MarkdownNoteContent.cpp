/*
 * Builds a widget tree from a parsed Markdown document, one row per block, stacked vertically.
 * rebuild() discards the old rows and calls makeRow() for the blocks in order; that adds
 * indentation, quote bar and marker, and leaves the body to makeContent(), which picks a widget by
 * the block's kind. Text views derive their height from their width, while code and tables sit in
 * a horizontal scroller, so wide content does not widen the page.
 */
#include "ui/markdown/MarkdownNoteContent.h"

#include "ui/design/DesignSystem.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pinwharf {
namespace {

using Block = NoteMarkdownDocument::Block;
using Alignment = NoteMarkdownDocument::ColumnAlignment;

constexpr int kLineSpacing = 4;
constexpr int kCellPadding = 10;
// Both limits include the cell padding, so the narrowest column leaves 84 for its text and the
// widest 220.
constexpr int kMinColumn = 104;
constexpr int kMaxColumn = 240;
constexpr int kPointsPerCharacter = 12;

// Counts characters as a reader sees them, so an emoji made of several code points counts once.
// The finder returns -1 at the end, which stops the loop and gives 0 for an empty string.
int graphemeCount(const QString& s)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Takes the family from the system but the size from the body style, so inline code matches the
// text around it.
QFont monospaceFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(designFont(TextStyle::body).pixelSize());
    return f;
}

QFont headingFont(int level)
{
    QFont f;
    switch (level) {
    case 1:
        f = designFont(TextStyle::body);
        f.setPixelSize(22); // the platform's "title" style
        break;
    case 2: f = designFont(TextStyle::title2); break;
    case 3: f = designFont(TextStyle::title3); break;
    // Levels other than 1 to 3 share the headline style; the weight set below makes them all bold.
    default: f = designFont(TextStyle::headline); break;
    }
    f.setWeight(QFont::Bold);
    return f;
}

// A link's target comes from the note's text, so only these four schemes reach the desktop. A
// relative link has an empty scheme and is refused, as is a file link.
bool isAllowedLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || scheme == u"http" || scheme == u"mailto" || scheme == u"tel";
}

// Selectable styled text that sizes itself to its content. Built through QTextCursor only: no HTML is
// parsed and no resource is ever loaded.
class MarkdownTextView final : public QTextBrowser {
public:
    MarkdownTextView(const MarkdownText& text, const QFont& font, Qt::Alignment alignment, QWidget* parent)
        : QTextBrowser(parent)
    {
        setObjectName(QStringLiteral("markdownText"));
        // With this off the browser does not navigate by itself; a click only emits anchorClicked,
        // and the handler below decides whether to open the link.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setFocusPolicy(Qt::ClickFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                | Qt::LinksAccessibleByMouse);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        QPalette p = palette();
        p.setColor(QPalette::Base, Qt::transparent);
        setPalette(p);
        document()->setDocumentMargin(0);
        // A span without its own style takes this font, which is how headings and table headers
        // get their look.
        document()->setDefaultFont(font);
        fill(text, alignment);
        connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
            if (isAllowedLink(url))
                QDesktopServices::openUrl(url);
        });
    }

    // Although const, this wraps the document again at `width`, and that wrapping stays in effect
    // afterwards, so the last call should use the width that is shown. Rounding up keeps a
    // fractional height from cutting off the last line.
    int heightFor(int width) const
    {
        QTextDocument* doc = document();
        doc->setTextWidth(width);
        return int(std::ceil(doc->size().height()));
    }

    QSize sizeHint() const override
    {
        // The lower bound keeps the wrap width positive while the widget has no width yet.
        return {int(std::ceil(document()->idealWidth())), heightFor(std::max(width(), 1))};
    }

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }

    void resizeEvent(QResizeEvent* e) override
    {
        QTextBrowser::resizeEvent(e);
        const int h = heightFor(viewport()->width());
        // setFixedHeight() causes another resize event; the comparison ends that cycle once the
        // height suits the width.
        if (h != height())
            setFixedHeight(h);
    }

private:
    void fill(const MarkdownText& text, Qt::Alignment alignment)
    {
        const SchemeColors& colors = schemeColors(this);
        QTextCursor cursor(document());
        QTextBlockFormat block;
        block.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
        block.setAlignment(alignment);
        // Set once for the whole text: fill() turns line feeds into line separators, so they do
        // not start new blocks that would need a format.
        cursor.setBlockFormat(block);
        for (const MarkdownText::Span& span : text.spans()) {
            QTextCharFormat f;
            if (span.style.strong)
                f.setFontWeight(QFont::Bold);
            if (span.style.emphasized)
                f.setFontItalic(true);
            if (span.style.strikethrough)
                f.setFontStrikeOut(true);
            if (span.style.code) {
                // Copies only the properties explicitly set on the monospace font, so bold or
                // italic from above is replaced only where that font sets it itself.
                f.setFont(monospaceFont(), QTextCharFormat::FontPropertiesSpecifiedOnly);
                f.setBackground(withOpacity(colors.primary, 0.06));
            }
            if (!span.style.link.isEmpty()) {
                f.setAnchor(true);
                f.setAnchorHref(span.style.link);
                // Comes after the code style, so a code span that is also a link keeps its
                // background and takes the accent colour.
                f.setForeground(AppColor::appAccent());
            }
            QString piece = text.string().mid(span.start, span.length);
            // Paragraph breaks inside one block (code in a cell, raw HTML) stay line breaks.
            piece.replace(QLatin1Char('\n'), QChar::LineSeparator);
            cursor.insertText(piece, f);
        }
    }
};

// Its width is fixed and its height expands, so the bar becomes as long as the row it stands in.
class QuoteBar final : public QWidget {
public:
    explicit QuoteBar(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("quoteBar"));
        setFixedWidth(3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(schemeColors(this).secondary, 0.3));
        p.drawRoundedRect(rect(), 2, 2);
    }
};

// A rounded background filled with the primary colour at `opacity`.
class RoundedPanel final : public QWidget {
public:
    RoundedPanel(double radius, double opacity, QWidget* parent) : QWidget(parent), m_radius(radius), m_opacity(opacity) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(schemeColors(this).primary, m_opacity));
        p.drawRoundedRect(rect(), m_radius, m_radius);
    }

private:
    double m_radius;
    double m_opacity;
};

// A horizontal scroller whose height follows its content, so wide content scrolls instead of widening the page.
class TableScroller final : public QScrollArea {
public:
    // The content must be complete when it is passed in, because its height is taken once here and
    // later growth is not followed. setWidget() makes the scroller its owner.
    TableScroller(QWidget* content, QWidget* parent) : QScrollArea(parent)
    {
        setWidget(content);
        content->setAutoFillBackground(false); // setWidget turned it on; the panel behind shows through
        setWidgetResizable(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Gives the content its preferred size first; with resizing turned off the scroller would
        // not do so, and the height read next would be stale.
        content->adjustSize();
        // Room for the scroll bar is reserved even while it is hidden, so it does not cover the
        // last line when it appears.
        setFixedHeight(content->height() + horizontalScrollBar()->sizeHint().height());
    }
};

// Paints a plain rectangle; the rounded corners come from the mask of the table around it.
class TableRowBackground final : public QWidget {
public:
    TableRowBackground(double opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), withOpacity(schemeColors(this).primary, m_opacity));
    }

private:
    double m_opacity;
};

// A table whose column widths are settled from all rows before a cell is built. Cells get a fixed
// width and the height of their wrapped text, a row takes the height of its tallest cell, and the
// table ends up with a fixed width that the scroller can measure.
class TableView final : public QWidget {
public:
    TableView(const Block& block, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("markdownTable"));
        const std::vector<int> widths = MarkdownNoteContent::columnWidths(block);
        auto* rows = new QVBoxLayout(this);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        const QFont body = designFont(TextStyle::body);
        QFont header = body;
        header.setWeight(QFont::DemiBold);
        for (std::size_t r = 0; r < block.rows.size(); ++r) {
            // The first row is the header: its background is stronger here and its font bolder
            // below.
            auto* row = new TableRowBackground(r == 0 ? 0.06 : 0.02, this);
            row->setObjectName(QStringLiteral("tableRow"));
            auto* cells = new QHBoxLayout(row);
            cells->setContentsMargins(0, 0, 0, 0);
            cells->setSpacing(0);
            int rowHeight = 0;
            std::vector<MarkdownTextView*> views;
            for (std::size_t c = 0; c < widths.size(); ++c) {
                // A row shorter than the table is filled up with empty cells, and cells beyond the
                // last column are left out because the loop runs over the columns.
                const MarkdownText text = c < block.rows[r].size() ? block.rows[r][c] : MarkdownText();
                // widths has one entry per alignment, so this index stays in range.
                const Alignment a = block.alignments[c];
                const Qt::Alignment align = a == Alignment::center ? Qt::AlignHCenter
                                          : a == Alignment::right  ? Qt::AlignRight
                                                                   : Qt::AlignLeft;
                auto* cell = new QWidget(row);
                cell->setObjectName(QStringLiteral("tableCell"));
                cell->setFixedWidth(widths[c]);
                auto* pad = new QVBoxLayout(cell);
                pad->setContentsMargins(kCellPadding, kCellPadding, kCellPadding, kCellPadding);
                auto* view = new MarkdownTextView(text, r == 0 ? header : body, align, cell);
                view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
                const int inner = widths[c] - 2 * kCellPadding;
                // The height is worked out for the same inner width the view receives, so its
                // resize handler has nothing to correct.
                view->setFixedSize(inner, view->heightFor(inner));
                pad->addWidget(view, 0, Qt::AlignTop);
                // Padding counts at the top and the bottom: text 40 high needs a row of 60.
                rowHeight = std::max(rowHeight, view->height() + 2 * kCellPadding);
                cells->addWidget(cell);
            }
            row->setFixedHeight(rowHeight);
            rows->addWidget(row);
            // Dividers go between rows only, with none after the last.
            if (r + 1 < block.rows.size()) {
                auto* divider = new QFrame(this);
                divider->setFrameShape(QFrame::HLine);
                divider->setFixedHeight(1);
                rows->addWidget(divider);
            }
        }
        int total = 0;
        for (int w : widths)
            total += w;
        // Equals the sum of the columns because neither layout adds margins or horizontal spacing.
        setFixedWidth(total);
        adjustSize();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        // The mask clips the child rows as well, which paint square corners over anything drawn
        // here. It depends on the size, so it is made again at each resize.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

// Returns one widget owned by `parent` whatever the kind. Headings, dividers, code and tables have
// their own branch; any other kind falls through to a plain text view at the end.
QWidget* makeContent(const Block& block, QWidget* parent)
{
    const QFont body = designFont(TextStyle::body);
    if (const auto* heading = std::get_if<Block::Heading>(&block.kind)) {
        auto* box = new QWidget(parent);
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 4, 0, 0);
        auto* view = new MarkdownTextView(block.text, headingFont(heading->level), Qt::AlignLeft, box);
        view->setAccessibleName(block.text.string());
        view->setAccessibleDescription(QStringLiteral("heading"));
        l->addWidget(view);
        return box;
    }
    if (std::holds_alternative<Block::Divider>(block.kind)) {
        auto* box = new QWidget(parent);
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 4, 0, 4);
        auto* line = new QFrame(box);
        line->setObjectName(QStringLiteral("divider"));
        line->setFrameShape(QFrame::HLine);
        l->addWidget(line);
        return box;
    }
    if (const auto* code = std::get_if<Block::Code>(&block.kind)) {
        auto* panel = new RoundedPanel(12, 0.05, parent);
        panel->setObjectName(QStringLiteral("codeBlock"));
        auto* l = new QVBoxLayout(panel);
        l->setContentsMargins(14, 14, 14, 14);
        l->setSpacing(8);
        // A missing language and an empty one both leave out the caption.
        if (code->language && !code->language->isEmpty()) {
            auto* caption = new QLabel(*code->language, panel);
            caption->setObjectName(QStringLiteral("codeLanguage"));
            caption->setTextFormat(Qt::PlainText);
            caption->setFont(designFont(TextStyle::caption));
            QPalette p = caption->palette();
            p.setColor(QPalette::WindowText, schemeColors(parent).secondary);
            caption->setPalette(p);
            l->addWidget(caption);
        }
        QString source = block.text.string();
        // Removes a single line break, so the block does not end in an empty line; blank lines
        // before it stay.
        if (source.endsWith(QLatin1Char('\n')))
            source.chop(1);
        // Needs no parent, since the scroller it is handed to takes ownership.
        auto* label = new QLabel(source);
        label->setObjectName(QStringLiteral("codeText"));
        // Without this the label could take code such as <b>x</b> for rich text and hide the tags.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        label->setFont(monospaceFont());
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setContentsMargins(0, 0, 0, 4);
        l->addWidget(new TableScroller(label, panel));
        return panel;
    }
    if (std::holds_alternative<Block::Table>(block.kind)) {
        auto* wrapper = new QWidget(parent);
        auto* l = new QVBoxLayout(wrapper);
        l->setContentsMargins(0, 0, 0, 4);
        // The table is built in full inside this expression, before the scroller measures it and
        // becomes its owner.
        l->addWidget(new TableScroller(new TableView(block, nullptr), wrapper));
        return wrapper;
    }
    return new MarkdownTextView(block.text, body, Qt::AlignLeft, parent);
}

// Lays out a block from left to right: indentation as a margin, quote bar, marker or the space for
// one, then the content.
QWidget* makeRow(const Block& block, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("markdownRow"));
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(block.indentation * MarkdownNoteContent::kIndentStep, 0, 0, 0);
    l->setSpacing(10);
    l->setAlignment(Qt::AlignTop);
    // One bar stands for any depth of quoting.
    if (block.quoteDepth > 0)
        l->addWidget(new QuoteBar(row));
    if (block.marker) {
        auto* marker = new QLabel(*block.marker, row);
        marker->setObjectName(QStringLiteral("marker"));
        marker->setTextFormat(Qt::PlainText);
        marker->setFont(designFont(TextStyle::body));
        // A minimum rather than a fixed width, so a long list number can widen the marker and push
        // the content aside instead of being cut.
        marker->setMinimumWidth(MarkdownNoteContent::kMarkerWidth);
        marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
        QPalette p = marker->palette();
        p.setColor(QPalette::WindowText, schemeColors(parent).secondary);
        marker->setPalette(p);
        l->addWidget(marker, 0, Qt::AlignTop);
    } else if (block.indentation > 0) {
        // An indented block without a marker, such as a second paragraph of a list item, gets an
        // empty strip of the marker's width so its text lines up with the item's.
        auto* spacer = new QWidget(row);
        spacer->setObjectName(QStringLiteral("markerSpacer"));
        spacer->setFixedWidth(MarkdownNoteContent::kMarkerWidth);
        l->addWidget(spacer);
    }
    // The stretch factor gives the content all the width the parts before it leave.
    l->addWidget(makeContent(block, row), 1);
    return row;
}

} // namespace

MarkdownNoteContent::MarkdownNoteContent(NoteMarkdownDocument document, QWidget* parent)
    : QWidget(parent), m_document(std::move(document)), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(kBlockSpacing);
    rebuild();
}

// Replaces all rows, even for blocks that did not change, so pointers from an earlier
// rowForBlock() are no longer valid.
void MarkdownNoteContent::setDocument(NoteMarkdownDocument document)
{
    m_document = std::move(document);
    rebuild();
}

// Returns null for an unknown id, and the first row if an id occurs twice.
QWidget* MarkdownNoteContent::rowForBlock(int id) const
{
    for (const auto& [blockId, row] : m_rows)
        if (blockId == id)
            return row;
    return nullptr;
}

// Sizes a column by its longest cell at 12 points per character, within the limits: 5 characters
// would give 60 and get 104, 15 give 180, 30 would give 360 and get 240. A column without any text
// gets the minimum.
std::vector<int> MarkdownNoteContent::columnWidths(const NoteMarkdownDocument::Block& table)
{
    std::vector<int> widths;
    for (std::size_t c = 0; c < table.alignments.size(); ++c) {
        int longest = 0;
        for (const auto& row : table.rows)
            if (c < row.size())
                longest = std::max(longest, graphemeCount(row[c].string()));
        widths.push_back(std::clamp(kPointsPerCharacter * longest, kMinColumn, kMaxColumn));
    }
    return widths;
}

void MarkdownNoteContent::rebuild()
{
    // Rows are deleted at once rather than later, so this must not run from within an event
    // handler of one of them. A deleted row also drops out of the layout.
    for (auto& [id, row] : m_rows)
        delete row;
    m_rows.clear();
    // Takes out what remains, notably the stretch from the previous run, which would otherwise end
    // up above the new rows.
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;
    for (const Block& block : m_document.blocks) {
        QWidget* row = makeRow(block, this);
        m_layout->addWidget(row);
        m_rows.emplace_back(block.id, row);
    }
    // Absorbs spare height at the bottom, so the rows stay together at the top.
    m_layout->addStretch(1);
}

} // namespace pinwharf
