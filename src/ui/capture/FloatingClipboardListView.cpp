/*
 * Lists the clipboard history as compact cards that can be dragged out or double-clicked for a
 * preview. The model keeps a copy of the service's items and replaces it in a full reset on each
 * change; the row delegate paints straight from the model's items instead of going through data().
 * Painting an image row is what starts its thumbnail load, and the finished load announces a data
 * change so the row is painted again. The outer widget swaps the list for a placeholder when a
 * reset leaves no rows.
 */
#include "ui/capture/FloatingClipboardListView.h"

#include "capture/ClipboardHistoryService.h"
#include "capture/ClipboardItemDrag.h"
#include "platform/AppLanguage.h"
#include "platform/Clock.h"
#include "platform/Timing.h"
#include "ui/capture/AttachmentThumbnailProvider.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/RelativeTime.h"
#include "ui/design/WrappedText.h"
#include "ui/station/ClipboardImageThumbnail.h"
#include "ui/station/ClipboardItemCard.h"

#include <QtCore/QMimeData>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolTip>

namespace pinwharf {

// ---- Model ---------------------------------------------------------------------------------------------------

namespace {

// The item is taken by value, as the list may be replaced during the wait. The callback holds a
// plain pointer to the model, so it may be called only after the guarded pointer shows that the
// model still exists.
QCoro::Task<void> loadStationRowThumbnail(QPointer<FloatingClipboardListModel> model,
                                          AttachmentThumbnailProvider* thumbnails, ClipboardHistoryItem item,
                                          int pixels, std::function<void(const QUuid&, const QPixmap&)> loaded)
{
    QCoro::Task<QPixmap> load = thumbnails->itemThumbnail(item, pixels);
    const QPixmap picture = co_await load;
    if (model)
        loaded(item.id, picture);
}

} // namespace

FloatingClipboardListModel::FloatingClipboardListModel(ClipboardHistoryService* history,
                                                       AttachmentThumbnailProvider* thumbnails, QObject* parent)
    : QAbstractListModel(parent)
    , m_history(history)
    , m_thumbnails(thumbnails ? thumbnails : &AttachmentThumbnailProvider::shared())
{
    // Without a service the model stays empty and connects to nothing.
    if (!history)
        return;
    m_items = history->items();
    connect(history, &ClipboardHistoryService::itemsChanged, this, [this] {
        // Pointers from itemAt() lead into the list replaced here, so none may be kept across a
        // reset.
        beginResetModel();
        m_items = m_history ? m_history->items() : QList<ClipboardHistoryItem>();
        QSet<QUuid> present;
        for (const ClipboardHistoryItem& item : std::as_const(m_items))
            present.insert(item.id);
        // Pictures are dropped only for ids that left the list. The rest stay, so one new item
        // does not make all the other rows load again.
        m_pictures.removeIf([&](const auto& entry) { return !present.contains(entry.key()); });
        endResetModel();
    });
}

// Called while painting, so it does not wait: it returns the kept picture, or starts a load and
// returns an empty pixmap. Rows that are not images get an empty pixmap and start nothing.
QPixmap FloatingClipboardListModel::thumbnail(int row, int pixels) const
{
    const ClipboardHistoryItem* item = itemAt(row);
    if (!item || item->kind != ClipboardPayloadKind::image)
        return {};
    if (const auto it = m_pictures.constFind(item->id); it != m_pictures.constEnd())
        return *it;
    if (!m_loading.contains(item->id)) {
        // The id is marked before the load starts, because a picture already in the provider's
        // cache can complete the load within this call. Marking it afterwards would leave the id
        // in the set, and no later load could start for it.
        m_loading.insert(item->id);
        // Painting reaches the model through a const pointer, but the finished load has to store
        // its picture.
        auto* self = const_cast<FloatingClipboardListModel*>(this);
        detach(loadStationRowThumbnail(self, m_thumbnails, *item, pixels,
                                       [self](const QUuid& id, const QPixmap& picture) { self->thumbnailLoaded(id, picture); }));
    }
    return {};
}

void FloatingClipboardListModel::thumbnailLoaded(const QUuid& id, const QPixmap& picture)
{
    m_loading.remove(id);
    // A failure is kept too, so painting does not ask again and again.
    m_pictures.insert(id, picture);
    // The row is searched by id because items may have moved during the load. If the item is gone
    // nothing is announced, and its picture is dropped at the next reset.
    for (int row = 0; row < m_items.size(); ++row)
        if (m_items.at(row).id == id)
            Q_EMIT dataChanged(index(row), index(row));
}

int FloatingClipboardListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent reports none.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant FloatingClipboardListModel::data(const QModelIndex& index, int role) const
{
    const ClipboardHistoryItem* item = itemAt(index.row());
    if (!item)
        return {};
    // The title serves the view and screen readers. The delegate draws its own text, so other
    // roles stay empty.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return FloatingClipboardRow::titleOf(*item);
    return {};
}

Qt::ItemFlags FloatingClipboardListModel::flags(const QModelIndex& index) const
{
    // The drag flag is what lets the view start a drag from a row.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList FloatingClipboardListModel::mimeTypes() const
{
    return {clipboardItemType()};
}

QMimeData* FloatingClipboardListModel::mimeData(const QModelIndexList& indexes) const
{
    // The first index with an item supplies the data, which is enough as the view selects one row
    // at a time. The caller takes ownership of the released object; a null result means no drag
    // starts.
    for (const QModelIndex& index : indexes)
        if (const ClipboardHistoryItem* item = itemAt(index.row()))
            return makeItemProvider(*item).release();
    return nullptr;
}

const ClipboardHistoryItem* FloatingClipboardListModel::itemAt(int row) const
{
    // Out-of-range rows, including the -1 of an invalid index, give null, so callers need a single
    // check.
    return row >= 0 && row < m_items.size() ? &m_items.at(row) : nullptr;
}

// ---- Row -------------------------------------------------------------------------------------------------------

QString FloatingClipboardRow::titleOf(const ClipboardHistoryItem& item)
{
    // Text wins over the file name whenever it is present, even if it is empty. The fixed words
    // are left for items with neither.
    if (item.text)
        return *item.text;
    if (item.fileName)
        return *item.fileName;
    return item.kind == ClipboardPayloadKind::image ? QStringLiteral("图片") : QStringLiteral("文件");
}

QSize FloatingClipboardRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), kHeight);
}

