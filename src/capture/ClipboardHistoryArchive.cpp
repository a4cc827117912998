/*
 * Keeps the clipboard history as a JSON index plus payload files, and applies one change at a time
 * to both. The first change loads the index, moves payloads into their item folders and drops
 * expired items; a failed load stops the change and is tried again with the next one. A change
 * then builds a complete new list and hands it to the save step, which writes the index, replaces
 * the list in memory and deletes payload files no longer listed, in that order. Payload files are
 * written before the index that names them.
 */
#include "capture/ClipboardHistoryArchive.h"

#include "capture/ClipboardItemFiles.h"
#include "platform/Characters.h"
#include "platform/FileSystem.h"
#include "platform/Logging.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcClipboardHistory, "clipboard-history")

namespace {

// Works on the text of the path and resolves no links: "/s/a/../b" becomes "/s/b".
QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QDir(path).absolutePath()); }

// Keeps the order, and keeps an item created exactly at the cutoff.
QList<ClipboardHistoryItem> unexpired(const QList<ClipboardHistoryItem>& items, Date cutoff)
{
    QList<ClipboardHistoryItem> kept;
    kept.reserve(items.size());
    for (const ClipboardHistoryItem& item : items)
        if (item.createdAt.value() >= cutoff)
            kept.push_back(item);
    return kept;
}

ClipboardArchiveError archiveError(ClipboardArchiveError::Code code, const std::optional<QUuid>& id = std::nullopt,
                                   const std::optional<FileError>& file = std::nullopt)
{
    return {code, id, file ? std::optional(file->code) : std::nullopt};
}

FileResult<> writeAtomically(const QString& path, const QByteArray& bytes)
{
    return writeFileAtomically(path, bytes);
}

FileResult<> writeDurably(const QString& path, const QByteArray& bytes)
{
    return writeFileAtomically(path, bytes, WriteDurability::crashSafe);
}

} // namespace

QString ClipboardArchiveError::logText() const
{
    QString text;
    switch (code) {
    case Code::noSuchFile: text = QStringLiteral("noSuchFile"); break;
    case Code::emptyPayload: text = QStringLiteral("emptyPayload"); break;
    case Code::readFailed: text = QStringLiteral("readFailed"); break;
    case Code::decodeFailed: text = QStringLiteral("decodeFailed"); break;
    case Code::writeFailed: text = QStringLiteral("writeFailed"); break;
    }
    if (fileCode)
        text += u'(' + QLatin1String(FileError::codeName(*fileCode)) + u')';
    if (itemID)
        text += QStringLiteral(" item=") + uuidString(*itemID);
    return text;
}

// The clock is held by reference, so it must outlive the archive.
ClipboardHistoryArchive::ClipboardHistoryArchive(QString fileURL, QString filesFolderURL, Clock& clock)
    : m_fileURL(std::move(fileURL))
    , m_filesFolderURL(std::move(filesFolderURL))
    , m_clock(clock)
    , m_indexWriter(writeAtomically)
    , m_corruptCopyWriter(writeDurably)
{
}

ClipboardHistoryArchive ClipboardHistoryArchive::inFolder(const QString& stationFolder, Clock& clock)
{
    return ClipboardHistoryArchive(stationFolder + QStringLiteral("/clipboard-history.json"),
                                   stationFolder + QStringLiteral("/clipboard-files"), clock);
}

