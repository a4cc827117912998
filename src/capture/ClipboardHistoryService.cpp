/*
 * Keeps a GUI-side copy of the station's items in step with an archive that is worked on from a
 * serial queue. A request becomes a Change, the queue applies it, and the resulting list is posted
 * back to the application's thread, where it replaces the old one and the caller's completion
 * runs. The add methods check their input, build an item and await that completion through a
 * coroutine. Copying to the pasteboard stands apart: it is static, takes the item as given and
 * touches neither the list nor the archive.
 */
#include "capture/ClipboardHistoryService.h"

#include "capture/ClipboardItemFiles.h"
#include "capture/ContentType.h"
#include "capture/Pasteboard.h"
#include "platform/PendingWrites.h"
#include "storage/DataDirectory.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtGui/QImage>

#include <QCoroFuture>

namespace pinwharf {

ClipboardHistoryService::ClipboardHistoryService(Clock& clock, const QString& stationFolder,
                                                 const QString& exportsFolder, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("Pinwharf.clipboard-history"), clock))
    , m_archive(std::make_shared<ClipboardHistoryArchive>(
          ClipboardHistoryArchive::inFolder(stationFolder.isEmpty() ? legacyDataDirectoryURL() : stationFolder, clock)))
{
    const QString exports = exportsFolder.isEmpty() ? clipboardExportsFolder() : exportsFolder;
    // Nothing else on Linux cleans the private cache.
    m_queue->async([exports, &clock] { sweepExpiredExports(exports, clock.now()); });
    // m_items stays empty until this result is posted back, so a caller that reads items() right
    // after construction has to wait for itemsChanged.
    apply(Change::purgeExpired());
    // The empty task runs only after everything queued ahead of it, so when the sync returns, the
    // changes requested earlier have been through the archive.
    PendingWrites::add(this, PendingWrites::Stage::stores, [this] { m_queue->sync([] {}); });
}

ClipboardHistoryService::~ClipboardHistoryService() = default;

void ClipboardHistoryService::apply(const Change& change, std::function<void(bool)> completion)
{
    // The pointer travels through the queue's thread but is tested and followed only in the posted
    // call, because the service may be destroyed in between.
    QPointer<ClipboardHistoryService> self(this);
    // The task holds its own share: m_archive is declared after m_queue and so destroyed before
    // it, while queued work may still need the archive.
    std::shared_ptr<ClipboardHistoryArchive> archive = m_archive;
    m_queue->async([self, archive, change, completion = std::move(completion)]() mutable {
        ClipboardHistoryArchive::Result result = archive->apply(change);
        // Posting to the application object instead of the service lets the completion run even
        // when the service is gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result = std::move(result), completion = std::move(completion)] {
                // An unchanged list is not published again, but the completion below still reports
                // the result.
                if (self && self->m_items != result.items) {
                    self->m_items = result.items;
                    Q_EMIT self->itemsChanged();
                }
                if (completion)
                    completion(result.succeeded);
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<bool> ClipboardHistoryService::insert(ClipboardHistoryItem item)
{
    // std::function needs a copyable callable and QPromise can only be moved, so the callback
    // shares it.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> answer = promise->future();
    promise->start();
    apply(Change::insert(std::move(item)), [promise](bool succeeded) {
        promise->addResult(succeeded);
        promise->finish();
    });
    // Nothing after this point uses the service, so the coroutine may resume after its
    // destruction.
    const bool succeeded = co_await answer;
    co_return succeeded;
}

ClipboardHistoryItem ClipboardHistoryService::newItem(ClipboardPayloadKind kind) const
{
    ClipboardHistoryItem item;
    item.kind = kind;
    item.createdAt = m_clock.now();
    return item;
}

QCoro::Task<bool> ClipboardHistoryService::addText(QString text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    ClipboardHistoryItem item = newItem(ClipboardPayloadKind::text);
    item.text = std::move(trimmed);
    QCoro::Task<bool> inserted = insert(std::move(item));
    co_return co_await inserted;
}

QCoro::Task<bool> ClipboardHistoryService::addFile(QByteArray data, QString fileName)
{
    if (data.isEmpty())
        co_return false;
    ClipboardHistoryItem item = newItem(ClipboardPayloadKind::image);
    // "photo.png" gives image/png; a name without a known extension leaves the type unset but does
    // not refuse the item. The name must be read before it is moved below.
    if (const std::optional<ContentType> type = ContentType::fromFileName(fileName))
        item.fileContentType = type->preferredMIMEType();
    item.imageData = std::move(data);
    item.fileName = std::move(fileName);
    QCoro::Task<bool> inserted = insert(std::move(item));
    co_return co_await inserted;
}

QCoro::Task<bool> ClipboardHistoryService::addFileData(QByteArray data, QString fileName, QString contentType,
                                                       std::optional<qint64> unreadSize)
{
    // A measured size takes the place of the byte count, so 200,000,000 with empty data fails the
    // limit and 5 with empty data fails the comparison with data.size(). Exactly kMaxFileDataBytes
    // is still accepted.
    const qint64 size = unreadSize.value_or(data.size());
    // Bytes never read cannot be stored, whatever their size.
    if (size == 0 || size > kMaxFileDataBytes || size != data.size())
        co_return false;
    ClipboardHistoryItem item = newItem(ClipboardPayloadKind::file);
    item.fileData = std::move(data);
    item.fileName = std::move(fileName);
    item.fileContentType = std::move(contentType);
    QCoro::Task<bool> inserted = insert(std::move(item));
    co_return co_await inserted;
}

void ClipboardHistoryService::remove(const QSet<QUuid>& ids)
{
    if (ids.isEmpty())
        return;
    apply(Change::remove(ids));
}

void ClipboardHistoryService::copyToPasteboard(const ClipboardHistoryItem& item, Pasteboard* pasteboard,
                                               Exporter exporter, std::function<void()> finished)
{
    Pasteboard& board = pasteboard ? *pasteboard : Pasteboard::general();
    // This captures the callback by reference, so it serves only the branches that end before the
    // function returns; the continuation further down owns the moved callback.
    auto finish = [&finished] {
        if (finished)
            finished();
    };
    if (item.kind == ClipboardPayloadKind::text) {
        if (item.text)
            board.writeString(*item.text);
        finish();
        return;
    }
    if (const std::optional<QString> stored = storedFileURL(item)) {
        board.writeFileURL(QUrl::fromLocalFile(*stored));
        finish();
        return;
    }
    // The count is taken before the export starts, so a copy made while the file is being written
    // shows as a difference.
    const qint64 changeCount = board.changeCount();
    if (!exporter)
        exporter = [](const ClipboardHistoryItem& i) { return writeExportFile(i); };
    QFuture<std::optional<QString>> exported =
        QtConcurrent::run([item, exporter = std::move(exporter)] { return exporter(item); });
    QPointer<Pasteboard> guard(&board);
    // The board as context brings the continuation back from the worker to the board's thread.
    exported.then(&board, [guard, changeCount, item, finished = std::move(finished)](std::optional<QString> url) {
        // Whatever the user copied meanwhile stays.
        if (guard && guard->changeCount() == changeCount) {
            // Without a URL an image can still go out as decoded pixels, while a file item leaves
            // the board as it was.
            if (url) {
                guard->writeFileURL(QUrl::fromLocalFile(*url));
            } else if (item.kind == ClipboardPayloadKind::image && item.imageData) {
                const QImage image = QImage::fromData(*item.imageData);
                if (!image.isNull())
                    guard->writeImage(image);
            }
        }
        if (finished)
            finished();
    });
}

} // namespace pinwharf
