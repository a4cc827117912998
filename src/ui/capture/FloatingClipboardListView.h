#pragma once

#include "model/ClipboardHistoryItem.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QPixmap>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>

#include <functional>

class QListView;

namespace pinwharf {

class AttachmentThumbnailProvider;
class ClipboardHistoryService;

/// The station's items, newest first, for the floating capture's list. Rows drag out with the station's
/// drag data, which carries the station marker.
class FloatingClipboardListModel : public QAbstractListModel {
    Q_OBJECT
public:
    FloatingClipboardListModel(ClipboardHistoryService* history, AttachmentThumbnailProvider* thumbnails,
                               QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] QStringList mimeTypes() const override;
    [[nodiscard]] QMimeData* mimeData(const QModelIndexList& indexes) const override;
    [[nodiscard]] Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    [[nodiscard]] const ClipboardHistoryItem* itemAt(int row) const;
    /// An image row's thumbnail of `pixels`; null until loaded (the row repaints then) or when there is none.
    /// Only rows that are painted ask, so only they load.
    [[nodiscard]] QPixmap thumbnail(int row, int pixels) const;

private:
    void thumbnailLoaded(const QUuid& id, const QPixmap& picture);

    QPointer<ClipboardHistoryService> m_history;
    AttachmentThumbnailProvider* m_thumbnails;
    QList<ClipboardHistoryItem> m_items;
    mutable QHash<QUuid, QPixmap> m_pictures;
    mutable QSet<QUuid> m_loading;
};

/// One station row: the picture (an image's thumbnail, a file's symbol, nothing for text), the title, the age
/// and the drag handle, on a 48-point rounded card.
class FloatingClipboardRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;
    static constexpr int kPicture = 34;

    using QStyledItemDelegate::QStyledItemDelegate;

    /// "图片" / "文件" when the item has neither text nor a file name; shown as it stands.
    [[nodiscard]] static QString titleOf(const ClipboardHistoryItem& item);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    [[nodiscard]] static QRect handleRect(const QRect& row);
};

/// The station mode's list, exactly 112 points high: rows painted as they scroll into view, a double click
/// previews an item, and "中转站为空" when there is nothing.
class FloatingClipboardListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 112;

    FloatingClipboardListView(ClipboardHistoryService* history, std::function<void(const ClipboardHistoryItem&)> onPreview,
                              QWidget* parent = nullptr, AttachmentThumbnailProvider* thumbnails = nullptr);

    [[nodiscard]] QListView* list() const { return m_list; }
    [[nodiscard]] FloatingClipboardListModel* model() const { return m_model; }
    [[nodiscard]] QWidget* emptyState() const { return m_empty; }

private:
    void refreshEmptyState();

    FloatingClipboardListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_empty = nullptr;
    std::function<void(const ClipboardHistoryItem&)> m_onPreview;
};

} // namespace pinwharf