ClipboardHistoryArchive::Result ClipboardHistoryArchive::apply(const Change& change)
{
    // The cutoff is taken once, 604,800 seconds (seven days) back, so the load and the change
    // agree on which items have expired.
    const Date cutoff = m_clock.now().addingSeconds(-retentionSeconds);
    ClipboardArchiveResult<> done = loadIfNeeded(cutoff);
    if (done) {
        switch (change.kind) {
        case ChangeKind::insert:
            done = insert(change.item, cutoff);
            break;
        case ChangeKind::remove: {
            // Expired items leave with any update, a removal included.
            QList<ClipboardHistoryItem> kept;
            for (const ClipboardHistoryItem& item : unexpired(m_items, cutoff))
                if (!change.ids.contains(item.id))
                    kept.push_back(item);
            // Ids that match no item are ignored; if nothing expired either, the list is unchanged
            // and nothing is written.
            done = save(kept);
            break;
        }
        case ChangeKind::purgeExpired:
            done = save(unexpired(m_items, cutoff));
            break;
        case ChangeKind::clear:
            done = save({});
            break;
        }
    }
    if (!done) {
        qCCritical(lcClipboardHistory).noquote()
            << QStringLiteral("Unable to update clipboard history: ") + done.error().logText();
        // Only the answer is filtered. Expired items stay in m_items, with their files, until a
        // save succeeds.
        return {unexpired(m_items, cutoff), false};
    }
    return {m_items, true};
}

