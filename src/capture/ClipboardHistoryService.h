#pragma once

#include "capture/ClipboardHistoryArchive.h"
#include "platform/SerialQueue.h"

#include <QtCore/QObject>

#include <qcorotask.h>

#include <functional>
#include <memory>

namespace pinwharf {

class Pasteboard;

/// The one owner of the station's items on the GUI thread. Every change goes through one serial queue to the
/// archive, so changes are applied and published in the order requested, each publication the whole list.
class ClipboardHistoryService : public QObject {
    Q_OBJECT
public:
    using Change = ClipboardHistoryArchive::Change;

    /// Creates the archive in `stationFolder` (by default the per-user data folder) and queues the start-up
    /// purge, which loads the list, drops what expired and clears old exports from `exportsFolder`.
    explicit ClipboardHistoryService(Clock& clock = Clock::shared(), const QString& stationFolder = {},
                                     const QString& exportsFolder = {}, QObject* parent = nullptr);
    ~ClipboardHistoryService() override;

    [[nodiscard]] const QList<ClipboardHistoryItem>& items() const { return m_items; }

    /// The completion runs on the GUI thread after the publication, also when the service is gone by then.
    void apply(const Change& change, std::function<void(bool)> completion = {});
    /// True when the archive took it (a repeated text included).
    [[nodiscard]] QCoro::Task<bool> insert(ClipboardHistoryItem item);

    /// The most a file item may hold; image items have no limit.
    static constexpr qint64 kMaxFileDataBytes = 104'857'600;
    /// A text item of the trimmed text; false when nothing is left.
    [[nodiscard]] QCoro::Task<bool> addText(QString text);
    /// An image item typed by `fileName`'s extension; false for empty data.
    [[nodiscard]] QCoro::Task<bool> addFile(QByteArray data, QString fileName);
    /// A file item; false for empty data or more than kMaxFileDataBytes. `unreadSize` stands for the bytes of a
    /// file that was only measured because it is too large.
    [[nodiscard]] QCoro::Task<bool> addFileData(QByteArray data, QString fileName, QString contentType,
                                                std::optional<qint64> unreadSize = std::nullopt);
    void remove(const QSet<QUuid>& ids);
    void remove(const QUuid& id) { remove(QSet<QUuid>{id}); }

    /// Writes an item's export, or none; runs on a worker thread.
    using Exporter = std::function<std::optional<QString>(const ClipboardHistoryItem&)>;
    /// Puts the item on `pasteboard`: the text, the stored file's URL, or else an export made on a worker and
    /// written only while nobody changed the pasteboard meanwhile. `finished` (for tests) runs once it is done.
    static void copyToPasteboard(const ClipboardHistoryItem& item, Pasteboard* pasteboard = nullptr,
                                 Exporter exporter = {}, std::function<void()> finished = {});

    /// The serial queue of the archive; tests sync on it to wait for what is queued.
    [[nodiscard]] SerialQueue& queue() { return *m_queue; }

Q_SIGNALS:
    void itemsChanged();

private:
    [[nodiscard]] ClipboardHistoryItem newItem(ClipboardPayloadKind kind) const;

    Clock& m_clock;
    QList<ClipboardHistoryItem> m_items;
    std::unique_ptr<SerialQueue> m_queue;
    std::shared_ptr<ClipboardHistoryArchive> m_archive;
};

} // namespace pinwharf
