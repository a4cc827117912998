/*
 * Builds the MIME data for dragging an item out and recognises such a drag when it comes back. An
 * item without a stored file is exported during the call itself, so the caller waits for that
 * write.
 */
#include "capture/ClipboardItemDrag.h"

#include "capture/ClipboardItemFiles.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

namespace pinwharf {

const QString& clipboardItemType()
{
    // The name is built on the first call and kept, so the desktop file name must be set before
    // then: "demo" gives "application/x-demo.clipboard-item".
    static const QString type = [] {
        QString identifier = QGuiApplication::desktopFileName();
        if (identifier.isEmpty())
            identifier = QStringLiteral("pinwharf");
        QString marker = QStringLiteral("application/x-");
        marker.append(identifier).append(QLatin1String(".clipboard-item"));
        return marker;
    }();
    return type;
}

std::unique_ptr<QMimeData> makeItemProvider(const ClipboardHistoryItem& item, const QString& exportsFolder)
{
    auto data = std::make_unique<QMimeData>();
    if (item.kind == ClipboardPayloadKind::text) {
        data->setText(item.text.value_or(QString()));
    } else if (std::optional<QString> file = storedFileURL(item)) {
        data->setUrls({QUrl::fromLocalFile(*file)});
    } else if (std::optional<QString> exported = exportsFolder.isEmpty() ? writeExportFile(item)
                                                                          : writeExportFile(item, exportsFolder)) {
        data->setUrls({QUrl::fromLocalFile(*exported)});
    } else {
        QImage image;
        if (item.kind == ClipboardPayloadKind::image && item.imageData)
            image = QImage::fromData(*item.imageData);
        // Returning here skips the marker, so an item with nothing to offer is not taken for a
        // station item on drop.
        if (image.isNull())
            return data;
        data->setImageData(image);
    }
    data->setData(clipboardItemType(), QByteArray());
    return data;
}

bool carriesClipboardItem(const QMimeData& data, const QObject* dragSource)
{
    // The format's presence decides, since its data is empty.
    return dragSource != nullptr && data.hasFormat(clipboardItemType());
}

} // namespace pinwharf