QRect FloatingClipboardRow::handleRect(const QRect& row)
{
    // Used for both drawing and the tool tip, so the sensitive area matches the symbol. In a row
    // from x 0 with a width of 300, right() is 299 and the handle starts at 276.
    return QRect(row.right() - 9 - 14, row.center().y() - 7, 14, 14);
}

void FloatingClipboardRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows of another model type, a proxy included, are not painted, because the item cannot be
    // reached through them.
    const auto* model = qobject_cast<const FloatingClipboardListModel*>(index.model());
    const ClipboardHistoryItem* item = model ? model->itemAt(index.row()) : nullptr;
    if (!item)
        return;
    const QWidget* widget = option.widget;
    // The list's own palette is transparent under its style sheet; the window's tells the scheme.
    const SchemeColors& colors = schemeColors(widget ? widget->window() : nullptr);
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    // The view uses one painter for all its rows, so each row must restore what it changes.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Half a pixel of inset centres the one-pixel outline on whole pixels and keeps it inside the
    // row.
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(card, 6, 6);
    painter->fillPath(outline, colors.textBackground);
    painter->setPen(QPen(colors.quaternary, 1));
    painter->drawPath(outline);

    int x = option.rect.left() + 9;
    const int centerY = option.rect.center().y();
    const QRect picture(x, centerY - kPicture / 2, kPicture, kPicture);
    if (item->kind == ClipboardPayloadKind::image) {
        // The size is asked for in device pixels, so the picture stays sharp on scaled screens.
        const QPixmap thumbnail = model->thumbnail(index.row(), AttachmentThumbnailProvider::pixelSize(kPicture, ratio));
        QPainterPath clip;
        clip.addRoundedRect(QRectF(picture), 5, 5);
        // The inner save and restore confine the rounded clip to the picture; otherwise the handle
        // and text below would be cut off.
        painter->save();
        painter->setClipPath(clip);
        paintPictureFilling(*painter, thumbnail, QRectF(picture));
        painter->restore();
        // Only image and file rows move the text to the right. Other rows have no picture, so
        // their text starts at the card's padding.
        x += kPicture + 9;
    } else if (item->kind == ClipboardPayloadKind::file) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(picture), 5, 5);
        painter->fillPath(clip, withOpacity(colors.secondary, 0.10));
        // The symbol follows the font height, so it grows with the text style and not with the
        // tile.
        const int symbolSide = QFontMetrics(designFont(TextStyle::title3)).height();
        const QRect symbol(picture.center() - QPoint(symbolSide / 2, symbolSide / 2), QSize(symbolSide, symbolSide));
        painter->drawPixmap(symbol, symbolPixmap(fileSymbolName(*item), symbolSide, colors.secondary, ratio));
        x += kPicture + 9;
    }

    const QRect handle = handleRect(option.rect);
    painter->drawPixmap(handle, symbolPixmap(QStringLiteral("line.3.horizontal"), handle.width(), colors.tertiary, ratio));

    const int textRight = handle.left() - 4;
    const QFont titleFont = designFont(TextStyle::subheadline, QFont::Medium);
    const QFont ageFont = designFont(TextStyle::caption2);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics ageMetrics(ageFont);
    const int textHeight = titleMetrics.height() + 2 + ageMetrics.height();
    // Title and age are centred as one block. With line heights of 16 and 13 the block is 31 high,
    // so it starts 15 above the centre.
    const int top = centerY - textHeight / 2;
    QString title = titleOf(*item);
    // Line breaks become spaces so that text of several lines fits the single title line.
    title.replace(QChar(u'\n'), QChar(u' '));
    painter->setFont(titleFont);
    painter->setPen(colors.primary);
    painter->drawText(QRect(x, top, textRight - x, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      elidedTextLine(title, titleFont, std::max(0, textRight - x)));
    painter->setFont(ageFont);
    painter->setPen(colors.secondary);
    painter->drawText(QRect(x, top + titleMetrics.height() + 2, textRight - x, ageMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, formatRelativeTime(item->createdAt, Clock::shared().now()));
    painter->restore();
}

bool FloatingClipboardRow::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    // The hint appears over the handle alone. Elsewhere the base class asks the model, which has
    // no tool tip text.
    if (event->type() == QEvent::ToolTip && handleRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), plainTextToolTip(L(QStringLiteral("拖出此项"))), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- List --------------------------------------------------------------------------------------------------------

FloatingClipboardListView::FloatingClipboardListView(ClipboardHistoryService* history,
                                                     std::function<void(const ClipboardHistoryItem&)> onPreview,
                                                     QWidget* parent, AttachmentThumbnailProvider* thumbnails)
    : QWidget(parent)
    , m_onPreview(std::move(onPreview))
{
    // The height is fixed, so swapping the list for the placeholder does not move what lies around
    // it.
    setFixedHeight(kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_model = new FloatingClipboardListModel(history, thumbnails, this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new FloatingClipboardRow(m_list));
    // Lets the view measure one row for all of them. This holds while sizeHint() returns the same
    // height for every row.
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(3);
    m_list->setFrameShape(QFrame::NoFrame);
    // The view drags only selected rows; a press selects its row (the rows never draw the selection).
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    // Items leave as copies, so dragging one out does not take it from the list.
    m_list->setDefaultDropAction(Qt::CopyAction);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // The preview callback may be empty. It receives a reference into the model's list, so it
        // must copy whatever it keeps after returning.
        if (const ClipboardHistoryItem* item = m_model->itemAt(index.row()); item && m_onPreview)
            m_onPreview(*item);
    });
    layout->addWidget(m_list);

    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(7);
    empty->addStretch(1);
    const QColor secondary = schemeColors(this).secondary;
    auto* symbol = new QLabel(m_empty);
    symbol->setPixmap(symbolPixmap(QStringLiteral("tray"), 22, secondary, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(L(QStringLiteral("中转站为空")), m_empty);
    text->setTextFormat(Qt::PlainText);
    text->setFont(designFont(TextStyle::subheadline));
    text->setAlignment(Qt::AlignCenter);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, secondary);
    text->setPalette(palette);
    empty->addWidget(symbol);
    empty->addWidget(text);
    empty->addStretch(1);
    layout->addWidget(m_empty);

    // A reset is the one way this model changes its number of rows, so no insert or remove signals
    // are needed. The direct call covers the first fill, which happened in the model's constructor
    // before this connection existed.
    connect(m_model, &QAbstractItemModel::modelReset, this, &FloatingClipboardListView::refreshEmptyState);
    refreshEmptyState();
}

void FloatingClipboardListView::refreshEmptyState()
{
    // Exactly one of the two widgets is shown, so together they fill the same space in the layout.
    const bool empty = m_model->rowCount() == 0;
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
}

} // namespace pinwharf
