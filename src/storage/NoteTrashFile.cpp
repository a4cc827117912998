/*
 * Loads the trash list from a JSON array file and writes it back, with the recovery folder as the
 * fallback for both directions. Loading reads the bytes under shared access, decodes them element
 * by element, and hands the untouched bytes to the recovery folder if parsing or decoding fails.
 * Saving encodes the whole list first and then replaces the file atomically under coordination.
 */
#include "storage/NoteTrashFile.h"

#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "storage/DataDirectory.h"
#include "storage/NoteBodyText.h"
#include "storage/NotePersistenceLog.h"
#include "storage/NoteRecoveryFolder.h"

#include <QtCore/QFileInfo>

namespace pinwharf {

namespace {

void keepCorruptedTrash(const NoteRecoveryFolder& recovery, const QByteArray& bytes, Date now, const QString& why)
{
    // A failed copy is only logged, so the caller still returns the items it could decode.
    auto kept = recovery.keepCopy(QStringLiteral("trash-corrupted-"), bytes, now);
    if (!kept) {
        qCCritical(lcNotePersistence).noquote() << "Unable to keep unreadable trash file:" << kept.error().message();
        return;
    }
    qCWarning(lcNotePersistence).noquote() << "event=trash_file_unreadable reason=" << why
                                           << "copy=" << QFileInfo(*kept).fileName();
}

} // namespace

QList<NoteTrashItem> loadTrashFile(const QString& path, const NoteRecoveryFolder& recovery, Date now)
{
    auto bytes = FileCoordinator::with(path, FileCoordinator::Access::shared, [&] { return readWholeFile(path); });
    if (!bytes) {
        // A missing file gives an empty list without a log entry; other read errors are logged
        // first.
        if (bytes.error().code != FileError::Code::notFound)
            qCCritical(lcNotePersistence).noquote() << "Unable to read trash file:" << bytes.error().message();
        return {};
    }
    auto value = parseJson(*bytes);
    if (!value || !value->isArray()) {
        // Text such as {} parses but is no array, so it gets the fixed reason; text that does not
        // parse gets the parser's own description.
        keepCorruptedTrash(recovery, *bytes, now, value ? QStringLiteral("not an array") : value.error().describe());
        return {};
    }
    const QJsonArray array = value->toArray();
    QList<NoteTrashItem> items;
    items.reserve(array.size());
    std::optional<DecodeError> firstFailure;
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto item = NoteTrashItem::fromJson(array.at(i), jsonIndexPath(QString(), i));
        if (item)
            items.push_back(std::move(*item));
        else if (!firstFailure)
            firstFailure = item.error();
    }
    // Checked after the loop because one copy holds the whole file: with ten items of which three
    // are bad, seven are returned and one copy is made, logged with the first failure.
    if (firstFailure)
        keepCorruptedTrash(recovery, *bytes, now, firstFailure->describe());
    return items;
}

FileResult<> writeTrashFile(const QList<NoteTrashItem>& items, const QString& path)
{
    // Encoding comes before the coordinated write, so a list that cannot be encoded leaves the
    // existing file untouched.
    const FileResult<QByteArray> bytes = notebody::fileText(items, path);
    if (!bytes)
        return fileFailure(bytes.error());
    return writeCoordinated(path, [&](const QString& target) {
        // Under the file's lock: what a killed write left is stale.
        removeStaleTemporaryFiles(target);
        return writeFileAtomically(target, *bytes);
    });
}

void writeTrashLatestUnsaved(const NoteRecoveryFolder& recovery, const QList<NoteTrashItem>& items)
{
    // The name is fixed, so a later call replaces the earlier unsaved list.
    const QString path = recovery.path() + QStringLiteral("/trash-latest-unsaved.json");
    const FileResult<QByteArray> bytes = notebody::fileText(items, path);
    // Each step runs only if the one before it succeeded, and the first error stays in the result
    // for the single log entry below.
    FileResult<> written = bytes ? makePrivateDirectories(recovery.path()) : fileFailure(bytes.error());
    if (written)
        written = writeFileAtomically(path, *bytes);
    if (!written)
        qCCritical(lcNotePersistence).noquote() << "Unable to keep unsaved trash:" << written.error().message();
}

} // namespace pinwharf
