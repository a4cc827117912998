/*
 * Reads notes from chosen paths and merges the new ones into the store. Each path goes through
 * `readImportSource`, which picks the folder or the file reader; in a folder or a ZIP, a manifest
 * takes precedence over reading the text files one by one. `prepareNoteImport` collects all
 * records and filters duplicates without touching the store, which lets it run on a worker.
 * `importNotes` joins the halves: it copies the notes first, awaits the worker, then applies the
 * result back on its own thread, once it has checked that the store still exists.
 */
#include "notes/NoteArchiveImporter.h"

#include "notes/NoteArchiveManifest.h"
#include "platform/FileSystem.h"
#include "storage/DataDirectory.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>

#include <QCoroFuture>

#include <cerrno>
#include <sys/stat.h>

namespace pinwharf {

namespace {

// Looked up as a complete relative path, so only a manifest at the top level of a folder or ZIP
// counts; one in a subfolder does not turn the source into a backup.
const QString kManifestName = QStringLiteral("随手记元数据.json");
// Compared with the last path component, so an index is left out at any depth.
const QString kIndexName = QStringLiteral("随手记索引.txt");

// Uses the last dot: "Notes.old.ZIP" gives "zip". A name without a dot, or with its only dot in
// front such as ".json", has no extension and is therefore not importable.
QString lowercasedExtension(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

NoteImportError importError(NoteImportError::Kind kind)
{
    return NoteImportError(kind);
}

NoteImportResult<ImportedRecords> restoreFromManifest(const QByteArray& manifest,
                                                      const NoteArchiveManifest::FileReader& reader)
{
    auto restored = NoteArchiveManifest::restoreRecords(manifest, reader);
    if (!restored)
        return std::unexpected(restored.error());
    // The listed count travels with the records because attachments whose bytes were not found are
    // already gone from them; `prepareNoteImport` needs both numbers to work out how many are
    // missing.
    return ImportedRecords{std::move(restored->records), restored->listedAttachmentCount};
}

/// One file, chosen directly (`scanRoot` none) or found by scanning `scanRoot`.
NoteImportResult<ImportedRecords> readImportFile(const QString& path, const NoteImportOptions& options,
                                                 const ImportFolder* scanRoot)
{
    const QString extension = lowercasedExtension(path);
    // An unsupported file is an empty success, not an error, so it does not spoil the other chosen
    // paths. Only when no path yields a record does `prepareNoteImport` report `noSupportedNotes`.
    if (!importableFileExtensions().contains(extension))
        return ImportedRecords{};

    if (extension == u"zip") {
        // Checked before the read so that an oversized archive is not loaded into memory. A size
        // exactly at the limit passes, and an unknown size is left for the read below to deal
        // with.
        const auto size = regularFileSize(path);
        if (size && *size > options.zipLimits.maxArchiveBytes)
            return std::unexpected(importError(NoteImportError::Kind::archiveTooLarge));
    }
    auto bytes = readRegularFile(path, std::nullopt, scanRoot);
    if (!bytes)
        return std::unexpected(bytes.error());

    if (extension == u"zip")
        return readZipBackup(*bytes, options);
    if (extension == u"json") {
        auto notes = readJSONNotes(*bytes, pathBaseName(path));
        if (!notes)
            return std::unexpected(notes.error());
        // Without a manifest no attachments are promised, so none can be counted as missing.
        return ImportedRecords{std::move(*notes), 0};
    }
    LooseNoteSource source;
    source.path = path;
    source.extension = extension;
    source.resolvesImageLinks = true;
    // A chosen file's images stay in its own folder, as a scanned one's stay in the scanned folder.
    source.images.confinedTo = scanRoot;
    source.images.maxImageBytes = options.maxMarkdownImageBytes;
    auto note = makeNoteFromFile(*bytes, source);
    if (!note)
        return std::unexpected(note.error());
    return ImportedRecords{{std::move(*note)}, 0};
}

NoteImportResult<ImportedRecords> readImportFolder(const QString& path, const NoteImportOptions& options)
{
    const auto folder = ImportFolder::open(path);
    if (!folder)
        return std::unexpected(FileError::make(FileError::Code::notFound, path, QStringLiteral("folder vanished")));

    const QString manifestPath = folder->canonicalPath() + QLatin1Char('/') + kManifestName;
    // Once a manifest exists the folder is treated as a backup: other files in it are not scanned,
    // and a manifest that cannot be read or decoded fails the source instead of falling back to
    // the scan.
    if (QFile::exists(manifestPath)) {
        auto manifest = readRegularFile(manifestPath, std::nullopt, &*folder);
        if (!manifest)
            return std::unexpected(manifest.error());
        return restoreFromManifest(*manifest,
                                   [&](const QString& relative) { return readBackupFolderFile(relative, *folder); });
    }

    const auto files = folder->scanFiles();
    if (!files)
        return std::unexpected(NoteImportError::cannotRead(folder->name()));
    ImportedRecords out;
    for (const QString& file : *files) {
        if (!importableFileExtensions().contains(lowercasedExtension(file)) || lastPathComponent(file) == kIndexName)
            continue;
        // A file that fails is skipped; a scan reads what it can.
        if (auto read = readImportFile(file, options, &*folder))
            out.records.append(std::move(read->records));
    }
    return out;
}

} // namespace

const QStringList& importableFileExtensions()
{
    // Built on the first call, so it does not depend on the initialisation order of other source
    // files. The language makes this initialisation thread-safe, which matters because the worker
    // calls it too.
    static const QStringList extensions = importableTextExtensions() + QStringList{QStringLiteral("json"), QStringLiteral("zip")};
    return extensions;
}

QString attachmentFingerprint(const NoteAttachment& attachment)
{
    // No bytes still give a hash, that of empty input, so a lost file and an empty one of the same
    // name count as equal.
    const QByteArray bytes = readAttachmentBytes(attachment.data, attachment.storagePath);
    return attachment.filename + QLatin1Char(':') + sha256Hex(bytes);
}

QString noteImportFingerprint(const NoteRecord& record)
{
    QStringList attachments;
    attachments.reserve(record.attachments.size());
    for (const NoteAttachment& attachment : record.attachments)
        attachments.append(attachmentFingerprint(attachment));
    // The control characters keep the fields apart: without them, title "ab" with body "c" would
    // hash like title "a" with body "bc". Attachments are joined in record order, so another order
    // gives another fingerprint. The id is not part of it; `prepareNoteImport` compares ids
    // separately.
    const QString joined = record.title.trimmed() + QChar(0x1F) + extractPlainText(record.richTextData).trimmed()
        + QChar(0x1E) + attachments.join(QLatin1Char('|'));
    return sha256Hex(joined.toUtf8());
}

std::optional<QString> resolveBackupRelativePath(const QString& relativePath, const ImportFolder& folder)
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')) || relativePath.contains(QLatin1Char('\\')))
        return std::nullopt;
    const QString root = folder.canonicalPath();
    // Folds ".." before the containment check: with root "/b", the path "a/../../c" becomes "/c"
    // and is refused.
    const QString standardized = QDir::cleanPath(root + QLatin1Char('/') + relativePath);
    if (!folder.contains(standardized))
        return std::nullopt;
    // Lexically inside is not enough: a symlink in the folder may still lead out.
    return folder.resolveInside(standardized);
}

std::optional<QByteArray> readBackupFolderFile(const QString& relativePath, const ImportFolder& folder)
{
    QStringList candidates{relativePath};
    const QString precomposed = relativePath.normalized(QString::NormalizationForm_C);
    if (precomposed != relativePath)
        candidates.append(precomposed);
    // A candidate that resolves but cannot be read also moves on to the next form, so one failure
    // does not end the search.
    for (const QString& candidate : std::as_const(candidates)) {
        if (const auto path = resolveBackupRelativePath(candidate, folder))
            if (auto bytes = readRegularFile(*path, std::nullopt, &folder))
                return std::move(*bytes);
    }
    return std::nullopt;
}

std::optional<QByteArray> zipEntryBytes(const QString& path, const QHash<QString, QByteArray>& entries)
{
    auto it = entries.constFind(path);
    if (it == entries.constEnd())
        it = entries.constFind(path.normalized(QString::NormalizationForm_C));
    if (it == entries.constEnd())
        return std::nullopt;
    // QByteArray is implicitly shared, so this does not duplicate the entry's bytes.
    return *it;
}

NoteImportResult<std::optional<NoteRecord>> makeNoteFromZipEntry(const QString& name,
                                                                 const QHash<QString, QByteArray>& entries)
{
    const auto it = entries.constFind(name);
    // Absence is a success holding an empty optional, kept apart from a decoding error;
    // `readZipBackup` passes over the first and stops on the second.
    if (it == entries.constEnd())
        return std::optional<NoteRecord>();
    LooseNoteSource source;
    source.path = name;
    source.extension = lowercasedExtension(name);
    // `path` is only an entry name here, with no folder on disk against which links could be
    // resolved.
    source.resolvesImageLinks = false;
    auto note = makeNoteFromFile(*it, source);
    if (!note)
        return std::unexpected(note.error());
    return std::optional<NoteRecord>(std::move(*note));
}

NoteImportResult<ImportedRecords> readZipBackup(const QByteArray& bytes, const NoteImportOptions& options)
{
    auto entries = readStoredZipEntries(bytes, options.zipLimits);
    if (!entries)
        return std::unexpected(entries.error());

    if (const auto manifest = entries->constFind(kManifestName); manifest != entries->constEnd()) {
        const QHash<QString, QByteArray>& all = *entries;
        // Capturing by reference is enough because `restoreRecords` makes all its reader calls
        // before it returns, while `entries` is still alive.
        return restoreFromManifest(*manifest, [&all](const QString& path) { return zipEntryBytes(path, all); });
    }

    QStringList names;
    for (auto it = entries->constBegin(); it != entries->constEnd(); ++it)
        if (importableTextExtensions().contains(lowercasedExtension(it.key())) && lastPathComponent(it.key()) != kIndexName)
            names.append(it.key());
    // QHash iterates in no fixed order. Sorting makes the result repeatable, including which of
    // two equal notes is read first and so survives the duplicate filter.
    names.sort();
    ImportedRecords out;
    for (const QString& name : std::as_const(names)) {
        auto note = makeNoteFromZipEntry(name, *entries);
        // Unlike in a folder scan, one entry that fails ends the whole archive.
        if (!note)
            return std::unexpected(note.error());
        if (*note)
            out.records.append(std::move(**note));
    }
    return out;
}

NoteImportResult<ImportedRecords> readImportSource(const QString& path, const NoteImportOptions& options)
{
    struct stat st {};
    // `stat` follows symlinks, so a chosen link to a directory is read as a folder.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::unexpected(FileError::fromErrno(errno, path, QStringLiteral("stat")));
    if (S_ISDIR(st.st_mode))
        return readImportFolder(path, options);
    return readImportFile(path, options, nullptr);
}

NoteImportResult<PreparedNoteImport> prepareNoteImport(const QStringList& paths, const QList<NoteRecord>& snapshot,
                                                       const NoteTransferProgressHandler& progress,
                                                       const NoteImportOptions& options)
{
    const auto report = [&](int completed, int total) {
        if (progress)
            progress(NoteTransferProgress{NoteTransferProgress::Phase::processing, completed, total});
    };

    QList<NoteRecord> records;
    qsizetype listedAttachments = 0;
    for (const QString& path : paths) {
        auto read = readImportSource(path, options);
        // One failing source ends the import, even if earlier ones were read; the store has not
        // been changed at this point.
        if (!read)
            return std::unexpected(read.error());
        records.append(std::move(read->records));
        listedAttachments += read->listedAttachmentCount;
    }
    if (records.isEmpty())
        return std::unexpected(importError(NoteImportError::Kind::noSupportedNotes));

    const int total = int(records.size());
    // Three records give the reports 0/3, 1/3, 2/3 and 3/3; skipped records count as completed
    // too.
    report(0, total);

    QSet<QUuid> ids;
    QSet<QString> fingerprints;
    // Fingerprinting the existing notes may read their attachment files, so this can take a while
    // and belongs on the worker.
    for (const NoteRecord& note : snapshot) {
        ids.insert(note.id);
        fingerprints.insert(noteImportFingerprint(note));
    }

    PreparedNoteImport prepared;
    qsizetype carriedAttachments = 0;
    for (int i = 0; i < total; ++i) {
        NoteRecord& record = records[i];
        // Counted before the duplicate check and before the record is moved away. Otherwise the
        // attachments of a skipped duplicate would look like missing files.
        carriedAttachments += record.attachments.size();
        // The id test comes first because it is cheap and spares hashing the record's attachments.
        if (ids.contains(record.id)) {
            ++prepared.skippedCount;
        } else {
            QString fingerprint = noteImportFingerprint(record);
            if (fingerprints.contains(fingerprint)) {
                ++prepared.skippedCount;
            } else {
                // Accepted records join both sets, so a note found in two chosen backups is
                // accepted once and skipped once.
                ids.insert(record.id);
                fingerprints.insert(std::move(fingerprint));
                prepared.accepted.append(std::move(record));
            }
        }
        report(i + 1, total);
    }
    // With 5 listed and 3 carried, 2 are missing. Sources without a manifest can carry attachments
    // that nobody listed, so the difference can drop below zero and is clamped.
    prepared.missingAttachmentCount = std::max<qsizetype>(0, listedAttachments - carriedAttachments);
    return prepared;
}

NoteImportResult<NoteImportSummary> applyPreparedNoteImport(NoteStore& store, const PreparedNoteImport& prepared,
                                                            const NoteTransferProgressHandler& progress)
{
    if (progress)
        progress(NoteTransferProgress{NoteTransferProgress::Phase::finalizing, 0, 0});
    const auto outcome = store.addImportedNotes(prepared.accepted);
    if (!outcome)
        return std::unexpected(importError(NoteImportError::Kind::archiveRecoveryRequired));
    // Notes may have entered the store since the snapshot. If 4 records were skipped earlier and
    // the store adds 9 of 10 and already holds 1, the summary says 9 imported and 5 skipped.
    return NoteImportSummary{outcome->addedCount, prepared.skippedCount + outcome->alreadyPresentCount,
                             prepared.missingAttachmentCount};
}

QCoro::Task<NoteImportResult<NoteImportSummary>> importNotes(NoteStore& store, QStringList paths,
                                                             NoteTransferProgressHandler progress,
                                                             NoteImportOptions options)
{
    using Result = NoteImportResult<NoteImportSummary>;
    if (store.dataHealthState() == DataHealthState::archiveCorrupted)
        co_return Result(std::unexpected(importError(NoteImportError::Kind::archiveRecoveryRequired)));

    // The worker gets its own list, so the store may change while the import is running.
    QList<NoteRecord> snapshot = store.notes();
    if (progress)
        progress(NoteTransferProgress{NoteTransferProgress::Phase::reading, 0, 0});

    // Lives on this thread until the worker is done, so the worker's reports always have a receiver; the
    // worker waits for each, so they arrive in order.
    auto relay = std::make_unique<QObject>();
    QObject* receiver = relay.get();
    // Becomes null when the store is destroyed. The `store` reference must not be used after the
    // `co_await`; `guard` takes its place.
    const QPointer<NoteStore> guard(&store);
    NoteTransferProgressHandler report = [receiver, guard, progress](const NoteTransferProgress& p) {
        // The lambda may capture by reference because the worker blocks until it has run. Called
        // from the receiver's own thread this would deadlock, so `report` is for the worker only;
        // `guard` is tested inside the lambda, on the receiver's thread.
        QMetaObject::invokeMethod(
            receiver,
            [&] {
                if (progress && guard)
                    progress(p);
            },
            Qt::BlockingQueuedConnection);
    };
    // Named, not a temporary inside the co_await: g++ 12 mishandles temporaries there.
    auto work = [paths = std::move(paths), snapshot = std::move(snapshot), report = std::move(report),
                 options = std::move(options)] { return prepareNoteImport(paths, snapshot, report, options); };
    QFuture<NoteImportResult<PreparedNoteImport>> future = QtConcurrent::run(std::move(work));
    NoteImportResult<PreparedNoteImport> prepared = co_await future;
    if (!prepared)
        co_return Result(std::unexpected(prepared.error()));
    if (!guard)
        co_return Result(std::unexpected(importError(NoteImportError::Kind::archiveRecoveryRequired)));
    // Back on the receiver's thread, so the plain `progress` is passed here, not the blocking
    // `report`.
    co_return applyPreparedNoteImport(*guard, *prepared, progress);
}

} // namespace pinwharf
