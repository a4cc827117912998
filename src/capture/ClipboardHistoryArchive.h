#pragma once

#include "model/ClipboardHistoryItem.h"
#include "platform/Clock.h"
#include "platform/FileError.h"

#include <QtCore/QList>
#include <QtCore/QSet>

#include <expected>
#include <functional>

namespace pinwharf {

/// Why a station update failed. Logged by case and item id only: names, paths and text stay out of the log.
struct ClipboardArchiveError {
    enum class Code {
        noSuchFile = 260,  // no payload bytes and no source file to read
        emptyPayload = 259, // the bytes to store are empty
        readFailed = 1,
        decodeFailed,
        writeFailed,
    };
    Code code = Code::writeFailed;
    std::optional<QUuid> itemID;
    std::optional<FileError::Code> fileCode;

    [[nodiscard]] QString logText() const;
};

template <class T = void>
using ClipboardArchiveResult = std::expected<T, ClipboardArchiveError>;

/// The station's store: "clipboard-history.json" listing the items, newest insert first, and one folder per
/// image or file item under the files folder. Lives on one serial queue only; it has no lock.
class ClipboardHistoryArchive {
public:
    static constexpr double retentionSeconds = 604'800;

    enum class ChangeKind { insert, remove, purgeExpired, clear };
    struct Change {
        ChangeKind kind = ChangeKind::purgeExpired;
        ClipboardHistoryItem item;
        QSet<QUuid> ids;

        [[nodiscard]] static Change insert(ClipboardHistoryItem item) { return {ChangeKind::insert, std::move(item), {}}; }
        [[nodiscard]] static Change remove(QSet<QUuid> ids) { return {ChangeKind::remove, {}, std::move(ids)}; }
        [[nodiscard]] static Change purgeExpired() { return {}; }
        [[nodiscard]] static Change clear() { return {ChangeKind::clear, {}, {}}; }
    };
    struct Result {
        QList<ClipboardHistoryItem> items;
        bool succeeded = false;
    };

    /// Writes the given bytes to the given path, replacing it atomically.
    using FileWriter = std::function<FileResult<>(const QString& path, const QByteArray& bytes)>;

    ClipboardHistoryArchive(QString fileURL, QString filesFolderURL, Clock& clock = Clock::shared());

    /// The station folder: "clipboard-history.json" and "clipboard-files" in it.
    [[nodiscard]] static ClipboardHistoryArchive inFolder(const QString& stationFolder, Clock& clock = Clock::shared());

    [[nodiscard]] const QString& fileURL() const { return m_fileURL; }
    [[nodiscard]] const QString& filesFolderURL() const { return m_filesFolderURL; }
    [[nodiscard]] const QList<ClipboardHistoryItem>& items() const { return m_items; }
    [[nodiscard]] bool hasLoaded() const { return m_hasLoaded; }

    /// Applies one change: the list to publish and whether the change was applied. A failure is logged and
    /// answers the current unexpired items; the list and the files stay as they were.
    Result apply(const Change& change);

    /// The item as stored: its payload written to its own folder, "filePath" and "fileName" set, no inline data.
    [[nodiscard]] ClipboardArchiveResult<ClipboardHistoryItem> storePayload(const ClipboardHistoryItem& item) const;
    /// Deletes a payload file that lies inside an item folder, then that folder when it is left empty.
    void removeStoredFile(const QString& path) const;
    [[nodiscard]] static bool storedFileMatches(bool isRegularFile, std::optional<qint64> fileSize,
                                                const std::optional<QByteArray>& payload);

    /// The index bytes: a compact array, sorted keys, absent fields left out, every "/" written "\/".
    [[nodiscard]] static QByteArray encodeIndex(const QList<ClipboardHistoryItem>& items);
    [[nodiscard]] static Decoded<QList<ClipboardHistoryItem>> decodeIndex(const QByteArray& bytes);

    /// Seams: the index write and the write of the copy kept of an undecodable index.
    void setIndexWriter(FileWriter writer) { m_indexWriter = std::move(writer); }
    void setCorruptCopyWriter(FileWriter writer) { m_corruptCopyWriter = std::move(writer); }

private:
    ClipboardArchiveResult<> loadIfNeeded(Date cutoff);
    ClipboardArchiveResult<> insert(const ClipboardHistoryItem& item, Date cutoff);
    ClipboardArchiveResult<> save(const QList<ClipboardHistoryItem>& items);
    [[nodiscard]] bool keepCorruptCopy(const QByteArray& bytes) const;

    QString m_fileURL;
    QString m_filesFolderURL;
    QList<ClipboardHistoryItem> m_items;
    bool m_hasLoaded = false;
    Clock& m_clock;
    FileWriter m_indexWriter;
    FileWriter m_corruptCopyWriter;
};

} // namespace pinwharf