ClipboardArchiveResult<> ClipboardHistoryArchive::loadIfNeeded(Date cutoff)
{
    if (m_hasLoaded)
        return {};
    // A kill mid-write leaves a temporary sibling; every later kill would add one more.
    removeStaleTemporaryFiles(m_fileURL);
    // Payloads are written atomically inside the item folders, so their temporary files lie one
    // level below the files folder.
    for (const QFileInfo& folder : QDir(m_filesFolderURL).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        removeStaleTemporaryFilesInFolder(folder.filePath());
    QList<ClipboardHistoryItem> decoded;
    // A missing index is an empty history. Any other read error leaves the archive unloaded, so no
    // later save can replace an index that was never read.
    if (FileResult<QByteArray> bytes = readWholeFile(m_fileURL); !bytes) {
        if (bytes.error().code != FileError::Code::notFound)
            return std::unexpected(archiveError(ClipboardArchiveError::Code::readFailed, std::nullopt, bytes.error()));
    } else if (auto items = decodeIndex(*bytes)) {
        decoded = std::move(*items);
    } else if (!keepCorruptCopy(*bytes)) {
        // Without a complete copy the index is the only one: stay unloaded rather than overwrite it.
        return std::unexpected(archiveError(ClipboardArchiveError::Code::decodeFailed));
    }
    // The list as decoded goes into m_items first, because save() compares against it to see
    // whether to write and which files the expired items leave behind. After a corrupt index both
    // lists are empty, so the index file itself stays until a later change writes a new one.
    m_items = decoded;
    m_hasLoaded = true;
    QList<ClipboardHistoryItem> stored = unexpired(m_items, cutoff);
    // Items that still carry inline data or point outside their own folder are moved into it. One
    // that cannot be stored keeps its old form, so a single lost file does not fail the whole
    // load.
    for (ClipboardHistoryItem& item : stored)
        if (auto moved = storePayload(item))
            item = std::move(*moved);
    return save(stored);
}

bool ClipboardHistoryArchive::keepCorruptCopy(const QByteArray& bytes) const
{
    const QFileInfo index(m_fileURL);
    const QDir folder = index.dir();
    const QString prefix = index.completeBaseName() + QStringLiteral("-corrupted-");
    const QStringList existing =
        folder.entryList({prefix + QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    // The corrupt index can still be in place at the next start; comparing bytes avoids adding
    // another copy of it each time.
    for (const QString& name : existing) {
        if (auto kept = readWholeFile(folder.filePath(name)); kept && *kept == bytes) {
            qCWarning(lcClipboardHistory).noquote()
                << "event=corrupt_index_already_kept file=" + name;
            return true;
        }
    }
    const QString stamp =
        m_clock.now().toDateTime(QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString name = prefix + stamp + QStringLiteral(".json");
    // A second copy within the same second gets "-2" after the stamp, the next "-3". The check on
    // disk also catches a folder of that name, which the listing leaves out.
    for (int n = 2; existing.contains(name) || QFileInfo::exists(folder.filePath(name)); ++n)
        name = prefix + stamp + u'-' + QString::number(n) + QStringLiteral(".json");
    if (auto written = m_corruptCopyWriter(folder.filePath(name), bytes); !written) {
        qCCritical(lcClipboardHistory).noquote()
            << "event=corrupt_index_copy_failed error=" + QLatin1String(FileError::codeName(written.error().code));
        return false;
    }
    qCWarning(lcClipboardHistory).noquote() << "event=corrupt_index_kept file=" + name;
    return true;
}

ClipboardArchiveResult<> ClipboardHistoryArchive::insert(const ClipboardHistoryItem& item, Date cutoff)
{
    const QList<ClipboardHistoryItem> current = unexpired(m_items, cutoff);
    if (item.kind == ClipboardPayloadKind::text) {
        // Only the newest unexpired item counts as a duplicate: "a" after "a" is dropped, but "a",
        // "b", "a" stores three items. The has_value() comparison also ensures that both texts
        // exist before they are dereferenced.
        const std::optional<QString> newest = current.isEmpty() ? std::nullopt : current.front().text;
        if (newest.has_value() == item.text.has_value() && (!newest || canonicallyEqual(*newest, *item.text)))
            return {};
    }
    auto stored = storePayload(item);
    if (!stored)
        return std::unexpected(stored.error());
    QList<ClipboardHistoryItem> next;
    next.reserve(current.size() + 1);
    next.push_back(*stored);
    next.append(current);
    // The payload is already on disk but no index names it, so it is removed again when the index
    // write fails.
    if (auto saved = save(next); !saved) {
        if (stored->filePath)
            removeStoredFile(*stored->filePath);
        return saved;
    }
    return {};
}

ClipboardArchiveResult<> ClipboardHistoryArchive::save(const QList<ClipboardHistoryItem>& items)
{
    // An equal list costs no write, which makes a purge with nothing expired cheap.
    if (items == m_items)
        return {};
    const QByteArray bytes = encodeIndex(items);
    if (auto made = makePrivateDirectories(QFileInfo(m_fileURL).path()); !made)
        return std::unexpected(archiveError(ClipboardArchiveError::Code::writeFailed, std::nullopt, made.error()));
    // Nothing in memory or among the payload files has changed yet, so a failure here leaves the
    // old state whole.
    if (auto written = m_indexWriter(m_fileURL, bytes); !written)
        return std::unexpected(archiveError(ClipboardArchiveError::Code::writeFailed, std::nullopt, written.error()));
    // Paths are cleaned on both sides so that two spellings of one path compare equal; otherwise a
    // file still in use could be deleted.
    QSet<QString> newPaths;
    for (const ClipboardHistoryItem& item : items)
        if (item.filePath)
            newPaths.insert(cleanAbsolute(*item.filePath));
    QSet<QString> oldPaths;
    for (const ClipboardHistoryItem& item : m_items)
        if (item.filePath)
            oldPaths.insert(cleanAbsolute(*item.filePath));
    // The old paths must be collected before this assignment. With old files a and b and new files
    // b and c, only a is deleted. Deleting after the index write means an interruption leaves a
    // spare file, not an entry without its file.
    m_items = items;
    for (const QString& path : oldPaths)
        if (!newPaths.contains(path))
            removeStoredFile(path);
    return {};
}

ClipboardArchiveResult<ClipboardHistoryItem> ClipboardHistoryArchive::storePayload(const ClipboardHistoryItem& item) const
{
    if (item.kind == ClipboardPayloadKind::text)
        return item;
    const QString name = clipboardStoredFileName(item);
    const QString folder = m_filesFolderURL + u'/' + uuidString(item.id);
    const QString destination = cleanAbsolute(folder + u'/' + name);
    const std::optional<QString> existing = storedFileURL(item);
    // File data takes precedence over image data whenever it is set, even if it is empty.
    const std::optional<QByteArray>& payload = item.fileData ? item.fileData : item.imageData;
    const bool existingIsDestination = existing && cleanAbsolute(*existing) == destination;

    // The inline bytes are cleared because the index would otherwise carry them as well as the
    // file.
    auto storedItem = [&] {
        ClipboardHistoryItem out = item;
        out.filePath = destination;
        out.fileName = name;
        out.imageData.reset();
        out.fileData.reset();
        return out;
    };

    // A payload already in place is kept without rewriting, which lets the load call this for
    // every unexpired item. The comparison is by size, not content.
    if (existingIsDestination && ::access(QFile::encodeName(destination).constData(), R_OK) == 0) {
        struct stat st {};
        if (::stat(QFile::encodeName(destination).constData(), &st) == 0
            && storedFileMatches(S_ISREG(st.st_mode), qint64(st.st_size), payload))
            return storedItem();
    }

    QByteArray bytes;
    if (payload && !payload->isEmpty()) {
        // Inline bytes win over the source path. Without them the source must be a different file,
        // since the destination has just failed the check above.
        bytes = *payload;
    } else if (!existing || existingIsDestination) {
        return std::unexpected(archiveError(ClipboardArchiveError::Code::noSuchFile, item.id));
    } else {
        // Only a regular file is read: a dropped FIFO or device would hold up the copy for ever.
        FileResult<QByteArray> read = readWholeFile(*existing);
        if (!read)
            return std::unexpected(archiveError(ClipboardArchiveError::Code::readFailed, item.id, read.error()));
        bytes = std::move(*read);
    }
    // Reached with no bytes only when the source file was empty, as empty inline data has already
    // led to reading the source.
    if (bytes.isEmpty())
        return std::unexpected(archiveError(ClipboardArchiveError::Code::emptyPayload, item.id));
    if (auto made = makePrivateDirectories(folder); !made)
        return std::unexpected(archiveError(ClipboardArchiveError::Code::writeFailed, item.id, made.error()));
    if (auto written = writeFileAtomically(destination, bytes); !written)
        return std::unexpected(archiveError(ClipboardArchiveError::Code::writeFailed, item.id, written.error()));
    return storedItem();
}

void ClipboardHistoryArchive::removeStoredFile(const QString& path) const
{
    // An empty canonical path means the files folder does not exist, so there is nothing to
    // delete.
    const QString root = QFileInfo(m_filesFolderURL).canonicalFilePath();
    if (root.isEmpty())
        return;
    const QString folder = QFileInfo(cleanAbsolute(path)).path();
    // The parent is resolved rather than the file, so links in the folder path are followed while
    // a payload that is itself a link is unlinked without touching its target.
    const QString parent = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps a sibling such as "clipboard-files-old" from matching
    // "clipboard-files", and also rules out files lying directly in the root.
    if (parent.isEmpty() || !parent.startsWith(root + u'/'))
        return;
    ::unlink(QFile::encodeName(cleanAbsolute(path)).constData());
    // Only a direct child of the files folder is removed; a deeper folder stays.
    if (QFileInfo(folder).path() == cleanAbsolute(m_filesFolderURL))
        ::rmdir(QFile::encodeName(folder).constData()); // only ever removes an empty folder
}

bool ClipboardHistoryArchive::storedFileMatches(bool isRegularFile, std::optional<qint64> fileSize,
                                                const std::optional<QByteArray>& payload)
{
    // For a payload of 10 bytes, a file of 10 matches and one of 7 is written again. Without a
    // payload, a regular file of any size above zero will do.
    if (!isRegularFile || !fileSize || *fileSize <= 0)
        return false;
    return !payload || payload->isEmpty() || payload->size() == *fileSize;
}

QByteArray ClipboardHistoryArchive::encodeIndex(const QList<ClipboardHistoryItem>& items)
{
    // Encoding and decoding must use the same date coding; changing one alone would misread the
    // dates in stored indexes.
    ScopedJsonDateCoding coding(JsonDateCoding::referenceSeconds);
    QByteArray compact = encodeJson(items);
    // Compact output holds "/" only inside strings.
    return compact.replace("/", "\\/");
}

Decoded<QList<ClipboardHistoryItem>> ClipboardHistoryArchive::decodeIndex(const QByteArray& bytes)
{
    ScopedJsonDateCoding coding(JsonDateCoding::referenceSeconds);
    // The escaped slashes need no reverse step, because JSON reads "\/" as "/".
    return decodeJson<QList<ClipboardHistoryItem>>(bytes);
}

} // namespace pinwharf
