/*
 * Finds the folder that holds the notes and attachments, brings notes over from the older per-user
 * folder, and reads and writes the files inside. The app group container is preferred, and the
 * older folder serves as the data folder while there is no container. Migration reads the old
 * files, merges or copies them under the lock of each target file, and writes a marker last, so a
 * run that stopped early is repeated. Attachments are known by paths relative to the data folder,
 * which are resolved again on each use and refused when they lead outside the attachments folder.
 */
#include "storage/DataDirectory.h"

#include "platform/AppGroup.h"
#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "platform/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

namespace {

const QString kNotesFile = QStringLiteral("notes.json");
const QString kDeletedNotesFile = QStringLiteral("deleted-notes.json");
const QString kAttachmentsFolder = QStringLiteral("attachments");

QString join(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

/// Creation errors are left to show at the first read or write in the folder.
void ensureFolder(const QString& path) { (void)makePrivateDirectories(path); }

bool exists(const QString& path) { return QFileInfo::exists(path); }

// Zero bytes are a parse error, while "[]" is a valid empty array. One element that is not an
// object fails the whole array, so a merge cannot start from half-understood notes. `what` only
// labels the error.
FileResult<QJsonArray> parseObjectArray(const QByteArray& bytes, const QString& what)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return fileFailure(FileError::make(FileError::Code::parse, what, error.errorString()));
    if (!document.isArray())
        return fileFailure(FileError::make(FileError::Code::corruptFile, what, QStringLiteral("not an array")));
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array)
        if (!element.isObject())
            return fileFailure(
                FileError::make(FileError::Code::corruptFile, what, QStringLiteral("not an array of objects")));
    return array;
}

// Expects text already in lower case: "png" passes, "PNG" and "tar.gz" do not. The limit is 16
// characters.
bool isUsableExtension(const QString& extension)
{
    if (extension.isEmpty() || extension.size() > 16)
        return false;
    for (QChar c : extension) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

} // namespace

QString dataFolderName() { return QStringLiteral("Pinwharf"); }
QString migrationMarkerFileName() { return QStringLiteral(".app-group-migration-v1"); }

// Without a container this is the same folder that migration otherwise reads from. The folder is
// created on each call, so callers may use the result at once.
QString appDataDirectoryURL()
{
    const auto container = appGroupContainerURL();
    if (!container)
        return legacyDataDirectoryURL();
    const QString folder = join(*container, dataFolderName());
    ensureFolder(folder);
    return folder;
}

QString legacyDataDirectoryURL()
{
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString folder = appData.isEmpty() ? QString() : QDir::cleanPath(join(appData, dataFolderName()));
    const auto container = appGroupContainerURL();
    // Were both paths the same, migration would take the live data folder for the old one and
    // merge it into itself.
    const bool clashes = container && folder == QDir::cleanPath(join(*container, dataFolderName()));
    if (folder.isEmpty() || clashes) {
        // Not the shared /tmp: a predictable name there could be taken by another user first.
        folder = join(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), dataFolderName());
    }
    ensureFolder(folder);
    return folder;
}

void prepareDataDirectory()
{
    const auto container = appGroupContainerURL();
    // With no container the old folder is still the live one, so there is nothing to move.
    if (!container)
        return;
    const QString folder = join(*container, dataFolderName());
    ensureFolder(folder);
    migrateLegacyDataIfNeeded(folder);
}

void migrateLegacyDataIfNeeded(const QString& dataDirectory)
{
    if (exists(join(dataDirectory, migrationMarkerFileName())))
        return;
    const QString legacyNotes = join(legacyDataDirectoryURL(), kNotesFile);
    // No marker is written here, so old notes that turn up later are still picked up by a later
    // call.
    if (!exists(legacyNotes))
        return;
    const auto legacyBytes = readCoordinatedData(legacyNotes);
    if (!legacyBytes)
        return;

    // Whether the target exists is decided inside the exclusive lock, so notes written there
    // before the lock was taken are merged, not overwritten. The old file is only read and stays
    // in place.
    const auto notesCopied = writeCoordinated(join(dataDirectory, kNotesFile), [&](const QString& target) -> FileResult<> {
        if (!exists(target))
            return writeFileAtomically(target, *legacyBytes);
        const auto current = readWholeFile(target);
        if (!current)
            return fileFailure(current.error());
        // If either side does not parse, the target is left as it is and the missing marker makes
        // the next call try again. Notes copied by an earlier run are skipped by their id, so
        // repeating adds no duplicates.
        const auto merged = mergeNoteArraysByID(*current, *legacyBytes);
        if (!merged)
            return fileFailure(merged.error());
        return writeFileAtomically(target, *merged);
    });
    if (!notesCopied)
        return;

    const QString legacyDeleted = join(legacyDataDirectoryURL(), kDeletedNotesFile);
    const QString deleted = join(dataDirectory, kDeletedNotesFile);
    // Unlike the notes, this file is not merged: one already in the data folder wins whole.
    if (exists(legacyDeleted) && !exists(deleted)) {
        const auto bytes = readCoordinatedData(legacyDeleted);
        if (!bytes)
            return;
        // Checked again under the lock: another process may have written it meanwhile.
        const auto copied = writeCoordinated(deleted, [&](const QString& target) -> FileResult<> {
            if (exists(target))
                return {};
            return writeFileAtomically(target, *bytes);
        });
        if (!copied)
            return;
    }

    (void)writeCoordinated(join(dataDirectory, migrationMarkerFileName()),
                           [](const QString& target) { return writeFileAtomically(target, QByteArray()); });
}

