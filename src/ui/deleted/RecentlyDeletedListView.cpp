/*
 * Paints deleted notes as cards and turns clicks and keys into restore requests. rowGeometry() is
 * the single source of layout: size hints, painting and the hit test of the button all call it
 * with the viewport's width, so what is drawn and what reacts to the mouse agree. Hovered and
 * pressed buttons are remembered by note ID in the view; the delegate reads them while painting,
 * and setRows() forgets them when their note leaves the list.
 */
#include "ui/deleted/RecentlyDeletedListView.h"

#include "platform/AppLanguage.h"
#include "ui/deleted/StripTitleLine.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/WrappedText.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStyledItemDelegate>

#include <climits>

namespace pinwharf {

namespace {

QString restoreTitle() { return L(QStringLiteral("恢复")); }

/// The push button's size for `text`, as QPushButton works it out.
QSize buttonSize(const QWidget* view, const QString& text)
{
    // The style adds its own margins and minimum size to the bare text size, so the rectangle fits
    // the button that the delegate later draws with the same style.
    QStyleOptionButton option;
    option.initFrom(view);
    option.text = text;
    const QSize content = view->fontMetrics().size(Qt::TextShowMnemonic, text);
    option.rect.setSize(content);
    return view->style()->sizeFromContents(QStyle::CT_PushButton, &option, content, view);
}

void drawLines(QPainter& painter, const QRect& rect, const QStringList& lines, const QFont& font, const QColor& color)
{
    painter.setFont(font);
    painter.setPen(color);
    // rowGeometry() multiplies this same line spacing by the number of lines, so the lines fill
    // their rectangle exactly. They are already broken to width, hence the single-line flag below.
    const int lineHeight = QFontMetrics(font).lineSpacing();
    int y = rect.top();
    for (const QString& line : lines) {
        painter.drawText(QRect(rect.left(), y, rect.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += lineHeight;
    }
}

class RowDelegate final : public QStyledItemDelegate {
public:
    explicit RowDelegate(RecentlyDeletedListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const int width = m_view->viewport()->width();
        // A row's height does not depend on where it starts, so 0 serves as its top here.
        return {width, m_view->rowGeometry(index, 0, width).height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const RecentlyDeletedRowGeometry g = m_view->rowGeometry(index, option.rect.top(), m_view->viewport()->width());
        const SchemeColors& colors = schemeColors(m_view);
        // One painter serves the rows of a paint pass, so both ways out of this method must
        // restore it; otherwise the pen, font and render hints would carry over to the next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        const RecentlyDeletedRowContent* row = m_view->listModel().content(index);
        if (!row) {
            drawLines(*painter, g.explanation, g.explanationLines, designFont(TextStyle::subheadline), colors.secondary);
            painter->restore();
            return;
        }

        QPainterPath card;
        card.addRoundedRect(QRectF(g.card), RecentlyDeletedListView::kCornerRadius,
                            RecentlyDeletedListView::kCornerRadius);
        painter->fillPath(card, colors.textBackground);
        // The current row keeps its focus state even when the keyboard is elsewhere, so the
        // outline also asks whether the view itself has focus.
        if ((option.state & QStyle::State_HasFocus) && m_view->hasFocus()) {
            painter->setPen(QPen(AppColor::appAccent(), 2));
            painter->drawPath(card);
        }
        drawLines(*painter, g.title, g.titleLines, designFont(TextStyle::headline), colors.primary);
        drawLines(*painter, g.preview, g.previewLines, designFont(TextStyle::subheadline), colors.secondary);
        drawLines(*painter, g.daysLeft, g.daysLeftLines, designFont(TextStyle::caption), colors.secondary);

        QStyleOptionButton button;
        button.initFrom(m_view);
        button.rect = g.button;
        button.text = restoreTitle();
        // initFrom() copied the state of the whole view, such as its focus and hover, which would
        // show on every button. The state is therefore rebuilt from what holds for this one note.
        button.state = QStyle::State_None;
        if (m_view->isEnabled())
            button.state |= QStyle::State_Enabled;
        if (m_view->hoveredButton() == row->noteID)
            button.state |= QStyle::State_MouseOver;
        button.state |= m_view->pressedButton() == row->noteID ? QStyle::State_Sunken : QStyle::State_Raised;
        m_view->style()->drawControl(QStyle::CE_PushButton, &button, painter, m_view);
        painter->restore();
    }

private:
    RecentlyDeletedListView* m_view;
};

} // namespace

// Lays the text out with QTextLayout and copies each line out as a string. Given enough width and
// lines, "a", two newlines and "b" give three entries: "a", an empty one and "b", so blank lines
// keep their height. Empty text, or no room at all, gives no lines. INT_MAX means no limit and
// must not reach the `maxLines + 1` below, which would overflow.
QStringList clampedTextLines(const QString& source, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    if (source.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    QString text = withNewlines(source);
    // QTextLayout starts a new line at U+2028 but not at a newline character. Other kinds of break
    // were reduced to newlines just before, so one replacement covers them.
    text.replace(u'\n', QChar::LineSeparator);

    // A deleted note may be one paragraph of hundreds of thousands of characters: only the start that the lines
    // allowed and the one after them need is laid out, and the rest is elided apart.
    const qsizetype laid = maxLines < INT_MAX && width > 1 ? shownTextLength(text, font, width, maxLines + 1) : text.size();
    QTextLayout layout(text.first(laid), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The end is compared with the whole text, not with the part laid out, so characters left
        // out of the layout still count as remaining. With maxLines 2 this applies once one line
        // is stored: if the second does not reach the end, everything from its start is joined
        // with spaces and elided.
        if (lines.size() == maxLines - 1 && line.textStart() + line.textLength() < text.size()) {
            // The last line allowed takes the rest, cut to fit.
            QString rest = text.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines.push_back(elidedTextLine(rest.trimmed(), font, width));
            break;
        }
        QString piece = text.mid(line.textStart(), line.textLength());
        // The separator that ends a line counts as part of it and must not reach the painted
        // string.
        piece.remove(QChar::LineSeparator);
        lines.push_back(piece.trimmed());
    }
    layout.endLayout();
    return lines;
}

RecentlyDeletedListView::RecentlyDeletedListView(QWidget* parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("recentlyDeletedList"));
    setModel(&m_model);
    // setItemDelegate() does not take ownership; the delegate is freed as a child of the view.
    setItemDelegate(new RowDelegate(this));
    // The arrow keys still move the current row without a selection, and keyPressEvent() relies on
    // that row.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Text wraps by width, so row heights must be worked out again on each resize.
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    // Without tracking, move events come only while a mouse button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAutoFillBackground(false);
    // The page background shows through.
    viewport()->setAutoFillBackground(false);
}

void RecentlyDeletedListView::setRows(QList<RecentlyDeletedRowContent> rows)
{
    // A different count makes the model reset, which lays the list out by itself. With equal
    // counts only texts may have changed, so the old rows are kept for the comparison below; the
    // copy shares its data until the model writes.
    const bool sameNotes = rows.size() == m_model.rows().size();
    const QList<RecentlyDeletedRowContent> before = sameNotes ? m_model.rows() : QList<RecentlyDeletedRowContent>{};
    m_model.setRows(std::move(rows));
    // This lookup needs the new rows, so it follows the model's update. As IDs are kept rather
    // than row numbers, a button stays hovered or pressed when its note merely moves.
    if (m_hovered && !m_model.indexOfNote(*m_hovered).isValid())
        m_hovered.reset();
    if (m_pressed && !m_model.indexOfNote(*m_pressed).isValid())
        m_pressed.reset();
    // Changed texts may change heights.
    if (sameNotes && before != m_model.rows())
        scheduleDelayedItemsLayout();
}

RecentlyDeletedRowGeometry RecentlyDeletedListView::rowGeometry(const QModelIndex& index, int top, int width) const
{
    RecentlyDeletedRowGeometry g;
    // For a width of 800 the column is 640 and starts at 80; for 400 it is 368 and starts at 16. A
    // width under 32 gives an empty column instead of a negative one.
    const int columnWidth = std::max(0, std::min(kMaximumWidth, width - 2 * kPadding));
    const int left = (width - columnWidth) / 2;
    const RecentlyDeletedRowContent* row = m_model.content(index);
    if (!row) {
        const QFont font = designFont(TextStyle::subheadline);
        g.explanationLines = clampedTextLines(index.data(Qt::DisplayRole).toString(), font, columnWidth, INT_MAX);
        g.explanation = QRect(left, top + kPadding, columnWidth,
                              QFontMetrics(font).lineSpacing() * int(g.explanationLines.size()));
        // A card below needs only the gap between rows; an explanation standing alone gets the
        // padding of the list's end.
        g.height = kPadding + g.explanation.height() + (m_model.rowCount() > 1 ? kSpacing : kPadding);
        return g;
    }

    const QSize button = buttonSize(this, restoreTitle());
    // The button keeps its full width and the text takes what is left: a column of 640 with a
    // button of 60 leaves 640 - 28 - 12 - 60 = 540.
    const int textWidth = std::max(0, columnWidth - 2 * kCardPadding - kCardSpacing - button.width());
    const QFont titleFont = designFont(TextStyle::headline);
    const QFont previewFont = designFont(TextStyle::subheadline);
    const QFont daysFont = designFont(TextStyle::caption);
    g.titleLines = clampedTextLines(row->title, titleFont, textWidth, INT_MAX);
    g.previewLines = clampedTextLines(row->preview, previewFont, textWidth, kPreviewLines);
    g.daysLeftLines = clampedTextLines(row->daysLeft, daysFont, textWidth, INT_MAX);
    const int titleHeight = QFontMetrics(titleFont).lineSpacing() * int(g.titleLines.size());
    const int previewHeight = QFontMetrics(previewFont).lineSpacing() * int(g.previewLines.size());
    const int daysHeight = QFontMetrics(daysFont).lineSpacing() * int(g.daysLeftLines.size());
    // An empty preview takes its gap with it. Heights of 20, 32 and 14 add up to 20 + 37 + 5 + 14
    // = 76, and to 39 without the preview.
    const int textHeight = titleHeight + (previewHeight > 0 ? kTextSpacing + previewHeight : 0) + kTextSpacing + daysHeight;
    const int inner = std::max(textHeight, button.height());

    g.card = QRect(left, top, columnWidth, inner + 2 * kCardPadding);
    const int textLeft = left + kCardPadding;
    // The taller of text and button sets the inner height, and the other is centred in it. This
    // sum must match the one for textHeight, or the days would leave the card.
    int y = top + kCardPadding + (inner - textHeight) / 2;
    g.title = QRect(textLeft, y, textWidth, titleHeight);
    y += titleHeight;
    if (previewHeight > 0) {
        y += kTextSpacing;
        g.preview = QRect(textLeft, y, textWidth, previewHeight);
        y += previewHeight;
    }
    y += kTextSpacing;
    g.daysLeft = QRect(textLeft, y, textWidth, daysHeight);
    g.button = QRect(QPoint(left + columnWidth - kCardPadding - button.width(),
                            top + kCardPadding + (inner - button.height()) / 2),
                     button);
    const bool last = index.row() == m_model.rowCount() - 1;
    // The card starts at the row's top, so all space between rows belongs to the row above: a card
    // of 67 makes a row of 79, or 83 at the end of the list.
    g.height = g.card.height() + (last ? kPadding : kSpacing);
    return g;
}

RecentlyDeletedRowGeometry RecentlyDeletedListView::geometryOfNote(const QUuid& noteID) const
{
    const QModelIndex index = m_model.indexOfNote(noteID);
    if (!index.isValid())
        return {};
    // visualRect() already includes the scroll offset, so the result is in viewport coordinates.
    return rowGeometry(index, visualRect(index).top(), viewport()->width());
}

std::optional<QUuid> RecentlyDeletedListView::buttonAt(QPoint point) const
{
    const QModelIndex index = indexAt(point);
    const RecentlyDeletedRowContent* row = m_model.content(index);
    if (!row)
        return std::nullopt;
    // indexAt() also finds the row in the margins and in the gap below its card, so the button's
    // own rectangle decides.
    if (!rowGeometry(index, visualRect(index).top(), viewport()->width()).button.contains(point))
        return std::nullopt;
    return row->noteID;
}

void RecentlyDeletedListView::setHovered(std::optional<QUuid> note)
{
    // Mouse moves arrive constantly; repainting only on a change keeps them cheap.
    if (note == m_hovered)
        return;
    m_hovered = note;
    viewport()->update();
}

void RecentlyDeletedListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // A press on a button is kept from QListView, which would otherwise make that row current.
        if (const auto note = buttonAt(event->position().toPoint())) {
            m_pressed = note;
            viewport()->update();
            event->accept();
            return;
        }
    }
    QListView::mousePressEvent(event);
}

void RecentlyDeletedListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && event->button() == Qt::LeftButton) {
        // The ID is copied and the press cleared before the signal goes out, because a directly
        // connected slot may change the rows while this handler is still running.
        const QUuid pressed = *m_pressed;
        m_pressed.reset();
        viewport()->update();
        event->accept();
        // A press that left the button before the release does nothing, as with any button.
        if (buttonAt(event->position().toPoint()) == pressed)
            Q_EMIT restoreRequested(pressed);
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void RecentlyDeletedListView::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(buttonAt(event->position().toPoint()));
    QListView::mouseMoveEvent(event);
}

void RecentlyDeletedListView::leaveEvent(QEvent* event)
{
    setHovered(std::nullopt);
    QListView::leaveEvent(event);
}

void RecentlyDeletedListView::keyPressEvent(QKeyEvent* event)
{
    const bool activates = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (activates) {
        // The explanation row, or no current row at all, has no content; the key then goes on to
        // QListView.
        if (const RecentlyDeletedRowContent* row = m_model.content(currentIndex())) {
            Q_EMIT restoreRequested(row->noteID);
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

} // namespace pinwharf