// Target notes come first and are all kept, even those without an id. With target ids A, B and
// source ids B, C, C the result is A, B, C: B exists already and the second C is a duplicate.
FileResult<QByteArray> mergeNoteArraysByID(const QByteArray& target, const QByteArray& source)
{
    const auto targetArray = parseObjectArray(target, QStringLiteral("target notes"));
    if (!targetArray)
        return fileFailure(targetArray.error());
    const auto sourceArray = parseObjectArray(source, QStringLiteral("legacy notes"));
    if (!sourceArray)
        return fileFailure(sourceArray.error());

    QSet<QString> ids;
    for (const QJsonValue& note : *targetArray) {
        const QJsonValue id = note.toObject().value(QStringLiteral("id"));
        if (id.isString())
            ids.insert(id.toString());
    }
    QJsonArray result = *targetArray;
    for (const QJsonValue& note : *sourceArray) {
        const QJsonValue id = note.toObject().value(QStringLiteral("id"));
        // A source note without a text id cannot be matched, and adding it would repeat it on each
        // new run.
        if (!id.isString() || ids.contains(id.toString()))
            continue;
        ids.insert(id.toString());
        result.append(note);
    }
    return QJsonDocument(result).toJson(QJsonDocument::Compact);
}

QString attachmentsDirectoryURL()
{
    const QString folder = join(appDataDirectoryURL(), kAttachmentsFolder);
    ensureFolder(folder);
    return folder;
}

// Dots at both ends are cut before the check, so ".PNG" gives "attachments/<ID>.png". An extension
// that fails the check, such as "tar.gz", is dropped and the name is the bare upper-case id.
QString attachmentRelativePath(const QUuid& attachmentID, const QString& fileExtension)
{
    qsizetype start = 0;
    qsizetype end = fileExtension.size();
    while (start < end && fileExtension[start] == QLatin1Char('.'))
        ++start;
    while (end > start && fileExtension[end - 1] == QLatin1Char('.'))
        --end;
    const QString extension = fileExtension.mid(start, end - start).toLower();
    QString name = attachmentID.toString(QUuid::WithoutBraces).toUpper();
    if (isUsableExtension(extension))
        name += QLatin1Char('.') + extension;
    return kAttachmentsFolder + QLatin1Char('/') + name;
}

// Works on the path text alone; the file need not exist. "attachments/../notes.json" cleans to a
// path outside the root and gives no result.
std::optional<QString> attachmentFileURL(const QString& relativePath)
{
    const QString candidate = QDir::cleanPath(join(appDataDirectoryURL(), relativePath));
    const QString root = QDir::cleanPath(attachmentsDirectoryURL());
    // The added slash keeps out sibling names such as "attachments-old" as well as the folder
    // itself.
    if (!candidate.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return candidate;
}

QHash<QUuid, QStringList> attachmentFilesByID()
{
    QHash<QUuid, QStringList> files;
    const QDir folder(attachmentsDirectoryURL());
    for (const QString& entry : folder.entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        // The id is the text before the first dot, or the whole name when there is none. Names
        // that are not ids parse to null and are left out; files sharing an id are collected in
        // one list.
        const QUuid id = QUuid::fromString(QStringView(entry).left(entry.indexOf(u'.')));
        if (!id.isNull())
            files[id].push_back(kAttachmentsFolder + QLatin1Char('/') + entry);
    }
    return files;
}

std::optional<QString> existingAttachmentFileURL(const QString& relativePath)
{
    auto path = attachmentFileURL(relativePath);
    if (!path || !exists(*path))
        return std::nullopt;
    return path;
}

QByteArray readAttachmentBytes(const QByteArray& data, const std::optional<QString>& storagePath)
{
    // Bytes held in memory win over the file. The file is read only when they are empty and a path
    // is given.
    if (!data.isEmpty() || !storagePath)
        return data;
    const std::optional<QString> path = attachmentFileURL(*storagePath);
    if (!path)
        return {};
    FileResult<QByteArray> bytes = readWholeFile(*path);
    return bytes ? std::move(*bytes) : QByteArray();
}

// Compares the size only, not the content, and also requires a regular file that this process can
// read.
bool storedAttachmentFileMatches(const QString& relativePath, qint64 expectedByteCount)
{
    const auto path = attachmentFileURL(relativePath);
    if (!path)
        return false;
    const QByteArray encoded = QFile::encodeName(*path);
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (::access(encoded.constData(), R_OK) != 0)
        return false;
    return static_cast<qint64>(st.st_size) == expectedByteCount;
}

// Returns the relative path, the form that the other attachment functions take. The same id and
// extension lead to the same path, so storing again targets the same file.
FileResult<QString> storeAttachmentData(const QByteArray& bytes, const QUuid& attachmentID,
                                        const QString& fileExtension)
{
    const QString relative = attachmentRelativePath(attachmentID, fileExtension);
    const auto path = attachmentFileURL(relative);
    if (!path)
        return fileFailure(FileError::make(FileError::Code::pathRefused, relative,
                                           QStringLiteral("attachment path outside the attachments folder")));
    if (auto made = makePrivateDirectories(QFileInfo(*path).path()); !made)
        return fileFailure(made.error());
    if (auto written = writeFileAtomically(*path, bytes); !written)
        return fileFailure(written.error());
    return relative;
}

FileResult<QByteArray> readCoordinatedData(const QString& filePath)
{
    return FileCoordinator::with(filePath, FileCoordinator::Access::shared,
                                 [&] { return readWholeFile(filePath); });
}

// The parent folder is made before the lock is requested; if that fails, `writer` does not run.
// `writer` runs while the lock is held and its result is passed back.
FileResult<> writeCoordinated(const QString& filePath, const CoordinatedWriter& writer)
{
    if (auto made = makePrivateDirectories(QFileInfo(filePath).path()); !made)
        return made;
    return FileCoordinator::with(filePath, FileCoordinator::Access::exclusive, [&] { return writer(filePath); });
}

} // namespace pinwharf
